// What the list-like wrapper types share about Python-side sequences: slices
// fitted to a length (with the later interpreters' routines in the 3.6
// build), the sized-sequence test, an iterable appended to a list, the
// managed source a bulk entry is offered, and the lists that + and * make.
#pragma once

#include "../host/boundary_records.h"
#include "converters.h"
#include "python.h"

namespace zelmio {

// A slice fitted to a length: the first index, the step and the number of
// elements it selects.
struct Span {
    Py_ssize_t start;
    Py_ssize_t step;
    Py_ssize_t length;
};

// A slice's start, stop and step as given, their __index__ run (None made the
// bound that takes in every element).
struct SliceBounds {
    Py_ssize_t start;
    Py_ssize_t stop;
    Py_ssize_t step;
};

// False with the interpreter's error for a bad slice. Apart from fit_slice:
// the bounds' __index__ may change the very length they are fitted to.
bool slice_bounds(PyObject* slice, SliceBounds* bounds);

// The bounds fitted to a length.
Span fit_slice(SliceBounds bounds, Py_ssize_t length);

// The iterator of an argument; null with the error (ValueError "argument must
// be iterable" when the object cannot be iterated and set none).
PyObject* argument_iterator(PyObject* iterable);

// Hands every item of an iterable argument to step(item) until a step returns
// false; false with the error, as argument_iterator raises it or a step left it.
template <class Step>
bool for_each_item(PyObject* iterable, Step step) {
    PyObject* iterator = argument_iterator(iterable);
    if (!iterator) return false;
    while (PyObject* item = PyIter_Next(iterator)) {
        bool ok = step(item);
        Py_DECREF(item);
        if (!ok) break;
    }
    Py_DECREF(iterator);
    return !PyErr_Occurred();
}

// Appends every item of an iterable to a list; false with the error.
bool append_items(PyObject* list, PyObject* iterable);

// Passes the sequence check and its type has a length slot.
bool sized_sequence(PyObject* object);

// The length of a sized sequence; -1 with an exception, also when a foreign
// type reports a negative length without one.
Py_ssize_t sequence_size(PyObject* object);

// ValueError "argument must be iterable or sequence".
void set_not_iterable_or_sequence();

// The kind and handle with which a bulk entry is offered a managed object:
// the shared deallocators first, then the host marker of a wrapper-shaped
// object. False for anything else.
bool managed_source(PyObject* object, ObjectRef* ref);

// ---- + and * of the collection and list types ------------------------------------
// The new list of n + size or of n * count slots; MemoryError where that length
// would pass PY_SSIZE_T_MAX, as a Python list's + and * raise it, checked
// before the arithmetic would overflow.
inline PyObject* new_sum_list(Py_ssize_t n, Py_ssize_t size) {
    if (size > PY_SSIZE_T_MAX - n) return PyErr_NoMemory();
    return PyList_New(n + size);
}

inline PyObject* new_product_list(Py_ssize_t n, Py_ssize_t count) {
    if (n && count > PY_SSIZE_T_MAX / n) return PyErr_NoMemory();
    return PyList_New(n * count);
}

// Both read a wrapper's n elements from a source: begin() before the first
// (false with the error), next(i) the element at position i (a new reference,
// or null with the error), end() after the n-th (false with the error).

// Slots [0, n) of a new list from the source.
template <class Source>
bool fill_from_source(Source& source, Py_ssize_t n, PyObject* result) {
    if (!source.begin()) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* element = source.next(i);
        if (!element) return false;
        PyList_SET_ITEM(result, i, element);
    }
    return source.end();
}

// The items of +'s argument, all taken before the wrapper's own length is
// read, since reading them may run Python code that renews the wrapper: an
// exact list or tuple as it stands, a sized sequence fetched one by one, any
// other iterable iterated. A new list, or null with the error.
PyObject* argument_items(PyObject* other);

// wrapper + other: a new list of the source's elements, then the argument's
// items; length() (-1 with an error) tells how many elements the source has
// once the argument has been read. The argument is only read.
template <class Source, class Length>
PyObject* concatenated_list(Source& source, Length length, PyObject* other) {
    PyObject* items = argument_items(other);
    if (!items) return nullptr;
    Py_ssize_t n = length();
    Py_ssize_t size = PyList_GET_SIZE(items);
    PyObject* result = n < 0 ? nullptr : new_sum_list(n, size);
    if (!result || !fill_from_source(source, n, result)) {
        Py_XDECREF(result);
        Py_DECREF(items);
        return nullptr;
    }
    for (Py_ssize_t k = 0; k < size; ++k) {
        PyObject* item = PyList_GET_ITEM(items, k);
        Py_INCREF(item);
        PyList_SET_ITEM(result, n + k, item);
    }
    Py_DECREF(items);
    return result;
}

// wrapper * count: a new list of count × n slots where the element at
// position i fills slots i, i + n, ... (the same object in each). The source
// is read whole also for a count of 0 or less, which gives an empty list.
template <class Source>
PyObject* repeated_list(Source& source, Py_ssize_t n, Py_ssize_t count) {
    if (count < 0) count = 0;
    if (!source.begin()) return nullptr;
    PyObject* result = new_product_list(n, count);
    if (!result) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* element = source.next(i);
        if (!element) {
            Py_DECREF(result);
            return nullptr;
        }
        for (Py_ssize_t j = 0; j < count; ++j) {
            Py_INCREF(element);
            PyList_SET_ITEM(result, i + j * n, element);
        }
        Py_DECREF(element);
    }
    if (!source.end()) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

}  // namespace zelmio
