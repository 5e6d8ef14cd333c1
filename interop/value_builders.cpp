/*
 * Turns the values and records handed over by managed code into Python objects. Numbers go
 * straight to the C API, while dates are first split into calendar parts. Classes such as Decimal,
 * UUID and timezone are fetched through standard_class and called like any Python class.
 * make_timedelta serves plain time spans and also supplies the offset for time zones and aware
 * datetimes. When a step fails, the references taken so far are dropped and null goes up with the
 * exception left pending.
 */
#include "value_builders.h"

#include "datetime_capi.h"
#include "decimal.h"
#include "interned_names.h"
#include "raising.h"
#include "sibling_services.h"

namespace zelmio {
namespace {

PyObject* make_timedelta(int64_t ticks) {
    PyDateTime_CAPI* api = fetch_datetime_capi();
    if (!api) return nullptr;
    TimeSpanParts parts;
    ticks_to_timespan_parts(ticks, &parts);
    // The 1 asks for normalisation, so negative parts are carried into the ranges timedelta keeps:
    // 0 days and -1 second become -1 day and 86399 seconds.
    return api->Delta_FromDelta(parts.days, parts.seconds, parts.microseconds, 1, api->DeltaType);
}

}  // namespace

PyObject* standard_class(StandardClass which) {
    // Sized by the last enumerator: a class added after BufferedIOBase needs this bound moved, or
    // its slot lies past the array. A null slot means not imported yet, so a failed import leaves
    // it open for another try.
    static PyObject* kept[static_cast<int>(StandardClass::BufferedIOBase) + 1] = {};
    PyObject*& slot = kept[static_cast<int>(which)];
    if (slot) return slot;
    switch (which) {
        case StandardClass::Datetime: slot = import_module_attr("datetime", names.datetime); break;
        case StandardClass::Timezone: slot = import_module_attr("datetime", names.timezone); break;
        case StandardClass::Decimal: slot = import_module_attr("decimal", names.Decimal); break;
        case StandardClass::DecimalTuple:
            slot = import_module_attr("decimal", names.DecimalTuple);
            break;
        case StandardClass::Uuid: slot = import_module_attr("uuid", names.UUID); break;
        case StandardClass::RawIOBase: slot = import_module_attr("io", names.RawIOBase); break;
        case StandardClass::BufferedIOBase:
            slot = import_module_attr("io", names.BufferedIOBase);
            break;
    }
    return slot;
}

PyObject* build_bool(uint8_t value) { return PyBool_FromLong(value != 0); }
PyObject* build_int32(int32_t value) { return PyLong_FromLong(value); }
PyObject* build_uint32(uint32_t value) { return PyLong_FromUnsignedLong(value); }
PyObject* build_int64(int64_t value) { return PyLong_FromLongLong(value); }
PyObject* build_uint64(uint64_t value) { return PyLong_FromUnsignedLongLong(value); }
PyObject* build_double(double value) { return PyFloat_FromDouble(value); }

PyObject* decode_utf16(const char16_t* units, int32_t count) {
    if (count < 0) {
        raise_negative_length(count);
        return nullptr;
    }
    int byte_order = -1;  // little-endian, fixed: a leading mark stays a character
    // The decoder counts bytes, two for each code unit: a count of 3 reads 6 bytes.
    return PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(units),
                                 static_cast<Py_ssize_t>(count) * 2, "strict", &byte_order);
}

PyObject* build_char(uint16_t unit) {
    char16_t text = static_cast<char16_t>(unit);
    return decode_utf16(&text, 1);
}

PyObject* build_timespan(int64_t ticks) { return make_timedelta(ticks); }

PyObject* datetime_from_parts(const DateParts& parts, PyObject* tzinfo) {
    // The tuple takes its own reference to tzinfo, so the caller still owns, and must drop, the
    // one it passed.
    PyObject* args = Py_BuildValue("(iiiiiiiO)", parts.year, parts.month, parts.day, parts.hour,
                                   parts.minute, parts.second, parts.microsecond, tzinfo);
    if (!args) return nullptr;
    PyObject* cls = standard_class(StandardClass::Datetime);
    PyObject* result = cls ? PyObject_Call(cls, args, nullptr) : nullptr;
    Py_DECREF(args);
    return result;
}

// The parts are used as they stand and the offset is only attached, not added to them. Python's
// timezone accepts offsets strictly between -24 and 24 hours, so a larger one ends here with its
// ValueError.
PyObject* make_offset_datetime(const DateParts& parts, int64_t offset_ticks) {
    PyObject* delta = make_timedelta(offset_ticks);
    if (!delta) return nullptr;
    PyObject* cls = standard_class(StandardClass::Timezone);
    PyObject* zone = cls ? PyObject_CallFunctionObjArgs(cls, delta, nullptr) : nullptr;
    Py_DECREF(delta);
    if (!zone) return nullptr;
    PyObject* result = datetime_from_parts(parts, zone);
    Py_DECREF(zone);
    return result;
}

PyObject* build_datetime(const DateTimeRecord* record) {
    DateParts parts;
    ticks_to_date_parts(record->value, &parts);
    if (parts.kind == KIND_UNSPECIFIED) {
        // A naive datetime needs no timezone object, so the C API builds it directly with None as
        // tzinfo.
        PyDateTime_CAPI* api = fetch_datetime_capi();
        if (!api) return nullptr;
        return api->DateTime_FromDateAndTime(parts.year, parts.month, parts.day, parts.hour,
                                             parts.minute, parts.second, parts.microsecond,
                                             Py_None, api->DateTimeType);
    }
    if (parts.kind == KIND_UTC) {
        PyObject* cls = standard_class(StandardClass::Timezone);
        PyObject* utc = cls ? PyObject_GetAttr(cls, names.utc) : nullptr;
        if (!utc) return nullptr;
        PyObject* result = datetime_from_parts(parts, utc);
        Py_DECREF(utc);
        return result;
    }
    // Every kind other than unspecified and UTC ends here and takes its offset from the record.
    return make_offset_datetime(parts, record->offset);
}

PyObject* build_datetime_offset(const DateTimeRecord* record) {
    DateParts parts;
    ticks_to_date_parts(record->value, &parts);
    return make_offset_datetime(parts, record->offset);
}

PyObject* build_timezone(const char16_t* name, int32_t length, int64_t offset_ticks) {
    if (length < -1) {
        raise_negative_length(length);
        return nullptr;
    }
    PyObject* cls = standard_class(StandardClass::Timezone);
    if (!cls) return nullptr;
    PyObject* delta = make_timedelta(offset_ticks);
    PyObject* text = nullptr;
    PyObject* result = nullptr;
    // With length -1 text stays null, and a null ends the argument list of
    // PyObject_CallFunctionObjArgs, so timezone(delta) is called without a name. With length 0 the
    // name is an empty string and is passed.
    if (delta && (length == -1 || (text = decode_utf16(name, length)) != nullptr))
        result = PyObject_CallFunctionObjArgs(cls, delta, text, nullptr);
    Py_XDECREF(text);
    Py_XDECREF(delta);
    return result;
}

PyObject* build_decimal(DecimalRecord* record) {
    DecimalDigits digits(record);
    PyObject* digit_tuple = PyTuple_New(digits.count());
    if (!digit_tuple) return nullptr;
    for (int32_t i = 0; i < digits.count(); ++i) {
        PyObject* digit = PyLong_FromLong(digits.digits()[i]);
        if (!digit) {
            // Dropping a partly filled tuple is allowed: its unset items are null and are skipped.
            Py_DECREF(digit_tuple);
            return nullptr;
        }
        PyTuple_SET_ITEM(digit_tuple, i, digit);
    }
    // The outer parentheses make the argument tuple, the inner ones the (sign, digits, exponent)
    // tuple that Decimal accepts. N hands over the reference to digit_tuple, so it is not dropped
    // again here. Digits 1, 2, 3 with scale 2 give exponent -2, which is 1.23.
    PyObject* value = Py_BuildValue("((iNi))", digits.negative(), digit_tuple, -digits.scale());
    if (!value) return nullptr;
    PyObject* cls = standard_class(StandardClass::Decimal);
    PyObject* result = cls ? PyObject_Call(cls, value, nullptr) : nullptr;
    Py_DECREF(value);
    return result;
}

PyObject* build_guid(const GuidRecord* guid) {
    PyObject* cls = standard_class(StandardClass::Uuid);
    if (!cls) return nullptr;
    PyObject* result = nullptr;
    // bytes_le has to go by keyword, because the first positional parameter of UUID is a hex
    // string. It reads the first three fields of the 16 bytes as little-endian.
    PyObject* kwargs = Py_BuildValue("{sy#}", "bytes_le", reinterpret_cast<const char*>(guid->bytes),
                                     static_cast<Py_ssize_t>(16));
    // PyObject_Call needs a tuple for the positional arguments even when there are none.
    PyObject* args = PyTuple_New(0);
    if (kwargs && args) result = PyObject_Call(cls, args, kwargs);
    Py_XDECREF(args);
    Py_XDECREF(kwargs);
    return result;
}

}  // namespace zelmio
