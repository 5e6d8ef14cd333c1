// Handle -> object table of the stand-in runtime. Handles come from one
// counter for objects and type objects alike, so no two ever coincide and a
// freed handle is never handed out again.

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "standin_export.h"
#include "standin_runtime.h"
#include "text_utf.h"

namespace zelmio {
namespace standin {
namespace {

// Keeps the objects behind the handles, together with the type objects, type keys and base types
// that describe them. All of it lives in one Store under one mutex: the public functions take the
// lock, and the helpers ending in _locked expect it to be held already. Adding an object draws a
// handle and gives it the key of its type name. A type handle is itself the handle of a permanent
// object, created when a name is first asked for, and type tests walk from an object's type name
// along the recorded bases.
struct TypeInfo {
    std::string name;
    uint64_t handle = 0;
};

struct Store {
    std::mutex lock;
    uint64_t last_handle = 0x1000;  // the first handle is 4097
    // Incremented before use, so the first key is 1 and 0 is free to mean "unknown".
    uint64_t last_type_key = 0;
    std::unordered_map<uint64_t, ManagedObject> objects;
    // Counts the objects that are not permanent; type objects never enter it, so asking for a type
    // does not look like a leaked handle.
    int64_t live = 0;
    std::map<std::string, uint64_t> type_keys;
    // Owns the TypeInfo records. Nothing erases them, which is what keeps the raw pointers in
    // types_by_handle and the names handed out as C strings valid.
    std::map<std::string, std::unique_ptr<TypeInfo>> types_by_name;
    std::unordered_map<uint64_t, TypeInfo*> types_by_handle;
    // Type name to the name of its direct base. Each type has at most one, and neither name needs
    // to have an object or a type handle.
    std::map<std::string, std::string> base_of;
};

// Built on first use and never destroyed, so calls that arrive while the process is exiting still
// find a usable store.
Store& store() {
    static Store& s = *new Store;
    return s;
}

// Returns the same key for the same name each time. Keys are numbered apart from handles, so a key
// and a handle must not be mixed up.
uint64_t type_key_locked(Store& s, const std::string& name) {
    auto it = s.type_keys.find(name);
    if (it != s.type_keys.end()) {
        return it->second;
    }
    uint64_t key = ++s.last_type_key;
    s.type_keys.emplace(name, key);
    return key;
}

// The caller must hold the lock. Any type_key already in the object is overwritten, so type_name
// has to be final before this call.
uint64_t add_locked(Store& s, ManagedObject object) {
    uint64_t handle = ++s.last_handle;
    object.type_key = type_key_locked(s, object.type_name);
    if (!object.permanent) {
        ++s.live;
    }
    s.objects.emplace(handle, std::move(object));
    return handle;
}

uint64_t type_handle_locked(Store& s, const std::string& name) {
    auto it = s.types_by_name.find(name);
    if (it != s.types_by_name.end()) {
        return it->second->handle;
    }
    // The type object carries the type's name as its string value, so ToString on a type handle
    // yields that name and two type objects compare by name.
    ManagedObject type_object;
    type_object.type_name = kRuntimeTypeName;
    // Without this mark free_object and forget_objects could remove the object while the type
    // tables still pointed to its handle.
    type_object.permanent = true;
    type_object.has_string = true;
    type_object.string_value = utf8_to_utf16(name);
    uint64_t handle = add_locked(s, std::move(type_object));
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->handle = handle;
    // The raw pointer is taken before the next line moves the ownership away; the record itself
    // stays at the same address.
    s.types_by_handle.emplace(handle, info.get());
    s.types_by_name.emplace(name, std::move(info));
    return handle;
}

}  // namespace

uint64_t add_object(ManagedObject object) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return add_locked(s, std::move(object));
}

uint64_t new_object(const std::string& type_name, const std::u16string* string_value) {
    ManagedObject object;
    object.type_name = type_name;
    if (string_value) {
        object.has_string = true;
        object.string_value = *string_value;
    }
    return add_object(std::move(object));
}

// Runs fn with the lock held and returns false, without calling it, for an unknown handle. fn must
// not call back into the store, which would deadlock, nor keep the reference, since another thread
// may free the object once the lock is gone.
bool with_object(uint64_t handle, const std::function<void(ManagedObject&)>& fn) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.objects.find(handle);
    if (it == s.objects.end()) {
        return false;
    }
    fn(it->second);
    return true;
}

bool object_exists(uint64_t handle) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.objects.count(handle) != 0;
}

FreeResult free_object(uint64_t handle) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.objects.find(handle);
    if (it == s.objects.end()) {
        return FreeResult::Unknown;
    }
    // Tells a refused free of a type object apart from an unknown handle, which may be one that
    // was freed before.
    if (it->second.permanent) {
        return FreeResult::Permanent;
    }
    s.objects.erase(it);
    --s.live;
    return FreeResult::Freed;
}

uint64_t type_handle_of(const std::string& type_name) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return type_handle_locked(s, type_name);
}

uint64_t type_key_of(const std::string& type_name) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return type_key_locked(s, type_name);
}

// The pointer remains usable after the lock is released because type records are neither changed
// nor erased.
const char* type_name_of_handle(uint64_t type_handle) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.types_by_handle.find(type_handle);
    return it == s.types_by_handle.end() ? nullptr : it->second->name.c_str();
}

void set_base_type(const std::string& type_name, const std::string& base_name) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (base_name.empty()) {
        s.base_of.erase(type_name);
    } else {
        s.base_of[type_name] = base_name;
    }
}

bool object_is_type_of(uint64_t handle, uint64_t type_handle) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    auto object = s.objects.find(handle);
    auto target = s.types_by_handle.find(type_handle);
    if (object == s.objects.end() || target == s.types_by_handle.end()) {
        return false;
    }
    // The test compares names, so it also works for types known only through set_base_type.
    const std::string& wanted = target->second->name;
    // Everything derives from the object type, whether or not a base was recorded.
    if (wanted == kObjectTypeName) {
        return true;
    }
    std::string current = object->second.type_name;
    // With n recorded bases a chain without a cycle holds at most n + 1 names, and the loop looks
    // at that many. With A to B and B to C, n is 2 and A, B and C are all compared.
    for (size_t depth = 0; depth <= s.base_of.size(); ++depth) {  // bounded: no endless cycle
        if (current == wanted) {
            return true;
        }
        auto base = s.base_of.find(current);
        if (base == s.base_of.end()) {
            return false;
        }
        current = base->second;
    }
    return false;
}

int64_t live_handle_count() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.live;
}

// Frees everything but the type objects. last_handle is left alone, so a handle from before can
// never come to name a newer object.
void forget_objects() {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto it = s.objects.begin(); it != s.objects.end();) {
        if (it->second.permanent) {
            ++it;
        } else {
            it = s.objects.erase(it);
        }
    }
    // Only permanent objects are left now, and those were never counted.
    s.live = 0;
}

}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;

// Called by the vondrel stand-in through dlsym.
STANDIN_EXPORT const char* zelmio_standin_type_full_name(uint64_t type_handle) {
    return type_name_of_handle(type_handle);
}

STANDIN_EXPORT int64_t standin_live_handles() {
    return live_handle_count();
}

STANDIN_EXPORT uint64_t standin_new_object(const char* type_full_name,
                                           const char* string_value_or_null) {
    if (!type_full_name) {
        return 0;
    }
    // An empty string still counts as a string value; only NULL leaves the object without one.
    if (string_value_or_null) {
        std::u16string value = utf8_to_utf16(string_value_or_null, std::strlen(string_value_or_null));
        return new_object(type_full_name, &value);
    }
    return new_object(type_full_name, nullptr);
}

// Like standin_new_object, with a UTF-16 string value that may hold lone
// surrogates or NULs (count in code units; units NULL for no string value).
STANDIN_EXPORT uint64_t standin_new_object_u16(const char* type_full_name, const char16_t* units,
                                               int32_t count) {
    if (!type_full_name) {
        return 0;
    }
    // A negative count is treated like NULL units, while a count of 0 gives an empty string value.
    if (units && count >= 0) {
        std::u16string value(units, static_cast<size_t>(count));
        return new_object(type_full_name, &value);
    }
    return new_object(type_full_name, nullptr);
}

// 1 while the handle names an object (type objects included), else 0.
STANDIN_EXPORT int32_t standin_object_exists(uint64_t handle) {
    return object_exists(handle) ? 1 : 0;
}

// 1 when disposed, 0 when not, -1 for an unknown handle.
STANDIN_EXPORT int32_t standin_is_disposed(uint64_t handle) {
    // Stays -1 when with_object does not find the handle and so never runs the lambda.
    int32_t disposed = -1;
    with_object(handle, [&](ManagedObject& object) { disposed = object.disposed ? 1 : 0; });
    return disposed;
}

// The object's type full name (valid for the process), NULL for an unknown handle.
STANDIN_EXPORT const char* standin_object_type_name(uint64_t handle) {
    std::string name;
    if (!with_object(handle, [&](ManagedObject& object) { name = object.type_name; })) {
        return nullptr;
    }
    // Goes through the type table because the object's own name would vanish with the object. This
    // creates the type object if the name had none yet.
    return type_name_of_handle(type_handle_of(name));
}

// The type key of an object, 0 for an unknown handle.
STANDIN_EXPORT uint64_t standin_object_type_key(uint64_t handle) {
    uint64_t key = 0;
    with_object(handle, [&](ManagedObject& object) { key = object.type_key; });
    return key;
}

STANDIN_EXPORT uint64_t standin_type_handle(const char* type_full_name) {
    return type_full_name ? type_handle_of(type_full_name) : 0;
}

STANDIN_EXPORT uint64_t standin_type_key(const char* type_full_name) {
    return type_full_name ? type_key_of(type_full_name) : 0;
}

// Makes IsTypeOf(object of type_full_name, base) true; NULL or "" removes the base.
STANDIN_EXPORT void standin_set_base_type(const char* type_full_name, const char* base_full_name) {
    if (type_full_name) {
        set_base_type(type_full_name, base_full_name ? base_full_name : "");
    }
}
