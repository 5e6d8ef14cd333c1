// _StreamWrapper: a managed Stream as a Python bytes stream; and
// _ShlBufferView: managed memory lent to one Python call.
#pragma once

#include <cstdint>

#include "delegate_table.h"
#include "python.h"
#include "readiness.h"

namespace zelmio {

extern PyTypeObject StreamWrapperType;
extern PyTypeObject ShlBufferViewType;

struct StreamWrapperBinding {
    enum Entry {
        CanRead, CanSeek, CanWrite, Length, Position, Close, Flush, Read, Seek, SetLength, Write,
        IsAssignable, TypeOf, CastTo, ReInterpretObj, CastAs, EntryCount
    };
    static RuntimeDelegateTable<EntryCount>& delegate_table();
    static const ReadinessRecord& readiness_record();
    static bool check_ready();
    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
    // None for 0, else a new _StreamWrapper owning the handle (released on failure).
    static PyObject* wrap(uint64_t handle);
    static PyObject* cast_to(PyObject* unused, PyObject* object);
    static PyObject* cast_as(PyObject* unused, PyObject* object);
    static PyObject* is_assignable(PyObject* unused, PyObject* object);
    static PyObject* reinterpret_obj(PyObject* unused, PyObject* object);
    static PyObject* type_of(PyObject* unused, PyObject* unused2);
};

// A view over memory that the caller keeps valid until end_buffer_view_loan;
// new reference or null. read_only: the write direction (Python reads).
PyObject* new_buffer_view(void* data, Py_ssize_t length, bool read_only);

// Call when the Python call the view was passed to has returned, before the
// memory goes away. The view refuses every later request, and memoryviews the
// Python code kept of it are released, so using them raises instead of
// reading the lent memory. 0, or -1 with BufferError when a buffer export
// could not be taken back (the caller must then treat the call as failed).
int end_buffer_view_loan(PyObject* view);

}  // namespace zelmio
