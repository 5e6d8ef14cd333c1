/*
 * Implements the Python objects through which static types expose fields and methods, in two
 * families. In the first, reading a descriptor gives a field's value or a MethodObject, which is
 * called with a tuple and a dict through a dispatcher picked when it was made. In the second,
 * MemberDescr and MemberMethod take vectorcall arguments, and both end in member_dispatch. The
 * objects own references to their owner type and any self, but only point to their PyMethodDef or
 * PyGetSetDef record and context, which must outlive them. Each type is readied when its first
 * object is allocated.
 */
#include "descriptors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zelmio {
namespace {

// Describes a field that is read without an instance: field_get passes null as the getter's self.
// The owner is a counted reference, needed for the repr.
struct FieldDescr {
    PyObject_HEAD
    PyTypeObject* owner;
    // Borrowed, and read on each access, so the record must stay in place as long as the
    // descriptor lives.
    PyGetSetDef* field;
};

// Keeps what is needed to build a new MethodObject on each read, bound when read through an
// instance and unbound when read through the class.
struct InstanceMethodDescr {
    PyObject_HEAD
    PyTypeObject* owner;
    PyMethodDef* method;
    const void* context;
};

// Holds one MethodObject made up front. Each successful read returns that same object, so two
// reads compare identical.
struct StaticMethodDescr {
    PyObject_HEAD
    PyTypeObject* owner;
    PyMethodDef* method;
    PyObject* method_object;
};

// Combines both ways: a read through an instance builds a new bound MethodObject, while a read
// through the class returns the stored unbound one.
struct MixMethodDescr {
    PyObject_HEAD
    PyTypeObject* owner;
    PyObject* method_object;  // unbound
    PyMethodDef* method;
};

struct MethodObject;
using CallFunction = PyObject* (*)(MethodObject* self, PyObject* args, PyObject* kwargs);

// A callable that pairs a method record with an optional self. The dispatcher in call already
// encodes whether a self is stored or must come first in the arguments, so a call doesn't decide
// that again.
struct MethodObject {
    PyObject_HEAD
    PyMethodDef* method;
    PyObject* self;  // null: unbound or static
    // Managed by the interpreter through tp_weaklistoffset. It must be null before the object is
    // handed out, because allocation doesn't clear it.
    PyObject* weakreflist;
    PyTypeObject* owner;
    CallFunction call;
    // Handed to the function ahead of self when the record has METH_CONTEXT. It also counts in
    // equality and hash, so one function with two contexts gives two different methods.
    const void* context;
};

// ---- shared texts ------------------------------------------------------------

PyObject* needs_a_type(const char* name, PyObject* type) {
    // A null type has no tp_name to read, so it is shown as NoneType.
    PyErr_Format(PyExc_TypeError, "descriptor '%s' needs a type, not '%s', as arg 2", name,
                 type ? Py_TYPE(type)->tp_name : "NoneType");
    return nullptr;
}

PyObject* does_not_apply(const char* name, PyTypeObject* owner, PyObject* object) {
    PyErr_Format(PyExc_TypeError,
                 "descriptor '%s' for '%.100s' objects doesn't apply to a '%.100s' object", name,
                 owner->tp_name, Py_TYPE(object)->tp_name);
    return nullptr;
}

// Without an owner argument (descr.__get__(obj)), the instance's type stands in.
PyObject* owner_argument(PyObject* object, PyObject* type) {
    // The result is a borrowed reference that the instance keeps alive, so callers must not
    // release it.
    if (!type && object) return reinterpret_cast<PyObject*>(Py_TYPE(object));
    return type;
}

// Both a null and an empty doc text give None, so __doc__ is either None or a string with content.
PyObject* doc_of(const char* doc) {
    if (doc && *doc) return PyUnicode_FromString(doc);
    Py_RETURN_NONE;
}

// Getters shared by the method descriptors and method objects: each holds its record in `method`.
template <class D>
PyObject* method_doc(PyObject* self, void*) {
    return doc_of(reinterpret_cast<D*>(self)->method->ml_doc);
}

template <class D>
PyObject* method_name(PyObject* self, void*) {
    return PyUnicode_FromString(reinterpret_cast<D*>(self)->method->ml_name);
}

// A type's __qualname__: for these static types the tp_name after its last dot.
const char* qualname_of(PyTypeObject* type) {
    const char* dot = std::strrchr(type->tp_name, '.');
    return dot ? dot + 1 : type->tp_name;
}

// For a type named "pkg.mod.Node" and the method "add" this gives "Node.add".
PyObject* method_qualname(PyTypeObject* type, const char* name) {
    return PyUnicode_FromFormat("%s.%s", qualname_of(type), name);
}

// A method object's: "Type.name" after its self's type, or its owner without a self.
template <class M>
PyObject* method_object_qualname(PyObject* self, void*) {
    auto* m = reinterpret_cast<M*>(self);
    // With a self of a subclass, the text names the subclass and not the owner that defines the
    // method.
    return method_qualname(m->self ? Py_TYPE(m->self) : m->owner, m->method->ml_name);
}

// A method object found on a class and read through an instance stays as it
// is, as the interpreter's built-in methods do. Having __get__ (and no
// __set__) makes the method objects method descriptors, and so routines, to
// inspect on every version.
PyObject* as_is(PyObject* self, PyObject*, PyObject*) {
    Py_INCREF(self);
    return self;
}

// A null pointer and an empty dict both count as no keywords, so a call such as f(**{}) passes the
// dispatchers' keyword check.
bool has_keywords(PyObject* kwargs) { return kwargs && PyDict_Check(kwargs) && PyDict_Size(kwargs) != 0; }

// Readies a static type on first use and costs one flag test afterwards. False means PyType_Ready
// failed and left its exception set.
bool ensure_ready(PyTypeObject* type) {
    return (type->tp_flags & Py_TPFLAGS_READY) || PyType_Ready(type) == 0;
}

template <class T>
T* alloc(PyTypeObject* type) {
    // PyObject_GC_New sets up only the object header and leaves the other fields undefined.
    // Callers must fill each field before PyObject_GC_Track, since the collector may then run the
    // traverse function at any time.
    if (!ensure_ready(type)) return nullptr;
    return PyObject_GC_New(T, type);
}

// ---- dispatchers ---------------------------------------------------------------

// METH_NOARGS and METH_O records: arg is null or the one argument.
PyObject* invoke(MethodObject* m, PyObject* self, PyObject* arg) {
    // The flag decides the signature. A record with METH_CONTEXT must hold a function that takes
    // the context first, because the cast can't check it; the step through void (*)(void) only
    // keeps compilers from warning about mismatched function types.
    if (m->method->ml_flags & METH_CONTEXT)
        return reinterpret_cast<ContextFunction>(
            reinterpret_cast<void (*)(void)>(m->method->ml_meth))(m->context, self, arg);
    return m->method->ml_meth(self, arg);
}

PyObject* no_keywords(MethodObject* m) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no keyword arguments", m->method->ml_name);
    return nullptr;
}

// given counts the arguments without self, so the unbound dispatchers subtract one before they
// call this.
PyObject* takes_no_arguments(MethodObject* m, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes no arguments (%zd given)", m->method->ml_name,
                 given);
    return nullptr;
}

PyObject* takes_one_argument(MethodObject* m, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes exactly one argument (%zd given)",
                 m->method->ml_name, given);
    return nullptr;
}

// Serves the records with neither METH_NOARGS nor METH_O. No count is checked here: the function
// gets the whole tuple and parses it itself. Only METH_KEYWORDS functions get the dict.
PyObject* call_general(MethodObject* m, PyObject* self, PyObject* args, PyObject* kwargs) {
    if (m->method->ml_flags & METH_KEYWORDS)
        return reinterpret_cast<PyCFunctionWithKeywords>(
            reinterpret_cast<void (*)(void)>(m->method->ml_meth))(self, args, kwargs);
    return m->method->ml_meth(self, args);
}

// The count is tested before the keywords, so a call that is wrong in both ways reports the count.
// The unbound versions keep the same order.
PyObject* bound_no_arguments(MethodObject* m, PyObject* args, PyObject* kwargs) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n != 0) return takes_no_arguments(m, n);
    if (has_keywords(kwargs)) return no_keywords(m);
    return invoke(m, m->self, nullptr);
}

PyObject* bound_one_argument(MethodObject* m, PyObject* args, PyObject* kwargs) {
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    if (n != 1) return takes_one_argument(m, n);
    if (has_keywords(kwargs)) return no_keywords(m);
    // The argument is borrowed from args, which the caller holds for the length of the call.
    return invoke(m, m->self, PyTuple_GET_ITEM(args, 0));
}

// For a static record the stored self is null, and the function gets that null as it is.
PyObject* bound_general(MethodObject* m, PyObject* args, PyObject* kwargs) {
    return call_general(m, m->self, args, kwargs);
}

// The checks every unbound dispatcher makes first; the first argument, or null.
PyObject* unbound_self(MethodObject* m, PyObject* args) {
    if (PyTuple_GET_SIZE(args) == 0) {
        PyErr_Format(PyExc_TypeError, "unbound method %.200s() needs a 'self' argument",
                     m->method->ml_name);
        return nullptr;
    }
    PyObject* first = PyTuple_GET_ITEM(args, 0);
    // Instances of subclasses pass too. Without this check a function written for the owner's
    // layout could be run on an unrelated object.
    if (!PyObject_TypeCheck(first, m->owner)) return does_not_apply(m->method->ml_name, m->owner, first);
    // Borrowed from args, so the dispatchers don't release it.
    return first;
}

PyObject* unbound_no_arguments(MethodObject* m, PyObject* args, PyObject* kwargs) {
    PyObject* self = unbound_self(m, args);
    if (!self) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    // unbound_self has made sure that n is at least 1. A call with (obj, 5) has n = 2 and reports
    // 1 given.
    if (n >= 2) return takes_no_arguments(m, n - 1);
    if (has_keywords(kwargs)) return no_keywords(m);
    return invoke(m, self, nullptr);
}

PyObject* unbound_one_argument(MethodObject* m, PyObject* args, PyObject* kwargs) {
    PyObject* self = unbound_self(m, args);
    if (!self) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(args);
    // Self plus one argument makes 2. A call with only (obj) reports 0 given, and (obj, 1, 2)
    // reports 2 given.
    if (n != 2) return takes_one_argument(m, n - 1);
    if (has_keywords(kwargs)) return no_keywords(m);
    return invoke(m, self, PyTuple_GET_ITEM(args, 1));
}

PyObject* unbound_general(MethodObject* m, PyObject* args, PyObject* kwargs) {
    PyObject* self = unbound_self(m, args);
    if (!self) return nullptr;
    // The function expects its arguments without self, so (obj, 1, 2) is passed on as (1, 2). The
    // slice is a new tuple owned here, released after the call whether or not the call succeeded;
    // self stays alive through args.
    PyObject* rest = PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args));
    if (!rest) return nullptr;
    PyObject* result = call_general(m, self, rest, kwargs);
    Py_DECREF(rest);
    return result;
}

// ---- _MethodObjectType ------------------------------------------------------

PyObject* method_object_call(PyObject* self, PyObject* args, PyObject* kwargs) {
    auto* m = reinterpret_cast<MethodObject*>(self);
    // The dispatchers read args with the unchecked tuple macros, relying on the interpreter to
    // pass a tuple to tp_call.
    return m->call(m, args, kwargs);
}

// The object leaves the collector's list first, so that no collection set off by the releases
// below can visit it half torn down. Weak references are cleared while self and owner are still
// held, because their callbacks can run Python code.
void method_object_dealloc(PyObject* self) {
    auto* m = reinterpret_cast<MethodObject*>(self);
    PyObject_GC_UnTrack(self);
    if (m->weakreflist) PyObject_ClearWeakRefs(self);
    Py_XDECREF(m->self);
    Py_XDECREF(m->owner);
    PyObject_GC_Del(self);
}

// An instance may store its own bound method in an attribute, which makes a cycle through self;
// the collector can see it only if self is visited here. The record and context aren't Python
// objects and are left out.
int method_object_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* m = reinterpret_cast<MethodObject*>(self);
    Py_VISIT(m->owner);
    Py_VISIT(m->self);
    return 0;
}

PyObject* method_object_repr(PyObject* self) {
    auto* m = reinterpret_cast<MethodObject*>(self);
    if (m->self)
        return PyUnicode_FromFormat("<extension method %s of %s object at %p>", m->method->ml_name,
                                    Py_TYPE(m->self)->tp_name, m->self);
    return PyUnicode_FromFormat("<extension method %s of %s objects>", m->method->ml_name,
                                m->owner->tp_name);
}

// Two method objects are equal when they have the same self by identity, the same function and the
// same context. Self is never compared with ==, so equal but distinct instances have unequal
// methods. The function pointer is compared instead of the record, so two records of one function
// count as equal.
PyObject* method_object_richcompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || Py_TYPE(a) != &MethodObjectType ||
        Py_TYPE(b) != &MethodObjectType)
        Py_RETURN_NOTIMPLEMENTED;
    auto* x = reinterpret_cast<MethodObject*>(a);
    auto* y = reinterpret_cast<MethodObject*>(b);
    bool equal = x->self == y->self && x->method->ml_meth == y->method->ml_meth &&
                 x->context == y->context;
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

// Rotates the address right by four bits, because the low bits of aligned addresses are mostly
// zero and would crowd hash tables: 0x7f10 becomes 0x7f1.
Py_hash_t pointer_hash(const void* pointer) {
    uint64_t value = reinterpret_cast<uintptr_t>(pointer);
    value = (value >> 4) | (value << 60);
    Py_hash_t hash = static_cast<Py_hash_t>(value);
    // Python reserves -1 as the error result of a hash function, so -2 takes its place.
    return hash == -1 ? -2 : hash;
}

// Mixes the same three parts that method_object_richcompare compares, so equal objects hash alike.
// A part added to one function must be added to the other.
Py_hash_t method_object_hash(PyObject* self) {
    auto* m = reinterpret_cast<MethodObject*>(self);
    Py_hash_t hash = (m->self ? pointer_hash(m->self) : 0) ^
                     pointer_hash(reinterpret_cast<const void*>(m->method->ml_meth)) ^
                     (m->context ? pointer_hash(m->context) : 0);
    // The XOR of valid hashes can still come out as -1, so the result is tested again.
    return hash == -1 ? -2 : hash;
}

PyGetSetDef method_object_getset[] = {
    {const_cast<char*>("__doc__"), method_doc<MethodObject>, nullptr, nullptr, nullptr},
    {const_cast<char*>("__name__"), method_name<MethodObject>, nullptr, nullptr, nullptr},
    {const_cast<char*>("__qualname__"), method_object_qualname<MethodObject>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- descriptors ---------------------------------------------------------------

template <class D>
void descr_dealloc(PyObject* self) {
    auto* d = reinterpret_cast<D*>(self);
    // Untracking comes before the releases, which may start a collection that would otherwise
    // visit this object.
    PyObject_GC_UnTrack(self);
    Py_XDECREF(d->owner);
    // if constexpr drops this statement for the two descriptor structs without a method_object
    // member, for which it wouldn't compile. A new struct without that member has to be added to
    // the condition here and in descr_traverse.
    if constexpr (!std::is_same<D, FieldDescr>::value && !std::is_same<D, InstanceMethodDescr>::value)
        Py_XDECREF(d->method_object);
    PyObject_GC_Del(self);
}

template <class D>
int descr_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* d = reinterpret_cast<D*>(self);
    Py_VISIT(d->owner);
    if constexpr (!std::is_same<D, FieldDescr>::value && !std::is_same<D, InstanceMethodDescr>::value)
        Py_VISIT(d->method_object);
    return 0;
}

PyObject* field_get(PyObject* self, PyObject* object, PyObject* type) {
    auto* d = reinterpret_cast<FieldDescr*>(self);
    // Makes a read through an instance pass the type check below even when no type argument was
    // given.
    type = owner_argument(object, type);
    if (!type || !PyType_Check(type)) return needs_a_type(d->field->name, type);
    // The getter has no instance to work on and finds its data through closure alone, so the value
    // is the same whether it is read through the class or an instance.
    return d->field->get(nullptr, d->field->closure);
}

PyObject* field_repr(PyObject* self) {
    auto* d = reinterpret_cast<FieldDescr*>(self);
    return PyUnicode_FromFormat("<attribute '%s' of '%s' objects>", d->field->name, d->owner->tp_name);
}

PyObject* field_doc(PyObject* self, void*) {
    return doc_of(reinterpret_cast<FieldDescr*>(self)->field->doc);
}

PyObject* static_get(PyObject* self, PyObject* object, PyObject* type) {
    auto* d = reinterpret_cast<StaticMethodDescr*>(self);
    type = owner_argument(object, type);
    if (!type || !PyType_Check(type)) return needs_a_type(d->method->ml_name, type);
    // The caller of tp_descr_get receives a new reference, while the descriptor keeps its own.
    Py_INCREF(d->method_object);
    return d->method_object;
}

PyObject* instance_get(PyObject* self, PyObject* object, PyObject* type) {
    auto* d = reinterpret_cast<InstanceMethodDescr*>(self);
    // With an instance present the type argument is ignored; it matters only for a read through
    // the class. The instance is checked here, so the bound dispatchers needn't check self again.
    if (object) {
        if (!PyObject_TypeCheck(object, d->owner)) return does_not_apply(d->method->ml_name, d->owner, object);
        return new_method_object(d->owner, d->method, object, d->context);
    }
    if (!type || !PyType_Check(type)) return needs_a_type(d->method->ml_name, type);
    return new_method_object(d->owner, d->method, nullptr, d->context);
}

PyObject* mix_get(PyObject* self, PyObject* object, PyObject* type) {
    auto* d = reinterpret_cast<MixMethodDescr*>(self);
    // The bound object can't be shared between instances, so it is built for each read. Only the
    // unbound one can be stored in advance.
    if (object) {
        if (!PyObject_TypeCheck(object, d->owner)) return does_not_apply(d->method->ml_name, d->owner, object);
        return new_method_object(d->owner, d->method, object);
    }
    if (!type || !PyType_Check(type)) return needs_a_type(d->method->ml_name, type);
    Py_INCREF(d->method_object);
    return d->method_object;
}

template <class D>
PyObject* method_descr_repr(PyObject* self) {
    auto* d = reinterpret_cast<D*>(self);
    return PyUnicode_FromFormat("<method '%s' of '%s' objects>", d->method->ml_name, d->owner->tp_name);
}

// One static table for each getter, since a readied type keeps pointing to its getset table and
// needs it for as long as it lives.
template <PyObject* (*Doc)(PyObject*, void*)>
PyGetSetDef doc_getset[] = {
    {const_cast<char*>("__doc__"), Doc, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Fills in what the four descriptor types have in common. The type isn't readied here, because
// PyType_Ready records the type's address and this object is still a local. No tp_new is set, so
// Python code can't create descriptors by calling the type.
template <class D>
PyTypeObject descriptor_type(const char* name, descrgetfunc get, reprfunc repr, PyGetSetDef* getset) {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = name;
    type.tp_basicsize = sizeof(D);
    type.tp_dealloc = descr_dealloc<D>;
    type.tp_repr = repr;
    type.tp_getattro = PyObject_GenericGetAttr;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_traverse = descr_traverse<D>;
    type.tp_getset = getset;
    type.tp_descr_get = get;
    return type;
}

}  // namespace

PyTypeObject FieldDescrType = descriptor_type<FieldDescr>(
    "zelmio.diagram._FieldDescrType", field_get, field_repr, doc_getset<field_doc>);
PyTypeObject InstanceMethodDescrType = descriptor_type<InstanceMethodDescr>(
    "zelmio.diagram._InstanceMethodDescrType", instance_get,
    method_descr_repr<InstanceMethodDescr>, doc_getset<method_doc<InstanceMethodDescr>>);
PyTypeObject StaticMethodDescrType = descriptor_type<StaticMethodDescr>(
    "zelmio.diagram._StaticMethodDescrType", static_get, method_descr_repr<StaticMethodDescr>,
    doc_getset<method_doc<StaticMethodDescr>>);
PyTypeObject MixMethodDescrType = descriptor_type<MixMethodDescr>(
    "zelmio.diagram._MixMethodDescrType", mix_get, method_descr_repr<MixMethodDescr>,
    doc_getset<method_doc<MixMethodDescr>>);

// tp_hash goes together with tp_richcompare: a type that sets only the comparison becomes
// unhashable. There is no tp_new, so method objects come only from new_method_object.
PyTypeObject MethodObjectType = [] {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "zelmio.diagram._MethodObjectType";
    type.tp_basicsize = sizeof(MethodObject);
    type.tp_dealloc = method_object_dealloc;
    type.tp_repr = method_object_repr;
    type.tp_hash = method_object_hash;
    type.tp_call = method_object_call;
    type.tp_getattro = PyObject_GenericGetAttr;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    type.tp_traverse = method_object_traverse;
    type.tp_richcompare = method_object_richcompare;
    type.tp_weaklistoffset = offsetof(MethodObject, weakreflist);
    type.tp_getset = method_object_getset;
    type.tp_descr_get = as_is;
    return type;
}();

// Returns a new reference, or null with an exception set. With a null self the result is unbound
// and takes its self from the first argument, unless the record is static.
PyObject* new_method_object(PyTypeObject* owner, PyMethodDef* method, PyObject* self,
                            const void* context) {
    auto* m = alloc<MethodObject>(&MethodObjectType);
    if (!m) return nullptr;
    int flags = method->ml_flags;
    // A static record counts as bound although it has no self. Otherwise its first argument would
    // be taken for an instance and checked against the owner.
    bool bound = self || (flags & METH_STATIC);
    if (flags & METH_NOARGS)
        m->call = bound ? bound_no_arguments : unbound_no_arguments;
    else if (flags & METH_O)
        m->call = bound ? bound_one_argument : unbound_one_argument;
    else
        m->call = bound ? bound_general : unbound_general;
    m->method = method;
    m->context = context;
    Py_XINCREF(self);
    m->self = self;
    m->weakreflist = nullptr;
    Py_INCREF(owner);
    m->owner = owner;
    // Tracking comes last, once self and owner hold values that the traverse function can visit.
    PyObject_GC_Track(m);
    return reinterpret_cast<PyObject*>(m);
}

// Takes its own reference to owner but none to anything behind field, whose record must outlive
// the descriptor.
PyObject* new_field_descr(PyTypeObject* owner, PyGetSetDef* field) {
    auto* d = alloc<FieldDescr>(&FieldDescrType);
    if (!d) return nullptr;
    Py_INCREF(owner);
    d->owner = owner;
    d->field = field;
    PyObject_GC_Track(d);
    return reinterpret_cast<PyObject*>(d);
}

PyObject* new_instance_method_descr(PyTypeObject* owner, PyMethodDef* method,
                                    const void* context) {
    auto* d = alloc<InstanceMethodDescr>(&InstanceMethodDescrType);
    if (!d) return nullptr;
    Py_INCREF(owner);
    d->owner = owner;
    d->method = method;
    d->context = context;
    PyObject_GC_Track(d);
    return reinterpret_cast<PyObject*>(d);
}

// The method object is built with a null self, so the record needs METH_STATIC; without the flag
// calls would demand an instance as first argument.
PyObject* new_static_method_descr(PyTypeObject* owner, PyMethodDef* method,
                                  const void* context) {
    PyObject* method_object = new_method_object(owner, method, nullptr, context);
    if (!method_object) return nullptr;
    auto* d = alloc<StaticMethodDescr>(&StaticMethodDescrType);
    if (!d) {
        // Nothing else owns the method object yet, so it must be released here or it would leak.
        Py_DECREF(method_object);
        return nullptr;
    }
    Py_INCREF(owner);
    d->owner = owner;
    d->method = method;
    // Passes the reference from new_method_object on to the descriptor, so no further increment is
    // made.
    d->method_object = method_object;
    PyObject_GC_Track(d);
    return reinterpret_cast<PyObject*>(d);
}

// The result is true on failure, with a TypeError set, and false when the count lies within
// minimum and maximum, both included.
bool check_arg_count(Py_ssize_t given, const char* name, int minimum, int maximum) {
    if (minimum <= given && given <= maximum) return false;
    // With limits 1 and 2, three arguments give "at most 2 arguments (3 given)" and none give "at
    // least 1 argument (0 given)". Equal limits say "exactly". Without a name the text starts with
    // "function" and has no parentheses.
    const char* how = minimum == maximum ? "exactly" : given < minimum ? "at least" : "at most";
    int number = given < minimum ? minimum : maximum;
    PyErr_Format(PyExc_TypeError, "%.150s%s takes %s %d argument%s (%zd given)",
                 name ? name : "function", name ? "()" : "", how, number, number == 1 ? "" : "s",
                 given);
    return true;
}


// ---- class members ------------------------------------------------------------

namespace {

#if PY_VERSION_HEX >= 0x03080000
#define ZELMIO_HAS_VECTORCALL 1
#if PY_VERSION_HEX >= 0x03090000
// The same flag has a leading underscore in 3.8, so each version needs its own spelling.
constexpr unsigned long vectorcall_flag = Py_TPFLAGS_HAVE_VECTORCALL;
#else
constexpr unsigned long vectorcall_flag = _Py_TPFLAGS_HAVE_VECTORCALL;
#endif
constexpr unsigned long method_descriptor_flag = Py_TPFLAGS_METHOD_DESCRIPTOR;
#else
#define ZELMIO_HAS_VECTORCALL 0
typedef PyObject* (*vectorcallfunc)(PyObject*, PyObject* const*, size_t, PyObject*);
// Zero flags let the type definitions below use one expression on all versions.
constexpr unsigned long vectorcall_flag = 0;
constexpr unsigned long method_descriptor_flag = 0;
// Here the count is plain, since call_through_vectorcall passes it without the flag bit that the
// interpreter may add to it from 3.8 on.
inline Py_ssize_t PyVectorcall_NARGS(size_t n) { return static_cast<Py_ssize_t>(n); }
#endif

// The class attribute for a method of the second family. Called directly, it expects self as the
// first argument; read through an instance, it gives a MemberMethod. It has no collector support,
// unlike the other objects here.
struct MemberDescr {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyTypeObject* owner;
    PyMethodDef* method;
    const void* context;
};

// A function bound to self, or a static member when self is null. Its vectorcall pointer sits in
// the object because the interpreter finds it by the offset given in the type.
struct MemberMethod {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* self;  // null for a static member
    PyTypeObject* owner;
    PyMethodDef* method;
    const void* context;
    PyObject* weakreflist;
};

// How the interpreter names a built-in function in its messages: "name()"
// before 3.9, "Type.name()" from 3.9 on.
PyObject* function_text(PyTypeObject* type, const char* name) {
#if PY_VERSION_HEX >= 0x03090000
    return PyUnicode_FromFormat("%s.%s()", qualname_of(type), name);
#else
    (void)type;
    return PyUnicode_FromFormat("%.200s()", name);
#endif
}

// The format must begin with a %U for the function text. given is passed along even when the
// format has no second placeholder; a surplus variadic argument is ignored.
PyObject* raise_with_function(PyTypeObject* type, const char* name, const char* format,
                              Py_ssize_t given = 0) {
    PyObject* text = function_text(type, name);
    // Building the text has failed and already set an exception, which is left in place.
    if (!text) return nullptr;
    PyErr_Format(PyExc_TypeError, format, text, given);
    Py_DECREF(text);
    return nullptr;
}

// The checks of METH_NOARGS and METH_O, then the member's function. type
// names the function in the texts.
PyObject* member_dispatch(PyMethodDef* method, const void* context, PyTypeObject* type,
                          PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                          PyObject* kwnames) {
    // Members have one signature whatever their flags, so the cast is the same for all of them.
    // The record must really hold a MemberFunction, since its declared type says otherwise.
    auto function = reinterpret_cast<MemberFunction>(reinterpret_cast<void (*)(void)>(method->ml_meth));
    // Records with neither flag skip the checks, and their function has to judge its arguments
    // itself. METH_STATIC is masked out so that it can't disturb the equality tests below.
    int flags = method->ml_flags & (METH_NOARGS | METH_O);
    if (flags) {
        // Keywords are tested before the count, the reverse of the MethodObject dispatchers. An
        // empty kwnames tuple counts as no keywords.
        if (kwnames && PyTuple_GET_SIZE(kwnames))
            return raise_with_function(type, method->ml_name, "%U takes no keyword arguments");
        if (flags == METH_NOARGS && nargs != 0)
            return raise_with_function(type, method->ml_name, "%U takes no arguments (%zd given)",
                                       nargs);
        if (flags == METH_O && nargs != 1)
            return raise_with_function(type, method->ml_name,
                                       "%U takes exactly one argument (%zd given)", nargs);
    }
    return function(context, self, args, nargs, kwnames);
}

// The descriptor called with self first, as through the class or a method call.
PyObject* member_descr_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                                  PyObject* kwnames) {
    auto* d = reinterpret_cast<MemberDescr*>(callable);
    // nargsf may carry a flag bit beside the count, so it must not be used as a number directly.
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    // Keyword values aren't counted in nargs, so a call with keywords alone also ends here for
    // want of a self.
    if (nargs < 1) {
#if PY_VERSION_HEX >= 0x03090000
        return raise_with_function(d->owner, d->method->ml_name, "unbound method %U needs an argument");
#else
        PyErr_Format(PyExc_TypeError, "descriptor '%s' of '%.100s' object needs an argument",
                     d->method->ml_name, d->owner->tp_name);
        return nullptr;
#endif
    }
    PyObject* self = args[0];
    // Must come before the function runs, because an unbound call can pass an object of any type.
    // The wording of the errors depends on the interpreter version.
    if (!PyObject_TypeCheck(self, d->owner)) {
#if PY_VERSION_HEX >= 0x03080000
        PyErr_Format(PyExc_TypeError,
                     "descriptor '%s' for '%.100s' objects doesn't apply to a '%.100s' object",
                     d->method->ml_name, d->owner->tp_name, Py_TYPE(self)->tp_name);
#else
        PyErr_Format(PyExc_TypeError, "descriptor '%s' requires a '%.100s' object but received a '%.100s'",
                     d->method->ml_name, d->owner->tp_name, Py_TYPE(self)->tp_name);
#endif
        return nullptr;
    }
    // Moving the array on by one drops self and keeps the keyword values right after the
    // positional ones. With nargs = 3 the first keyword value is args[3], which is also (args +
    // 1)[2], the place that nargs - 1 points to.
    return member_dispatch(d->method, d->context, d->owner, self, args + 1, nargs - 1, kwnames);
}

PyObject* member_method_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                                   PyObject* kwnames) {
    auto* m = reinterpret_cast<MemberMethod*>(callable);
    // Serves only the error texts. A bound method is named after its instance's own type, which
    // may be a subclass of the owner.
    PyTypeObject* type = m->self ? Py_TYPE(m->self) : m->owner;
    return member_dispatch(m->method, m->context, type, m->self, args, PyVectorcall_NARGS(nargsf),
                           kwnames);
}

// Without vectorcall (3.6, 3.7) a call arrives as a tuple and a dict.
template <vectorcallfunc Vectorcall>
PyObject* call_through_vectorcall(PyObject* callable, PyObject* args, PyObject* kwargs) {
    // Must live until the call returns, because items can point into its own small buffer.
    VectorArgs vector;
    if (!vector.init(args, kwargs)) return nullptr;
    return Vectorcall(callable, vector.items, static_cast<size_t>(vector.nargs), vector.kwnames);
}

// A null self makes a static member. Self isn't checked against owner here; member_descr_get does
// that before it calls.
PyObject* new_member_method(PyTypeObject* owner, PyMethodDef* method, const void* context,
                            PyObject* self) {
    if (!ensure_ready(&MemberMethodType)) return nullptr;
    auto* m = PyObject_GC_New(MemberMethod, &MemberMethodType);
    if (!m) return nullptr;
    // Must be set on each object: the interpreter calls through this field and not through the
    // type.
    m->vectorcall = member_method_vectorcall;
    Py_XINCREF(self);
    m->self = self;
    Py_INCREF(owner);
    m->owner = owner;
    m->method = method;
    m->context = context;
    m->weakreflist = nullptr;
    PyObject_GC_Track(m);
    return reinterpret_cast<PyObject*>(m);
}

PyObject* member_descr_get(PyObject* self, PyObject* object, PyObject* type) {
    auto* d = reinterpret_cast<MemberDescr*>(self);
    // Read through the class, the descriptor returns itself, since calling it with self first
    // already does the work of an unbound method.
    if (!object) {
        (void)type;
        Py_INCREF(self);
        return self;
    }
    if (!PyObject_TypeCheck(object, d->owner)) return does_not_apply(d->method->ml_name, d->owner, object);
    return new_member_method(d->owner, d->method, d->context, object);
}

// There is no untracking and the plain PyObject_Del is used, matching the PyObject_New in
// new_member_descr. Adding the collector flag to the type would mean changing both.
void member_descr_dealloc(PyObject* self) {
    auto* d = reinterpret_cast<MemberDescr*>(self);
    Py_XDECREF(d->owner);
    PyObject_Del(self);
}

PyObject* member_descr_repr(PyObject* self) {
    auto* d = reinterpret_cast<MemberDescr*>(self);
    return PyUnicode_FromFormat("<method '%s' of '%s' objects>", d->method->ml_name, d->owner->tp_name);
}

PyObject* member_descr_qualname(PyObject* self, void*) {
    auto* d = reinterpret_cast<MemberDescr*>(self);
    return method_qualname(d->owner, d->method->ml_name);
}

// The owner is always set, so there is no null case. The getter returns a new reference while the
// descriptor keeps its own.
PyObject* member_descr_objclass(PyObject* self, void*) {
    PyObject* owner = reinterpret_cast<PyObject*>(reinterpret_cast<MemberDescr*>(self)->owner);
    Py_INCREF(owner);
    return owner;
}

// As the interpreter's own: a method reduces to getattr(owner or self, name).
PyObject* reduce_to_getattr(PyObject* target, const char* name) {
    // The builtins dict and the getattr found in it are both borrowed, so neither is released
    // here.
    PyObject* builtins = PyEval_GetBuiltins();
    PyObject* getattr = builtins ? PyDict_GetItemString(builtins, "getattr") : nullptr;
    if (!getattr) {
        PyErr_SetString(PyExc_RuntimeError, "getattr not found");
        return nullptr;
    }
    // Builds (getattr, (target, name)), so that unpickling looks the method up again by name. The
    // O codes take their own references to getattr and target.
    return Py_BuildValue("O(Os)", getattr, target, name);
}

PyObject* member_descr_reduce(PyObject* self, PyObject*) {
    auto* d = reinterpret_cast<MemberDescr*>(self);
    return reduce_to_getattr(reinterpret_cast<PyObject*>(d->owner), d->method->ml_name);
}

PyMethodDef member_descr_methods[] = {
    {"__reduce__", member_descr_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef member_descr_getset[] = {
    {const_cast<char*>("__doc__"), method_doc<MemberDescr>, nullptr, nullptr, nullptr},
    {const_cast<char*>("__name__"), method_name<MemberDescr>, nullptr, nullptr, nullptr},
    {const_cast<char*>("__qualname__"), member_descr_qualname, nullptr, nullptr, nullptr},
    {const_cast<char*>("__objclass__"), member_descr_objclass, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Same order as for method objects: untrack, clear the weak references, and only then release self
// and owner.
void member_method_dealloc(PyObject* self) {
    auto* m = reinterpret_cast<MemberMethod*>(self);
    PyObject_GC_UnTrack(self);
    if (m->weakreflist) PyObject_ClearWeakRefs(self);
    Py_XDECREF(m->self);
    Py_XDECREF(m->owner);
    PyObject_GC_Del(self);
}

// Lets the collector find the cycle that arises when an instance stores its own bound method.
int member_method_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* m = reinterpret_cast<MemberMethod*>(self);
    Py_VISIT(m->self);
    Py_VISIT(m->owner);
    return 0;
}

PyObject* member_method_repr(PyObject* self) {
    auto* m = reinterpret_cast<MemberMethod*>(self);
    // A static member has no instance to show, so the text gives the address of its owner type
    // instead.
    if (m->self)
        return PyUnicode_FromFormat("<built-in method %s of %s object at %p>", m->method->ml_name,
                                    Py_TYPE(m->self)->tp_name, m->self);
    return PyUnicode_FromFormat("<built-in method %s of type object at %p>", m->method->ml_name,
                                m->owner);
}

PyObject* member_method_richcompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || Py_TYPE(a) != &MemberMethodType ||
        Py_TYPE(b) != &MemberMethodType)
        Py_RETURN_NOTIMPLEMENTED;
    auto* x = reinterpret_cast<MemberMethod*>(a);
    auto* y = reinterpret_cast<MemberMethod*>(b);
    // The record's address is compared here, not its function pointer as for MethodObject, so two
    // records of one function give unequal methods.
    bool equal = x->self == y->self && x->method == y->method && x->context == y->context;
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

// Uses the same self, record and context as the comparison, which keeps equal methods at equal
// hashes. A null self or context adds nothing to the XOR.
Py_hash_t member_method_hash(PyObject* self) {
    auto* m = reinterpret_cast<MemberMethod*>(self);
    Py_hash_t hash = (m->self ? pointer_hash(m->self) : 0) ^ pointer_hash(m->method) ^
                     pointer_hash(m->context);
    return hash == -1 ? -2 : hash;
}

// A static member has no self, as a METH_STATIC built-in.
PyObject* member_method_self(PyObject* self, void*) {
    auto* m = reinterpret_cast<MemberMethod*>(self);
    PyObject* bound = m->self ? m->self : Py_None;
    Py_INCREF(bound);
    return bound;
}

PyObject* member_method_reduce(PyObject* self, PyObject*) {
    auto* m = reinterpret_cast<MemberMethod*>(self);
    // A bound method is found again through its instance, a static member through its owner, where
    // the same name gives the function without a self.
    PyObject* target = m->self ? m->self : reinterpret_cast<PyObject*>(m->owner);
    return reduce_to_getattr(target, m->method->ml_name);
}

PyMethodDef member_method_methods[] = {
    {"__reduce__", member_method_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef member_method_getset[] = {
    {const_cast<char*>("__doc__"), method_doc<MemberMethod>, nullptr, nullptr, nullptr},
    {const_cast<char*>("__name__"), method_name<MemberMethod>, nullptr, nullptr, nullptr},
    {const_cast<char*>("__qualname__"), method_object_qualname<MemberMethod>, nullptr, nullptr, nullptr},
    {const_cast<char*>("__self__"), member_method_self, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject MemberDescrType = [] {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "zelmio.diagram._MemberDescrType";
    type.tp_basicsize = sizeof(MemberDescr);
    type.tp_dealloc = member_descr_dealloc;
    type.tp_repr = member_descr_repr;
    type.tp_getattro = PyObject_GenericGetAttr;
    // With the method descriptor flag the interpreter may turn obj.m(1) into a direct call of the
    // descriptor with (obj, 1) and make no MemberMethod. Both paths therefore have to check self
    // and give the same result.
    type.tp_flags = Py_TPFLAGS_DEFAULT | vectorcall_flag | method_descriptor_flag;
    type.tp_methods = member_descr_methods;
    type.tp_getset = member_descr_getset;
    type.tp_descr_get = member_descr_get;
#if ZELMIO_HAS_VECTORCALL
    // Tells the interpreter where each object keeps its vectorcall pointer, and must follow the
    // field if the struct changes.
    type.tp_vectorcall_offset = offsetof(MemberDescr, vectorcall);
    // Serves callers that still come with a tuple and a dict, by passing them on to the same
    // vectorcall pointer.
    type.tp_call = PyVectorcall_Call;
#else
    type.tp_call = call_through_vectorcall<member_descr_vectorcall>;
#endif
    return type;
}();

// Unlike MemberDescr this type has collector support, since a bound self can be part of a cycle.
// Comparison and hash are set together to keep the methods hashable.
PyTypeObject MemberMethodType = [] {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "zelmio.diagram._MemberMethodType";
    type.tp_basicsize = sizeof(MemberMethod);
    type.tp_dealloc = member_method_dealloc;
    type.tp_repr = member_method_repr;
    type.tp_hash = member_method_hash;
    type.tp_getattro = PyObject_GenericGetAttr;
    type.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | vectorcall_flag;
    type.tp_traverse = member_method_traverse;
    type.tp_richcompare = member_method_richcompare;
    type.tp_weaklistoffset = offsetof(MemberMethod, weakreflist);
    type.tp_methods = member_method_methods;
    type.tp_getset = member_method_getset;
    // Keeps a member method found on a class from being bound a second time when it is read
    // through an instance.
    type.tp_descr_get = as_is;
#if ZELMIO_HAS_VECTORCALL
    type.tp_vectorcall_offset = offsetof(MemberMethod, vectorcall);
    type.tp_call = PyVectorcall_Call;
#else
    type.tp_call = call_through_vectorcall<member_method_vectorcall>;
#endif
    return type;
}();

PyObject* new_member_descr(PyTypeObject* owner, PyMethodDef* method, const void* context) {
    if (!ensure_ready(&MemberDescrType)) return nullptr;
    // Not a collector allocation, so there is no tracking step. The fields start undefined, and
    // each one is set below before the object is returned.
    auto* d = PyObject_New(MemberDescr, &MemberDescrType);
    if (!d) return nullptr;
    d->vectorcall = member_descr_vectorcall;
    Py_INCREF(owner);
    d->owner = owner;
    d->method = method;
    d->context = context;
    return reinterpret_cast<PyObject*>(d);
}

// Wraps the function in a staticmethod, so that a read through the class or an instance gives the
// function itself and adds no self.
PyObject* new_static_member(PyTypeObject* owner, PyMethodDef* method, const void* context) {
    PyObject* function = new_member_method(owner, method, context, nullptr);
    if (!function) return nullptr;
    PyObject* descriptor = PyStaticMethod_New(function);
    // The staticmethod holds its own reference, so this one is dropped in either case. If the
    // wrapping failed, this frees the function and null is returned.
    Py_DECREF(function);
    return descriptor;
}

// Lays out a tuple and a dict as one vectorcall array: positional values first, then keyword
// values in the order of kwnames. The values are borrowed, so args and kwargs must stay alive
// while items is in use. Arguments (1, 2) with {"a": 3} give items 1, 2, 3, nargs 2 and kwnames
// ("a",).
bool VectorArgs::init(PyObject* args, PyObject* kwargs) {
    nargs = PyTuple_GET_SIZE(args);
    Py_ssize_t nkw = kwargs ? PyDict_Size(kwargs) : 0;
    if (nkw == 0) {
        // Without keywords nothing is copied: items points straight into the tuple's own storage.
        // For an empty tuple nargs is 0, so the pointer must not be read through.
        items = &PyTuple_GET_ITEM(args, 0);
        return true;
    }
    Py_ssize_t total = nargs + nkw;
    PyObject** target = small_;
    // The built-in buffer serves short calls; the heap is used only when positional and keyword
    // values together exceed its length.
    if (total > static_cast<Py_ssize_t>(sizeof small_ / sizeof small_[0]))
        target = heap_ = new PyObject*[total];
    for (Py_ssize_t i = 0; i < nargs; ++i) target[i] = PyTuple_GET_ITEM(args, i);
    kwnames = PyTuple_New(nkw);
    if (!kwnames) return false;
    Py_ssize_t position = 0, i = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
        // PyDict_Next lends the key and PyTuple_SET_ITEM takes over a reference, so one has to be
        // added in between. The values go into a plain array and stay borrowed.
        Py_INCREF(key);
        PyTuple_SET_ITEM(kwnames, i, key);
        // The same i indexes the name and its value, which keeps the two in step as the vectorcall
        // convention requires.
        target[nargs + i] = value;
        ++i;
    }
    items = target;
    return true;
}

}  // namespace zelmio
