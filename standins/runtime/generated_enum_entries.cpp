/*
 * Boxes an enum value as a one-item store object and reads it back after checking type name and
 * item count.
 */
#include "generated_enum_entries.h"

namespace zelmio {
namespace standin {

bool unbox_enum(const ManagedEnum& managed, uint64_t handle, int32_t* value) {
    bool found = false;
    with_object(handle, [&](ManagedObject& object) {
        if (object.type_name == managed.full_name && object.items.size() == 1) {
            *value = static_cast<int32_t>(static_cast<uint32_t>(object.items[0]));
            found = true;
        }
    });
    return found;
}

uint64_t box_enum(const ManagedEnum& managed, int32_t value) {
    ManagedObject object;
    object.type_name = managed.full_name;
    object.type_key = type_key_of(managed.full_name);
    // Passing through uint32_t keeps negative values intact: -1 is stored as 4294967295 and
    // unboxes as -1.
    object.items.push_back(static_cast<uint32_t>(value));
    return add_object(std::move(object));
}

}  // namespace standin
}  // namespace zelmio
