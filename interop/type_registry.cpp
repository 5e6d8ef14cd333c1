#include "type_registry.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "../host/host_tables.h"
#include "managed_call.h"
#include "wrapper_object.h"

namespace zelmio {
namespace {

struct TypeRegistry {
    // Written only during import, under the interpreter lock, before any reader.
    std::unordered_map<std::u16string, PyTypeObject*> names;
    std::mutex lock_a;
    std::unordered_map<uint64_t, PyTypeObject*> cache_a;  // found types only
    std::mutex lock_b;
    std::unordered_map<uint64_t, PyTypeObject*> cache_b;  // found and not found
};

TypeRegistry& get_type_registry() {
    static TypeRegistry registry;
    return registry;
}

bool find_cached(std::mutex& lock, std::unordered_map<uint64_t, PyTypeObject*>& cache,
                 uint64_t key, PyTypeObject** type) {
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(key);
    if (found == cache.end()) return false;
    *type = found->second;
    return true;
}

void store_cached(std::mutex& lock, std::unordered_map<uint64_t, PyTypeObject*>& cache,
                  uint64_t key, PyTypeObject* type) {
    std::lock_guard<std::mutex> guard(lock);
    cache[key] = type;
}

// Asks managed code for the runtime type name of the object and looks it up.
// Called with no lock held. Null with an exception pending when the managed
// call raised.
PyTypeObject* type_by_managed_name(uint64_t handle) {
    std::unique_ptr<WideString> name(through_gate<WideString*>(
        nullptr, [&] { return get_exchange_host().get_type_name(handle); }));
    if (PyErr_Occurred()) return nullptr;
    if (!name) return nullptr;
    const auto& names = get_type_registry().names;
    auto found = names.find(*name);
    return found == names.end() ? nullptr : found->second;
}

// The instance for a type found (or chosen) for the handle; the handle is
// released when no instance can be made, and when a lookup failed.
PyObject* wrap_as(PyTypeObject* type, uint64_t handle) {
    if (PyErr_Occurred()) {
        release_handle(handle);
        return nullptr;
    }
    return new_wrapper_owning(type, handle);
}

}  // namespace

void register_wrapper_type(const std::u16string& managed_name, PyTypeObject* type) {
    get_type_registry().names[managed_name] = type;
}

PyTypeObject* lookup_wrapper_type(uint64_t handle, uint64_t type_key) {
    if (PyErr_Occurred()) return nullptr;
    TypeRegistry& registry = get_type_registry();
    PyTypeObject* type = nullptr;
    if (find_cached(registry.lock_a, registry.cache_a, type_key, &type)) return type;
    type = type_by_managed_name(handle);
    if (type) store_cached(registry.lock_a, registry.cache_a, type_key, type);
    return type;
}

PyTypeObject* lookup_runtime_type(const TypedHandle* record) {
    if (PyErr_Occurred()) return nullptr;
    TypeRegistry& registry = get_type_registry();
    PyTypeObject* type = nullptr;
    if (find_cached(registry.lock_b, registry.cache_b, record->type_key, &type)) return type;
    type = type_by_managed_name(record->handle);
    // A failed managed call says nothing about the key: remember nothing.
    if (!PyErr_Occurred()) store_cached(registry.lock_b, registry.cache_b, record->type_key, type);
    return type;
}

PyObject* wrap_by_runtime_type(uint64_t handle, uint64_t type_key) {
    PyTypeObject* type = lookup_wrapper_type(handle, type_key);
    if (!type) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "unknown wrapper type");
        release_handle(handle);
        return nullptr;
    }
    return new_wrapper_owning(type, handle);
}

int32_t try_wrap_by_runtime_type(uint64_t handle, uint64_t type_key, PyObject** slot) {
    PyTypeObject* type = lookup_wrapper_type(handle, type_key);
    if (!type) {
        release_handle(handle);
        if (!PyErr_Occurred()) return 0;
        *slot = nullptr;
        return -1;
    }
    PyObject* instance = new_wrapper_owning(type, handle);
    *slot = instance;
    return instance ? 1 : -1;
}

PyObject* wrap_interface_handle(const TypedHandle* record, PyTypeObject* declared) {
    if (record->handle == 0) Py_RETURN_NONE;
    PyTypeObject* found = lookup_runtime_type(record);
    PyTypeObject* type = found && has_implicit_interface(found, declared) ? found : declared;
    return wrap_as(type, record->handle);
}

PyObject* wrap_stream(const ObjectResult* result, PyTypeObject* declared) {
    if (result->kind == RESULT_PYTHON_OBJECT) {
        if (!result->object) Py_RETURN_NONE;
        return reinterpret_cast<PyObject*>(result->object);  // the record's own reference
    }
    if (result->managed.handle == 0) Py_RETURN_NONE;
    PyTypeObject* found = lookup_runtime_type(&result->managed);
    return wrap_as(found ? found : declared, result->managed.handle);
}

PyObject* wrap_array_list(const ObjectResult* result, PyTypeObject* declared) {
    if (result->kind == RESULT_PYTHON_OBJECT) {
        // Not reported by the ArrayList getters; handed back like a stream's.
        if (!result->object) Py_RETURN_NONE;
        return reinterpret_cast<PyObject*>(result->object);
    }
    if (result->managed.handle == 0) Py_RETURN_NONE;
    PyTypeObject* type = declared;
    if (result->kind == RESULT_RUNTIME_TYPE) {
        PyTypeObject* found = lookup_runtime_type(&result->managed);
        if (found) type = found;
    }
    return wrap_as(type, result->managed.handle);
}

void release_object_result(const ObjectResult* result) {
    if (result->kind == RESULT_PYTHON_OBJECT)
        Py_XDECREF(reinterpret_cast<PyObject*>(result->object));
    else
        release_handle(result->managed.handle);
}

}  // namespace zelmio
