// The seven casting entries of one managed enum, for the generated enum
// tables. A boxed enum value is a store object of the enum's type whose only
// item is the value.
#pragma once

#include <cstdint>
#include <string>

#include "managed_registry.h"
#include "standin_runtime.h"

namespace zelmio {
namespace standin {

struct ManagedEnum {
    const char* interop_class;
    const char* full_name;  // the managed enum type
};

// True and the value when handle is a boxed value of the enum.
bool unbox_enum(const ManagedEnum& managed, uint64_t handle, int32_t* value);
// Adds a new object to the store on every call, so each returned handle has to be freed
// separately.
uint64_t box_enum(const ManagedEnum& managed, int32_t value);

// The enum is a template argument, so each entry can be a plain static function that needs no
// context parameter. E must therefore point to an object with static storage.
template <const ManagedEnum* E>
struct EnumEntries {
    static int32_t type_of(uint64_t* type) {
        EntryCall call(E->interop_class, "btp_TypeOf", {LogArg::out()});
        // A scripted call returns here with the out parameter untouched; the other entries follow
        // the same order.
        if (call.scripted()) return call.result<int32_t>();
        *type = type_handle_of(E->full_name);
        return 1;
    }
    static int32_t cast_to(const ObjectRef* ref, int32_t* value) {
        EntryCall call(E->interop_class, "btp_CastTo", {LogArg::ref(ref), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        // On 0 the value is left unwritten, so the caller must look at the result first. Null,
        // another type's object and an unknown handle all end up here as 0, provided the store
        // holds nothing under them.
        return unbox_enum(*E, ref->handle, value) ? 1 : 0;
    }
    static int32_t reinterpret_obj(uint64_t handle, int32_t* value) {
        EntryCall call(E->interop_class, "btp_ReInterpretObj", {LogArg::handle(handle), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        return unbox_enum(*E, handle, value) ? 1 : 0;
    }
    // The number is not checked against the enum's defined members; whatever int32_t comes in is
    // boxed.
    static int32_t as_uni_enum(int32_t value, uint64_t* handle) {
        EntryCall call(E->interop_class, "btp_AsUniEnum", {LogArg::integer(value), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        *handle = box_enum(*E, value);
        return 1;
    }
    static int32_t cast_as(uint64_t handle, int32_t* value) {
        EntryCall call(E->interop_class, "btp_CastAs", {LogArg::handle(handle), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        return unbox_enum(*E, handle, value) ? 1 : 0;
    }
    static int32_t is_assignable(uint64_t handle) {
        EntryCall call(E->interop_class, "btp_IsAssignable", {LogArg::handle(handle)});
        if (call.scripted()) return call.result<int32_t>();
        // unbox_enum writes through its pointer on success, so it needs a real target even though
        // only the yes or no matters.
        int32_t ignored;
        return unbox_enum(*E, handle, &ignored) ? 1 : 0;
    }
    // The value is only logged: every value of the enum has the same type.
    static int32_t get_type(int32_t value, uint64_t* type) {
        EntryCall call(E->interop_class, "btp_GetType", {LogArg::integer(value), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        *type = type_handle_of(E->full_name);
        return 1;
    }

    // Creating one EnumEntries object registers the enum. The table is static, so the pointer
    // passed on stays valid after the constructor ends.
    EnumEntries() {
        static const EntryDef entries[] = {
            entry("btp_TypeOf", &type_of),         entry("btp_CastTo", &cast_to),
            entry("btp_ReInterpretObj", &reinterpret_obj), entry("btp_AsUniEnum", &as_uni_enum),
            entry("btp_CastAs", &cast_as),         entry("btp_IsAssignable", &is_assignable),
            entry("btp_GetType", &get_type),
        };
        // The count is written by hand and must match the rows above.
        register_managed_class(E->interop_class, entries, 7);
    }
};

}  // namespace standin
}  // namespace zelmio
