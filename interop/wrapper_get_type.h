#pragma once

#include "python.h"

namespace zelmio {

// get_type() of every wrapper type: the reflection package's Type of the object's runtime type.
PyObject* wrapper_get_type(PyObject* self, PyObject* unused);

}  // namespace zelmio
