// The class binding template: every wrapped class is this code plus the data
// of one ClassBinding and its static type object (generated from the class
// records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/boundary_records.h"
#include "interop/delegate_table.h"
#include "interop/python.h"
#include "interop/readiness.h"
#include "interop/wrapper_get_type.h"
#include "interop/wrapper_object.h"

namespace zelmio {

struct ClassBinding {
    PyTypeObject* type;
    const char* name;               // the class's name in its module
    const char16_t* managed_name;   // its TypeRegistry name
    const char* interop_class;
    const char* const* entry_names;  // bind order
    size_t entry_count;
    size_t casting_entries;          // index of btp_TypeOf
    bool interface_class;            // convert/wrap through ObjectRef/TypedHandle; no reinterpret entry
    const ReadyQuery* referenced;
    size_t referenced_count;
    PyTypeObject* const* interfaces;  // the interface set (both markers), null-terminated
    DelegateTable& (*table)();
    bool (*check_ready)();
    int (*install_static_fields)();  // or null; 0, or -1 after reporting
};

// Casting statics (the readiness check first).
PyObject* class_type_of(const ClassBinding& binding);
PyObject* class_cast_to(const ClassBinding& binding, PyObject* object);
PyObject* class_cast_as(const ClassBinding& binding, PyObject* object);
PyObject* class_is_assignable(const ClassBinding& binding, PyObject* object);
PyObject* class_reinterpret_obj(const ClassBinding& binding, PyObject* object);

// "O&" converters: to a handle, or for interface classes to an ObjectRef.
int class_convert(const ClassBinding& binding, PyObject* object, uint64_t* handle);
int interface_convert(const ClassBinding& binding, PyObject* object, ObjectRef* ref);

template <ClassBinding* B>
struct ClassThunks {
    static DelegateTable& table() {
        static DelegateTable bound(B->interop_class, B->entry_names, B->entry_count);
        return bound;
    }
    static const ReadinessRecord& record() {
        static const ReadinessRecord built(table().outcome, B->referenced, B->referenced_count);
        return built;
    }
    static bool check_ready() { return raise_if_not_ready(record()); }
    static bool ready_query(std::string* message) { return answer_ready_query(record(), message); }
    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
        return checked_wrapper_new<check_ready>(type, args, kwargs);
    }

    static PyObject* type_of(PyObject*, PyObject*) { return class_type_of(*B); }
    static PyObject* cast_to(PyObject*, PyObject* o) { return class_cast_to(*B, o); }
    static PyObject* cast_as(PyObject*, PyObject* o) { return class_cast_as(*B, o); }
    static PyObject* is_assignable(PyObject*, PyObject* o) { return class_is_assignable(*B, o); }
    static PyObject* reinterpret_obj(PyObject*, PyObject* o) { return class_reinterpret_obj(*B, o); }

    static int convert(PyObject* o, void* handle) {
        return class_convert(*B, o, static_cast<uint64_t*>(handle));
    }
    static int convert_interface(PyObject* o, void* ref) {
        return interface_convert(*B, o, static_cast<ObjectRef*>(ref));
    }
    static PyObject* wrap(uint64_t handle) { return wrap_handle(handle, B->type); }
};

// The rows every class's method table ends with.
#define ZELMIO_GET_TYPE_METHOD {"get_type", ::zelmio::wrapper_get_type, METH_NOARGS, nullptr}

#define ZELMIO_CLASS_CASTING_METHODS(B)                                                        \
    {"_type_of", ::zelmio::ClassThunks<B>::type_of, METH_NOARGS | METH_STATIC, nullptr},       \
    {"_cast_to", ::zelmio::ClassThunks<B>::cast_to, METH_O | METH_STATIC, nullptr},            \
    {"_cast_from", ::zelmio::wrapper_cast_from, METH_O, nullptr},                              \
    {"_reinterpret_obj", ::zelmio::ClassThunks<B>::reinterpret_obj, METH_O | METH_STATIC,      \
     nullptr},                                                                                 \
    {"_cast_as", ::zelmio::ClassThunks<B>::cast_as, METH_O | METH_STATIC, nullptr},            \
    {"_is_assignable", ::zelmio::ClassThunks<B>::is_assignable, METH_O | METH_STATIC, nullptr}

#define ZELMIO_DISPOSABLE_METHODS                                                   \
    {"__enter__", ::zelmio::wrapper_return_self, METH_NOARGS, nullptr},             \
    {"__exit__", ::zelmio::wrapper_exit, METH_VARARGS, nullptr}

// A class's static type object.
PyTypeObject make_class_type(const char* tp_name, PyMethodDef* methods, PyGetSetDef* getset,
                             PyTypeObject* base, newfunc tp_new, initproc tp_init);

// The generated lists, in builder order, each ending with null.
extern ClassBinding* const root_class_bindings[];
extern PyTypeObject* const root_ready_first[];

}  // namespace zelmio
