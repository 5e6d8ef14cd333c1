// Zelmio.Tolmar.Interop.ObjectHost: the System.Object services (ToString,
// GetHashCode, Equals, type checks, Dispose) behind every proxied object.
// Reference objects (…Obj) and boxed structs (…Stc) share one store here.

#include "managed_registry.h"
#include "standin_export.h"
#include "standin_runtime.h"
#include "text_utf.h"

namespace zelmio {
namespace standin {

// Serves the basic object operations on handles: text, hash, equality, type lookup, type test and
// disposal. The Obj and Stc twins forward to one shared helper and differ only in the method name
// they pass. Every entry first builds an EntryCall, which logs the call and may supply a scripted
// outcome that ends it there; otherwise the entry works on the object store. Values are copied out
// of the store before a callback or another store function runs, because with_object holds the
// store's lock while its lambda runs.
int32_t object_to_string(uint64_t handle, PyObj* slot) {
    std::u16string text;
    bool found = with_object(handle, [&](ManagedObject& object) {
        // An object without a string value shows its type name, as the default ToString of .NET
        // does.
        text = object.has_string ? object.string_value : utf8_to_utf16(object.type_name);
    });
    // Checked before the slot, so an unknown handle raises the managed error even when the slot is
    // NULL as well.
    if (!found) {
        raise_null_reference();
        return 0;
    }
    if (!slot) {
        record_fault("ToString without a result slot");
        return 0;
    }
    PyObj str = make_py_str(text);
    // The slot stays untouched on failure, so callers must look at the result before they read it.
    if (!str) {
        return 0;
    }
    *slot = str;
    return 1;
}

namespace {

// FNV-1a over the string value, else over the handle: equal strings (which
// Equals reports equal) hash alike, and the value never changes.
int32_t stable_hash(uint64_t handle, const ManagedObject& object) {
    uint32_t h = 2166136261u;
    auto mix = [&h](uint8_t byte) {
        h ^= byte;
        h *= 16777619u;
    };
    // An empty string value mixes nothing and so hashes to the start value, which is -2128831035
    // once cast to a signed result.
    if (object.has_string) {
        for (char16_t unit : object.string_value) {
            // Both bytes of a unit count, low byte first: U+0041 mixes 0x41 and then 0x00.
            mix(static_cast<uint8_t>(unit & 0xFF));
            mix(static_cast<uint8_t>(unit >> 8));
        }
    } else {
        // The handle is taken byte by byte from the low end, so 4097 (0x1001) mixes 0x01, 0x10 and
        // then six zeros.
        for (int i = 0; i < 8; ++i) {
            mix(static_cast<uint8_t>(handle >> (8 * i)));
        }
    }
    return static_cast<int32_t>(h);
}

// The method name serves only the log and the script lookup. A scripted call returns before the
// handle or the slot is looked at.
int32_t to_string(const char* method, uint64_t handle, PyObj* slot) {
    EntryCall call(kObjectHost, method, {LogArg::handle(handle), LogArg::out()});
    if (call.scripted()) {
        return call.result<int32_t>();
    }
    return object_to_string(handle, slot);
}

int32_t get_hash(const char* method, uint64_t handle) {
    EntryCall call(kObjectHost, method, {LogArg::handle(handle)});
    if (call.scripted()) {
        return call.result<int32_t>();
    }
    int32_t hash = 0;
    // The lambda may only compute here; the exception callback has to wait until with_object has
    // returned and released the lock.
    if (!with_object(handle, [&](ManagedObject& object) { hash = stable_hash(handle, object); })) {
        raise_null_reference();
        return 0;
    }
    return hash;
}

// Equality means the same handle, or two string values with the same code units. Type names are
// not compared, so objects of different types with equal strings count as equal.
uint8_t is_equals(const char* method, uint64_t handle, const ObjectRef* other) {
    EntryCall call(kObjectHost, method, {LogArg::handle(handle), LogArg::ref(other)});
    if (call.scripted()) {
        return call.result<uint8_t>();
    }
    // Copied out because the second lookup below takes the same non-recursive lock; nesting the
    // two with_object calls would deadlock.
    bool has_string = false;
    std::u16string value;
    if (!with_object(handle, [&](ManagedObject& object) {
            has_string = object.has_string;
            value = object.string_value;
        })) {
        raise_null_reference();
        return 0;
    }
    // A null argument is merely unequal, whereas an unknown handle on the left side raises.
    if (!other || other->handle == 0) {
        return 0;
    }
    // Needed for objects without a string value, which equal nothing but themselves.
    if (other->handle == handle) {
        return 1;
    }
    bool equal = false;
    // If the other handle is unknown, the lambda never runs and the answer stays 0 without an
    // exception.
    with_object(other->handle, [&](ManagedObject& object) {
        equal = has_string && object.has_string && object.string_value == value;
    });
    return equal ? 1 : 0;
}

int32_t get_type(const char* method, uint64_t handle, uint64_t* type_handle) {
    EntryCall call(kObjectHost, method, {LogArg::handle(handle), LogArg::out()});
    if (call.scripted()) {
        return call.result<int32_t>();
    }
    // The name is copied first because type_handle_of takes the store's lock again.
    std::string name;
    if (!with_object(handle, [&](ManagedObject& object) { name = object.type_name; })) {
        // Cleared before raising, so the caller is not left with a stale type handle.
        if (type_handle) {
            *type_handle = 0;
        }
        raise_null_reference();
        return 0;
    }
    if (!type_handle) {
        record_fault(std::string(method) + " without a result slot");
        return 0;
    }
    *type_handle = type_handle_of(name);
    return 0;
}

int32_t ToStringOfObj(uint64_t handle, PyObj* slot) {
    return to_string("ToStringOfObj", handle, slot);
}

int32_t ToStringOfStc(uint64_t handle, PyObj* slot) {
    return to_string("ToStringOfStc", handle, slot);
}

int32_t GetHashOfObj(uint64_t handle) {
    return get_hash("GetHashOfObj", handle);
}

int32_t GetHashOfStc(uint64_t handle) {
    return get_hash("GetHashOfStc", handle);
}

uint8_t IsEqualsOfObj(uint64_t handle, const ObjectRef* other) {
    return is_equals("IsEqualsOfObj", handle, other);
}

uint8_t IsEqualsOfStc(uint64_t handle, const ObjectRef* other) {
    return is_equals("IsEqualsOfStc", handle, other);
}

uint8_t IsTypeOf(uint64_t handle, uint64_t type_handle) {
    EntryCall call(kObjectHost, "IsTypeOf", {LogArg::handle(handle), LogArg::handle(type_handle)});
    if (call.scripted()) {
        return call.result<uint8_t>();
    }
    // Only an unknown object raises; an unknown type handle simply gives 0 from object_is_type_of.
    if (!object_exists(handle)) {
        raise_null_reference();
        return 0;
    }
    return object_is_type_of(handle, type_handle) ? 1 : 0;
}

WideString* GetTypeName(uint64_t handle) {
    EntryCall call(kObjectHost, "GetTypeName", {LogArg::handle(handle)});
    if (call.scripted()) {
        return call.result<WideString*>();
    }
    return wide_type_name(handle);
}

int32_t GetObjType(uint64_t handle, uint64_t* type_handle) {
    return get_type("GetObjType", handle, type_handle);
}

int32_t GetStcType(uint64_t handle, uint64_t* type_handle) {
    return get_type("GetStcType", handle, type_handle);
}

void Dispose(uint64_t handle) {
    EntryCall call(kObjectHost, "Dispose", {LogArg::handle(handle)});
    if (call.scripted()) {
        return;
    }
    // Only a mark is set. The object stays in the store, its handle keeps working and still counts
    // as live until it is freed, and a second Dispose changes nothing.
    if (!with_object(handle, [](ManagedObject& object) { object.disposed = true; })) {
        raise_null_reference();
    }
}

// The table below casts each entry to one common pointer type, which hides a wrong signature from
// the compiler, so the shapes are compared here.
static_assert(std::is_same<decltype(&ToStringOfObj), object_host::ToStringFn>::value, "shape");
static_assert(std::is_same<decltype(&GetHashOfObj), object_host::GetHashFn>::value, "shape");
static_assert(std::is_same<decltype(&IsEqualsOfObj), object_host::IsEqualsFn>::value, "shape");
static_assert(std::is_same<decltype(&IsTypeOf), object_host::IsTypeOfFn>::value, "shape");
static_assert(std::is_same<decltype(&GetTypeName), object_host::GetTypeNameFn>::value, "shape");
static_assert(std::is_same<decltype(&GetObjType), object_host::GetTypeFn>::value, "shape");
static_assert(std::is_same<decltype(&Dispose), object_host::DisposeFn>::value, "shape");

const EntryDef kEntries[] = {
    entry("ToStringOfObj", &ToStringOfObj),
    entry("ToStringOfStc", &ToStringOfStc),
    entry("GetHashOfObj", &GetHashOfObj),
    entry("GetHashOfStc", &GetHashOfStc),
    entry("IsEqualsOfObj", &IsEqualsOfObj),
    entry("IsEqualsOfStc", &IsEqualsOfStc),
    entry("IsTypeOf", &IsTypeOf),
    entry("GetTypeName", &GetTypeName),
    entry("GetObjType", &GetObjType),
    entry("GetStcType", &GetStcType),
    entry("Dispose", &Dispose),
};

// Must stay below kEntries: objects in one file are initialised in order of definition, and this
// one reads the table while the library loads.
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterObjectHost, kObjectHost, kEntries);

}  // namespace
}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;

// The ToStringOfObj path without logging or scripts: a new str, or NULL after
// the exception callback ran. Call it through ctypes.PyDLL (restype py_object).
STANDIN_EXPORT zelmio::PyObj standin_object_to_string(uint64_t handle) {
    zelmio::PyObj str = nullptr;
    return object_to_string(handle, &str) ? str : nullptr;
}
