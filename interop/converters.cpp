/*
 * Turns Python arguments into the numbers and records handed to managed calls. The out pointers
 * are untyped, so a converter called with the address of another output type writes over foreign
 * memory. Cheap type tests run before those that import a class or ask the managed side. Date and
 * time values are read through the datetime C interface into DateParts, read_utcoffset supplies an
 * offset if there is one, and the calendar functions compute the ticks. Records that carry a
 * Python object take no reference to it, so the caller must keep the arguments alive until the
 * managed call is over.
 */
#include "converters.h"

#include <climits>
#include <cstring>

#include "calendar.h"
#include "converter_hooks.h"
#include "datetime_capi.h"
#include "interned_names.h"
#include "raising.h"
#include "sibling_services.h"
#include "value_builders.h"
#include "wrapper_object.h"

namespace zelmio {
namespace {

// Shared by date_to_ticks and convert_datetime, so both report an out-of-range value in the same
// words.
const char datetime_overflow[] = "value too large or too small for .Net DateTime";

// Returns 0 so that a converter can end with "return refuse(...)". The format must hold exactly
// one %s, which receives the type name.
int refuse(PyObject* object, const char* format) {
    PyErr_Format(PyExc_TypeError, format, Py_TYPE(object)->tp_name);
    return 0;
}

// The messages of the interpreter's 32-bit conversions where a C long has 32
// bits; here a long has 64, so the range is checked by hand.
int as_int32(PyObject* object, int32_t* out) {
    long value = PyLong_AsLong(object);
    // -1 is also a legitimate value, so it counts as a failure only while an exception is set.
    if (value == -1 && PyErr_Occurred()) return 0;
    // For example 2147483648 fits the 64-bit long read above but not the output; without this test
    // the cast would turn it into -2147483648.
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C long");
        return 0;
    }
    *out = static_cast<int32_t>(value);
    return 1;
}

int as_uint32(PyObject* object, uint32_t* out) {
    // A negative int already fails here with the interpreter's own OverflowError, so the test
    // below deals with large values alone.
    unsigned long value = PyLong_AsUnsignedLong(object);
    if (value == static_cast<unsigned long>(-1) && PyErr_Occurred()) return 0;
    if (value > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C unsigned long");
        return 0;
    }
    *out = static_cast<uint32_t>(value);
    return 1;
}

// isinstance against a standard-library class kept from its first use; -1
// with the import or isinstance error.
int is_instance_of(PyObject* object, StandardClass which) {
    // The class is used as a borrowed reference and must not be released here, unlike the one
    // fetched by name in the next overload.
    PyObject* cls = standard_class(which);
    if (!cls) return -1;
    return PyObject_IsInstance(object, cls);
}

// isinstance against module.attribute fetched at each call, so a class set on
// the module later is the one asked; -1 with the import or isinstance error.
int is_instance_of(PyObject* object, const char* module, PyObject* attribute) {
    PyObject* cls = import_module_attr(module, attribute);
    if (!cls) return -1;
    int result = PyObject_IsInstance(object, cls);
    Py_DECREF(cls);
    return result;
}

// The macros read the object's fields directly without a type check, so value must have passed
// is_date or is_datetime. The time of day and the kind stay as DateParts initialises them.
void fill_date_parts(PyObject* value, DateParts* parts) {
    parts->year = PyDateTime_GET_YEAR(value);
    parts->month = PyDateTime_GET_MONTH(value);
    parts->day = PyDateTime_GET_DAY(value);
}

// The DATE_GET macros fit the memory layout of a datetime, the TIME_GET macros below that of a
// time. They are not interchangeable.
void fill_datetime_time_parts(PyObject* value, DateParts* parts) {
    parts->hour = PyDateTime_DATE_GET_HOUR(value);
    parts->minute = PyDateTime_DATE_GET_MINUTE(value);
    parts->second = PyDateTime_DATE_GET_SECOND(value);
    parts->microsecond = PyDateTime_DATE_GET_MICROSECOND(value);
}

void fill_time_parts(PyObject* value, DateParts* parts) {
    parts->hour = PyDateTime_TIME_GET_HOUR(value);
    parts->minute = PyDateTime_TIME_GET_MINUTE(value);
    parts->second = PyDateTime_TIME_GET_SECOND(value);
    parts->microsecond = PyDateTime_TIME_GET_MICROSECOND(value);
}

// The last resort of convert_object, for objects that hold a managed handle. An object without a
// known kind and one whose handle is 0 are refused with the same message.
int wrapped_variant(PyObject* object, VariantArg* variant) {
    int32_t kind;
    // The handle is read only from objects with the wrapper layout; a marker on
    // some other type does not make its instances hold a handle.
    bool known = get_wrapper_kind(object, &kind) ||
                 (has_wrapper_layout(object) && get_clr_host_kind(object, &kind));
    if (!known || handle_of(object) == 0) {
        PyErr_SetString(PyExc_TypeError, "unknown variant type");
        return 0;
    }
    // The code is the wrapper kind moved up by one, so kind 0 gives code 1. The kinds and the
    // variant codes have to keep this distance.
    variant->code = kind + 1;
    variant->handle = handle_of(object);
    return 1;
}

}  // namespace

// ---- byte arrays ---------------------------------------------------------------

ByteArrayArg::ByteArrayArg() {
    // Starts out as the None form with no buffer held, so destroying a record that was never
    // converted releases nothing.
    std::memset(&buffer, 0, sizeof buffer);
    view.held = 0;
    view.length = -1;
    view.data = nullptr;
}

ByteArrayArg::~ByteArrayArg() { release(); }

void ByteArrayArg::release() {
    // held guards against a second release: convert_byte_array may call this before the destructor
    // does.
    if (view.held == 1) {
        PyBuffer_Release(&buffer);
        view.held = 0;
    }
}

int get_contiguous_buffer(PyObject* object, Py_buffer* buffer, ByteArrayView* view) {
    // Strides are asked for so that a non-contiguous exporter hands its buffer
    // over and is refused below with its own message.
    if (PyObject_GetBuffer(object, buffer, PyBUF_STRIDES) < 0) {
        // A nonzero result ends the conversion with the exception still set; otherwise the
        // exporter's own error gives way to the one BufferError below.
        if (clear_unless_interrupt()) return 0;  // __buffer__ is Python code from 3.12 on
        PyErr_SetString(PyExc_BufferError, "can't get internal buffer");
        return 0;
    }
    view->held = 1;
    if (!PyBuffer_IsContiguous(buffer, 'C')) {
        PyErr_SetString(PyExc_BufferError, "buffer is not contiguous");
        return 0;
    }
    // The view's length is 32 bits wide: 2147483647 bytes pass, one more is refused instead of
    // being cut short by the cast.
    if (buffer->len > INT32_MAX) {
        PyErr_SetString(PyExc_BufferError, "buffer is too long");
        return 0;
    }
    // This points into the exporter's memory and is valid only until the buffer is released, so
    // the record must outlive the managed call that reads it.
    view->data = buffer->buf;
    view->length = static_cast<int32_t>(buffer->len);
    return 1;
}

int convert_byte_array(PyObject* object, void* out) {
    auto* arg = static_cast<ByteArrayArg*>(out);
    arg->release();  // a record reused for another overload
    if (object == Py_None) {
        // Length -1 keeps None apart from an empty buffer, whose length is 0.
        arg->view.length = -1;
        return 1;
    }
    // Objects without the buffer protocol are turned away here, so an error from the next step
    // concerns a buffer that was offered but could not be used.
    if (!PyObject_CheckBuffer(object)) return refuse_build("byte[]", object);
    return get_contiguous_buffer(object, &arg->buffer, &arg->view);
}

// ---- numbers ---------------------------------------------------------------------

int convert_bool(PyObject* object, void* out) {
    // The ints 0 and 1 are refused rather than read as truth values, which leaves them to an
    // overload that takes an integer.
    if (!PyBool_Check(object)) return refuse_build("bool", object);
    *static_cast<uint8_t*>(out) = object == Py_True ? 1 : 0;
    return 1;
}

int convert_int32(PyObject* object, void* out) {
    if (!is_int_like(object)) return refuse_integer(object);
    return as_int32(object, static_cast<int32_t*>(out));
}

int convert_uint32(PyObject* object, void* out) {
    if (!is_int_like(object)) return refuse_integer(object);
    return as_uint32(object, static_cast<uint32_t*>(out));
}

// The range is checked in two stages. 70000 passes as_uint32 and fails at the 65535 limit with the
// value in the message; -1 already fails inside as_uint32.
int convert_uint16(PyObject* object, void* out) {
    if (!is_int_like(object)) return refuse_integer(object);
    uint32_t value;
    if (!as_uint32(object, &value)) return 0;
    if (value > UINT16_MAX) {
        PyErr_Format(PyExc_OverflowError, "value '%lu' is out of the UINT16 range",
                     static_cast<unsigned long>(value));
        return 0;
    }
    *static_cast<uint16_t*>(out) = static_cast<uint16_t>(value);
    return 1;
}

// An int is refused, not widened, so f(1) does not settle on a floating-point overload.
int convert_double(PyObject* object, void* out) {
    if (!PyFloat_Check(object)) return refuse(object, "numeric argument expected, got '%s'");
    *static_cast<double*>(out) = PyFloat_AS_DOUBLE(object);
    return 1;
}

// Takes the same objects as convert_double and narrows the value without reporting lost precision:
// 0.1 arrives as about 0.1000000015.
int convert_single(PyObject* object, void* out) {
    if (!PyFloat_Check(object)) return refuse(object, "numeric argument expected, got '%s'");
    *static_cast<float*>(out) = static_cast<float>(PyFloat_AS_DOUBLE(object));
    return 1;
}

// ---- text ------------------------------------------------------------------------

int ensure_str_ready(PyObject* text) {
#if PY_VERSION_HEX < 0x030C0000
    // Replaces whatever error the preparation raised, a MemoryError included, with a TypeError.
    if (PyUnicode_READY(text) < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
        return 0;
    }
#else
    (void)text;
#endif
    return 1;
}

// None becomes length -1, so it stays distinct from the empty string. For a str, the result of
// fill_str_view is passed on unchanged.
int convert_string(PyObject* object, void* out) {
    auto* view = static_cast<StrView*>(out);
    if (object == Py_None) {
        view->length = -1;
        return 1;
    }
    if (!PyUnicode_Check(object)) return refuse_build("String", object);
    return fill_str_view(object, view);
}

int convert_char(PyObject* object, void* out) {
    if (!PyUnicode_Check(object)) return refuse_build("Char", object);
    if (!ensure_str_ready(object)) return 0;
    // The codec puts a two-byte order mark in front, so one code unit makes four bytes. An empty
    // string gives 2; "ab" and a character beyond U+FFFF, which needs a surrogate pair, give 6 and
    // are refused below. A lone surrogate fails in the encoder because of "strict".
    PyObject* encoded = PyUnicode_AsEncodedString(object, "utf-16", "strict");
    if (!encoded) return 0;
    int ok = PyBytes_GET_SIZE(encoded) == 4;
    if (ok) {
        uint16_t unit;
        // Skips the order mark. The codec writes in the machine's byte order, so the two bytes can
        // be copied without swapping.
        std::memcpy(&unit, PyBytes_AS_STRING(encoded) + 2, sizeof unit);
        *static_cast<uint16_t*>(out) = unit;
    } else {
        PyErr_SetString(PyExc_TypeError, "string must contain one UTF-16 code unit");
    }
    Py_DECREF(encoded);
    return ok;
}

// ---- guid ------------------------------------------------------------------------

int read_guid_bytes(PyObject* uuid, GuidRecord* guid) {
    // A class may compute this attribute in Python, so its type and length are verified before 16
    // bytes are copied. The bytes_le order stores the first three fields little-endian, as a
    // managed Guid does.
    PyObject* bytes = PyObject_GetAttr(uuid, names.bytes_le);
    if (!bytes) return 0;
    int ok = 0;
    if (!PyBytes_Check(bytes))
        PyErr_Format(PyExc_TypeError, "bytes_le must be bytes, not '%s'", Py_TYPE(bytes)->tp_name);
    else if (PyBytes_GET_SIZE(bytes) != 16)
        PyErr_Format(PyExc_ValueError, "bytes_le must be 16 bytes long, not %zd",
                     PyBytes_GET_SIZE(bytes));
    else {
        std::memcpy(guid->bytes, PyBytes_AS_STRING(bytes), 16);
        ok = 1;
    }
    Py_DECREF(bytes);
    return ok;
}

// Subclasses of UUID pass too. A negative answer means the import or the isinstance call failed,
// and that exception is kept instead of a refusal.
int convert_guid(PyObject* object, void* out) {
    int is_uuid = is_instance_of(object, StandardClass::Uuid);
    if (is_uuid < 0) return 0;
    if (!is_uuid) return refuse_build("Guid", object);
    return read_guid_bytes(object, static_cast<GuidRecord*>(out));
}

// ---- dates and times ---------------------------------------------------------------

UtcOffsetInfo read_utcoffset(PyObject* value) {
    UtcOffsetInfo info;
    // tzinfo is looked at first so that a naive value is done without a call to utcoffset(). The
    // result then has failed and has_offset both 0.
    PyObject* tzinfo = PyObject_GetAttr(value, names.tzinfo);
    if (!tzinfo) {
        info.failed = 1;
        return info;
    }
    bool naive = tzinfo == Py_None;
    Py_DECREF(tzinfo);
    if (naive) return info;

    PyObject* offset = PyObject_CallMethodObjArgs(value, names.utcoffset, nullptr);
    if (!offset) {
        info.failed = 1;
        return info;
    }
    // A zone may answer None for "offset unknown". Python counts such a value as naive, and so
    // does this.
    if (offset == Py_None) {
        Py_DECREF(offset);
        return info;
    }
    PyDateTime_CAPI* api = fetch_datetime_capi();
    if (!api) {
        Py_DECREF(offset);
        info.failed = 1;
        return info;
    }
    // A subclass can override utcoffset() and return anything. The field macros below do not
    // check, so the type must be settled first.
    if (!is_timedelta(api, offset)) {
        Py_DECREF(offset);
        PyErr_SetString(PyExc_TypeError, "instance utcoffset() return wrong value");
        info.failed = 1;
        return info;
    }
    TimeSpanParts parts;
    // A timedelta is normalised so that only days can be negative: an offset of minus five hours
    // arrives as days -1 and seconds 68400, which together make -18000 seconds.
    parts.days = PyDateTime_DELTA_GET_DAYS(offset);
    parts.seconds = PyDateTime_DELTA_GET_SECONDS(offset);
    parts.microseconds = PyDateTime_DELTA_GET_MICROSECONDS(offset);
    Py_DECREF(offset);
    if (!timespan_parts_to_ticks(parts, &info.offset)) {
        PyErr_SetString(PyExc_OverflowError, "value too large or too small utc offset");
        info.failed = 1;
        // Keeps a failed result from carrying an offset that the conversion may have written.
        info.offset = 0;
        return info;
    }
    info.has_offset = 1;
    return info;
}

int date_to_ticks(PyObject* date, uint64_t* value) {
    PyDateTime_CAPI* api = fetch_datetime_capi();
    if (!api) return 0;
    // A datetime passes as well, being a subclass of date; its time of day and offset are then
    // left out of the result.
    if (!is_date(api, date)) return refuse_build("DateTime", date);
    DateParts parts;
    fill_date_parts(date, &parts);
    if (!date_parts_to_ticks(parts, value)) {
        PyErr_SetString(PyExc_OverflowError, datetime_overflow);
        return 0;
    }
    return 1;
}

// Like date_to_ticks, this repeats the type test itself, so it can be called with an unchecked
// object.
int timedelta_to_ticks(PyObject* delta, int64_t* ticks) {
    PyDateTime_CAPI* api = fetch_datetime_capi();
    if (!api) return 0;
    if (!is_timedelta(api, delta)) return refuse_build("TimeSpan", delta);
    TimeSpanParts parts;
    parts.days = PyDateTime_DELTA_GET_DAYS(delta);
    parts.seconds = PyDateTime_DELTA_GET_SECONDS(delta);
    parts.microseconds = PyDateTime_DELTA_GET_MICROSECONDS(delta);
    if (!timespan_parts_to_ticks(parts, ticks)) {
        PyErr_SetString(PyExc_OverflowError, "value too large or too small for .Net TimeSpan");
        return 0;
    }
    return 1;
}

int convert_datetime(PyObject* object, void* out) {
    auto* value = static_cast<uint64_t*>(out);
    PyDateTime_CAPI* api = fetch_datetime_capi();
    if (!api) return 0;
    // Must stay ahead of the is_date test: a datetime would pass that one too and lose its time of
    // day and offset.
    if (is_datetime(api, object)) {
        UtcOffsetInfo offset = read_utcoffset(object);
        if (offset.failed) return 0;
        DateParts parts;
        fill_date_parts(object, &parts);
        fill_datetime_time_parts(object, &parts);
        bool ok;
        // An aware value is stored as UTC: 01:00 at +02:00 becomes 23:00 of the day before. The
        // shift can push a date in year 1 or 9999 out of range, hence the check of ok after both
        // branches.
        if (offset.has_offset) {
            parts.kind = KIND_UTC;
            ok = date_parts_to_utc_ticks(parts, offset.offset, value);
        } else {
            // A naive value is taken as written and keeps the default kind.
            ok = date_parts_to_ticks(parts, value);
        }
        if (!ok) {
            PyErr_SetString(PyExc_OverflowError, datetime_overflow);
            return 0;
        }
        return 1;
    }
    if (is_date(api, object)) return date_to_ticks(object, value);
    if (is_time(api, object)) {
        // A time has no date to offer its zone. A zone whose offset depends on the date, as with
        // daylight saving, answers None, and the time is treated as naive.
        UtcOffsetInfo offset = read_utcoffset(object);
        if (offset.failed) return 0;
        DateParts parts;
        fill_time_parts(object, &parts);
        if (offset.has_offset) {
            parts.kind = KIND_UTC;
            time_parts_to_utc_ticks(parts, offset.offset, value);
        } else {
            date_parts_to_ticks(parts, value);  // a time of day on 0001-01-01 always fits
        }
        return 1;
    }
    return refuse_build("DateTime", object);
}

// ---- Object ----------------------------------------------------------------------

int convert_object(PyObject* object, void* out) {
    auto* variant = static_cast<VariantArg*>(out);
    // Stored before the kind is known, so wrapped objects carry it next to their handle.
    variant->object = object;
    if (object == Py_None) {
        variant->code = VARIANT_NONE;
        return 1;
    }
    if (PyBool_Check(object)) {
        variant->code = VARIANT_BOOL;
        return 1;
    }
    // An int subclass or an enum member does not match here and goes on to the later tests,
    // usually ending as a refusal in wrapped_variant.
    if (is_int_like(object)) {
        variant->code = VARIANT_INT;
        return 1;
    }
    if (PyFloat_Check(object)) {
        variant->code = VARIANT_FLOAT;
        return 1;
    }
    struct ByClass {
        StandardClass cls;
        VariantCode code;
    };
    // DecimalTuple before anything that would take it as a tuple.
    const ByClass by_class[] = {
        {StandardClass::DecimalTuple, VARIANT_DECIMAL_TUPLE},
        {StandardClass::Decimal, VARIANT_DECIMAL},
        {StandardClass::Uuid, VARIANT_UUID},
    };
    for (const ByClass& entry : by_class) {
        int found = is_instance_of(object, entry.cls);
        // A failed import or isinstance call ends the conversion; going on would run the next test
        // with an exception set.
        if (found < 0) return 0;
        if (found) {
            variant->code = entry.code;
            return 1;
        }
    }
    // Fetched only now, so None, numbers, decimals and uuids are classified without the datetime
    // module.
    PyDateTime_CAPI* api = fetch_datetime_capi();
    if (!api) return 0;
    // datetime before date: a datetime is a date too.
    if (is_timedelta(api, object)) variant->code = VARIANT_TIMEDELTA;
    else if (is_datetime(api, object)) variant->code = VARIANT_DATETIME;
    else if (is_date(api, object)) variant->code = VARIANT_DATE;
    else if (is_time(api, object)) variant->code = VARIANT_TIME;
    else if (PyUnicode_Check(object)) variant->code = VARIANT_STR;
    else if ((PyBytes_Check(object) || PyByteArray_Check(object) ||
              Py_TYPE(object) == &PyMemoryView_Type) &&
             PyObject_CheckBuffer(object))
        variant->code = VARIANT_BYTES;
    else if (PyList_CheckExact(object)) variant->code = VARIANT_LIST;
    else if (PyTuple_CheckExact(object)) variant->code = VARIANT_TUPLE;
    else return wrapped_variant(object, variant);
    return 1;
}

// ---- ArrayList and Stream --------------------------------------------------------

int convert_array_list(PyObject* object, void* out) {
    auto* arg = static_cast<ArrayArg*>(out);
    // None is passed as a managed null: kind managed with handle 0.
    if (object == Py_None) {
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = 0;
        return 1;
    }
    uint64_t handle;
    // The wrapper's own type is proof enough, so the managed assignability question is asked only
    // for other wrappers.
    if (is_array_list_wrapper(object)) {
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = handle_of(object);
        return 1;
    }
    if (unwrap_handle(object, &handle)) {
        int assignable = array_list_assignable(handle);
        // An error and a plain "no" must stay apart: on -1 an exception is already set, while 0
        // sets none and needs the refusal below.
        if (assignable < 0) return 0;
        if (!assignable) return refuse_value("ArrayList", object);
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = handle;
        return 1;
    }
    // List subclasses are included. They must be caught before the sequence test, which would also
    // match and give them the other kind.
    if (PyList_Check(object)) {
        arg->kind = HANDLE_ARG_PYTHON_OBJECT;
        arg->object = object;
        return 1;
    }
    // The length slot is required on top of the sequence check, so a class that defines only
    // __getitem__ is refused. A tuple or a str has both and is accepted; a dict fails
    // PySequence_Check.
    PySequenceMethods* sequence = Py_TYPE(object)->tp_as_sequence;
    if (PySequence_Check(object) && sequence && sequence->sq_length) {
        arg->kind = HANDLE_ARG_PYTHON_SEQUENCE;
        arg->object = object;
        return 1;
    }
    return refuse_value("ArrayList", object);
}

int convert_stream(PyObject* object, void* out) {
    auto* arg = static_cast<StreamArg*>(out);
    if (object == Py_None) {
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = 0;
        return 1;
    }
    uint64_t handle;
    // Follows the order of convert_array_list: own wrapper type first, then any other wrapped
    // handle by asking the managed side, then Python objects.
    if (is_stream_wrapper(object)) {
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = handle_of(object);
        return 1;
    }
    if (unwrap_handle(object, &handle)) {
        int assignable = stream_assignable(handle);
        if (assignable < 0) return 0;
        if (!assignable) return refuse_build("Stream", object);
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = handle;
        return 1;
    }
    // The io classes first: halden is imported only when they do not match,
    // and its class is looked up anew each time.
    int found = is_instance_of(object, StandardClass::RawIOBase);
    // The chain goes on only after a clear "no" (0). A match or an error (-1) skips the remaining
    // lookups, so no import runs with an exception set.
    if (found == 0) found = is_instance_of(object, StandardClass::BufferedIOBase);
    if (found == 0) found = is_instance_of(object, "zelmio.halden", names.BytesAsStream);
    if (found < 0) return 0;
    // Text streams such as io.StringIO derive from neither io class and end here, unless they are
    // instances of BytesAsStream.
    if (!found) return refuse_build("Stream", object);
    arg->kind = HANDLE_ARG_PYTHON_OBJECT;
    arg->object = object;
    return 1;
}

// The second test covers classes that have __getitem__ but no __iter__: their iterator slot is
// empty, yet iter() still works on them.
bool is_iterable_or_sequence(PyObject* object) {
    return Py_TYPE(object)->tp_iter != nullptr || PySequence_Check(object);
}

}  // namespace zelmio
