/*
 * Converts a Python Decimal or DecimalTuple into a managed decimal record. read_decimal brings
 * both forms to a tuple, and decimal_tuple_to_record reads exponent, sign and digits, works out
 * how many digits can be kept and where to round, then feeds them to DecimalBuilder in chunks of
 * up to nine. The parts are validated before any arithmetic because a tuple can be made by hand
 * with arbitrary contents. Failures return 0 with an exception set.
 */
#include "decimal_tuple.h"

#include <algorithm>
#include <climits>

#include "decimal.h"
#include "interned_names.h"
#include "value_builders.h"

namespace zelmio {
namespace {

const char decimal_name[] = "Decimal";

void raise_too_large() {
    PyErr_SetString(PyExc_OverflowError, "value too large for .Net decimal");
}

// The exponent as a signed 64-bit value; 0 with an exception.
int read_exponent(PyObject* tuple, int64_t* exponent) {
    PyObject* value = PyObject_GetAttr(tuple, names.exponent);
    if (!value) return 0;
    int ok = 0;
    // as_tuple() gives a string exponent for special values: "F" for infinity, "n" and "N" for the
    // two kinds of NaN.
    if (PyUnicode_Check(value)) {
        if (PyUnicode_CompareWithASCIIString(value, "F") == 0)
            PyErr_Format(PyExc_OverflowError, "value too large for .Net '%s'", decimal_name);
        else if (PyUnicode_CompareWithASCIIString(value, "n") == 0 ||
                 PyUnicode_CompareWithASCIIString(value, "N") == 0)
            PyErr_SetString(PyExc_OverflowError, "value is not a number");
        else
            PyErr_Format(PyExc_TypeError, "can't build '%s' from exponent value '%U'",
                         decimal_name, value);
    } else if (PyLong_Check(value)) {
        int overflow = 0;
        // Overflow is reported through the flag alone. A result of -1 is a normal exponent, as in
        // 0.1, unless an exception is set.
        long long e = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow)
            PyErr_Format(PyExc_ValueError, "the exponent (%R) is out of the INT64 range", value);
        else if (!(e == -1 && PyErr_Occurred())) {
            *exponent = e;
            ok = 1;
        }
    } else {
        PyErr_Format(PyExc_TypeError, "unknown exponent type '%s'", Py_TYPE(value)->tp_name);
    }
    Py_DECREF(value);
    return ok;
}

// The sign, 0 or 1; -1 with an exception.
int read_sign(PyObject* tuple) {
    PyObject* value = PyObject_GetAttr(tuple, names.sign);
    if (!value) return -1;
    int sign = -1;
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "the sign of a decimal tuple must be an int, not '%s'",
                     Py_TYPE(value)->tp_name);
    } else {
        int overflow = 0;
        // A value too large for a long sets the flag but no exception, so it gets the same
        // ValueError as a sign of 2.
        long s = PyLong_AsLongAndOverflow(value, &overflow);
        if (!overflow && (s == 0 || s == 1))
            sign = static_cast<int>(s);
        else if (!PyErr_Occurred())
            PyErr_Format(PyExc_ValueError, "the sign of a decimal tuple must be 0 or 1, not %R",
                         value);
    }
    Py_DECREF(value);
    return sign;
}

// Every item of the digits tuple must be an int from 0 to 9; -1 with an exception.
int check_digits(PyObject* digits) {
    if (!PyTuple_Check(digits)) {
        PyErr_Format(PyExc_TypeError, "the digits of a decimal tuple must be a tuple, not '%s'",
                     Py_TYPE(digits)->tp_name);
        return -1;
    }
    // Checking every digit up front lets digit_at read them later without error handling; a
    // tuple's items do not change in between.
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(digits); i < n; ++i) {
        PyObject* digit = PyTuple_GET_ITEM(digits, i);
        if (!PyLong_Check(digit)) {
            PyErr_Format(PyExc_TypeError, "the digits of a decimal tuple must be ints, not '%s'",
                         Py_TYPE(digit)->tp_name);
            return -1;
        }
        int overflow = 0;
        long value = PyLong_AsLongAndOverflow(digit, &overflow);
        if (overflow || value < 0 || value > 9) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError,
                             "the digits of a decimal tuple must be 0 to 9, not %R", digit);
            return -1;
        }
    }
    return 0;
}

// Valid only for an index inside a tuple that check_digits has accepted.
int digit_at(PyObject* digits, Py_ssize_t index) {
    return static_cast<int>(PyLong_AsLong(PyTuple_GET_ITEM(digits, index)));
}

}  // namespace

int decimal_tuple_to_record(PyObject* tuple, DecimalRecord* record) {
    // Constructing the builder zeroes the record, so a failure in the reads below leaves 0 there
    // and not an earlier value.
    DecimalBuilder builder(record);
    int64_t e = 0;
    if (!read_exponent(tuple, &e)) return 0;
    int sign = read_sign(tuple);
    if (sign < 0) return 0;
    PyObject* digits = PyObject_GetAttr(tuple, names.digits);
    if (!digits) return 0;
    if (check_digits(digits) < 0) {
        Py_DECREF(digits);
        return 0;
    }
    // Leading zeros carry no value; a hand-made tuple may have them.
    Py_ssize_t size = PyTuple_GET_SIZE(digits);
    // With nothing but zeros, or no digits at all, first reaches size and n is 0, which finish
    // turns into a plain zero.
    Py_ssize_t first = 0;
    while (first < size && digit_at(digits, first) == 0) ++first;
    int64_t n = size - first;

    // Two digits with exponent 28 would need 30 places and fail here. With exponent 27 they pass,
    // and finish decides: 79 fits 96 bits, 80 does not. Zero and single digits are left to finish
    // for any exponent.
    if (n > 1 && e > kDecimalMaxDigits - n) {  // more than 29 digits before the point
        Py_DECREF(digits);
        raise_too_large();
        return 0;
    }
    int32_t rounding_position = -1;
    if (e < -kDecimalMaxScale) {
        // The number of digits beyond the 28th decimal place. 12345 with exponent -30 drops 2: n
        // becomes 3, the fourth digit is read for rounding, and the result is 123 with scale 28.
        int64_t drop = -kDecimalMaxScale - e;
        // Even the first digit lies past the rounding place, so the value becomes zero. With n
        // equal to drop, n also becomes 0 but that digit is still rounded: 7 with exponent -29
        // ends as 1 with scale 28.
        if (n < drop) {
            n = 0;
        } else {
            n -= drop;
            if (n < kDecimalMaxDigits + 1) rounding_position = static_cast<int32_t>(n + 1);
        }
        e = -kDecimalMaxScale;
    }
    // Keeps 29 digits and reads the 30th for rounding. 31 digits with exponent -5 become 29 with
    // exponent -3; the earlier range check ensures that the new exponent is not above 0.
    if (n > kDecimalMaxDigits) {
        e += n - kDecimalMaxDigits;
        rounding_position = kDecimalMaxDigits + 1;
        n = kDecimalMaxDigits;
    }
    // Includes the digit to be rounded off. Digits after it are not read.
    int32_t m = static_cast<int32_t>(std::max<int64_t>(n, rounding_position));

    builder.start(sign, e, rounding_position);
    int32_t read = 0;
    while (read < m) {
        // Full chunks of nine come first, so 29 digits split into 9, 9, 9 and 2. The 96-bit bound
        // check in add_digits relies on the magnitude holding 27 digits before the last chunk.
        int32_t length = std::min(9, m - read);
        uint32_t value = 0;
        for (int32_t k = 0; k < length; ++k)
            value = value * 10 + static_cast<uint32_t>(digit_at(digits, first + read + k));
        builder.add_digits(value, length);
        read += length;
    }
    Py_DECREF(digits);
    // Even 29 digits can exceed 96 bits when there is no decimal place left to give up, so
    // overflow is still possible here.
    if (!builder.finish()) {
        raise_too_large();
        return 0;
    }
    return 1;
}

int read_decimal(PyObject* value, DecimalRecord* record) {
    PyObject* tuple_type = standard_class(StandardClass::DecimalTuple);
    if (!tuple_type) return 0;
    int is_tuple = PyObject_IsInstance(value, tuple_type);
    if (is_tuple < 0) return 0;
    if (is_tuple) return decimal_tuple_to_record(value, record);

    PyObject* decimal_type = standard_class(StandardClass::Decimal);
    if (!decimal_type) return 0;
    int is_decimal = PyObject_IsInstance(value, decimal_type);
    if (is_decimal < 0) return 0;
    if (!is_decimal) {
        PyErr_Format(PyExc_TypeError, "can't build Decimal from '%s'", Py_TYPE(value)->tp_name);
        return 0;
    }
    // The method may be overridden in a subclass, so its result goes through the same checks as a
    // hand-made tuple.
    PyObject* tuple = PyObject_CallMethodObjArgs(value, names.as_tuple, nullptr);
    if (!tuple) return 0;
    int converted = decimal_tuple_to_record(tuple, record);
    Py_DECREF(tuple);
    return converted;
}

}  // namespace zelmio

