/*
 * Turns the status and handle reported by a managed casting entry into a Python answer.
 * cast_object checks readiness, unwraps the argument, calls the entry and passes the outcome to
 * cast_result, which consults settle_cast first and wraps the handle only when that leaves the
 * value to it. The readiness check has to come before scheme.entries() is read.
 */
#include "casting.h"

#include "../host/boundary_records.h"
#include "managed_call.h"
#include "sibling_services.h"
#include "wrapper_object.h"

namespace zelmio {

PyObject* type_result(int32_t status, uint64_t type_handle) {
    return handle_result(status, type_handle,
                         [&] { return sibling_services.type_from_handle(type_handle); });
}

bool settle_cast(const char* entry, const char* type_name, int32_t status, uint64_t handle,
                 PyObject** answer) {
    // A negative status without an error is not defined: the handle may not be
    // valid, so it is never wrapped.
    switch (entry_outcome(entry, type_name, status, cast_status, [&] { release_handle(handle); })) {
        // *answer stays unset here; false tells cast_result to wrap the handle itself.
        case EntryOutcome::Value: return false;
        case EntryOutcome::End: *answer = sibling_services.make_cast_result(0, nullptr); break;
        case EntryOutcome::Failed: *answer = nullptr; break;
    }
    return true;
}

PyObject* hand_cast(int32_t status, PyObject* value) {
    if (!value) return nullptr;
    PyObject* result = sibling_services.make_cast_result(status, value);
    // value is owned here, so its reference is dropped even when make_cast_result returned null.
    Py_DECREF(value);
    return result;
}

PyObject* cast_object(const CastingScheme& scheme, PyObject* object, size_t entry) {
    if (scheme.check_ready()) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    // An argument that cannot be unwrapped is answered like a failed cast, with status 0, and the
    // entry is not called.
    if (!unwrap_object_ref_or_none(object, &ref)) return sibling_services.make_cast_result(0, nullptr);
    uint64_t handle = 0;
    int32_t status = managed_entry<siapi::CastFn>(scheme.entries()[entry])(&ref, &handle);
    const char* name = entry == scheme.cast_to ? "btp_CastTo" : "btp_CastAs";
    return cast_result(name, scheme.type->tp_name, status, handle,
                       [&] { return scheme.wrap(handle); });
}

PyObject* is_assignable_object(const CastingScheme& scheme, PyObject* object) {
    if (scheme.check_ready()) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    if (!unwrap_object_ref(object, &ref)) Py_RETURN_FALSE;
    int32_t answer = managed_entry<siapi::IsAssignableFn>(scheme.entries()[scheme.is_assignable])(&ref);
    // Tested before the answer is read, because a call that raised returns no meaningful value.
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* type_of(const CastingScheme& scheme) {
    return type_of_entry(scheme.check_ready, [&](uint64_t* slot) {
        return managed_entry<siapi::TypeOfFn>(scheme.entries()[scheme.type_of])(slot);
    });
}

PyObject* refuse_reinterpret(PyTypeObject* type, PyObject* object) {
    PyErr_Format(PyExc_TypeError, "cannot convert from  '%.100s' to '%.100s'",
                 Py_TYPE(object)->tp_name, type->tp_name);
    return nullptr;
}

}  // namespace zelmio
