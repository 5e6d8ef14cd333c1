#include "python_stream_slots.h"

#include "converters.h"
#include "interned_names.h"
#include "managed_call.h"
#include "raising.h"
#include "stream_wrapper.h"

namespace zelmio {
namespace {

constexpr int32_t kStreamError = -1;
constexpr int32_t kReadByteEnd = -1;
constexpr int32_t kReadByteError = -2;
constexpr int64_t kLengthNotSeekable = -2;
constexpr int64_t kLengthClosed = -3;

// A count from a write or readinto: exactly int, signed 32 bits, and no more
// than the size lent, or managed code would step past its buffer; -1 with an
// exception otherwise (a -1 from the method too). Texts as the io module's.
int32_t count_result(PyObject* result, int32_t size, const char* method) {
    int32_t count;
    int ok = convert_int32(result, &count);
    Py_DECREF(result);
    if (!ok) return kStreamError;
    if (count < 0 || count > size) {
        PyErr_Format(PyExc_OSError,
                     "raw %s() returned invalid length %zd (should have been between 0 and %zd)",
                     method, static_cast<Py_ssize_t>(count), static_cast<Py_ssize_t>(size));
        return kStreamError;
    }
    return count;
}

// A position: exactly int, signed 64 bits; -1 with an exception.
int64_t position_result(PyObject* result) {
    if (!result) return kStreamError;
    int64_t position;
    int ok = convert_int64(result, &position);
    Py_DECREF(result);
    return ok ? position : kStreamError;
}

// stream.method(view over the managed bytes); new reference or null.
PyObject* call_with_view(PyObject* stream, PyObject* method, void* data, int64_t length,
                         bool read_only) {
    if (length < 0) {
        PyErr_Format(PyExc_ValueError, "negative length (%lld)", static_cast<long long>(length));
        return nullptr;
    }
    PyObject* view = new_buffer_view(data, static_cast<Py_ssize_t>(length), read_only);
    if (!view) return nullptr;
    PyObject* result = PyObject_CallMethodObjArgs(stream, method, view, nullptr);
    // The memory is managed code's and goes away after this slot.
    if (end_buffer_view_loan(view) < 0) Py_CLEAR(result);
    Py_DECREF(view);
    return result;
}

int32_t write_bytes(PyObject* stream, const uint8_t* bytes, int32_t count) {
    PyObject* result =
        call_with_view(stream, names.write, const_cast<uint8_t*>(bytes), count, true);
    if (!result) return kStreamError;
    if (result == Py_None) {
        Py_DECREF(result);
        return 0;
    }
    return count_result(result, count, "write");
}

// 1 or 0 from an exactly-bool result; -1 with TypeError otherwise.
int32_t bool_result(PyObject* result) {
    if (!PyBool_Check(result)) {
        refuse_build("bool", result);
        Py_DECREF(result);
        return kStreamError;
    }
    int32_t truth = result == Py_True ? 1 : 0;
    Py_DECREF(result);
    return truth;
}

int32_t ask_capability(PyObject* stream, PyObject* method) {
    int closed = check_stream_closed(stream);
    if (closed < 0) return kStreamError;
    if (closed) return 0;
    PyObject* result = PyObject_CallMethodObjArgs(stream, method, nullptr);
    if (!result) return kStreamError;
    return bool_result(result);
}

PyObject* call_seek(PyObject* stream, int64_t offset, int32_t whence) {
    PyObject* py_offset = PyLong_FromLongLong(offset);
    PyObject* py_whence = py_offset ? PyLong_FromLong(whence) : nullptr;
    PyObject* result = py_whence ? PyObject_CallMethodObjArgs(stream, names.seek, py_offset,
                                                              py_whence, nullptr)
                                 : nullptr;
    Py_XDECREF(py_offset);
    Py_XDECREF(py_whence);
    return result;
}

// Steps 2 to 4 of stream_length; false with an exception.
bool measure_length(PyObject* stream, int64_t* length) {
    PyObject* seekable = PyObject_CallMethodObjArgs(stream, names.seekable, nullptr);
    if (!seekable) return false;
    int32_t can_seek = bool_result(seekable);
    if (can_seek < 0) return false;
    if (!can_seek) {
        *length = kLengthNotSeekable;
        return true;
    }
    PyObject* position = call_seek(stream, 0, 1);
    if (!position) return false;
    PyObject* end = call_seek(stream, 0, 2);
    if (!end) {
        Py_DECREF(position);
        return false;
    }
    PyObject* restored = PyObject_CallMethodObjArgs(stream, names.seek, position, nullptr);
    Py_DECREF(position);
    if (!restored) {
        Py_DECREF(end);
        return false;
    }
    Py_DECREF(restored);
    int ok = convert_int64(end, length);
    Py_DECREF(end);
    return ok != 0;
}

}  // namespace

int check_stream_closed(PyObject* stream) {
    PyObject* closed = PyObject_GetAttr(stream, names.closed);
    if (closed && !PyBool_Check(closed)) {
        refuse_build("bool", closed);
        Py_CLEAR(closed);
    }
    if (!closed) {
        raise_chained(PyExc_TypeError, "An error occurred while checking if the stream is closed");
        return -1;
    }
    int result = closed == Py_True ? 1 : 0;
    Py_DECREF(closed);
    return result;
}

int32_t stream_write(PyObject* stream, const uint8_t* bytes, int32_t count) {
    return write_bytes(stream, bytes, count);
}

int32_t stream_write_byte(PyObject* stream, uint8_t byte) {
    return write_bytes(stream, &byte, 1);
}

int32_t stream_readinto(PyObject* stream, uint8_t* buffer, int32_t size) {
    PyObject* result = call_with_view(stream, names.readinto, buffer, size, false);
    if (!result) return kStreamError;
    if (result == Py_None) {  // a non-blocking stream without data
        Py_DECREF(result);
        return 0;
    }
    return count_result(result, size, "readinto");
}

int32_t stream_read_byte(PyObject* stream) {
    uint8_t byte = 0;
    PyObject* result = call_with_view(stream, names.readinto, &byte, 1, false);
    if (!result) return kReadByteError;
    if (result == Py_None) {
        Py_DECREF(result);
        PyErr_SetString(PyExc_OSError, "no bytes are available for reading");
        return kReadByteError;
    }
    int32_t count = count_result(result, 1, "readinto");
    if (count < 0) return kReadByteError;
    return count == 0 ? kReadByteEnd : byte;
}

int64_t stream_seek(PyObject* stream, int64_t offset, int32_t whence) {
    return position_result(call_seek(stream, offset, whence));
}

int32_t stream_set_length(PyObject* stream, int64_t length) {
    PyObject* py_length = PyLong_FromLongLong(length);
    if (!py_length) return kStreamError;
    PyObject* result = PyObject_CallMethodObjArgs(stream, names.truncate, py_length, nullptr);
    Py_DECREF(py_length);
    if (!result) return kStreamError;
    Py_DECREF(result);

    // The position must not stay past the new end; failures from here on do
    // not fail the truncation, but a Ctrl-C or exit must still come out.
    int64_t position = position_result(PyObject_CallMethodObjArgs(stream, names.tell, nullptr));
    if (PyErr_Occurred()) return clear_unless_interrupt() ? kStreamError : 0;
    if (position >= 0 && length >= 0 && position > length) {
        PyObject* moved = call_seek(stream, length, 0);
        if (moved) Py_DECREF(moved);
        else if (clear_unless_interrupt()) return kStreamError;
    }
    return 0;
}

int32_t stream_flush(PyObject* stream) {
    PyObject* result = PyObject_CallMethodObjArgs(stream, names.flush, nullptr);
    if (!result) return kStreamError;
    Py_DECREF(result);
    return 0;
}

// The slot cannot report a failure. A Ctrl-C or exit is kept for the gate,
// which raises it when the managed call ends; anything else, or any error with
// no call of ours to come out of (a finalizer), is reported unraisable.
void stream_close(PyObject* stream) {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* result = PyObject_CallMethodObjArgs(stream, names.close, nullptr);
    if (result) Py_DECREF(result);
    else if (interrupt_pending()) keep_pending_interrupt(stream);
    else PyErr_WriteUnraisable(stream);
    PyErr_Restore(type, value, traceback);
}

int32_t stream_readable(PyObject* stream) { return ask_capability(stream, names.readable); }
int32_t stream_writable(PyObject* stream) { return ask_capability(stream, names.writable); }
int32_t stream_seekable(PyObject* stream) { return ask_capability(stream, names.seekable); }

int64_t stream_tell(PyObject* stream) {
    return position_result(PyObject_CallMethodObjArgs(stream, names.tell, nullptr));
}

int64_t stream_length(PyObject* stream) {
    int closed = check_stream_closed(stream);
    if (closed < 0) return kStreamError;
    if (closed) return kLengthClosed;
    int64_t length;
    if (!measure_length(stream, &length)) {
        raise_chained(PyExc_TypeError, "While calculating the length of the stream, an error occurred.");
        return kStreamError;
    }
    return length;
}

}  // namespace zelmio
