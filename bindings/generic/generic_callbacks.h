// The per-element-type list and sequence item fetchers that managed code calls.
#pragma once

namespace zelmio {

const void* get_generic_callbacks();

}  // namespace zelmio
