// The table through which managed code reads and builds Python values.
#pragma once

namespace zelmio {

const void* get_static_callbacks();

}  // namespace zelmio
