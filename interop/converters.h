// "O&" argument converters: each takes a Python object and the address of the
// managed form, writes it and returns 1, or sets an exception and returns 0.
// A refusal also steers overload resolution: the next overload is tried.
//
//   converter             output               accepts
//   convert_bool          uint8_t              exactly bool
//   convert_int32         int32_t              exactly int (bool, int subclasses and
//   convert_int64         int64_t (int_args.h)   enum members refused), in range
//   convert_uint32        uint32_t
//   convert_uint16        uint16_t
//   convert_double        double               float and its subclasses
//   convert_single        float
//   convert_string        StrView              None, str
//   convert_char          uint16_t             a str of one UTF-16 code unit
//   convert_byte_array    ByteArrayArg         None, any C-contiguous buffer
//   convert_guid          GuidRecord           uuid.UUID
//   convert_datetime      uint64_t DateTime    datetime, date, time
//   convert_object        VariantArg           the VariantCode kinds
//   convert_array_list    ArrayArg             None, ArrayList wrappers, list, sized sequence
//   convert_stream        StreamArg            None, Stream wrappers, Python byte streams
#pragma once

#include <cstdint>

#include "../host/boundary_records.h"
#include "int_args.h"
#include "python.h"
#include "str_view.h"

namespace zelmio {

// A byte-array argument held through the buffer protocol for one managed call.
// The binding keeps it on its stack and passes managed_view() to the entry; the
// destructor releases the buffer on every path, failed conversions included.
struct ByteArrayArg {
    Py_buffer buffer;
    ByteArrayView view;  // held, length (-1 for None), data

    ByteArrayArg();
    ~ByteArrayArg();
    ByteArrayArg(const ByteArrayArg&) = delete;
    ByteArrayArg& operator=(const ByteArrayArg&) = delete;

    ByteArrayView* managed_view() { return &view; }
    void release();
};

int convert_bool(PyObject* object, void* out);
int convert_int32(PyObject* object, void* out);
int convert_uint32(PyObject* object, void* out);
int convert_uint16(PyObject* object, void* out);
int convert_double(PyObject* object, void* out);
int convert_single(PyObject* object, void* out);
int convert_string(PyObject* object, void* out);
int convert_char(PyObject* object, void* out);
int convert_byte_array(PyObject* object, void* out);
int convert_guid(PyObject* object, void* out);
int convert_datetime(PyObject* object, void* out);
int convert_object(PyObject* object, void* out);
int convert_array_list(PyObject* object, void* out);
int convert_stream(PyObject* object, void* out);

// Acquires a C-contiguous buffer below 2^31 bytes and fills the managed view.
// held is 1 as soon as the buffer is acquired, so the caller releases it even
// when a later check fails. 1, or 0 with a BufferError.
int get_contiguous_buffer(PyObject* object, Py_buffer* buffer, ByteArrayView* view);

struct UtcOffsetInfo {
    uint8_t failed = 0;      // 1: an exception is set
    uint8_t has_offset = 0;
    int64_t offset = 0;      // ticks
};
// The UTC offset of a datetime or time.
UtcOffsetInfo read_utcoffset(PyObject* value);

// Midnight of a date (or the date part of a datetime), kind 0. 1, or 0 with an exception.
int date_to_ticks(PyObject* date, uint64_t* value);
// 1, or 0 with an exception (TypeError for a non-timedelta, OverflowError
// beyond the TimeSpan range).
int timedelta_to_ticks(PyObject* delta, int64_t* ticks);
// The 16 bytes_le of a uuid.UUID. 1, or 0 with an exception.
int read_guid_bytes(PyObject* uuid, GuidRecord* guid);

// True when the type has an iterator slot or the object passes the sequence check.
bool is_iterable_or_sequence(PyObject* object);

// Up to 3.11 a str may still need its canonical form. 1, or 0 with TypeError.
int ensure_str_ready(PyObject* text);

}  // namespace zelmio
