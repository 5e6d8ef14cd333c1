// The typed iterator and array types of _tolmar._generic, built from their
// records (bindings/records/records.h).
#pragma once

#include "interop/python.h"

namespace zelmio {

struct GenericType {
    PyTypeObject* type;
    const char* name;
    PyTypeObject* const* interfaces;  // both interface markers, null-terminated
};

// In readying order, ending with a null row; built once.
const GenericType* generic_types();

}  // namespace zelmio
