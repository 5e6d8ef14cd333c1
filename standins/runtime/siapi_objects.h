// The state behind the objects that the runtime's own interop classes
// (Zelmio.Tolmar.Interop.SiApi*) serve: streams over bytes, enumerables of
// items, their enumerators, and plain disposables.
//
// A cast hands out a new handle to the same object, so the state lives in a
// side table keyed by handle and shared between the handles of one object.
// Entries of freed handles are dropped lazily.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standin_runtime.h"

namespace zelmio {
namespace standin {
namespace siapi {

constexpr const char* kDisposableClass = "Zelmio.Tolmar.Interop.SiApiDisposable";
constexpr const char* kEnumeratorClass = "Zelmio.Tolmar.Interop.SiApiEnumerator";
constexpr const char* kEnumerableClass = "Zelmio.Tolmar.Interop.SiApiEnumerable";
constexpr const char* kStreamClass = "Zelmio.Tolmar.Interop.SiApiStream";

// What an object can be cast to.
enum Role : uint32_t {
    ROLE_DISPOSABLE = 1,
    ROLE_ENUMERABLE = 2,
    ROLE_ENUMERATOR = 4,
    ROLE_STREAM = 8,
};

struct StreamState {
    std::vector<uint8_t> data;
    int64_t position = 0;
    bool can_read = true, can_write = true, can_seek = true;
    bool closed = false;
};

struct Item {
    enum Kind { Text, Bytes, None, Integer, Object } kind = None;
    std::string text;           // Text: UTF-8; Object: the type full name of a new object per step
    std::vector<uint8_t> bytes;
    int64_t integer = 0;
};

struct EnumerableState {
    std::vector<Item> items;
    // Set by collections that keep their elements themselves (siapi_lists.cpp),
    // which leave items empty: element i as a new reference; null with *end
    // set past the last one, or null with an exception on failure.
    std::function<PyObj(size_t index, bool* end)> element;
};

struct EnumeratorState {
    std::shared_ptr<EnumerableState> source;
    size_t next = 0;
};

struct SiObject {
    uint32_t roles = 0;
    std::shared_ptr<StreamState> stream;
    std::shared_ptr<EnumerableState> enumerable;
    std::shared_ptr<EnumeratorState> enumerator;
};

// A new store object of type_name with the given state; its handle.
uint64_t add_si_object(const std::string& type_name, std::shared_ptr<SiObject> object);
// The state of a live handle, or null.
std::shared_ptr<SiObject> find_si_object(uint64_t handle);
// A new handle to the same object (type name and state shared); 0 for an unknown handle.
uint64_t alias_handle(uint64_t handle);

// Casting entries shared by the four classes, for the given role.
int32_t is_assignable(const char* class_name, uint32_t role, const ObjectRef* object);
int32_t type_of(const char* class_name, const char* interface_name, uint64_t* type_handle);
// CastTo raises InvalidCastException for an object without the role; CastAs gives status 0.
int32_t cast(const char* class_name, const char* method, uint32_t role, const ObjectRef* object,
             uint64_t* handle, bool raise_on_failure);

}  // namespace siapi
}  // namespace standin
}  // namespace zelmio
