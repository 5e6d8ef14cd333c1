// Binding of managed static entries by name, and the tables of the two
// managed classes that the interop runtime itself needs.
#pragma once

#include <cstdint>
#include <string>

#include "boundary_records.h"
#include "clr_host.h"

namespace zelmio {

// Returns 0 on success. It does not start the host, so the exports must already be resolved,
// otherwise the status is nonzero.
int32_t create_delegate(CoreClrHost& host, const char* assembly, const char* class_name,
                        const char* method, void** entry);
std::string format_bind_error(const char* assembly, const char* class_name, const char* method,
                              int32_t status);

// Entry points of the exchange class. The call helpers do not check for null, so bind must have
// returned true before one is used.
struct ExchangeHostTable {
    enum Entry {
        GetTypeName, SetExceptionCallback, SetCatchAndClearErrorCallback,
        SetU16StrBuilderCallback, SetPyStrBuilderCallback, SetPyUnraisableStrBuilderCallback,
        SetPyBytesBuilderCallback, SetPyObjApiCallbacks, SetPyStaticCallbacks,
        SetPyGenericCallbacks, FreePendingArgs, FreeInstance, FreeStructInstance, InitServices,
        // EntryCount has to stay last, since it sizes entries.
        BoxStcTarget, EntryCount
    };
    void* entries[EntryCount] = {};
    // Borrowed from the caller of bind, not copied, so the string must stay alive;
    // ObjectHostTable::bind reads it later.
    const char* assembly_name = nullptr;
    std::string bind_error;

    bool bind(const char* assembly);

    // The cast is unchecked, so Fn must match the signature of the managed method behind index.
    template <class Fn>
    Fn entry(Entry index) const { return reinterpret_cast<Fn>(entries[index]); }

    WideString* get_type_name(uint64_t handle) const {
        return entry<exchange_host::GetTypeNameFn>(GetTypeName)(handle);
    }
    void free_instance(uint64_t handle) const {
        entry<exchange_host::FreeInstanceFn>(FreeInstance)(handle);
    }
    void free_struct_instance(uint64_t handle) const {
        entry<exchange_host::FreeInstanceFn>(FreeStructInstance)(handle);
    }
    // index must name an entry with the SetCallbackFn signature; any other would be called with
    // the wrong arguments.
    void set_callback(Entry index, const void* callback) const {
        entry<exchange_host::SetCallbackFn>(index)(callback);
    }
    void init_services() const { entry<exchange_host::InitServicesFn>(InitServices)(); }
};

// Entry points of the object class, filled through get_object_host. Check bind_failed before using
// a helper: after a failed bind, the entries behind the missing method are still null.
struct ObjectHostTable {
    enum Entry {
        ToStringOfObj, ToStringOfStc, GetHashOfObj, GetHashOfStc, IsEqualsOfObj, IsEqualsOfStc,
        IsTypeOf, GetTypeName, GetObjType, GetStcType, Dispose, EntryCount
    };
    void* entries[EntryCount] = {};
    // A copy of the exchange table's name, or empty if that table has none yet.
    std::string assembly_name;
    bool bind_failed = false;
    std::string bind_error;

    void bind();

    template <class Fn>
    Fn entry(Entry index) const { return reinterpret_cast<Fn>(entries[index]); }

    int32_t to_string(uint64_t handle, PyObj* text) const {
        return entry<object_host::ToStringFn>(ToStringOfObj)(handle, text);
    }
    int32_t get_hash(uint64_t handle) const {
        return entry<object_host::GetHashFn>(GetHashOfObj)(handle);
    }
    // Only the low byte of the result counts: 0x100 is false and 0x101 is true.
    bool is_equal(uint64_t handle, const ObjectRef* other) const {
        return (entry<object_host::IsEqualsFn>(IsEqualsOfObj)(handle, other) & 0xFF) != 0;
    }
    int32_t get_type(uint64_t handle, uint64_t* type_handle) const {
        return entry<object_host::GetTypeFn>(GetObjType)(handle, type_handle);
    }
    void dispose(uint64_t handle) const { entry<object_host::DisposeFn>(Dispose)(handle); }
};

ExchangeHostTable& get_exchange_host();
// Bound on the first call; the outcome holds for the life of the process.
ObjectHostTable& get_object_host();

}  // namespace zelmio
