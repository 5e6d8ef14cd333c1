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
// Method objects (of this type and of _MemberMethodType) have a __get__ that
// returns them as they are, so that inspect counts them as routines.

// A method record flagged METH_CONTEXT (METH_NOARGS or METH_O only) is served
// by a ContextFunction, which gets the context its descriptor was made with,
// so that one function serves every binding of its kind.
constexpr int METH_CONTEXT = 0x4000;
using ContextFunction = PyObject* (*)(const void* context, PyObject* self, PyObject* arg);

// Makers: new references, or null with an exception. The records are static
// data of the bindings and must outlive the objects.
PyObject* new_field_descr(PyTypeObject* owner, PyGetSetDef* field);
PyObject* new_instance_method_descr(PyTypeObject* owner, PyMethodDef* method,
                                    const void* context = nullptr);
// The record carries METH_STATIC; the descriptor's method object is made here, once.
PyObject* new_static_method_descr(PyTypeObject* owner, PyMethodDef* method,
                                  const void* context = nullptr);
PyObject* new_method_object(PyTypeObject* owner, PyMethodDef* method, PyObject* self,
                            const void* context = nullptr);

// ---- class members ------------------------------------------------------------
//
// The members of the wrapped classes behave as the interpreter's own method
// descriptors and built-in methods do (texts included), but one MemberFunction
// serves all members of a kind: it gets the member's record as its context.
// Calls go through vectorcall where the interpreter has it. ml_flags: METH_NOARGS
// (called with no arguments), METH_O (one), or METH_FASTCALL | METH_KEYWORDS;
// METH_STATIC for a static member (self is null).
using MemberFunction = PyObject* (*)(const void* context, PyObject* self, PyObject* const* args,
                                     Py_ssize_t nargs, PyObject* kwnames);

extern PyTypeObject MemberDescrType;   // zelmio.diagram._MemberDescrType
extern PyTypeObject MemberMethodType;  // zelmio.diagram._MemberMethodType

// The instance member's descriptor for the owner's dictionary.
PyObject* new_member_descr(PyTypeObject* owner, PyMethodDef* method, const void* context);
// A static member: a staticmethod around a callable that passes no self.
PyObject* new_static_member(PyTypeObject* owner, PyMethodDef* method, const void* context);

// Positional and keyword arguments in the vectorcall layout, made from the
// tuple and dict a caller passed; the values are borrowed.
class VectorArgs {
public:
    VectorArgs() = default;
    VectorArgs(const VectorArgs&) = delete;
    VectorArgs& operator=(const VectorArgs&) = delete;
    ~VectorArgs() {
        Py_XDECREF(kwnames);
        delete[] heap_;
    }
    bool init(PyObject* args, PyObject* kwargs);  // false with an exception

    PyObject* const* items = nullptr;  // positional, then the keyword values
    Py_ssize_t nargs = 0;
    PyObject* kwnames = nullptr;       // owned; null without keywords

private:
    PyObject* small_[16];
    PyObject** heap_ = nullptr;
};

// False when minimum <= given <= maximum; otherwise true after raising
// TypeError "<name>() takes exactly|at least|at most N argument(s) (G given)".
bool check_arg_count(Py_ssize_t given, const char* name, int minimum, int maximum);

}  // namespace zelmio
