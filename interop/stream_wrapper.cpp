/*
 * Gives a managed stream the face of a Python binary file object, and lends raw memory to Python
 * as a revocable buffer object. The stream methods call entries of one delegate table with the
 * wrapper's handle and then check for a pending Python exception, which is how a managed failure
 * arrives. Closing, or leaving a with block, sets the flag that closed_test turns into a
 * ValueError. Line reading fetches blocks and seeks back, so it wants a seekable stream. The
 * buffer view counts its exports, so that ending the loan can tell whether lent memory is still
 * held.
 */
#include "stream_wrapper.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "../host/boundary_records.h"
#include "../host/host_tables.h"
#include "casting.h"
#include "collection_wrappers.h"
#include "descriptors.h"
#include "int_args.h"
#include "interned_names.h"
#include "raising.h"
#include "wrapper_get_type.h"
#include "wrapper_object.h"

namespace zelmio {
namespace {

using B = StreamWrapperBinding;

const char* const stream_entries[] = {
    "CanRead", "CanSeek",  "CanWrite",  "Length", "Position",         "Close",
    "Flush",   "Read",     "Seek",      "SetLength", "Write",         "btp_IsAssignable",
    "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs"};

// The entries take a 32-bit count.
constexpr Py_ssize_t max_chunk = INT32_MAX;

// The caller pairs Fn with the slot: the three Can entries go with StreamFlagFn, Flush and Close
// with StreamActionFn.
template <class Fn>
managed_entry_t<Fn> entry(B::Entry e) {
    return B::delegate_table().entry<Fn>(e);
}

StreamWrapperObject* as_stream(PyObject* self) { return reinterpret_cast<StreamWrapperObject*>(self); }

// True means closed with ValueError already set, so callers return at once. It reads the wrapper's
// own flag and makes no managed call.
bool closed_test(PyObject* self) {
    if (!as_stream(self)->closed) return false;
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed stream");
    return true;
}

// The line methods call this before they read, because read_line may have to seek back. A CanSeek
// call that fails and one that answers no both end in TypeError; the first keeps the managed error
// chained to it.
bool ensure_seekable(PyObject* self) {
    uint8_t seekable = entry<siapi::StreamFlagFn>(B::CanSeek)(handle_of(self));
    if (PyErr_Occurred()) {
        raise_chained(PyExc_TypeError,
                      "the operation supported only for seekable inner streams. an exception was "
                      "thrown during 'CanSeek' check");
        return false;
    }
    if (!seekable) {
        PyErr_SetString(PyExc_TypeError,
                        "the operation supported only for seekable inner streams. the inner "
                        "stream is not seekable");
        return false;
    }
    return true;
}

const char* type_name_or_none(PyObject* object) {
    return object == Py_None ? "None" : Py_TYPE(object)->tp_name;
}

// ---- reading ---------------------------------------------------------------------

int32_t read_some(PyObject* self, PyObject* buffer, Py_ssize_t offset, Py_ssize_t count) {
    auto* data = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(buffer)) + offset;
    int32_t got = entry<siapi::StreamReadFn>(B::Read)(handle_of(self), data,
                                                       static_cast<int32_t>(count));
    // A negative count becomes 0, the same value as the end of the stream, so callers test
    // PyErr_Occurred before they take 0 for the end.
    return got < 0 ? 0 : got;
}

// Next buffer size for the unbounded loops. From 1024 it goes to 5120, 9216, 27648 (tripled),
// 82944 and 148480, where an eighth (10368) is still below the 65536 minimum step.
Py_ssize_t grown_size(Py_ssize_t size) {
    Py_ssize_t increment;
    if (size <= 8192)
        increment = 4096;
    else if (size <= 65536)
        increment = size * 2;
    else
        increment = std::max<Py_ssize_t>(size / 8, 65536);
    // Compared by subtraction so the sum can't overflow. The result stops at PY_SSIZE_T_MAX, and
    // the loops check for that size before they grow again.
    return size > PY_SSIZE_T_MAX - increment ? PY_SSIZE_T_MAX : size + increment;
}

// Takes over the caller's reference to buffer and always returns null, so a loop can return its
// result directly.
PyObject* too_large(PyObject* buffer) {
    Py_DECREF(buffer);
    PyErr_SetString(PyExc_OverflowError,
                    "unbounded read returned more bytes than a Python bytes buffer can hold");
    return nullptr;
}

// Takes over buffer. When _PyBytes_Resize fails it has already freed the object, so there is
// nothing left to release on that path.
PyObject* shrink(PyObject* buffer, Py_ssize_t size, Py_ssize_t used) {
    if (size > used && _PyBytes_Resize(&buffer, used) < 0) return nullptr;
    return buffer;
}

// A negative limit reads until the stream reports 0 bytes. Otherwise the buffer has exactly limit
// bytes from the start and the loop ends when it is full, so growth happens only in the unlimited
// case.
PyObject* read_stream_to_end(PyObject* self, Py_ssize_t limit) {
    Py_ssize_t size = limit < 0 ? 1024 : limit;
    PyObject* buffer = PyBytes_FromStringAndSize(nullptr, size);
    if (!buffer) return nullptr;
    Py_ssize_t total = 0;
    for (;;) {
        int32_t got = read_some(self, buffer, total, std::min(size - total, max_chunk));
        if (PyErr_Occurred()) {
            Py_DECREF(buffer);
            return nullptr;
        }
        if (got == 0) break;
        total += got;
        if (total == limit) break;
        // A short read is not the end: after 600 of 1024 bytes the next turn asks for the other
        // 424.
        if (total < size) continue;
        if (size == PY_SSIZE_T_MAX) return too_large(buffer);
        size = grown_size(size);
        if (_PyBytes_Resize(&buffer, size) < 0) return nullptr;
    }
    return shrink(buffer, size, total);
}

// Reads ahead in blocks and gives back what lies past the line with one
// relative seek.
PyObject* read_line(PyObject* self, Py_ssize_t limit) {
    // The buffer never grows past cap, so a limited call can't take more than limit bytes from the
    // stream.
    Py_ssize_t cap = limit >= 0 ? limit : PY_SSIZE_T_MAX;
    Py_ssize_t size = std::min<Py_ssize_t>(cap, 1024);
    PyObject* buffer = PyBytes_FromStringAndSize(nullptr, size);
    if (!buffer) return nullptr;
    Py_ssize_t pos = 0, end = 0;
    for (;;) {
        int32_t got = read_some(self, buffer, pos, std::min(size - pos, max_chunk));
        if (PyErr_Occurred()) {
            Py_DECREF(buffer);
            return nullptr;
        }
        if (got == 0) break;
        Py_ssize_t start = pos;
        pos += got;
        const char* data = PyBytes_AS_STRING(buffer);
        // Only the new block is searched, since the earlier ones held no newline.
        const void* newline = memchr(data + start, '\n', static_cast<size_t>(pos - start));
        if (newline) {
            // One past the newline, which stays part of the returned line.
            end = static_cast<const char*>(newline) - data + 1;
            break;
        }
        // Without a newline, what has been read so far belongs to the line. If the stream ends or
        // the limit is met now, end equals pos and no seek follows.
        end = pos;
        // An unlimited call has limit -1, which pos can't equal.
        if (pos == limit) break;
        if (pos < size) continue;
        if (size == PY_SSIZE_T_MAX) return too_large(buffer);
        size = std::min(grown_size(size), cap);
        if (_PyBytes_Resize(&buffer, size) < 0) return nullptr;
    }
    if (end < pos) {
        // Origin 1 is the current position. With a newline at index 9 of a 1024-byte block, end is
        // 10 and the stream moves by -1014, so the next read starts right after the line.
        entry<siapi::StreamSeekFn>(B::Seek)(handle_of(self), end - pos, 1);
        if (PyErr_Occurred()) {
            Py_DECREF(buffer);
            return nullptr;
        }
    }
    return shrink(buffer, size, end);
}

// The optional size argument of read, readline and readlines; -1 by default.
bool optional_size(PyObject* args, const char* name, Py_ssize_t* size) {
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (check_arg_count(given, name, 0, 1)) return false;
    *size = -1;
    return given == 0 || parse_optional_index(args, size);
}

// A size from 0 to INT32_MAX makes a single managed read, so the result may be shorter than asked
// before the stream has ended. A negative size reads to the end, and a larger one loops over
// several reads until it is met or the stream ends.
PyObject* stream_read(PyObject* self, PyObject* args) {
    Py_ssize_t size;
    if (!optional_size(args, "read", &size) || closed_test(self)) return nullptr;
    if (size < 0) return read_stream_to_end(self, -1);
    if (size > max_chunk) return read_stream_to_end(self, size);
    PyObject* buffer = PyBytes_FromStringAndSize(nullptr, size);
    if (!buffer) return nullptr;
    int32_t got = read_some(self, buffer, 0, size);
    if (PyErr_Occurred()) {
        Py_DECREF(buffer);
        return nullptr;
    }
    return shrink(buffer, size, got);
}

PyObject* stream_readall(PyObject* self, PyObject*) {
    if (closed_test(self)) return nullptr;
    return read_stream_to_end(self, -1);
}

// The seekable check comes first because bytes read past the line could not be given back
// otherwise.
PyObject* stream_readline(PyObject* self, PyObject* args) {
    Py_ssize_t size;
    if (!optional_size(args, "readline", &size) || closed_test(self) || !ensure_seekable(self))
        return nullptr;
    return read_line(self, size);
}

// Without a positive hint the whole stream is read; with one, reading stops after the line that
// brings the total up to the hint.
PyObject* stream_readlines(PyObject* self, PyObject* args) {
    Py_ssize_t hint;
    if (!optional_size(args, "readlines", &hint) || closed_test(self) || !ensure_seekable(self))
        return nullptr;
    PyObject* lines = PyList_New(0);
    if (!lines) return nullptr;
    if (hint <= 0) {
        // list.extend iterates over self, so the lines come from stream_iter and stream_iternext.
        PyObject* done = PyObject_CallMethodObjArgs(lines, names.extend, self, nullptr);
        if (!done) {
            Py_DECREF(lines);
            return nullptr;
        }
        Py_DECREF(done);
        return lines;
    }
    PyObject* iterator = PyObject_GetIter(self);
    if (!iterator) {
        Py_DECREF(lines);
        return nullptr;
    }
    Py_ssize_t total = 0;
    while (PyObject* line = PyIter_Next(iterator)) {
        // Each line is a bytes object: the type can't be subclassed, so the iterator is self and
        // its next slot is stream_iternext.
        Py_ssize_t length = PyBytes_GET_SIZE(line);
        int appended = PyList_Append(lines, line);
        Py_DECREF(line);
        if (appended < 0) break;
        // With hint 10 and lines of 6 bytes, 6 >= 10 fails, then 6 >= 4 holds and two lines are
        // returned. As total stays below hint, the subtraction can't overflow, while adding length
        // to total might.
        if (length >= hint - total) break;
        total += length;
    }
    Py_DECREF(iterator);
    // The loop ends alike on exhaustion, a failed read and a failed append; only the pending
    // exception tells them apart.
    if (PyErr_Occurred()) {
        Py_DECREF(lines);
        return nullptr;
    }
    return lines;
}

// The stream is its own iterator, so all loops over it share one position. The seekability that
// line reading needs is checked here, when an iteration starts.
PyObject* stream_iter(PyObject* self) {
    if (closed_test(self) || !ensure_seekable(self)) return nullptr;
    Py_INCREF(self);
    return self;
}

PyObject* stream_iternext(PyObject* self) {
    PyObject* line = read_line(self, -1);
    // Empty bytes can only mean the end, since a blank line still carries its newline and has
    // length 1.
    if (line && PyBytes_GET_SIZE(line) == 0) {
        Py_DECREF(line);
        return nullptr;  // the end, without an exception
    }
    return line;
}

// Fills the target with as many reads as its length needs and returns the number of bytes stored.
// The buffer stays exported during the managed calls, which keeps its memory in place.
PyObject* stream_readinto(PyObject* self, PyObject* target) {
    if (closed_test(self)) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(target, &view, PyBUF_WRITABLE) < 0) {
        // The error from the buffer request gives way to a TypeError that names the argument's
        // type, unless clear_unless_interrupt says it must go through.
        if (clear_unless_interrupt()) return nullptr;
        PyErr_Format(PyExc_TypeError, "readinto argument must be read-write bytes-like object, not '%s'",
                     type_name_or_none(target));
        return nullptr;
    }
    if (!PyBuffer_IsContiguous(&view, 'C')) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_TypeError, "readinto argument must be read-write contiguous buffer, not '%s'",
                     type_name_or_none(target));
        return nullptr;
    }
    auto read = entry<siapi::StreamReadFn>(B::Read);
    auto* data = static_cast<uint8_t*>(view.buf);
    Py_ssize_t total = 0, asked;
    int32_t got;
    // Goes on only after a completely filled chunk. A target of 3221225472 bytes is asked for as
    // 2147483647 and then 1073741825; a short first read ends the loop at once.
    do {
        asked = std::min(view.len - total, max_chunk);
        got = read(handle_of(self), data + total, static_cast<int32_t>(asked));
        if (PyErr_Occurred()) {
            PyBuffer_Release(&view);
            return nullptr;
        }
        if (got < 0) got = 0;
        total += got;
    } while (got == asked && total < view.len);
    PyBuffer_Release(&view);
    return PyLong_FromSsize_t(total);
}

// ---- writing ---------------------------------------------------------------------

// Writes the whole buffer of source in chunks; false with an exception.
bool write_object(PyObject* self, PyObject* source, Py_ssize_t* written) {
    Py_buffer view;
    if (PyObject_GetBuffer(source, &view, PyBUF_SIMPLE) < 0) {
        if (clear_unless_interrupt()) return false;
        PyErr_Format(PyExc_TypeError, "write argument must be bytes-like object, not '%s'",
                     type_name_or_none(source));
        return false;
    }
    if (!PyBuffer_IsContiguous(&view, 'C')) {
        PyBuffer_Release(&view);
        PyErr_Format(PyExc_TypeError, "write argument must be contiguous buffer, not '%s'",
                     type_name_or_none(source));
        return false;
    }
    auto write = entry<siapi::StreamWriteFn>(B::Write);
    const auto* data = static_cast<const uint8_t*>(view.buf);
    Py_ssize_t remaining = view.len;
    // The test is at the bottom, so an empty source still makes one managed Write of 0 bytes. If a
    // later chunk fails, those before it have already been passed to the stream.
    do {
        Py_ssize_t chunk = std::min(remaining, max_chunk);
        write(handle_of(self), data, static_cast<int32_t>(chunk));
        if (PyErr_Occurred()) {
            PyBuffer_Release(&view);
            return false;
        }
        data += chunk;
        remaining -= chunk;
    } while (remaining > 0);
    if (written) *written = view.len;
    PyBuffer_Release(&view);
    return true;
}

PyObject* stream_write(PyObject* self, PyObject* source) {
    Py_ssize_t written = 0;
    if (closed_test(self) || !write_object(self, source, &written)) return nullptr;
    return PyLong_FromSsize_t(written);
}

// Accepts an iterable of bytes-like objects and adds no newlines. Lines written before a failure
// stay written.
PyObject* stream_writelines(PyObject* self, PyObject* lines) {
    if (closed_test(self)) return nullptr;
    PyObject* iterator = PyObject_GetIter(lines);
    if (!iterator) return nullptr;
    while (PyObject* line = PyIter_Next(iterator)) {
        // The closed flag is tested for each line because fetching a line may run Python code that
        // closes this stream.
        bool ok = !closed_test(self) && write_object(self, line, nullptr);
        Py_DECREF(line);
        if (!ok) break;
    }
    Py_DECREF(iterator);
    // Covers a failing iterator as well as a closed stream or a failed write, which both leave the
    // loop with an exception set.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// ---- positioning -----------------------------------------------------------------

PyObject* stream_seek(PyObject* self, PyObject* args) {
    int64_t offset = 0;
    int whence = 0;
    if (!PyArg_ParseTuple(args, "O&|i", convert_int64, &offset, &whence)) return nullptr;
    // The cast turns negative values into large ones, so one comparison refuses both -1 and 3.
    if (static_cast<unsigned>(whence) > 2) {
        PyErr_Format(PyExc_ValueError, "invalid whence (%i, should be 0, 1 or 2)", whence);
        return nullptr;
    }
    // Only an absolute seek refuses a negative offset; from the current position or the end it is
    // a normal move backwards.
    if (offset < 0 && whence == 0) {
        PyErr_Format(PyExc_ValueError, "negative seek value %zd", static_cast<Py_ssize_t>(offset));
        return nullptr;
    }
    if (closed_test(self)) return nullptr;
    int64_t position = entry<siapi::StreamSeekFn>(B::Seek)(handle_of(self), offset, whence);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(position);
}

PyObject* stream_tell(PyObject* self, PyObject*) {
    if (closed_test(self)) return nullptr;
    int64_t position = entry<siapi::StreamSizeFn>(B::Position)(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(position);
}

// Without an argument, or with None, no_size stays 1 and the entry is told that size carries no
// request. The argument is checked before the closed flag, so a wrong type is reported even on a
// closed stream.
PyObject* stream_truncate(PyObject* self, PyObject* args) {
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (check_arg_count(given, "truncate", 0, 1)) return nullptr;
    int32_t no_size = 1;
    int64_t size = 0;
    PyObject* argument = given == 1 ? PyTuple_GET_ITEM(args, 0) : Py_None;
    if (argument != Py_None) {
        if (!is_int_like(argument)) {
            // is_int_like may fail with an exception of its own, which must not be replaced.
            if (!PyErr_Occurred()) refuse_integer(argument);
            return nullptr;
        }
        size = PyLong_AsLongLong(argument);
        // -1 is also a legal conversion result, so only a pending exception makes it a failure.
        if (size == -1 && PyErr_Occurred()) return nullptr;
        no_size = 0;
    }
    if (closed_test(self)) return nullptr;
    int64_t result = entry<siapi::StreamSetLengthFn>(B::SetLength)(handle_of(self), no_size, size);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLongLong(result);
}

// ---- state -------------------------------------------------------------------------

PyObject* stream_flush(PyObject* self, PyObject*) {
    if (closed_test(self)) return nullptr;
    entry<siapi::StreamActionFn>(B::Flush)(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// Closing again returns None without a managed call.
PyObject* stream_close(PyObject* self, PyObject*) {
    if (as_stream(self)->closed) Py_RETURN_NONE;
    entry<siapi::StreamActionFn>(B::Close)(handle_of(self));
    // Set before the error test: a Close that raises still leaves the wrapper closed, and a later
    // close() does not try again.
    as_stream(self)->closed = 1;
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// Disposes of the managed object even if close() ran inside the with block. It returns None, which
// is false, so an exception from the block carries on to the caller.
PyObject* stream_exit(PyObject* self, PyObject*) {
    dispose_managed_object(handle_of(self));
    as_stream(self)->closed = 1;
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// Stays readable after closing, so it has no closed_test.
PyObject* stream_closed(PyObject* self, void*) { return PyBool_FromLong(as_stream(self)->closed == 1); }

// One body for readable, seekable and writable, instantiated per entry. A managed exception is
// passed on as it is, unlike in ensure_seekable, which wraps it.
template <B::Entry Which>
PyObject* stream_flag(PyObject* self, PyObject*) {
    if (closed_test(self)) return nullptr;
    uint8_t answer = entry<siapi::StreamFlagFn>(Which)(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* stream_fileno(PyObject*, PyObject*) {
    PyErr_SetString(PyExc_ValueError, "fileno method is not supported");
    return nullptr;
}

PyObject* stream_isatty(PyObject* self, PyObject*) {
    if (closed_test(self)) return nullptr;
    Py_RETURN_FALSE;
}

// ---- casting -----------------------------------------------------------------------

void* const* stream_table_entries() { return B::delegate_table().entries; }

// The table is given as a function and not as a pointer to its entries, so initialising this
// constant does not build the delegate table.
const CastingScheme stream_casting = {&StreamWrapperType, &B::check_ready, stream_table_entries,
                                      B::IsAssignable, B::TypeOf, B::CastTo, B::CastAs, &B::wrap};

// The casting helpers marked METH_STATIC need no instance and ignore their first argument;
// _cast_from is an ordinary method.
PyMethodDef stream_methods[] = {
    {"close", stream_close, METH_NOARGS, nullptr},
    {"flush", stream_flush, METH_NOARGS, nullptr},
    {"readable", stream_flag<B::CanRead>, METH_NOARGS, nullptr},
    {"seekable", stream_flag<B::CanSeek>, METH_NOARGS, nullptr},
    {"writable", stream_flag<B::CanWrite>, METH_NOARGS, nullptr},
    {"tell", stream_tell, METH_NOARGS, nullptr},
    {"seek", stream_seek, METH_VARARGS, nullptr},
    {"truncate", stream_truncate, METH_VARARGS, nullptr},
    {"write", stream_write, METH_O, nullptr},
    {"writelines", stream_writelines, METH_O, nullptr},
    {"readline", stream_readline, METH_VARARGS, nullptr},
    {"readlines", stream_readlines, METH_VARARGS, nullptr},
    {"readinto", stream_readinto, METH_O, nullptr},
    {"read", stream_read, METH_VARARGS, nullptr},
    {"readall", stream_readall, METH_NOARGS, nullptr},
    {"fileno", stream_fileno, METH_NOARGS, nullptr},
    {"isatty", stream_isatty, METH_NOARGS, nullptr},
    {"get_type", wrapper_get_type, METH_NOARGS, nullptr},
    {"__enter__", wrapper_return_self, METH_NOARGS, nullptr},
    {"__exit__", stream_exit, METH_VARARGS, nullptr},
    {"_type_of", B::type_of, METH_NOARGS | METH_STATIC, nullptr},
    {"_cast_to", B::cast_to, METH_O | METH_STATIC, nullptr},
    {"_cast_from", wrapper_cast_from, METH_O, nullptr},
    {"_is_assignable", B::is_assignable, METH_O | METH_STATIC, nullptr},
    {"_reinterpret_obj", B::reinterpret_obj, METH_O | METH_STATIC, nullptr},
    {"_cast_as", B::cast_as, METH_O | METH_STATIC, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef stream_getset[] = {
    {const_cast<char*>("closed"), stream_closed, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- _ShlBufferView ----------------------------------------------------------------

struct BufferViewObject {
    // The header must come first, as as_view casts between the two pointer types. The data pointer
    // is borrowed: deallocation frees this object alone.
    PyObject_HEAD
    void* data;
    int64_t length;
    // Nonzero makes PyBuffer_FillInfo refuse a request for a writable buffer.
    int32_t read_only;
    // Beyond the lending itself: whether the lending call has returned, and
    // how many buffers are out, so the loan can be taken back.
    int32_t loan_ended;
    // Raised by view_getbuffer and lowered by view_releasebuffer. Each exported buffer also holds
    // a reference to the view, so the object can't be deallocated while the count is above 0.
    Py_ssize_t exports;
};

BufferViewObject* as_view(PyObject* self) { return reinterpret_cast<BufferViewObject*>(self); }

// Lends the memory as a flat run of bytes until the loan ends; after that each request fails with
// BufferError.
int view_getbuffer(PyObject* self, Py_buffer* buffer, int flags) {
    BufferViewObject* view = as_view(self);
    if (view->loan_ended) {
        PyErr_SetString(PyExc_BufferError,
                        "buffer view is no longer valid: the call that lent it has returned");
        return -1;
    }
    if (PyBuffer_FillInfo(buffer, self, view->data, static_cast<Py_ssize_t>(view->length),
                          view->read_only, flags) < 0)
        return -1;
    // Counted only after success, because Python calls the release slot only for buffers it was
    // really given.
    ++view->exports;
    return 0;
}

void view_releasebuffer(PyObject* self, Py_buffer*) { --as_view(self)->exports; }

PyBufferProcs view_buffer_procs = {view_getbuffer, view_releasebuffer};

void view_dealloc(PyObject* self) { Py_TYPE(self)->tp_free(self); }

// Memoryviews hold the view through their managed buffer object: find them
// one referrer level up and release them, which gives their buffer back.
void release_kept_memoryviews(PyObject* view) {
    PyObject* gc = PyImport_ImportModule("gc");
    if (!gc) return;
    PyObject* get_referrers = PyObject_GetAttrString(gc, "get_referrers");
    Py_DECREF(gc);
    if (!get_referrers) return;
    // The first call finds the managed buffer objects that refer to the view. They are then passed
    // together as arguments to a second call, which finds the memoryviews on top of them.
    PyObject* holders = PyObject_CallFunctionObjArgs(get_referrers, view, nullptr);
    PyObject* holder_tuple = holders ? PySequence_Tuple(holders) : nullptr;
    PyObject* candidates = holder_tuple ? PyObject_Call(get_referrers, holder_tuple, nullptr) : nullptr;
    Py_DECREF(get_referrers);
    for (PyObject* list : {holders, candidates}) {
        if (!list) continue;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
            PyObject* item = PyList_GET_ITEM(list, i);
            // The search also returns unrelated objects, such as containers; only memoryviews
            // whose base is this very view are released.
            if (!PyMemoryView_Check(item) || PyMemoryView_GET_BASE(item) != view) continue;
            PyObject* done = PyObject_CallMethod(item, "release", nullptr);
            if (done)
                Py_DECREF(done);
            else if (clear_unless_interrupt())  // else itself exported further: the count tells
                break;
        }
    }
    Py_XDECREF(candidates);
    Py_XDECREF(holder_tuple);
    Py_XDECREF(holders);
    // Drops an error left by the search itself, since the caller judges success by the export
    // count. An interrupt stays pending for the caller to find.
    clear_unless_interrupt();
}

}  // namespace

// ---- types -------------------------------------------------------------------------

PyTypeObject StreamWrapperType = [] {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "zelmio.diagram._tolmar._interop._StreamWrapper";
    type.tp_basicsize = sizeof(StreamWrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_hash = wrapper_hash;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_iter = stream_iter;
    type.tp_iternext = stream_iternext;
    type.tp_methods = stream_methods;
    type.tp_getset = stream_getset;
    type.tp_init = wrapper_init_no_constructor;
    type.tp_new = B::tp_new;
    return type;
}();

// No tp_new is set, and a static type based directly on object doesn't inherit one, so Python code
// can't create a view; new_buffer_view does.
PyTypeObject ShlBufferViewType = [] {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "zelmio.diagram._tolmar._interop._ShlBufferView";
    type.tp_basicsize = sizeof(BufferViewObject);
    type.tp_dealloc = view_dealloc;
    type.tp_as_buffer = &view_buffer_procs;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    return type;
}();

// The local static is built on the first call and shared from then on; entry lookups and the
// casting scheme both come through here.
RuntimeDelegateTable<B::EntryCount>& B::delegate_table() {
    static RuntimeDelegateTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiStream", stream_entries);
    return table;
}

// Passing the table's outcome builds the table first if nothing has used it yet.
const ReadinessRecord& B::readiness_record() {
    static const ReadinessRecord record(delegate_table().outcome, nullptr, 0);
    return record;
}

// True means not ready, with an exception set, so callers leave when it holds.
bool B::check_ready() { return raise_if_not_ready(readiness_record()); }

// Makes an open wrapper with handle 0 and ignores the arguments. The readiness check comes before
// the allocation, so a table that failed to load yields an exception and no object.
PyObject* B::tp_new(PyTypeObject* type, PyObject*, PyObject*) {
    if (check_ready()) return nullptr;
    PyObject* self = PyType_GenericAlloc(type, 0);
    if (self) {
        reinterpret_cast<WrapperObject*>(self)->handle = 0;
        as_stream(self)->closed = 0;
    }
    return self;
}

PyObject* B::wrap(uint64_t handle) { return wrap_handle(handle, &StreamWrapperType); }

// cast_to and cast_as share their code and differ only in the entry they pass.
PyObject* B::cast_to(PyObject*, PyObject* object) { return cast_object(stream_casting, object, CastTo); }

PyObject* B::cast_as(PyObject*, PyObject* object) { return cast_object(stream_casting, object, CastAs); }

PyObject* B::is_assignable(PyObject*, PyObject* object) {
    return is_assignable_object(stream_casting, object);
}

// The qualification is needed: inside this member the plain name would find the member itself.
PyObject* B::type_of(PyObject*, PyObject*) { return zelmio::type_of(stream_casting); }

PyObject* B::reinterpret_obj(PyObject*, PyObject* object) {
    return reinterpret_through_entry(stream_casting, ReInterpretObj, object);
}

// Returns a new reference, or null with an exception; the type is readied on first use. The memory
// must stay valid until end_buffer_view_loan has been called, since exported buffers point
// straight into it.
PyObject* new_buffer_view(void* data, Py_ssize_t length, bool read_only) {
    if (!(ShlBufferViewType.tp_flags & Py_TPFLAGS_READY) && PyType_Ready(&ShlBufferViewType) < 0)
        return nullptr;
    BufferViewObject* view = PyObject_New(BufferViewObject, &ShlBufferViewType);
    if (!view) return nullptr;
    view->data = data;
    view->length = length;
    view->read_only = read_only ? 1 : 0;
    view->loan_ended = 0;
    view->exports = 0;
    return reinterpret_cast<PyObject*>(view);
}

// Returns 0 once no buffer is out, or -1 with an exception. It must run before the lent memory is
// freed or reused.
int end_buffer_view_loan(PyObject* object) {
    BufferViewObject* view = as_view(object);
    // The flag is set before any Python code can run below, so that code can't obtain a new buffer
    // from the view.
    view->loan_ended = 1;
    // Clearing the fields doesn't reach buffers already exported, which carry their own copy of
    // the pointer; hence the export count below.
    view->data = nullptr;
    view->length = 0;
    if (view->exports == 0) return 0;
    // Python code kept a view of the lent memory: take it back before the
    // memory goes. This may run Python code, so an error of the call is set
    // aside; a Ctrl-C or exit met meanwhile takes its place.
    PyObject* set_aside = take_error();
    release_kept_memoryviews(object);
    if (restore_unless_interrupted(set_aside)) return -1;
    // A kept memoryview(view) had the count at 1, and its release brought it to 0. A holder that
    // is not a memoryview, or a memoryview that is itself exported, keeps it above 0 and leads to
    // the BufferError.
    if (view->exports == 0) return 0;
    raise_reported(PyExc_BufferError,
                   "a buffer lent to a Python call is still exported after the call returned");
    return -1;
}

}  // namespace zelmio
