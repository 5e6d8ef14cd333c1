// Describes a str to managed code without copying its characters.
#pragma once

#include "boundary_records.h"
#include "python.h"

namespace zelmio {

// 1, or 0 with an exception set.
int fill_str_view(PyObject* text, StrView* view);

}  // namespace zelmio
