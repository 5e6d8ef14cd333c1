/*
 * Answers whether a stored object belongs to a managed class, casts it by adding a copy under a
 * new handle, and registers a class's entry table after linking the class to its base type.
 */
#include "generated_class_entries.h"

namespace zelmio {
namespace standin {

bool object_is_class(const ManagedClass& managed, uint64_t handle) {
    return handle != 0 && object_is_type_of(handle, type_handle_of(managed.full_name));
}

int32_t cast_object(const ManagedClass& managed, uint64_t handle, uint64_t* result) {
    if (!object_is_class(managed, handle)) return 0;
    ManagedObject copy;
    if (!with_object(handle, [&](ManagedObject& object) { copy = object; })) return 0;
    // A copy of a permanent object must still be freeable through its own handle.
    copy.permanent = false;
    *result = add_object(std::move(copy));
    return 1;
}

void register_class_entries(const ManagedClass& managed, const EntryDef* entries, size_t count) {
    if (managed.base_full_name) set_base_type(managed.full_name, managed.base_full_name);
    register_managed_class(managed.interop_class, entries, count);
}

}  // namespace standin
}  // namespace zelmio
