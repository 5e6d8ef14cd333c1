// Steps of the converters and of the static callback table that rest on types
// and managed classes of other parts of the interop runtime: the stream,
// array-list and list wrapper types, their readiness checks and the managed
// SiApiStream / SiApiArrayList classes. One function per step, so that the
// array-list and list wrapper types can supply theirs without touching the
// converters.
#pragma once

#include <cstdint>

#include "python.h"

namespace zelmio {

// True for an instance of _StreamWrapper (or a subtype).
bool is_stream_wrapper(PyObject* object);
// True for an instance of _ArrListWrapper (or a subtype).
bool is_array_list_wrapper(PyObject* object);

// For a wrapped object of object kind: the readiness check of _StreamWrapper,
// then btp_IsAssignable of Zelmio.Tolmar.Interop.SiApiStream asked with an
// ObjectRef of kind 0 and the handle. 1 assignable, 0 not (no exception),
// -1 with an exception (not ready, managed failure).
int stream_assignable(uint64_t handle);
// The same with _ArrListWrapper and Zelmio.Tolmar.Interop.SiApiArrayList.
int array_list_assignable(uint64_t handle);

// The wrap slots of the static table: a new _IListWrapper, _ArrListWrapper or
// _ArrayWrapper owning the handle, or null with an exception and the handle
// released.
PyObject* callback_wrap_ilist(uint64_t handle);
PyObject* callback_wrap_array_list(uint64_t handle);
PyObject* callback_wrap_array(uint64_t handle);

}  // namespace zelmio
