#include "static_callbacks.h"

namespace zelmio {
namespace {

// Nine groups of slots; the groups are filled in as the converters land.
struct PyStaticCallbacks {
    const void* groups[9];
};
const PyStaticCallbacks static_callbacks = {};

}  // namespace

const void* get_static_callbacks() { return &static_callbacks; }

}  // namespace zelmio
