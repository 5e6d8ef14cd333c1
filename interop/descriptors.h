// The module's own descriptor and method-object types: static read-only
// fields for static types, and methods that the enum classes reach both
// through the class and through their members.
#pragma once

#include "python.h"

namespace zelmio {

extern PyTypeObject FieldDescrType;           // zelmio.diagram._FieldDescrType
extern PyTypeObject InstanceMethodDescrType;  // zelmio.diagram._InstanceMethodDescrType
extern PyTypeObject StaticMethodDescrType;    // zelmio.diagram._StaticMethodDescrType
extern PyTypeObject MixMethodDescrType;       // zelmio.diagram._MixMethodDescrType
extern PyTypeObject MethodObjectType;         // zelmio.diagram._MethodObjectType

// Makers: new references, or null with an exception. The records are static
// data of the bindings and must outlive the objects.
PyObject* new_field_descr(PyTypeObject* owner, PyGetSetDef* field);
PyObject* new_instance_method_descr(PyTypeObject* owner, PyMethodDef* method);
// The record carries METH_STATIC; the descriptor's method object is made here, once.
PyObject* new_static_method_descr(PyTypeObject* owner, PyMethodDef* method);
PyObject* new_method_object(PyTypeObject* owner, PyMethodDef* method, PyObject* self);

// False when minimum <= given <= maximum; otherwise true after raising
// TypeError "<name>() takes exactly|at least|at most N argument(s) (G given)".
bool check_arg_count(Py_ssize_t given, const char* name, int minimum, int maximum);

}  // namespace zelmio
