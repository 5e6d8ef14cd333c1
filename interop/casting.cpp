#include "casting.h"

#include "../host/boundary_records.h"
#include "sibling_services.h"
#include "wrapper_object.h"

namespace zelmio {

PyObject* cast_object(const CastingScheme& scheme, PyObject* object, size_t entry) {
    if (scheme.check_ready()) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    if (!unwrap_object_ref_or_none(object, &ref)) return sibling_services.make_cast_result(0, nullptr);
    uint64_t handle = 0;
    int32_t status = reinterpret_cast<siapi::CastFn>(scheme.entries()[entry])(&ref, &handle);
    // Whatever the status, a pending exception is the outcome; a handle
    // written anyway must not leak.
    if (PyErr_Occurred()) {
        release_handle(handle);
        return nullptr;
    }
    if (status == 0) {
        release_handle(handle);
        return sibling_services.make_cast_result(0, nullptr);
    }
    PyObject* wrapper = scheme.wrap(handle);
    if (!wrapper) return nullptr;
    PyObject* result = sibling_services.make_cast_result(status, wrapper);
    Py_DECREF(wrapper);
    return result;
}

PyObject* is_assignable_object(const CastingScheme& scheme, PyObject* object) {
    if (scheme.check_ready()) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    if (!unwrap_object_ref(object, &ref)) Py_RETURN_FALSE;
    int32_t answer = reinterpret_cast<siapi::IsAssignableFn>(scheme.entries()[scheme.is_assignable])(&ref);
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* type_of(const CastingScheme& scheme) {
    if (scheme.check_ready()) return nullptr;
    uint64_t type_handle = 0;
    reinterpret_cast<siapi::TypeOfFn>(scheme.entries()[scheme.type_of])(&type_handle);
    if (PyErr_Occurred()) return nullptr;
    return sibling_services.type_from_handle(type_handle);
}

PyObject* refuse_reinterpret(PyTypeObject* type, PyObject* object) {
    PyErr_Format(PyExc_TypeError, "cannot convert from  '%.100s' to '%.100s'",
                 Py_TYPE(object)->tp_name, type->tp_name);
    return nullptr;
}

}  // namespace zelmio
