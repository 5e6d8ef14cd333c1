// The interpreter's datetime interface. Fetched from its capsule at every use
// (an embedding interpreter may have been re-initialised since the last one);
// the last one fetched is kept module-wide.
#pragma once

#include "python.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-variable"
#include <datetime.h>
#pragma GCC diagnostic pop

namespace zelmio {

// Null with the import error when the capsule cannot be had.
PyDateTime_CAPI* fetch_datetime_capi();

inline bool is_datetime(PyDateTime_CAPI* api, PyObject* o) {
    return PyObject_TypeCheck(o, api->DateTimeType);
}
inline bool is_date(PyDateTime_CAPI* api, PyObject* o) {
    return PyObject_TypeCheck(o, api->DateType);
}
inline bool is_time(PyDateTime_CAPI* api, PyObject* o) {
    return PyObject_TypeCheck(o, api->TimeType);
}
inline bool is_timedelta(PyDateTime_CAPI* api, PyObject* o) {
    return PyObject_TypeCheck(o, api->DeltaType);
}

}  // namespace zelmio
