/*
 * Offers plain functions over the stream, list and array wrapper bindings: type tests on a Python
 * object, assignability tests on a managed handle, and wrapping of a handle for a callback. An
 * assignability test gives 1, 0 or, after a failure, -1, so callers must rule out -1 before using
 * it as a truth value.
 */
#include "converter_hooks.h"

#include "array_wrappers.h"
#include "list_wrappers.h"
#include "stream_wrapper.h"
#include "wrapper_object.h"

namespace zelmio {

// ---- Stream -------------------------------------------------------------------

bool is_stream_wrapper(PyObject* object) { return PyObject_TypeCheck(object, &StreamWrapperType); }

int stream_assignable(uint64_t handle) {
    if (StreamWrapperBinding::check_ready()) return -1;
    // The handle is only lent to the entry through ref; it is not released here, whatever the
    // answer.
    ObjectRef ref = {OBJECT_KIND_REF, 0, handle};
    int32_t answer = StreamWrapperBinding::delegate_table()
                         .entry<siapi::IsAssignableFn>(StreamWrapperBinding::IsAssignable)(&ref);
    if (PyErr_Occurred()) return -1;
    return answer != 0 ? 1 : 0;
}

// ---- ArrayList and the list wrappers --------------------------------------------

bool is_array_list_wrapper(PyObject* object) {
    return PyObject_TypeCheck(object, &ArrListWrapperType);
}

int array_list_assignable(uint64_t handle) {
    if (ArrListWrapperBinding::check_ready()) return -1;
    ObjectRef ref = {OBJECT_KIND_REF, 0, handle};
    int32_t answer = ArrListWrapperBinding::delegate_table().entry<siapi::IsAssignableFn>(
        ArrListWrapperBinding::IsAssignable)(&ref);
    // Comes first because the answer means nothing after an exception.
    if (PyErr_Occurred()) return -1;
    return answer != 0 ? 1 : 0;
}

PyObject* callback_wrap_ilist(uint64_t handle) { return IListWrapperBinding::callback_wrap(handle); }
PyObject* callback_wrap_array_list(uint64_t handle) {
    return ArrListWrapperBinding::callback_wrap(handle);
}
PyObject* callback_wrap_array(uint64_t handle) { return ArrayWrapperBinding::callback_wrap(handle); }

}  // namespace zelmio
