// The casting entries of one managed class, for the generated class tables.
// A cast hands out a second handle to a copy of the object (the store keeps
// no shared objects), which is what the module sees of a managed reference.
#pragma once

#include <cstdint>

#include "managed_registry.h"
#include "standin_runtime.h"

namespace zelmio {
namespace standin {

struct ManagedClass {
    const char* interop_class;
    const char* full_name;
    bool interface_class;
    const char* base_full_name;  // or nullptr
    bool item_entry;             // binds btp_SqGetItem as well
};

// True when the object is of the class (or derives from it).
bool object_is_class(const ManagedClass& managed, uint64_t handle);
// 1 and a new handle to the object when it is of the class, else 0.
int32_t cast_object(const ManagedClass& managed, uint64_t handle, uint64_t* result);
void register_class_entries(const ManagedClass& managed, const EntryDef* entries, size_t count);

template <const ManagedClass* C>
struct ClassEntries {
    static int32_t type_of(uint64_t* type) {
        EntryCall call(C->interop_class, "btp_TypeOf", {LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        *type = type_handle_of(C->full_name);
        return 1;
    }
    static int32_t cast_to(const ObjectRef* ref, uint64_t* result) {
        EntryCall call(C->interop_class, "btp_CastTo", {LogArg::ref(ref), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        return cast_object(*C, ref->handle, result);
    }
    static int32_t reinterpret_obj(uint64_t handle, uint64_t* result) {
        EntryCall call(C->interop_class, "btp_ReInterpretObj", {LogArg::handle(handle), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        return cast_object(*C, handle, result);
    }
    static int32_t cast_as(uint64_t handle, uint64_t* result) {
        EntryCall call(C->interop_class, "btp_CastAs", {LogArg::handle(handle), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        return cast_object(*C, handle, result);
    }
    static int32_t cast_as_ref(const ObjectRef* ref, uint64_t* result) {
        EntryCall call(C->interop_class, "btp_CastAs", {LogArg::ref(ref), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        return cast_object(*C, ref->handle, result);
    }
    static int32_t is_assignable(uint64_t handle) {
        EntryCall call(C->interop_class, "btp_IsAssignable", {LogArg::handle(handle)});
        if (call.scripted()) return call.result<int32_t>();
        return object_is_class(*C, handle) ? 1 : 0;
    }
    static int32_t is_assignable_ref(const ObjectRef* ref) {
        EntryCall call(C->interop_class, "btp_IsAssignable", {LogArg::ref(ref)});
        if (call.scripted()) return call.result<int32_t>();
        return object_is_class(*C, ref->handle) ? 1 : 0;
    }

    // The own item slot of a collection without a list adapter: no element here.
    static int32_t sq_get_item(uint64_t handle, int32_t index, uint64_t* item) {
        EntryCall call(C->interop_class, "btp_SqGetItem", {LogArg::handle(handle), LogArg::integer(index), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        *item = 0;
        return 2;
    }

    ClassEntries() {
        if (C->item_entry) {
            static const EntryDef item[] = {entry("btp_SqGetItem", &sq_get_item)};
            register_class_entries(*C, item, 1);
        }
        if (C->interface_class) {
            static const EntryDef entries[] = {
                entry("btp_TypeOf", &type_of), entry("btp_CastTo", &cast_to),
                entry("btp_CastAs", &cast_as_ref), entry("btp_IsAssignable", &is_assignable_ref)};
            register_class_entries(*C, entries, 4);
        } else {
            static const EntryDef entries[] = {
                entry("btp_TypeOf", &type_of), entry("btp_CastTo", &cast_to),
                entry("btp_ReInterpretObj", &reinterpret_obj), entry("btp_CastAs", &cast_as),
                entry("btp_IsAssignable", &is_assignable)};
            register_class_entries(*C, entries, 5);
        }
    }
};

}  // namespace standin
}  // namespace zelmio
