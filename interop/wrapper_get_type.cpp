/*
 * Asks managed code for a handle to the object's runtime type and leaves it to type_result to turn
 * status and handle into the result.
 */
#include "wrapper_get_type.h"

#include "../host/host_tables.h"
#include "casting.h"
#include "managed_call.h"
#include "wrapper_object.h"

namespace zelmio {

PyObject* wrapper_get_type(PyObject* self, PyObject*) {
    uint64_t type_handle = 0;
    int32_t status = through_gate<int32_t>(
        0, [&] { return get_object_host().get_type(handle_of(self), &type_handle); });
    return type_result(status, type_handle);
}

}  // namespace zelmio
