// What the list-like wrapper types share about Python-side sequences: slices
// fitted to a length (with the later interpreters' routines in the 3.6
// build), the sized-sequence test, an iterable appended to a list, and the
// managed source a bulk entry is offered.
#pragma once

#include "../host/boundary_records.h"
#include "python.h"

namespace zelmio {

// A slice fitted to a length: the first index, the step and the number of
// elements it selects.
struct Span {
    Py_ssize_t start;
    Py_ssize_t step;
    Py_ssize_t length;
};

// False with the interpreter's error for a bad slice.
bool fit_slice(PyObject* slice, Py_ssize_t length, Span* span);

// Appends every item of an iterable to a list; false with the error (a
// ValueError when the object cannot be iterated and set none).
bool append_items(PyObject* list, PyObject* iterable);

// Passes the sequence check and its type has a length slot.
bool sized_sequence(PyObject* object);

// The kind and handle with which a bulk entry is offered a managed object:
// the shared deallocators first, then the host marker of a wrapper-shaped
// object. False for anything else.
bool managed_source(PyObject* object, ObjectRef* ref);

}  // namespace zelmio
