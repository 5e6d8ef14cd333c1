/*
 * Turns Python slices and foreign arguments into forms the list-like wrappers can index and copy.
 * A slice passes through two steps: slice_bounds runs the bounds' own __index__ code, and
 * fit_slice then clamps the result by arithmetic alone, so a caller can read its length between
 * the two. argument_items copies an argument into a fresh list, picking a direct copy, a fetch by
 * index or iteration by what the object's type offers. Failures come back as null or false with a
 * Python exception set, except in managed_source, where false only means that the object is no
 * managed one.
 */
#include "sequence_support.h"

#include "wrapper_object.h"

namespace zelmio {
namespace {

#if PY_VERSION_HEX < 0x03070000
// 3.6 builds carry their own unpacking, with the results and messages of the
// later interpreters.
bool slice_bound(PyObject* value, Py_ssize_t* out) {
    // None leaves *out untouched, so the default that unpack_slice stored there beforehand stands.
    if (value == Py_None) return true;
    if (!PyIndex_Check(value)) {
        PyErr_SetString(PyExc_TypeError,
                        "slice indices must be integers or None or have an __index__ method");
        return false;
    }
    Py_ssize_t bound = PyNumber_AsSsize_t(value, nullptr);  // clamps to the size range
    if (bound == -1 && PyErr_Occurred()) return false;
    *out = bound;
    return true;
}

int unpack_slice(PyObject* object, Py_ssize_t* start, Py_ssize_t* stop, Py_ssize_t* step) {
    auto* slice = reinterpret_cast<PySliceObject*>(object);
    *step = 1;
    // The step is read first because its sign decides the defaults of start and stop.
    if (!slice_bound(slice->step, step)) return -1;
    if (*step == 0) {
        PyErr_SetString(PyExc_ValueError, "slice step cannot be zero");
        return -1;
    }
    // Keeps a later negation of the step defined.
    if (*step < -PY_SSIZE_T_MAX) *step = -PY_SSIZE_T_MAX;
    *start = *step < 0 ? PY_SSIZE_T_MAX : 0;
    if (!slice_bound(slice->start, start)) return -1;
    *stop = *step < 0 ? PY_SSIZE_T_MIN : PY_SSIZE_T_MAX;
    if (!slice_bound(slice->stop, stop)) return -1;
    return 0;
}

// Example: length 5 and [::-2] arrive as start PY_SSIZE_T_MAX and stop PY_SSIZE_T_MIN. They become
// 4 and -1, and the count is (4 - -1 - 1) / 2 + 1 = 3, for the indices 4, 2 and 0.
Py_ssize_t adjust_slice(Py_ssize_t length, Py_ssize_t* start, Py_ssize_t* stop, Py_ssize_t step) {
    if (*start < 0) {
        *start += length;
        if (*start < 0) *start = step < 0 ? -1 : 0;
    } else if (*start >= length) {
        *start = step < 0 ? length - 1 : length;
    }
    if (*stop < 0) {
        *stop += length;
        if (*stop < 0) *stop = step < 0 ? -1 : 0;
    } else if (*stop >= length) {
        *stop = step < 0 ? length - 1 : length;
    }
    if (step < 0) {
        if (*stop < *start) return (*start - *stop - 1) / (-step) + 1;
    } else if (*start < *stop) {
        // Dividing one less than the distance counts a partial last stride: 1 to 6 by 2 gives (6 -
        // 1 - 1) / 2 + 1 = 3, for 1, 3 and 5.
        return (*stop - *start - 1) / step + 1;
    }
    return 0;
}
#else
int unpack_slice(PyObject* slice, Py_ssize_t* start, Py_ssize_t* stop, Py_ssize_t* step) {
    return PySlice_Unpack(slice, start, stop, step);
}

Py_ssize_t adjust_slice(Py_ssize_t length, Py_ssize_t* start, Py_ssize_t* stop, Py_ssize_t step) {
    return PySlice_AdjustIndices(length, start, stop, step);
}
#endif

}  // namespace

bool slice_bounds(PyObject* slice, SliceBounds* bounds) {
    return unpack_slice(slice, &bounds->start, &bounds->stop, &bounds->step) == 0;
}

Span fit_slice(SliceBounds bounds, Py_ssize_t length) {
    Span span;
    span.start = bounds.start;
    span.step = bounds.step;
    // bounds is a copy, so the stop adjusted here is not the caller's, and the same bounds can be
    // fitted again to another length.
    span.length = adjust_slice(length, &span.start, &bounds.stop, bounds.step);
    return span;
}

PyObject* argument_iterator(PyObject* iterable) {
    PyObject* iterator = PyObject_GetIter(iterable);
    if (!iterator && !PyErr_Occurred())
        PyErr_SetString(PyExc_ValueError, "argument must be iterable");
    return iterator;
}

bool append_items(PyObject* list, PyObject* iterable) {
    return for_each_item(iterable, [list](PyObject* item) { return PyList_Append(list, item) == 0; });
}

PyObject* argument_items(PyObject* other) {
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) return PySequence_List(other);
    if (sized_sequence(other)) {
        Py_ssize_t size = sequence_size(other);
        // Slots for every item at once: a length no list can have fails here.
        PyObject* items = size < 0 ? nullptr : PyList_New(size);
        // The size is read once, so items added meanwhile are left out. A failed fetch clears
        // items, which also ends the loop; the list may be dropped with slots still null.
        for (Py_ssize_t k = 0; items && k < size; ++k) {
            PyObject* item = PySequence_GetItem(other, k);
            if (!item) Py_CLEAR(items);
            else PyList_SET_ITEM(items, k, item);
        }
        return items;
    }
    if (!is_iterable_or_sequence(other)) {
        set_not_iterable_or_sequence();
        return nullptr;
    }
    PyObject* items = PyList_New(0);
    if (items && !append_items(items, other)) Py_CLEAR(items);
    return items;
}

bool sized_sequence(PyObject* object) {
    PySequenceMethods* sequence = Py_TYPE(object)->tp_as_sequence;
    // PySequence_Check only asks for an item slot, while argument_items also needs a length to
    // size its list.
    return PySequence_Check(object) && sequence && sequence->sq_length;
}

Py_ssize_t sequence_size(PyObject* object) {
    Py_ssize_t size = PySequence_Size(object);
    if (size < 0 && !PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "'%.200s' reported a negative length",
                     Py_TYPE(object)->tp_name);
    return size;
}

void set_not_iterable_or_sequence() {
    PyErr_SetString(PyExc_ValueError, "argument must be iterable or sequence");
}

// ref is written only when the object matches, so it must not be read after false.
bool managed_source(PyObject* object, ObjectRef* ref) {
    int32_t kind;
    if (!get_wrapper_kind(object, &kind) &&
        !(has_wrapper_layout(object) && get_clr_host_kind(object, &kind)))
        return false;
    ref->kind = kind;
    ref->padding = 0;
    ref->handle = handle_of(object);
    return true;
}

}  // namespace zelmio
