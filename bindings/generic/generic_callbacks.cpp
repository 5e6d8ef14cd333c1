#include "generic_callbacks.h"

namespace zelmio {
namespace {

constexpr int element_type_count = 61;
constexpr int slot_count = 2 * element_type_count;  // list-item fetchers, then sequence-item fetchers

// Each slot holds one fetcher; they are filled in as the element types land.
const void* fetcher_slots[slot_count] = {};

struct PyGenericCallbacks {
    const void* const* slots[slot_count];
};

const PyGenericCallbacks generic_callbacks = [] {
    PyGenericCallbacks table{};
    for (int i = 0; i < slot_count; ++i) table.slots[i] = &fetcher_slots[i];
    return table;
}();

}  // namespace

const void* get_generic_callbacks() { return &generic_callbacks; }

}  // namespace zelmio
