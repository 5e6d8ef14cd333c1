// The instance layout shared by every type whose objects own a managed handle,
// the slots those types share, and the type-dictionary markers.
#pragma once

#include <cstdint>

#include "../host/boundary_records.h"
#include "python.h"

namespace zelmio {

struct WrapperObject {
    PyObject_HEAD
    uint64_t handle;  // 0: none
};

struct StreamWrapperObject {
    WrapperObject base;
    int32_t closed;  // 0 open, 1 closed
};

inline uint64_t handle_of(PyObject* object) {
    return reinterpret_cast<WrapperObject*>(object)->handle;
}

// Shared slots.
void wrapper_dealloc(PyObject* self);
void struct_wrapper_dealloc(PyObject* self);
PyObject* wrapper_richcompare(PyObject* self, PyObject* other, int op);
Py_hash_t wrapper_hash(PyObject* self);
PyObject* wrapper_repr(PyObject* self);
int wrapper_init_no_constructor(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* wrapper_return_self(PyObject* self, PyObject* unused = nullptr);
PyObject* wrapper_exit(PyObject* self, PyObject* args);
// Disposes the managed object (ObjectHost Dispose); its failure is left pending.
void dispose_managed_object(uint64_t handle);
PyObject* wrapper_cast_from(PyObject* self, PyObject* arg);

// True when the object's layout is WrapperObject: its type, or a base of it,
// deallocates through one of the shared deallocators. Only such objects have
// a handle to read.
bool has_wrapper_layout(PyObject* object);

// New reference: None for handle 0, else a new instance of type owning the
// handle; null with an exception, the handle released.
PyObject* wrap_handle(uint64_t handle, PyTypeObject* type);
// A new instance of type owning the handle (tp_new without arguments); on
// failure the handle is released. The handle must not be 0.
PyObject* new_wrapper_owning(PyTypeObject* type, uint64_t handle);
void release_handle(uint64_t handle);

// "O&"-shaped readers; they raise nothing.
int unwrap_object_ref_or_none(PyObject* object, ObjectRef* ref);
int unwrap_object_ref(PyObject* object, ObjectRef* ref);
int unwrap_handle(PyObject* object, uint64_t* handle);
bool get_wrapper_kind(PyObject* object, int32_t* kind);

// Markers, each stored in the type's own dictionary; true on success.
bool set_clr_host_marker(PyTypeObject* type);
bool set_castable_marker(PyTypeObject* type, PyObject* value);
bool set_additional_interfaces(PyTypeObject* type, int count, PyTypeObject* const* interfaces);
bool set_implicit_interfaces(PyTypeObject* type, int count, PyTypeObject* const* interfaces);

// Marker readers; they never look along the method resolution order and never raise.
bool get_clr_host_kind(PyObject* object, int32_t* kind);
bool is_clr_object(PyObject* object);
bool has_additional_interface(PyObject* object, PyTypeObject* interface_type);
bool has_implicit_interface(PyTypeObject* type, PyTypeObject* interface_type);

}  // namespace zelmio
