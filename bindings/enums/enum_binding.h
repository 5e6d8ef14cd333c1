// The enum binding template: every enum class of the module is this code plus
// the data of one EnumBinding (generated from the enum records).
#pragma once

#include <cstdint>

#include "interop/delegate_table.h"
#include "interop/python.h"
#include "interop/readiness.h"
#include "interop/wrapper_object.h"

namespace zelmio {

enum class EnumBase { Int, Flag };

struct EnumMember {
    const char* name;
    int32_t value;
};

struct EnumBinding {
    const char* name;           // the class name, also its name in the module
    const char* package;        // "zelmio.diagram" or "zelmio.diagram.<submodule>"
    EnumBase base;
    const char* interop_class;  // whose seven btp_ entries the casting methods call
    bool has_to_int;
    const EnumMember* members;  // declaration order
    int member_count;
    PyMethodDef* methods;       // the eight methods, in class-dictionary order
    int (*to_int)(PyObject* object, void* value);  // "O&" converter to int32
    DelegateTable& (*table)();
    bool (*check_ready)();      // true after raising the readiness TypeError
    PyObject* cls;              // the class, from create_enum_class on
};

// New reference to the new class (the binding keeps one of its own), or null.
PyObject* create_enum_class(EnumBinding& binding);
// The member of a value (a new reference), or null with an exception.
PyObject* enum_from_int(const EnumBinding& binding, int32_t value);
int enum_to_int(const EnumBinding& binding, PyObject* object, int32_t* value);

PyObject* enum_type_of(const EnumBinding& binding);
PyObject* enum_cast_to(const EnumBinding& binding, PyObject* object);
PyObject* enum_reinterpret_obj(const EnumBinding& binding, PyObject* object);
PyObject* enum_as_uni_enum(const EnumBinding& binding, PyObject* member);
PyObject* enum_cast_as(const EnumBinding& binding, PyObject* object);
PyObject* enum_is_assignable(const EnumBinding& binding, PyObject* object);
PyObject* enum_get_type(const EnumBinding& binding, PyObject* member);

extern const char* const enum_entry_names[7];

// The per-enum instantiation: thunks that hand the binding to the shared code.
template <EnumBinding* B>
struct EnumThunks {
    static PyObject* type_of(PyObject*, PyObject*) { return enum_type_of(*B); }
    static PyObject* cast_to(PyObject*, PyObject* o) { return enum_cast_to(*B, o); }
    static PyObject* reinterpret_obj(PyObject*, PyObject* o) { return enum_reinterpret_obj(*B, o); }
    static PyObject* as_uni_enum(PyObject* m, PyObject*) { return enum_as_uni_enum(*B, m); }
    static PyObject* cast_as(PyObject*, PyObject* o) { return enum_cast_as(*B, o); }
    static PyObject* is_assignable(PyObject*, PyObject* o) { return enum_is_assignable(*B, o); }
    static PyObject* get_type(PyObject* m, PyObject*) { return enum_get_type(*B, m); }
    static int to_int(PyObject* o, void* value) {
        return enum_to_int(*B, o, static_cast<int32_t*>(value));
    }
    static DelegateTable& table() {
        static DelegateTable bound(B->interop_class, enum_entry_names, 7);
        return bound;
    }
    static bool check_ready() {
        static const ReadinessRecord record(table().outcome, nullptr, 0);
        return raise_if_not_ready(record);
    }
    static PyMethodDef methods[8];
};

template <EnumBinding* B>
PyMethodDef EnumThunks<B>::methods[8] = {
    {"_type_of", type_of, METH_NOARGS | METH_STATIC, nullptr},
    {"_cast_to", cast_to, METH_O | METH_STATIC, nullptr},
    {"_cast_from", wrapper_cast_from, METH_O, nullptr},
    {"_reinterpret_obj", reinterpret_obj, METH_O | METH_STATIC, nullptr},
    {"_as_uni_enum", as_uni_enum, METH_NOARGS, nullptr},
    {"_cast_as", cast_as, METH_O | METH_STATIC, nullptr},
    {"_is_assignable", is_assignable, METH_O | METH_STATIC, nullptr},
    {"get_type", get_type, METH_NOARGS, nullptr},
};

template <EnumBinding* B>
constexpr EnumBinding make_enum_binding(const char* name, const char* package, EnumBase base,
                                        const char* interop_class, bool has_to_int,
                                        const EnumMember* members, int member_count) {
    return EnumBinding{name,
                       package,
                       base,
                       interop_class,
                       has_to_int,
                       members,
                       member_count,
                       EnumThunks<B>::methods,
                       EnumThunks<B>::to_int,
                       EnumThunks<B>::table,
                       EnumThunks<B>::check_ready,
                       nullptr};
}

// The generated lists, in builder order, each ending with null.
extern EnumBinding* const root_enum_bindings[];

}  // namespace zelmio
