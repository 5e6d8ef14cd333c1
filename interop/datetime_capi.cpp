/*
 * Imports the datetime capsule and stores it in PyDateTimeAPI; after a failed import the earlier
 * pointer stays.
 */
#include "datetime_capi.h"

namespace zelmio {

PyDateTime_CAPI* fetch_datetime_capi() {
    auto* api = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    if (api) PyDateTimeAPI = api;
    return api;
}

}  // namespace zelmio
