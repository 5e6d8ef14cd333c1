// Describes a str to managed code without copying its characters.
#pragma once

#include "../host/boundary_records.h"
#include "python.h"

namespace zelmio {

// The str's canonical form as it is: length in code points, width 1, 2 or 4,
// its own data. 1, or 0 with an exception (TypeError for a non-str,
// OverflowError for 2^31 code points or more).
int fill_str_view(PyObject* text, StrView* view);

}  // namespace zelmio
