/*
 * Turns Python integers into C integers under two rules: convert_int64 takes exact ints only,
 * while the index functions take any object with __index__, so True is refused by the former and
 * read as 1 by the latter.
 */
#include "int_args.h"

namespace zelmio {

int is_int_like(PyObject* object) { return PyLong_CheckExact(object) ? 1 : 0; }

int refuse_integer(PyObject* object) {
    PyErr_Format(PyExc_TypeError, "integer argument expected, got '%s'", Py_TYPE(object)->tp_name);
    return 0;
}

int convert_int64(PyObject* object, void* out) {
    if (!is_int_like(object)) return refuse_integer(object);
    long long value = PyLong_AsLongLong(object);
    // -1 is also a valid value, so only a pending error marks failure: 2**63 raises OverflowError
    // and *out stays unwritten.
    if (value == -1 && PyErr_Occurred()) return 0;
    *static_cast<int64_t*>(out) = static_cast<int64_t>(value);
    return 1;
}

bool index_from_object(PyObject* object, Py_ssize_t* index) {
    if (!PyIndex_Check(object)) {
        PyErr_Format(PyExc_TypeError, "argument should be integer or None, not '%.200s'",
                     Py_TYPE(object)->tp_name);
        return false;
    }
    // Naming an exception makes an index beyond Py_ssize_t raise; with null it would be clamped.
    Py_ssize_t value = PyNumber_AsSsize_t(object, PyExc_OverflowError);
    if (value == -1 && PyErr_Occurred()) return false;
    *index = value;
    return true;
}

bool parse_optional_index(PyObject* args, Py_ssize_t* index) {
    PyObject* item = PyTuple_GET_ITEM(args, 0);
    if (item == Py_None) return true;
    return index_from_object(item, index);
}

}  // namespace zelmio
