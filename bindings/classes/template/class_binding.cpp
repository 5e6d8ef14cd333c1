#include "class_binding.h"

#include "interop/casting.h"
#include "interop/sibling_services.h"

namespace zelmio {

namespace {

enum CastingEntry { TypeOf, CastTo, ReInterpretObj, CastAs, IsAssignable };

// Position of a casting entry in the class's table; interface classes have no
// reinterpret entry, so the two after it move up.
size_t casting_index(const ClassBinding& binding, CastingEntry entry) {
    size_t offset = entry;
    if (binding.interface_class && entry > ReInterpretObj) --offset;
    return binding.casting_entries + offset;
}

const DelegateTable& table_of(const ClassBinding& binding) { return binding.table(); }

PyObject* failed_cast() { return sibling_services.make_cast_result(0, nullptr); }

// The shared rule of interop/casting.h, with the class's own wrapper.
PyObject* cast_result(const ClassBinding& binding, const char* entry, int32_t status,
                      uint64_t handle) {
    return zelmio::cast_result(entry, binding.type->tp_name, status, handle,
                               [&] { return wrap_handle(handle, binding.type); });
}

}  // namespace

PyObject* class_type_of(const ClassBinding& binding) {
    if (binding.check_ready()) return nullptr;
    uint64_t type_handle = 0;
    int32_t status = invoke_entry<int32_t, uint64_t*>(table_of(binding),
                                                      casting_index(binding, TypeOf), &type_handle);
    if (status == 0 && PyErr_Occurred()) return nullptr;
    return sibling_services.type_from_handle(type_handle);
}

PyObject* class_cast_to(const ClassBinding& binding, PyObject* object) {
    if (binding.check_ready()) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    if (!unwrap_object_ref_or_none(object, &ref)) return failed_cast();
    uint64_t handle = 0;
    int32_t status = invoke_entry<int32_t, const ObjectRef*, uint64_t*>(
        table_of(binding), casting_index(binding, CastTo), &ref, &handle);
    return cast_result(binding, "btp_CastTo", status, handle);
}

PyObject* class_cast_as(const ClassBinding& binding, PyObject* object) {
    if (binding.check_ready()) return nullptr;
    uint64_t handle = 0;
    int32_t status;
    if (binding.interface_class) {
        ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
        if (!unwrap_object_ref(object, &ref)) return failed_cast();
        status = invoke_entry<int32_t, const ObjectRef*, uint64_t*>(
            table_of(binding), casting_index(binding, CastAs), &ref, &handle);
    } else {
        uint64_t source = 0;
        if (!unwrap_handle(object, &source)) return failed_cast();
        status = invoke_entry<int32_t, uint64_t, uint64_t*>(
            table_of(binding), casting_index(binding, CastAs), source, &handle);
    }
    return cast_result(binding, "btp_CastAs", status, handle);
}

PyObject* class_is_assignable(const ClassBinding& binding, PyObject* object) {
    if (binding.check_ready()) return nullptr;
    int32_t answer;
    if (binding.interface_class) {
        ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
        if (!unwrap_object_ref(object, &ref)) Py_RETURN_FALSE;
        answer = invoke_entry<int32_t, const ObjectRef*>(table_of(binding),
                                                         casting_index(binding, IsAssignable), &ref);
    } else {
        uint64_t handle = 0;
        if (!unwrap_handle(object, &handle)) Py_RETURN_FALSE;
        answer = invoke_entry<int32_t, uint64_t>(table_of(binding),
                                                 casting_index(binding, IsAssignable), handle);
    }
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* class_reinterpret_obj(const ClassBinding& binding, PyObject* object) {
    if (binding.interface_class) {
        PyErr_Format(PyExc_TypeError, "cannot convert from  '%.100s' to '%.100s'",
                     Py_TYPE(object)->tp_name, binding.type->tp_name);
        return nullptr;
    }
    if (binding.check_ready()) return nullptr;
    uint64_t source = 0;
    if (!sibling_services.object_handle_of(object, &source)) {
        PyErr_Format(PyExc_TypeError,
                     "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                     Py_TYPE(object)->tp_name);
        return nullptr;
    }
    uint64_t handle = 0;
    int32_t status = invoke_entry<int32_t, uint64_t, uint64_t*>(
        table_of(binding), casting_index(binding, ReInterpretObj), source, &handle);
    if (status == 0 && PyErr_Occurred()) {
        release_handle(handle);
        return nullptr;
    }
    return wrap_handle(handle, binding.type);
}

int class_convert(const ClassBinding& binding, PyObject* object, uint64_t* handle) {
    if (object == Py_None) {
        *handle = 0;
        return 1;
    }
    if (PyObject_TypeCheck(object, binding.type)) {
        *handle = handle_of(object);
        return 1;
    }
    uint64_t candidate = 0;
    if (unwrap_handle(object, &candidate)) {
        if (binding.check_ready()) return 0;
        int32_t answer = invoke_entry<int32_t, uint64_t>(
            table_of(binding), casting_index(binding, IsAssignable), candidate);
        if (answer != 0 && !PyErr_Occurred()) {
            *handle = candidate;
            return 1;
        }
    }
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", binding.name,
                 Py_TYPE(object)->tp_name);
    return 0;
}

int interface_convert(const ClassBinding& binding, PyObject* object, ObjectRef* ref) {
    if (object == Py_None) {
        *ref = {OBJECT_KIND_REF, 0, 0};
        return 1;
    }
    if (Py_TYPE(object) == binding.type) {
        *ref = {OBJECT_KIND_REF, 0, handle_of(object)};
        return 1;
    }
    int32_t kind;
    if (get_wrapper_kind(object, &kind) && has_additional_interface(object, binding.type)) {
        *ref = {kind, 0, handle_of(object)};
        return 1;
    }
    ObjectRef candidate = {OBJECT_KIND_REF, 0, 0};
    if (unwrap_object_ref(object, &candidate)) {
        if (binding.check_ready()) return 0;
        int32_t answer = invoke_entry<int32_t, const ObjectRef*>(
            table_of(binding), casting_index(binding, IsAssignable), &candidate);
        if (answer != 0 && !PyErr_Occurred()) {
            *ref = candidate;
            return 1;
        }
    }
    PyErr_Clear();
    PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", binding.name,
                 Py_TYPE(object)->tp_name);
    return 0;
}

PyTypeObject make_class_type(const char* tp_name, PyMethodDef* methods, PyGetSetDef* getset,
                             PyTypeObject* base, newfunc tp_new, initproc tp_init) {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = tp_name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_repr = wrapper_repr;
    type.tp_hash = wrapper_hash;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_methods = methods;
    type.tp_getset = getset;
    type.tp_base = base;
    type.tp_init = tp_init;
    type.tp_new = tp_new;
    return type;
}

}  // namespace zelmio
