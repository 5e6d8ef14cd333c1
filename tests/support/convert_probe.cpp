// Exposes the argument converters, value builders, calendar and decimal
// arithmetic to the tests. This library has its own copy of the module's
// statics; no host is started in it unless a test calls attach_host().
#include <cstring>

#include "host/clr_host.h"
#include "host/host_tables.h"
#include "interop/calendar.h"
#include "interop/converters.h"
#include "interop/decimal.h"
#include "interop/decimal_tuple.h"
#include "interop/interned_names.h"
#include "interop/value_builders.h"
#include "interop/wrapper_object.h"

namespace {

using namespace zelmio;

// ---- converters -----------------------------------------------------------------

template <class T, int (*Convert)(PyObject*, void*)>
bool run(PyObject* object, T* out) {
    // Converters have the signature of the "O&" argument format and return nonzero on success. The
    // void* hides the type of out, so T must be named to match what Convert writes. On failure the
    // callers return nullptr, which requires that Convert has set a Python exception.
    return Convert(object, out) != 0;
}

PyObject* p_convert_bool(PyObject*, PyObject* o) {
    // Starts at neither 0 nor 1, so a converter that reported success without writing would show
    // up as 7.
    uint8_t v = 7;
    return run<uint8_t, convert_bool>(o, &v) ? PyLong_FromLong(v) : nullptr;
}
PyObject* p_convert_int32(PyObject*, PyObject* o) {
    int32_t v;
    return run<int32_t, convert_int32>(o, &v) ? PyLong_FromLong(v) : nullptr;
}
PyObject* p_convert_int64(PyObject*, PyObject* o) {
    int64_t v;
    return run<int64_t, convert_int64>(o, &v) ? PyLong_FromLongLong(v) : nullptr;
}
PyObject* p_convert_uint32(PyObject*, PyObject* o) {
    uint32_t v;
    return run<uint32_t, convert_uint32>(o, &v) ? PyLong_FromUnsignedLong(v) : nullptr;
}
PyObject* p_convert_uint16(PyObject*, PyObject* o) {
    uint16_t v;
    return run<uint16_t, convert_uint16>(o, &v) ? PyLong_FromLong(v) : nullptr;
}
PyObject* p_convert_double(PyObject*, PyObject* o) {
    double v;
    return run<double, convert_double>(o, &v) ? PyFloat_FromDouble(v) : nullptr;
}
PyObject* p_convert_single(PyObject*, PyObject* o) {
    float v;
    // A float widens to double exactly, so whatever was lost by storing the value in single
    // precision stays visible to the test.
    return run<float, convert_single>(o, &v) ? PyFloat_FromDouble(v) : nullptr;
}

// (length, width, text rebuilt from the view or None, view points into the str)
PyObject* p_convert_string(PyObject*, PyObject* o) {
    // The -7 marks fields the converter did not touch, which keeps them apart from a negative
    // length that it set on purpose.
    StrView view = {-7, -7, nullptr};
    if (!convert_string(o, &view)) return nullptr;
    // A negative length means there is no text to rebuild. This has to return before
    // PyUnicode_FromKindAndData, which raises on a negative size.
    if (view.length < 0) return Py_BuildValue("(iiOO)", view.length, view.width, Py_None, Py_None);
    PyObject* text = PyUnicode_FromKindAndData(view.width, view.data, view.length);
    if (!text) return nullptr;
    // Compares addresses, not contents: equal pointers mean that the view borrows the buffer
    // inside o and is usable only as long as o lives.
    bool own = view.data == PyUnicode_DATA(o);
    // "N" hands the new reference in text over to the tuple, while "O" takes a reference of its
    // own to the bool.
    return Py_BuildValue("(iiNO)", view.length, view.width, text, own ? Py_True : Py_False);
}

PyObject* p_convert_char(PyObject*, PyObject* o) {
    uint16_t v;
    return run<uint16_t, convert_char>(o, &v) ? PyLong_FromLong(v) : nullptr;
}

// (held, length, the bytes or None); the record is destroyed on return, as a
// binding destroys it after the managed call, failed conversions included.
PyObject* p_convert_byte_array(PyObject*, PyObject* o) {
    ByteArrayArg arg;
    if (!convert_byte_array(o, &arg)) return nullptr;
    ByteArrayView* view = arg.managed_view();
    if (view->length < 0) return Py_BuildValue("(iiO)", view->held, view->length, Py_None);
    // "y#" copies the bytes into a new object before arg is destroyed, so the result does not
    // depend on the record. A null data pointer gives None here even when the length is 0.
    return Py_BuildValue("(iiy#)", view->held, view->length,
                         static_cast<const char*>(view->data),
                         static_cast<Py_ssize_t>(view->length));
}

// convert_byte_array_twice(first, second): one record converted twice, as
// when an overload is retried with the same record.
PyObject* p_convert_byte_array_twice(PyObject*, PyObject* args) {
    PyObject *first, *second;
    if (!PyArg_ParseTuple(args, "OO", &first, &second)) return nullptr;
    ByteArrayArg arg;
    if (!convert_byte_array(first, &arg)) return nullptr;
    // arg is deliberately not reset in between, so the second conversion starts from the state the
    // first one left, and the result describes what the record holds after both.
    if (!convert_byte_array(second, &arg)) return nullptr;
    return Py_BuildValue("(ii)", arg.view.held, arg.view.length);
}

PyObject* p_convert_guid(PyObject*, PyObject* o) {
    GuidRecord guid;
    if (!convert_guid(o, &guid)) return nullptr;
    // The 16 bytes go out in the order the record stores them, with no regrouping, so the result
    // can be passed straight to p_build_guid.
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(guid.bytes), 16);
}

PyObject* p_convert_datetime(PyObject*, PyObject* o) {
    uint64_t value;
    return convert_datetime(o, &value) ? PyLong_FromUnsignedLongLong(value) : nullptr;
}

// (code, payload): the handle for codes 1 and 2, else the object.
PyObject* p_convert_object(PyObject*, PyObject* o) {
    VariantArg variant;
    // A code of -1 in the result would show that the converter succeeded without choosing a code.
    variant.code = -1;
    variant.handle = 0;
    if (!convert_object(o, &variant)) return nullptr;
    // The code decides how the payload may be read. A handle is a number and must go through "K";
    // "O" would treat it as an object pointer and take a reference on it. The cast is needed
    // because variadic arguments are not converted to the width the format expects.
    if (variant.code == VARIANT_OBJECT || variant.code == VARIANT_STRUCT)
        return Py_BuildValue("(iK)", variant.code, static_cast<unsigned long long>(variant.handle));
    return Py_BuildValue("(iO)", variant.code, variant.object);
}

// Shared by the array list and stream probes. The kind has to be tested first, because just one of
// handle and object is meaningful: HANDLE_ARG_MANAGED selects the number, and other kinds are
// reported as an object.
PyObject* handle_arg_result(const HandleArg& arg) {
    if (arg.kind == HANDLE_ARG_MANAGED)
        return Py_BuildValue("(iK)", arg.kind, static_cast<unsigned long long>(arg.handle));
    return Py_BuildValue("(iO)", arg.kind, arg.object);
}

PyObject* p_convert_array_list(PyObject*, PyObject* o) {
    ArrayArg arg = {-1, 0, {0}};
    return convert_array_list(o, &arg) ? handle_arg_result(arg) : nullptr;
}

PyObject* p_convert_stream(PyObject*, PyObject* o) {
    StreamArg arg = {-1, 0, {0}};
    return convert_stream(o, &arg) ? handle_arg_result(arg) : nullptr;
}

// ---- helpers of the converters ----------------------------------------------------

// (has_offset, offset ticks); the exception when reading failed.
PyObject* p_read_utcoffset(PyObject*, PyObject* o) {
    UtcOffsetInfo info = read_utcoffset(o);
    // Failure is a field of the returned struct, so it has to be checked before the other fields
    // are used. has_offset is reported beside the ticks so that an offset of 0 can be told from no
    // offset.
    if (info.failed) return nullptr;
    return Py_BuildValue("(iL)", info.has_offset, static_cast<long long>(info.offset));
}

PyObject* p_date_to_ticks(PyObject*, PyObject* o) {
    uint64_t value;
    return date_to_ticks(o, &value) ? PyLong_FromUnsignedLongLong(value) : nullptr;
}

PyObject* p_timedelta_to_ticks(PyObject*, PyObject* o) {
    int64_t ticks;
    return timedelta_to_ticks(o, &ticks) ? PyLong_FromLongLong(ticks) : nullptr;
}

PyObject* p_is_iterable_or_sequence(PyObject*, PyObject* o) {
    // Any nonzero answer becomes True, and there is no error path.
    return PyBool_FromLong(is_iterable_or_sequence(o));
}

// ---- decimals -----------------------------------------------------------------------

PyObject* record_tuple(const DecimalRecord& r) {
    // "k" reads an unsigned long, whose width differs between platforms, so each 32-bit field is
    // cast to exactly that type.
    return Py_BuildValue("(kkkk)", static_cast<unsigned long>(r.lo),
                         static_cast<unsigned long>(r.mid), static_cast<unsigned long>(r.hi),
                         static_cast<unsigned long>(r.flags));
}

bool parse_record(PyObject* args, DecimalRecord* r) {
    // "I" does not check for overflow but keeps the low 32 bits: 0x100000001 arrives as 1. Tests
    // have to pass words that are already in range.
    return PyArg_ParseTuple(args, "IIII", &r->lo, &r->mid, &r->hi, &r->flags) != 0;
}

// Decimal or DecimalTuple -> (lo, mid, hi, flags)
PyObject* p_decimal_to_record(PyObject*, PyObject* o) {
    DecimalRecord r;
    return read_decimal(o, &r) ? record_tuple(r) : nullptr;
}

PyObject* p_decimal_tuple_to_record(PyObject*, PyObject* o) {
    DecimalRecord r;
    return decimal_tuple_to_record(o, &r) ? record_tuple(r) : nullptr;
}

// build_decimal(lo, mid, hi, flags) -> (Decimal, the record afterwards)
PyObject* p_build_decimal(PyObject*, PyObject* args) {
    DecimalRecord r;
    if (!parse_record(args, &r)) return nullptr;
    // The record goes in by a non-const pointer, so record_tuple must run after this call to show
    // any change made to it. If building fails, the record is not reported and the exception is
    // passed on.
    PyObject* value = build_decimal(&r);
    return value ? Py_BuildValue("(NN)", value, record_tuple(r)) : nullptr;
}

// decimal_digits(lo, mid, hi, flags) -> (negative, digits, count, scale, record afterwards)
PyObject* p_decimal_digits(PyObject*, PyObject* args) {
    DecimalRecord r;
    if (!parse_record(args, &r)) return nullptr;
    DecimalDigits digits(&r);
    // The tuple is fresh and sized by count(), and the loop below fills each slot.
    // PyTuple_SET_ITEM takes over the reference and does no checks, so it suits only a tuple that
    // nobody else has seen yet.
    PyObject* tuple = PyTuple_New(digits.count());
    if (!tuple) return nullptr;
    for (int32_t i = 0; i < digits.count(); ++i)
        PyTuple_SET_ITEM(tuple, i, PyLong_FromLong(digits.digits()[i]));
    return Py_BuildValue("(iNiiN)", digits.negative(), tuple, digits.count(), digits.scale(),
                         record_tuple(r));
}

PyObject* p_power_of_ten(PyObject*, PyObject* args) {
    int n;
    if (!PyArg_ParseTuple(args, "i", &n)) return nullptr;
    // Checked here so that power_of_ten is only called with 0 to 9. The upper end, 1000000000, is
    // the largest power of ten that fits in 32 bits.
    if (n < 0 || n > 9) {
        PyErr_SetString(PyExc_ValueError, "n must be 0 to 9");
        return nullptr;
    }
    return PyLong_FromUnsignedLong(power_of_ten(n));
}

// ---- builders -------------------------------------------------------------------------

PyObject* p_build_bool(PyObject*, PyObject* args) {
    // "b" accepts 0 to 255 and raises beyond that, so a test can also hand build_bool a true value
    // other than 1, such as 2.
    unsigned char v;
    return PyArg_ParseTuple(args, "b", &v) ? build_bool(v) : nullptr;
}
PyObject* p_build_int32(PyObject*, PyObject* args) {
    int v;
    return PyArg_ParseTuple(args, "i", &v) ? build_int32(v) : nullptr;
}
// Unlike "i" and "L", the unsigned formats "I", "K" and "H" wrap instead of raising: -1 reaches
// build_uint32 as 4294967295, and 0x10041 reaches build_char as 0x41.
PyObject* p_build_uint32(PyObject*, PyObject* args) {
    unsigned int v;
    return PyArg_ParseTuple(args, "I", &v) ? build_uint32(v) : nullptr;
}
PyObject* p_build_int64(PyObject*, PyObject* args) {
    long long v;
    return PyArg_ParseTuple(args, "L", &v) ? build_int64(v) : nullptr;
}
PyObject* p_build_uint64(PyObject*, PyObject* args) {
    unsigned long long v;
    return PyArg_ParseTuple(args, "K", &v) ? build_uint64(v) : nullptr;
}
PyObject* p_build_double(PyObject*, PyObject* args) {
    double v;
    return PyArg_ParseTuple(args, "d", &v) ? build_double(v) : nullptr;
}
PyObject* p_build_char(PyObject*, PyObject* args) {
    unsigned short v;
    return PyArg_ParseTuple(args, "H", &v) ? build_char(v) : nullptr;
}

bool parse_datetime_record(PyObject* args, DateTimeRecord* r) {
    unsigned long long value;
    // "L" is optional in the format and leaves its target untouched when the argument is missing,
    // so the default has to be set before parsing.
    long long offset = 0;
    if (!PyArg_ParseTuple(args, "K|L", &value, &offset)) return false;
    r->value = value;
    r->offset = offset;
    return true;
}

PyObject* p_build_datetime(PyObject*, PyObject* args) {
    DateTimeRecord r;
    return parse_datetime_record(args, &r) ? build_datetime(&r) : nullptr;
}
PyObject* p_build_datetime_offset(PyObject*, PyObject* args) {
    DateTimeRecord r;
    return parse_datetime_record(args, &r) ? build_datetime_offset(&r) : nullptr;
}
PyObject* p_build_timespan(PyObject*, PyObject* args) {
    long long ticks;
    return PyArg_ParseTuple(args, "L", &ticks) ? build_timespan(ticks) : nullptr;
}

// build_timezone(utf16le_bytes_or_None, length, offset_ticks)
PyObject* p_build_timezone(PyObject*, PyObject* args) {
    const char* data;
    Py_ssize_t size;
    int length;
    long long offset;
    // "z#" turns None into a null pointer. The length is a separate argument and not taken from
    // size, so a test can pair either form of data with the length it wants to try.
    if (!PyArg_ParseTuple(args, "z#iL", &data, &size, &length, &offset)) return nullptr;
    return build_timezone(reinterpret_cast<const char16_t*>(data), length, offset);
}

PyObject* p_build_guid(PyObject*, PyObject* args) {
    const char* data;
    Py_ssize_t size;
    if (!PyArg_ParseTuple(args, "y#", &data, &size)) return nullptr;
    // The copy below always reads 16 bytes, so a shorter input has to be refused first; a longer
    // one is refused too rather than cut off.
    if (size != 16) {
        PyErr_SetString(PyExc_ValueError, "16 bytes expected");
        return nullptr;
    }
    GuidRecord guid;
    std::memcpy(guid.bytes, data, 16);
    return build_guid(&guid);
}

// decode_utf16(utf16le_bytes, count)
PyObject* p_decode_utf16(PyObject*, PyObject* args) {
    const char* data;
    Py_ssize_t size;
    int count;
    if (!PyArg_ParseTuple(args, "y#i", &data, &size, &count)) return nullptr;
    // count is in two-byte units and the division rounds down, so 5 bytes allow a count of at most
    // 2.
    if (count > size / 2) {
        PyErr_SetString(PyExc_ValueError, "count beyond the data");
        return nullptr;
    }
    return decode_utf16(reinterpret_cast<const char16_t*>(data), count);
}

// ---- calendar ---------------------------------------------------------------------------

PyObject* parts_tuple(const DateParts& p) {
    // Same order as parse_parts reads, so a result can be passed back to the probes that take date
    // parts.
    return Py_BuildValue("(iiiiiiii)", p.kind, p.year, p.month, p.day, p.hour, p.minute, p.second,
                         p.microsecond);
}

// The offset is cleared before parsing because the format leaves it alone when the ninth argument
// is missing.
bool parse_parts(PyObject* args, DateParts* p, long long* offset) {
    *offset = 0;
    if (!PyArg_ParseTuple(args, "iiiiiiii|L", &p->kind, &p->year, &p->month, &p->day, &p->hour,
                          &p->minute, &p->second, &p->microsecond, offset))
        return false;
    // Just the kind is checked. The date and time fields go on as given, so that a month of 13,
    // for instance, reaches the calendar functions and their own answer is what the test sees.
    if (p->kind < 0 || p->kind > 3) {
        PyErr_SetString(PyExc_ValueError, "kind must be 0 to 3");
        return false;
    }
    return true;
}

// value must stay a reference. Callers fill it through a pointer in the first argument of the same
// call, and C++ does not fix the order in which arguments are evaluated, so a by-value parameter
// could copy the 0 from before the conversion. The reference is read only in the body, after both
// arguments are done. A refusal becomes None, which tests can tell from an exception.
PyObject* ticks_or_none(bool ok, const uint64_t& value) {
    if (!ok) Py_RETURN_NONE;
    return PyLong_FromUnsignedLongLong(value);
}

PyObject* p_ticks_to_date_parts(PyObject*, PyObject* args) {
    unsigned long long value;
    if (!PyArg_ParseTuple(args, "K", &value)) return nullptr;
    DateParts parts;
    ticks_to_date_parts(value, &parts);
    return parts_tuple(parts);
}

// date_parts_to_ticks(kind, year, month, day, hour, minute, second, microsecond) -> value or None
PyObject* p_date_parts_to_ticks(PyObject*, PyObject* args) {
    DateParts parts;
    // An offset is accepted and ignored, so the same argument tuple can be used for this probe and
    // for p_date_parts_to_utc_ticks.
    long long unused;
    if (!parse_parts(args, &parts, &unused)) return nullptr;
    uint64_t value = 0;
    return ticks_or_none(date_parts_to_ticks(parts, &value), value);
}

PyObject* p_date_parts_to_utc_ticks(PyObject*, PyObject* args) {
    DateParts parts;
    long long offset;
    if (!parse_parts(args, &parts, &offset)) return nullptr;
    uint64_t value = 0;
    return ticks_or_none(date_parts_to_utc_ticks(parts, offset, &value), value);
}

PyObject* p_time_parts_to_utc_ticks(PyObject*, PyObject* args) {
    DateParts parts;
    long long offset;
    if (!parse_parts(args, &parts, &offset)) return nullptr;
    // No success flag is taken from time_parts_to_utc_ticks, unlike the two date conversions
    // above, so a bad time has to be stopped here. A second of 60 is let through; year, month and
    // day are not looked at.
    if (parts.hour < 0 || parts.hour > 23 || parts.minute < 0 || parts.minute > 59 ||
        parts.second < 0 || parts.second > 60 || parts.microsecond < 0 ||
        parts.microsecond > 999999) {
        PyErr_SetString(PyExc_ValueError, "not a time of day");
        return nullptr;
    }
    uint64_t value = 0;
    time_parts_to_utc_ticks(parts, offset, &value);
    return PyLong_FromUnsignedLongLong(value);
}

PyObject* p_ticks_to_timespan_parts(PyObject*, PyObject* args) {
    long long ticks;
    if (!PyArg_ParseTuple(args, "L", &ticks)) return nullptr;
    TimeSpanParts parts;
    ticks_to_timespan_parts(ticks, &parts);
    return Py_BuildValue("(iii)", parts.days, parts.seconds, parts.microseconds);
}

PyObject* p_timespan_parts_to_ticks(PyObject*, PyObject* args) {
    TimeSpanParts parts;
    if (!PyArg_ParseTuple(args, "iii", &parts.days, &parts.seconds, &parts.microseconds))
        return nullptr;
    int64_t ticks = 0;
    // A refused conversion is an ordinary result here and becomes None. The opposite direction,
    // p_ticks_to_timespan_parts, has no such outcome.
    if (!timespan_parts_to_ticks(parts, &ticks)) Py_RETURN_NONE;
    return PyLong_FromLongLong(ticks);
}

// ---- test objects ------------------------------------------------------------------------

// A str of n code points whose characters are never written: only its length
// is looked at, and the pages are never touched.
PyObject* p_unfilled_str(PyObject*, PyObject* args) {
    Py_ssize_t length;
    if (!PyArg_ParseTuple(args, "n", &length)) return nullptr;
    // A maximum character of 127 selects the ASCII form with one byte per character, the smallest
    // a str can have. Tests must not print, hash or compare the result, since that would read the
    // unwritten characters.
    return PyUnicode_New(length, 127);
}

// Wrapper-layout types for the tests: the shared deallocators, markers as the
// module builders write them. Instances made here release their handle when
// they die, so tests either use handle 0, clear it, or attach the host first.
PyTypeObject object_wrapper_type = [] {
    // The metatype is left null here and filled in by PyType_Ready during module initialisation,
    // so the type must not be used before that.
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "zelmio_test._convert_probe.ObjectWrapper";
    // Instances are cast to WrapperObject to reach the handle, so the size must cover that whole
    // struct.
    t.tp_basicsize = sizeof(WrapperObject);
    t.tp_dealloc = wrapper_dealloc;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    // Generic allocation zero-fills the instance, so one created by calling the type from Python
    // starts with handle 0.
    t.tp_new = PyType_GenericNew;
    return t;
}();

// Apart from its name, differs from object_wrapper_type in the deallocator. It is not derived from
// that type, which is why p_make_wrapped has to test for both.
PyTypeObject struct_wrapper_type = [] {
    PyTypeObject t = {PyVarObject_HEAD_INIT(nullptr, 0)};
    t.tp_name = "zelmio_test._convert_probe.StructWrapper";
    t.tp_basicsize = sizeof(WrapperObject);
    t.tp_dealloc = struct_wrapper_dealloc;
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
    t.tp_new = PyType_GenericNew;
    return t;
}();

// make_wrapped(type, handle) -> an instance of type (one of the two above or a subclass)
PyObject* p_make_wrapped(PyObject*, PyObject* args) {
    PyTypeObject* type;
    unsigned long long handle;
    if (!PyArg_ParseTuple(args, "O!K", &PyType_Type, &type, &handle)) return nullptr;
    // Must come before the allocation: the cast below writes a handle field, and an instance of an
    // unrelated type may have no room for it.
    if (!PyType_IsSubtype(type, &object_wrapper_type) &&
        !PyType_IsSubtype(type, &struct_wrapper_type)) {
        PyErr_SetString(PyExc_TypeError, "not a probe wrapper type");
        return nullptr;
    }
    // Calls the allocator directly, so a subclass's __new__ and __init__ do not run. From the next
    // line on, the object's deallocator is responsible for the handle.
    PyObject* object = type->tp_alloc(type, 0);
    if (object) reinterpret_cast<WrapperObject*>(object)->handle = handle;
    return object;
}

// set_handle(wrapped, handle): lets a test take a handle back before the object dies.
PyObject* p_set_handle(PyObject*, PyObject* args) {
    PyObject* object;
    unsigned long long handle;
    if (!PyArg_ParseTuple(args, "OK", &object, &handle)) return nullptr;
    // Decided by layout rather than by the two probe types, because the write below needs nothing
    // but the handle field.
    if (!has_wrapper_layout(object)) {
        PyErr_SetString(PyExc_TypeError, "not a wrapper");
        return nullptr;
    }
    // The old handle is overwritten without being released or returned, so the caller must still
    // know it. Storing 0 leaves the deallocator nothing to release.
    reinterpret_cast<WrapperObject*>(object)->handle = handle;
    Py_RETURN_NONE;
}

// attach_host(): binds this library's copy of the exchange host to the runtime
// that zelmio.diagram started, so that its wrappers can release handles and
// its converters can bind managed entries. Hands no callback over.
PyObject* p_attach_host(PyObject*, PyObject*) {
    // A C++ exception must not unwind through the interpreter's C frames, so it is turned into a
    // RuntimeError at this boundary.
    try {
        get_clr_host(u"zelmio");
    } catch (const std::exception& failure) {
        PyErr_SetString(PyExc_RuntimeError, failure.what());
        return nullptr;
    }
    ExchangeHostTable& exchange = get_exchange_host();
    // A filled FreeInstance entry counts as already bound, so calling attach_host again skips
    // bind. The host is obtained first, and a failed bind reports the text it left in bind_error.
    if (!exchange.entries[ExchangeHostTable::FreeInstance] &&
        !exchange.bind("TlmInterop.Zelmio.Diagram")) {
        PyErr_SetString(PyExc_RuntimeError, exchange.bind_error.c_str());
        return nullptr;
    }
    Py_RETURN_NONE;
}

// Derives the Python name and the function from one token: FN_O(convert_bool) becomes
// {"convert_bool", p_convert_bool, METH_O, nullptr}. FN_O passes the single argument itself, FN_V
// a tuple of arguments. A function that calls PyArg_ParseTuple therefore needs FN_V, and one that
// uses its argument directly needs FN_O.
#define FN_O(name) {#name, p_##name, METH_O, nullptr}
#define FN_V(name) {#name, p_##name, METH_VARARGS, nullptr}

// The interpreter reads entries until the one with a null name, so new ones go before it. The
// table has to live as long as the module, which refers to it.
PyMethodDef methods[] = {
    FN_O(convert_bool),
    FN_O(convert_int32),
    FN_O(convert_int64),
    FN_O(convert_uint32),
    FN_O(convert_uint16),
    FN_O(convert_double),
    FN_O(convert_single),
    FN_O(convert_string),
    FN_O(convert_char),
    FN_O(convert_byte_array),
    FN_V(convert_byte_array_twice),
    FN_O(convert_guid),
    FN_O(convert_datetime),
    FN_O(convert_object),
    FN_O(convert_array_list),
    FN_O(convert_stream),
    FN_O(read_utcoffset),
    FN_O(date_to_ticks),
    FN_O(timedelta_to_ticks),
    FN_O(is_iterable_or_sequence),
    FN_O(decimal_to_record),
    FN_O(decimal_tuple_to_record),
    FN_V(build_decimal),
    FN_V(decimal_digits),
    FN_V(power_of_ten),
    FN_V(build_bool),
    FN_V(build_int32),
    FN_V(build_uint32),
    FN_V(build_int64),
    FN_V(build_uint64),
    FN_V(build_double),
    FN_V(build_char),
    FN_V(build_datetime),
    FN_V(build_datetime_offset),
    FN_V(build_timespan),
    FN_V(build_timezone),
    FN_V(build_guid),
    FN_V(decode_utf16),
    FN_V(ticks_to_date_parts),
    FN_V(date_parts_to_ticks),
    FN_V(date_parts_to_utc_ticks),
    FN_V(time_parts_to_utc_ticks),
    FN_V(ticks_to_timespan_parts),
    FN_V(timespan_parts_to_ticks),
    FN_V(unfilled_str),
    FN_V(make_wrapped),
    FN_V(set_handle),
    {"attach_host", p_attach_host, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in globals, here the two static types, and
// so does not support one copy per sub-interpreter.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "zelmio_test._convert_probe", nullptr, -1,
                          methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

ZELMIO_MODULE_INIT(_convert_probe) {
    // Has to come first, because the marker step below uses an entry of zelmio::names as its
    // dictionary key.
    if (zelmio::intern_names() < 0) return nullptr;
    // PyType_Ready creates tp_dict, so both types must be ready before markers are added.
    if (PyType_Ready(&object_wrapper_type) < 0 || PyType_Ready(&struct_wrapper_type) < 0)
        return nullptr;
    if (!zelmio::set_clr_host_marker(&object_wrapper_type)) return nullptr;
    if (!zelmio::set_castable_marker(&object_wrapper_type, Py_None)) return nullptr;
    // Written straight into tp_dict, since setting an attribute on a static type is refused. This
    // type gets no castable marker, unlike object_wrapper_type.
    if (PyDict_SetItem(struct_wrapper_type.tp_dict, zelmio::names._zelmio_clr_host,
                       Py_Ellipsis) < 0)
        return nullptr;
    // A direct write to tp_dict bypasses the type's attribute cache, so the cache has to be
    // invalidated by hand.
    PyType_Modified(&struct_wrapper_type);
    PyObject* module = PyModule_Create(&definition);
    if (!module) return nullptr;
    // PyModule_AddObject takes over a reference when it succeeds. The extra ones keep the static
    // types from losing their own when the module is torn down.
    Py_INCREF(&object_wrapper_type);
    Py_INCREF(&struct_wrapper_type);
    if (PyModule_AddObject(module, "ObjectWrapper",
                           reinterpret_cast<PyObject*>(&object_wrapper_type)) < 0 ||
        PyModule_AddObject(module, "StructWrapper",
                           reinterpret_cast<PyObject*>(&struct_wrapper_type)) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
