// Managed full type names to Python types, and wrapping a handle in the most
// derived registered type.
#pragma once

#include <cstdint>
#include <string>

#include "../host/boundary_records.h"
#include "python.h"

namespace zelmio {

// Fill at import only (the last registration of a name wins).
void register_wrapper_type(const std::u16string& managed_name, PyTypeObject* type);

// Null for a type that is not registered, and null with the exception pending
// when one was pending on entry or the managed name query raised (nothing is
// cached then).
PyTypeObject* lookup_wrapper_type(uint64_t handle, uint64_t type_key);  // cache A
PyTypeObject* lookup_runtime_type(const TypedHandle* record);          // cache B

// Each takes over the handle (a kind-2 ObjectResult: its object reference):
// it ends in the result or is released.
PyObject* wrap_by_runtime_type(uint64_t handle, uint64_t type_key);
int32_t try_wrap_by_runtime_type(uint64_t handle, uint64_t type_key, PyObject** slot);
PyObject* wrap_interface_handle(const TypedHandle* record, PyTypeObject* declared);
PyObject* wrap_stream(const ObjectResult* result, PyTypeObject* declared);
PyObject* wrap_array_list(const ObjectResult* result, PyTypeObject* declared);
// Drops what a stream or ArrayList result holds, unwrapped.
void release_object_result(const ObjectResult* result);

}  // namespace zelmio
