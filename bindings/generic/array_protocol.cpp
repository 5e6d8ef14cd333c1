// The sequence protocol of the typed array template: a fixed-length list over
// one managed array, whose elements are read, written, searched and ordered
// in the array itself through its SiApiArray_<HASH> entries. Slices, copies,
// concatenations and repetitions are new Python lists; nothing is cached.
#include "array_protocol.h"

#include "generic_types.h"
#include "interop/collection_wrappers.h"
#include "interop/converters.h"
#include "interop/sequence_support.h"
#include "interop/wrapper_object.h"

namespace zelmio {
namespace {

using namespace generic_entry;

// The array an operation works on.
struct Array {
    ElementRuntime& element;
    uint64_t handle;

    // Looks the element runtime up from self's type, so self must be an instance of one of the
    // generic array types. The struct has no destructor and releases nothing; use it within one
    // call, while self is alive.
    explicit Array(PyObject* self)
        : element(*generic_runtime_of(Py_TYPE(self)).element), handle(handle_of(self)) {}

    const ElementRecord& record() const { return *element.record; }
    template <class Fn>
    Fn entry(ArrayEntry k) const { return array_entry<Fn>(element, k); }
};

// An element handed back while an error is pending is never built.
void discard(const ElementRecord& record, uint64_t raw) {
    // A class element's raw value is a managed handle and a string's is an owned Python reference,
    // so both must be given back here. The other kinds carry plain bits and need nothing.
    if (record.kind == ElementKind::Class)
        release_handle(raw);
    else if (record.kind == ElementKind::String)
        Py_XDECREF(reinterpret_cast<PyObject*>(raw));
}

Py_ssize_t length_of(const Array& a) {
    return managed_length(a.entry<SqLengthFn>(ArraySqLength), a.handle);
}

// The index must already lie in [0, length): this entry returns the raw value itself and has no
// status to report a bad index. Callers pass positions from a fitted slice or below a length they
// just read. Returns a new reference.
PyObject* get_item_no_check(const Array& a, Py_ssize_t index) {
    uint64_t raw = a.entry<SqGetItemNoCheckFn>(ArraySqGetItemNoCheck)(
        a.handle, static_cast<int32_t>(index));
    // Without a status, the pending exception is the one sign of failure, and it has to be tested
    // before raw is turned into an object.
    if (PyErr_Occurred()) {
        discard(a.record(), raw);
        return nullptr;
    }
    return element_from_managed(a.record(), raw);
}

// Same precondition as get_item_no_check. The value is converted first, so an object the element
// type refuses leaves the slot untouched.
int set_item_no_check(const Array& a, Py_ssize_t index, PyObject* object) {
    ElementValue value;
    if (!element_to_value(a.record(), object, &value)) return -1;
    a.entry<SqSetItemNoChekFn>(ArraySqSetItemNoChek)(a.handle, static_cast<int32_t>(index),
                                                     value.value);
    return PyErr_Occurred() ? -1 : 0;
}

// The outcome of a status entry: a pending error wins, then 0 is success and
// 2 an index out of range.
bool status_ok(int32_t status, const char* entry) {
    // Setting another exception here would replace the one that tells the real cause.
    if (PyErr_Occurred()) return false;
    if (status == 0) return true;
    if (status == 2)
        PyErr_SetString(PyExc_IndexError, "list index out of range");
    else
        raise_entry_failure(entry, status);
    return false;
}

// Shared by item and slice deletion, since the array's length is fixed. Returns -1 so that a slot
// can return the call directly.
int refuse_removal() {
    PyErr_SetString(PyExc_ValueError, "elements removing not supported");
    return -1;
}

PyObject* refuse_key(PyObject* key) {
    PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s",
                 Py_TYPE(key)->tp_name);
    return nullptr;
}

// Raised for a step of 1 too: assigning one item to a slice of two would have to shrink the array,
// which it cannot do.
int size_mismatch(Py_ssize_t size, Py_ssize_t slice_length) {
    PyErr_Format(PyExc_ValueError,
                 "attempt to assign sequence of size %zd to extended slice of size %zd", size,
                 slice_length);
    return -1;
}

// The checked read: a range error comes back from the entry as status 2 and becomes IndexError, so
// callers need not compare the index with the length.
PyObject* item_at(const Array& a, Py_ssize_t index) {
    int32_t index32;
    if (!index_to_int32(index, &index32)) return nullptr;
    uint64_t raw = 0;
    int32_t status = a.entry<SqGetItemFn>(ArraySqGetItem)(a.handle, index32, &raw);
    if (!status_ok(status, "SqGetItem")) {
        // Status 0 on this path means the entry delivered an element while an exception was
        // pending, so raw must be released. With another status raw is not taken for an element.
        if (status == 0) discard(a.record(), raw);
        return nullptr;
    }
    return element_from_managed(a.record(), raw);
}

int store_at(const Array& a, Py_ssize_t index, PyObject* object) {
    int32_t index32;
    // The index is narrowed before the value is converted, so an index that does not fit 32 bits
    // is reported ahead of an unsuitable value.
    if (!index_to_int32(index, &index32)) return -1;
    ElementValue value;
    if (!element_to_value(a.record(), object, &value)) return -1;
    int32_t status = a.entry<SqSetItemFn>(ArraySqSetItem)(a.handle, index32, value.value);
    return status_ok(status, "SqSetItem") ? 0 : -1;
}

// A key that passes the index check, made relative to the length; false
// with the interpreter's error.
bool index_from_key(PyObject* key, Py_ssize_t length, Py_ssize_t* index) {
    *index = PyNumber_AsSsize_t(key, PyExc_IndexError);
    // -1 is both a valid key and the error result, so only the pending exception tells them apart.
    if (*index == -1 && PyErr_Occurred()) return false;
    // Added once and not clamped: with length 5, key -2 becomes 3, while -7 becomes -2 and is left
    // for the checked entry to judge.
    if (*index < 0) *index += length;
    return true;
}

// Elements [0, n) into slots [0, n) of result.
bool fill(const Array& a, Py_ssize_t n, PyObject* result) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* element = get_item_no_check(a, i);
        if (!element) return false;
        // PyList_SET_ITEM takes over the new reference. Slots not reached stay null, which list
        // deallocation tolerates, so a caller may simply drop the half-filled list.
        PyList_SET_ITEM(result, i, element);
    }
    return true;
}

// items[k] at start + k * step, in order; the first failure ends it.
int store_items(const Array& a, const Span& span, PyObject* items) {
    // With start 1, step 2 and length 3 the items go to 1, 3 and 5. items must be a tuple of at
    // least span.length entries. Stores made before a failure are not undone.
    for (Py_ssize_t k = 0; k < span.length; ++k)
        if (set_item_no_check(a, span.start + k * span.step, PyTuple_GET_ITEM(items, k)) < 0)
            return -1;
    return 0;
}

// A step beyond 32 bits selects at most one element, so its size is moot.
int32_t step_to_int32(Py_ssize_t step) {
    if (step > INT32_MAX) return INT32_MAX;
    // The lower bound is -INT32_MAX rather than INT32_MIN, so the result can always be negated
    // within 32 bits.
    if (step < -INT32_MAX) return -INT32_MAX;
    return static_cast<int32_t>(step);
}

// The source's items are all taken before the first store: it may be this
// very array (a[::-1] = a) or another view of the same managed array.
int assign_slice(const Array& a, const Span& span, PyObject* value) {
    if (PyList_CheckExact(value) || PyTuple_CheckExact(value)) {
        // Takes a snapshot of a list, so later changes to that list cannot alter the size just
        // checked or the items being stored. For a tuple it is just another reference.
        PyObject* items = PySequence_Tuple(value);
        if (!items) return -1;
        int result = PyTuple_GET_SIZE(items) != span.length
                         ? size_mismatch(PyTuple_GET_SIZE(items), span.length)
                         : store_items(a, span, items);
        Py_DECREF(items);
        return result;
    }
    if (!sized_sequence(value)) {
        PyErr_SetString(PyExc_TypeError, "must assign iterable to extended slice");
        return -1;
    }
    Py_ssize_t size = PySequence_Size(value);
    if (size < 0) return -1;
    // Checked before any element moves, so a wrong size leaves the array unchanged. An empty
    // source fits an empty slice and stores nothing.
    if (size != span.length) return size_mismatch(size, span.length);
    ObjectRef ref;
    if (managed_source(value, &ref)) {
        // Lets managed code copy straight from a managed source. Only an answer of 1 ends the
        // assignment; any other answer without an exception falls through to the item-by-item path
        // below.
        int32_t done = a.entry<MpSetItemsFn>(ArrayMpSetItems)(
            a.handle, &ref, static_cast<int32_t>(span.start), static_cast<int32_t>(span.length),
            step_to_int32(span.step));
        if (PyErr_Occurred()) return -1;
        if (done == 1) return 0;
    }
    PyObject* items = PyTuple_New(span.length);
    if (!items) return -1;
    for (Py_ssize_t k = 0; k < span.length; ++k) {
        // Gives a new reference, which the tuple then owns; dropping the tuple on failure releases
        // the items gathered so far.
        PyObject* item = PySequence_GetItem(value, k);
        if (!item) {
            Py_DECREF(items);
            return -1;
        }
        PyTuple_SET_ITEM(items, k, item);
    }
    int result = store_items(a, span, items);
    Py_DECREF(items);
    return result;
}

// The value of an "O&" element argument: the element's record comes along.
struct ElementArgument {
    const ElementRecord* record;
    ElementValue value;
};

// Follows the "O&" protocol: 1 on success, 0 with an exception set. The caller must fill in record
// before parsing, because the converter receives nothing but this pointer.
int convert_element_argument(PyObject* object, void* out) {
    auto* argument = static_cast<ElementArgument*>(out);
    return element_to_value(*argument->record, object, &argument->value) ? 1 : 0;
}

}  // namespace

namespace array_protocol {

Py_ssize_t length(PyObject* self) { return length_of(Array(self)); }

PyObject* length_getter(PyObject* self, void*) {
    Py_ssize_t n = length(self);
    return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

PyObject* item(PyObject* self, Py_ssize_t index) { return item_at(Array(self), index); }

int ass_item(PyObject* self, Py_ssize_t index, PyObject* value) {
    // The C API signals deletion with a null value, so this test must come before anything that
    // would convert the value.
    if (!value) return refuse_removal();
    return store_at(Array(self), index, value);
}

PyObject* subscript(PyObject* self, PyObject* key) {
    Array a(self);
    // The length is needed for both kinds of key: to make a negative index relative and to fit a
    // slice.
    Py_ssize_t n = length_of(a);
    if (n < 0) return nullptr;
    if (PyIndex_Check(key)) {
        Py_ssize_t index;
        if (!index_from_key(key, n, &index)) return nullptr;
        return item_at(a, index);
    }
    if (!PySlice_Check(key)) return refuse_key(key);
    Span span;
    if (!fit_slice(key, n, &span)) return nullptr;
    // A slice that selects nothing yields a new empty list without reading any element.
    if (span.length < 1) return PyList_New(0);
    PyObject* result = PyList_New(span.length);
    if (!result) return nullptr;
    for (Py_ssize_t k = 0; k < span.length; ++k) {
        // Start 4, step -2 and length 2 read positions 4 and 2, filling result slots 0 and 1.
        PyObject* element = get_item_no_check(a, span.start + k * span.step);
        if (!element) {
            Py_DECREF(result);
            return nullptr;
        }
        PyList_SET_ITEM(result, k, element);
    }
    return result;
}

int ass_subscript(PyObject* self, PyObject* key, PyObject* value) {
    Array a(self);
    Py_ssize_t n = length_of(a);
    if (n < 0) return -1;
    if (PyIndex_Check(key)) {
        Py_ssize_t index;
        if (!index_from_key(key, n, &index)) return -1;
        // Comes after the key check but before any range check: deleting with a string key gives
        // TypeError, while deleting any index that converts gives ValueError, even one past the
        // end.
        if (!value) return refuse_removal();
        return store_at(a, index, value);
    }
    if (!PySlice_Check(key)) {
        refuse_key(key);
        return -1;
    }
    Span span;
    if (!fit_slice(key, n, &span)) return -1;
    // Even an empty slice cannot be deleted; the refusal does not look at span.length.
    if (!value) return refuse_removal();
    return assign_slice(a, span, value);
}

int contains(PyObject* self, PyObject* value) {
    Array a(self);
    ElementValue converted;
    // Unlike a Python list, a value that cannot be converted to the element type raises instead of
    // counting as absent.
    if (!element_to_value(a.record(), value, &converted)) return -1;
    int32_t found = a.entry<ValueFn>(ArraySqContains)(a.handle, converted.value);
    if (PyErr_Occurred()) return -1;
    return found != 0 ? 1 : 0;
}

// Turns the slot's three-way result into an object: -1 becomes null with the exception kept, 0 and
// 1 become False and True.
PyObject* contains_method(PyObject* self, PyObject* value) {
    int found = contains(self, value);
    return found < 0 ? nullptr : PyBool_FromLong(found);
}

PyObject* count(PyObject* self, PyObject* value) {
    Array a(self);
    ElementValue converted;
    if (!element_to_value(a.record(), value, &converted)) return nullptr;
    int32_t found = a.entry<ValueFn>(ArrayCountOf)(a.handle, converted.value);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(found);
}

PyObject* index(PyObject* self, PyObject* args) {
    Array a(self);
    ElementArgument argument = {&a.record(), {}};
    Py_ssize_t start = 0, stop = 0;
    if (!PyArg_ParseTuple(args, "O&|nn:index", convert_element_argument, &argument, &start, &stop))
        return nullptr;
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    int32_t start32, stop32;
    if (!index_to_int32(start, &start32) || !index_to_int32(stop, &stop32)) return nullptr;
    // The two flags tell managed code which bounds were given, since 0 is both the default and a
    // possible argument. index(v, 2) sends 1, 2 for the start and 0, 0 for the stop. Negative
    // bounds are passed on as they are.
    int32_t found = a.entry<IndexByFn>(ArrayIndexBy)(a.handle, given > 1 ? 1 : 0, start32,
                                                     given > 2 ? 1 : 0, stop32,
                                                     argument.value.value);
    if (PyErr_Occurred()) return nullptr;
    if (found < 0) {
        PyErr_SetString(PyExc_ValueError, "value is not in list");
        return nullptr;
    }
    return PyLong_FromLong(found);
}

PyObject* sort(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[] = {"key", "reverse", nullptr};
    PyObject* key = Py_None;
    int reverse = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Op:sort", const_cast<char**>(keywords), &key,
                                     &reverse))
        return nullptr;
    // An explicit key=None is accepted like an absent one. Anything else is refused before the
    // array is touched, because the sort runs in managed code and takes only a direction.
    if (key != Py_None) {
        PyErr_SetString(PyExc_ValueError, "custom sorting key is not supported");
        return nullptr;
    }
    Array a(self);
    // Sorts the managed array in place, so every other wrapper of the same array sees the new
    // order.
    a.entry<SortFn>(ArraySort)(a.handle, reverse ? 1 : 0);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* reverse(PyObject* self, PyObject*) {
    Array a(self);
    a.entry<ReverseFn>(ArrayReverse)(a.handle);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* copy(PyObject* self, PyObject*) {
    Array a(self);
    Py_ssize_t n = length_of(a);
    if (n < 0) return nullptr;
    PyObject* result = PyList_New(n);
    if (!result) return nullptr;
    if (!fill(a, n, result)) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

PyObject* concat(PyObject* self, PyObject* other) {
    Array a(self);
    Py_ssize_t n = length_of(a);
    if (n < 0) return nullptr;
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) {
        PyObject* items = PySequence_Tuple(other);
        if (!items) return nullptr;
        Py_ssize_t size = PyTuple_GET_SIZE(items);
        // The limit is tested by subtraction because n + size could itself overflow.
        // PyErr_NoMemory returns null, so both failures meet in the check below.
        PyObject* result = size > PY_SSIZE_T_MAX - n ? PyErr_NoMemory() : PyList_New(n + size);
        if (!result || !fill(a, n, result)) {
            Py_XDECREF(result);
            Py_DECREF(items);
            return nullptr;
        }
        for (Py_ssize_t k = 0; k < size; ++k) {
            PyObject* item = PyTuple_GET_ITEM(items, k);
            // The tuple keeps its own reference and PyList_SET_ITEM takes one, so the list needs
            // an extra.
            Py_INCREF(item);
            PyList_SET_ITEM(result, n + k, item);
        }
        Py_DECREF(items);
        return result;
    }
    if (sized_sequence(other)) {
        // The size is read once and fixes the result's length. If the sequence shrinks meanwhile,
        // its own error from PySequence_GetItem ends the concatenation.
        Py_ssize_t size = PySequence_Size(other);
        if (size < 0) return nullptr;
        PyObject* result = size > PY_SSIZE_T_MAX - n ? PyErr_NoMemory() : PyList_New(n + size);
        if (!result || !fill(a, n, result)) {
            Py_XDECREF(result);
            return nullptr;
        }
        for (Py_ssize_t k = 0; k < size; ++k) {
            PyObject* item = PySequence_GetItem(other, k);
            if (!item) {
                Py_DECREF(result);
                return nullptr;
            }
            PyList_SET_ITEM(result, n + k, item);
        }
        return result;
    }
    if (!is_iterable_or_sequence(other)) {
        PyErr_SetString(PyExc_ValueError, "argument must be iterable or sequence");
        return nullptr;
    }
    // An iterable without a size: the list starts with just the array's n elements and grows by
    // appending.
    PyObject* result = PyList_New(n);
    if (!result || !fill(a, n, result)) {
        Py_XDECREF(result);
        return nullptr;
    }
    PyObject* iterator = PyObject_GetIter(other);
    if (!iterator) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "argument must be iterable");
        Py_DECREF(result);
        return nullptr;
    }
    while (PyObject* item = PyIter_Next(iterator)) {
        int appended = PyList_Append(result, item);
        // PyList_Append takes its own reference, unlike PyList_SET_ITEM, so the iterator's must be
        // dropped whether or not the append worked.
        Py_DECREF(item);
        if (appended < 0) break;
    }
    Py_DECREF(iterator);
    // PyIter_Next returns null both at the end and on error, and a failed append leaves the loop
    // too; the pending exception separates these from a normal end.
    if (PyErr_Occurred()) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

PyObject* repeat(PyObject* self, Py_ssize_t count) {
    Array a(self);
    if (count < 0) count = 0;
    Py_ssize_t n = length_of(a);
    if (n < 0) return nullptr;
    // Dividing keeps the test itself from overflowing, and testing n first avoids a division by
    // zero for an empty array.
    if (n && count > PY_SSIZE_T_MAX / static_cast<Py_ssize_t>(sizeof(PyObject*)) / n)
        return PyErr_NoMemory();
    PyObject* result = PyList_New(count * n);
    if (!result) return nullptr;
    // Each element is read once, also for a count of 0, and the same object
    // fills every repeated place.
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* element = get_item_no_check(a, i);
        if (!element) {
            Py_DECREF(result);
            return nullptr;
        }
        for (Py_ssize_t j = 0; j < count; ++j) {
            Py_INCREF(element);
            // One reference for each list slot. With n = 3 and count = 2, element 1 goes to slots
            // 1 and 4.
            PyList_SET_ITEM(result, i + j * n, element);
        }
        // Drops the reference from the read itself; for a count of 0 this releases the element
        // altogether.
        Py_DECREF(element);
    }
    return result;
}

}  // namespace array_protocol
}  // namespace zelmio
