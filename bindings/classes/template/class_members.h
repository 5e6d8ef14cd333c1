// Constructors, methods, properties and static fields of the class template:
// every member is a record (its entries, its parameters and result by kind)
// run by the shared functions here; the only per-shape code is the typed call
// of bindings/records/shapes.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "class_binding.h"
#include "interop/converters.h"

namespace zelmio {

// The slots every class shares: tp_new runs the readiness check of the class
// it is given; tp_init and the class call (vectorcall where the interpreter
// calls types that way) resolve the constructor overloads.
PyObject* class_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
int class_tp_init(PyObject* self, PyObject* args, PyObject* kwargs);
void install_class_vectorcall(ClassRuntime& runtime);

// MemberFunctions (interop/descriptors.h): a method, its record the context;
// set_<name>(value) of a writable static field, its PropertyRecord the context.
PyObject* call_member_method(const void* context, PyObject* self, PyObject* const* args,
                             Py_ssize_t nargs, PyObject* kwnames);
PyObject* call_static_setter(const void* context, PyObject* self, PyObject* const* args,
                             Py_ssize_t nargs, PyObject* kwnames);

// The getset functions of properties and static fields; the closure is the PropertyRecord.
PyObject* property_get(PyObject* self, void* property);
int property_set(PyObject* self, PyObject* value, void* property);

// Stores a _FieldDescrType descriptor per field in the type's dictionary;
// -1 after reporting TYPE_ATTR_FAILED.
int install_static_fields(PyTypeObject* type, PyGetSetDef* fields);

// Converters of the kinds whose conversion lives in a sibling package.
int convert_color(PyObject* object, void* out);
int convert_rectangle(PyObject* object, void* out);
int convert_printer_settings(PyObject* object, void* out);

}  // namespace zelmio
