#include "converter_hooks.h"

#include "stream_wrapper.h"
#include "wrapper_object.h"

namespace zelmio {

// ---- Stream -------------------------------------------------------------------

bool is_stream_wrapper(PyObject* object) { return PyObject_TypeCheck(object, &StreamWrapperType); }

int stream_assignable(uint64_t handle) {
    if (StreamWrapperBinding::check_ready()) return -1;
    ObjectRef ref = {OBJECT_KIND_REF, 0, handle};
    int32_t answer = StreamWrapperBinding::delegate_table()
                         .entry<siapi::IsAssignableFn>(StreamWrapperBinding::IsAssignable)(&ref);
    if (PyErr_Occurred()) return -1;
    return answer != 0 ? 1 : 0;
}

// ---- ArrayList and the list wrappers --------------------------------------------
// TO BE REPLACED when _ArrListWrapper, _ArrayWrapper and _IListWrapper exist:
// ArrayList arguments then accept their wrappers and wrapped objects that
// SiApiArrayList.btp_IsAssignable (after ArrListWrapperBinding::check_ready)
// accepts, and the wrap slots call the bindings' callback_wrap. Until then
// every wrapped object is refused as an ArrayList and the wrap slots fail.

namespace {

PyObject* refuse_wrap(uint64_t handle, const char* type_name) {
    release_handle(handle);
    PyErr_Format(PyExc_TypeError, "the type '%s' is not available", type_name);
    return nullptr;
}

}  // namespace

bool is_array_list_wrapper(PyObject*) { return false; }
int array_list_assignable(uint64_t) { return 0; }

PyObject* callback_wrap_ilist(uint64_t handle) { return refuse_wrap(handle, "_IListWrapper"); }
PyObject* callback_wrap_array_list(uint64_t handle) {
    return refuse_wrap(handle, "_ArrListWrapper");
}
PyObject* callback_wrap_array(uint64_t handle) { return refuse_wrap(handle, "_ArrayWrapper"); }

}  // namespace zelmio
