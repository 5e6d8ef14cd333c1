#include "enum_binding.h"

#include "interop/casting.h"
#include "interop/descriptors.h"
#include "interop/interned_names.h"
#include "interop/raising.h"
#include "interop/sibling_services.h"

namespace zelmio {

const char* const enum_entry_names[7] = {"btp_TypeOf",    "btp_CastTo", "btp_ReInterpretObj",
                                         "btp_AsUniEnum", "btp_CastAs", "btp_IsAssignable",
                                         "btp_GetType"};

namespace {

enum Entry { TypeOf, CastTo, ReInterpretObj, AsUniEnum, CastAs, IsAssignable, GetType };

PyObject* members_tuple(const EnumBinding& binding) {
    PyObject* members = PyTuple_New(binding.member_count);
    if (!members) return nullptr;
    for (int i = 0; i < binding.member_count; ++i) {
        const EnumMember& member = binding.members[i];
        PyObject* pair = Py_BuildValue("(NN)", PyUnicode_FromString(member.name),
                                       PyLong_FromLong(member.value));
        if (!pair) {
            Py_DECREF(members);
            return nullptr;
        }
        PyTuple_SET_ITEM(members, i, pair);
    }
    return members;
}

bool is_static(const PyMethodDef& method) { return (method.ml_flags & METH_STATIC) != 0; }

// The member's signed 32-bit value; -1 with an exception on overflow.
bool member_value(PyObject* member, int32_t* value) {
    long number = PyLong_AsLong(member);
    if (number == -1 && PyErr_Occurred()) return false;
    if (number < INT32_MIN || number > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is greater than maximum");
        return false;
    }
    *value = static_cast<int32_t>(number);
    return true;
}

// From 3.11 on a flag class maps a value with bit 31 and other bits set onto
// its defined bits; such a value is made as a pseudo-member that keeps every bit.
PyObject* flag_keeping_all_bits(PyObject* cls, PyObject* number, long value) {
    PyObject* args = PyTuple_Pack(1, number);
    if (!args) return nullptr;
    PyObject* member = PyLong_Type.tp_new(reinterpret_cast<PyTypeObject*>(cls), args, nullptr);
    Py_DECREF(args);
    if (!member) return nullptr;
    if (PyObject_SetAttrString(member, "_value_", number) < 0 ||
        PyObject_SetAttrString(member, "_name_", Py_None) < 0) {
        Py_DECREF(member);
        return nullptr;
    }
    (void)value;
    return member;
}

PyObject* failed_cast() { return sibling_services.make_cast_result(0, nullptr); }

// The shared rule of interop/casting.h; the entries write a value, no handle.
PyObject* cast_result(const EnumBinding& binding, const char* entry, int32_t status,
                      int32_t value) {
    return zelmio::cast_result(entry, binding.name, status, 0,
                               [&] { return enum_from_int(binding, value); });
}

}  // namespace

PyObject* create_enum_class(EnumBinding& binding) {
    PyObject* base = import_module_attr(
        "enum", binding.base == EnumBase::Flag ? names.IntFlag : names.IntEnum);
    if (!base) return nullptr;
    PyObject* members = members_tuple(binding);
    PyObject* name = members ? PyUnicode_FromString(binding.name) : nullptr;
    PyObject* cls = name ? PyObject_CallFunctionObjArgs(base, name, members, nullptr) : nullptr;
    Py_XDECREF(name);
    Py_XDECREF(members);
    Py_DECREF(base);
    if (!cls) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(cls);

    // Created without a module, the class would name the import machinery's.
    PyObject* module_name = PyUnicode_FromString(binding.package);
    int named = module_name ? PyObject_SetAttrString(cls, "__module__", module_name) : -1;
    Py_XDECREF(module_name);
    if (named < 0) {
        Py_DECREF(cls);
        return nullptr;
    }
    if (PyDict_SetItem(type->tp_dict, names._zelmio_clr_castable_obj, Py_Ellipsis) < 0) {
        report_type_init_error(CASTABLE_MARKER_FAILED, type->tp_name);
        Py_DECREF(cls);
        return nullptr;
    }
    for (int i = 0; i < 8; ++i) {
        PyMethodDef* method = &binding.methods[i];
        PyObject* descriptor = is_static(*method) ? new_static_method_descr(type, method)
                                                  : new_instance_method_descr(type, method);
        if (!descriptor) {
            Py_DECREF(cls);
            return nullptr;
        }
        if (PyDict_SetItemString(type->tp_dict, method->ml_name, descriptor) < 0) {
            report_type_init_error2(TYPE_ATTR_FAILED, type->tp_name, method->ml_name);
            Py_DECREF(descriptor);
            Py_DECREF(cls);
            return nullptr;
        }
        Py_DECREF(descriptor);
    }
    PyType_Modified(type);
    Py_XSETREF(binding.cls, cls);
    Py_INCREF(cls);
    return cls;
}

PyObject* enum_from_int(const EnumBinding& binding, int32_t value) {
    PyObject* number = PyLong_FromLong(value);
    if (!number) return nullptr;
    PyObject* member = PyObject_CallFunctionObjArgs(binding.cls, number, nullptr);
    if (member && binding.base == EnumBase::Flag) {
        long kept = PyLong_AsLong(member);
        if (kept == -1 && PyErr_Occurred()) {
            Py_CLEAR(member);
        } else if (kept != value) {
            Py_SETREF(member, flag_keeping_all_bits(binding.cls, number, value));
        }
    }
    Py_DECREF(number);
    return member;
}

int enum_to_int(const EnumBinding& binding, PyObject* object, int32_t* value) {
    if (binding.cls && PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(binding.cls)))
        return member_value(object, value) ? 1 : 0;
    PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", binding.name,
                 Py_TYPE(object)->tp_name);
    return 0;
}

PyObject* enum_type_of(const EnumBinding& binding) {
    if (binding.check_ready()) return nullptr;
    uint64_t type_handle = 0;
    int32_t status = invoke_entry<int32_t, uint64_t*>(binding.table(), TypeOf, &type_handle);
    if (status == 0 && PyErr_Occurred()) return nullptr;
    return sibling_services.type_from_handle(type_handle);
}

PyObject* enum_cast_to(const EnumBinding& binding, PyObject* object) {
    if (binding.check_ready()) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    if (!unwrap_object_ref_or_none(object, &ref)) return failed_cast();
    int32_t value = 0;
    int32_t status =
        invoke_entry<int32_t, const ObjectRef*, int32_t*>(binding.table(), CastTo, &ref, &value);
    return cast_result(binding, enum_entry_names[CastTo], status, value);
}

PyObject* enum_cast_as(const EnumBinding& binding, PyObject* object) {
    if (binding.check_ready()) return nullptr;
    uint64_t handle = 0;
    if (!unwrap_handle(object, &handle)) return failed_cast();
    int32_t value = 0;
    int32_t status =
        invoke_entry<int32_t, uint64_t, int32_t*>(binding.table(), CastAs, handle, &value);
    return cast_result(binding, enum_entry_names[CastAs], status, value);
}

PyObject* enum_is_assignable(const EnumBinding& binding, PyObject* object) {
    if (binding.check_ready()) return nullptr;
    uint64_t handle = 0;
    if (!unwrap_handle(object, &handle)) Py_RETURN_FALSE;
    int32_t answer = invoke_entry<int32_t, uint64_t>(binding.table(), IsAssignable, handle);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* enum_reinterpret_obj(const EnumBinding& binding, PyObject* object) {
    if (binding.check_ready()) return nullptr;
    uint64_t handle = 0;
    if (!sibling_services.object_handle_of(object, &handle)) {
        PyErr_Format(PyExc_TypeError,
                     "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                     Py_TYPE(object)->tp_name);
        return nullptr;
    }
    int32_t value = 0;
    int32_t status = invoke_entry<int32_t, uint64_t, int32_t*>(binding.table(), ReInterpretObj,
                                                                handle, &value);
    if (status == 0 && PyErr_Occurred()) return nullptr;
    return enum_from_int(binding, value);
}

PyObject* enum_as_uni_enum(const EnumBinding& binding, PyObject* member) {
    if (binding.check_ready()) return nullptr;
    int32_t value;
    if (!member_value(member, &value)) return nullptr;
    uint64_t handle = 0;
    int32_t status =
        invoke_entry<int32_t, int32_t, uint64_t*>(binding.table(), AsUniEnum, value, &handle);
    if (status == 0 && PyErr_Occurred()) return nullptr;
    return sibling_services.enum_from_handle(handle);
}

PyObject* enum_get_type(const EnumBinding& binding, PyObject* member) {
    if (binding.check_ready()) return nullptr;
    int32_t value;
    if (!member_value(member, &value)) return nullptr;
    uint64_t handle = 0;
    int32_t status =
        invoke_entry<int32_t, int32_t, uint64_t*>(binding.table(), GetType, value, &handle);
    if (status == 0 && PyErr_Occurred()) return nullptr;
    return sibling_services.type_from_handle(handle);
}

}  // namespace zelmio
