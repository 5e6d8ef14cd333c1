/*
 * Gives managed lists the behaviour of a Python list. The ListProtocol functions are templates
 * over an element family: Elements converts single values in both directions, and Steps holds the
 * work that several protocol functions share. They reach managed code through a record of function
 * pointers, which bind_list_entries fills by name from one or more delegate tables. Many entries
 * return no status, so a pending Python exception is the sign of failure and is looked for before
 * a result is used. The last part sets up _IListWrapper and _ColBaseWrapper, which share one set
 * of slots and differ in casting and readiness.
 */
#include "list_wrappers.h"

#include <cstring>
#include <type_traits>

#include "../host/boundary_records.h"
#include "casting.h"
#include "converters.h"
#include "descriptors.h"
#include "int_args.h"
#include "iteration_wrappers.h"
#include "raising.h"
#include "sequence_support.h"
#include "wrapper_get_type.h"
#include "wrapper_object.h"

namespace zelmio {
namespace {

// ---- entry results ----------------------------------------------------------------

// A status entry's outcome: true for success; otherwise false with the
// exception (a pending one wins over the status).
bool status_ok(int32_t status, const char* entry, PyObject* self) {
    if (PyErr_Occurred()) return false;
    if (status == 0) return true;
    // With nothing pending, status 2 becomes an IndexError, and a status such as 1 or 7 is
    // reported with the entry and type name. Returning a failure with no exception set would
    // surface as a SystemError from the interpreter.
    if (status == 2)
        raise_index_out_of_range();
    else
        raise_undefined_status(entry, Py_TYPE(self)->tp_name, status);
    return false;
}

// Returns -1, the failure value of the assignment slots, so that a caller can raise and return in
// one statement. refuse_key and size_mismatch do the same.
int refuse_removal() {
    PyErr_SetString(PyExc_ValueError, "elements removing not supported");
    return -1;
}

int refuse_key(PyObject* key) {
    PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s",
                 Py_TYPE(key)->tp_name);
    return -1;
}

int size_mismatch(Py_ssize_t size, Py_ssize_t slice_length) {
    PyErr_Format(PyExc_ValueError,
                 "attempt to assign sequence of size %zd to extended slice of size %zd", size,
                 slice_length);
    return -1;
}

// A slice's start, count and step as a bulk entry takes them; false after the
// OverflowError of one beyond 32 bits (narrowed, a step could become 0 or flip).
bool slice_to_int32(const Span& span, Py_ssize_t start, Py_ssize_t step, int32_t* start32,
                    int32_t* count32, int32_t* step32) {
    // The chain stops at the first value that does not fit, so only one OverflowError is raised. A
    // step of 4294967296 would narrow to 0, and 2147483648 to -2147483648.
    return index_to_int32(step, step32) && index_to_int32(start, start32) &&
           index_to_int32(span.length, count32);
}

// ---- elements ---------------------------------------------------------------------
// What each family does with one element: convert a Python value (1, or 0
// raised), pass it, take over what an entry handed back (a new reference or
// null raised), and drop it on a failure path.

template <class El>
struct Elements;

// Elements of this family are Python object references, so a failure path has to give back what it
// received.
template <>
struct Elements<VariantElements> {
    using C = VariantElements::Context;
    static int convert(const C&, PyObject* object, VariantArg* value) {
        return convert_object(object, value);
    }
    // The entry takes the value by address, so the converted value must outlive the call; callers
    // keep it in a local variable.
    static const VariantArg* pass(const VariantArg& value) { return &value; }
    static PyObj none() { return nullptr; }
    static PyObject* take(const C&, PyObj element) {
        // A checked read reports failure through its status, which leaves null free to mean a
        // managed null.
        if (!element) Py_RETURN_NONE;
        return element;
    }
    // An unchecked read hands back an object or fails: null is a failure.
    static PyObject* take_unchecked(const C&, PyObj element) { return element; }
    static void drop(PyObj element) { Py_XDECREF(element); }
};

// Elements of this family are managed handles, with 0 for null. Conversion and wrapping go through
// functions in the context, which also carries the owner they need.
template <>
struct Elements<HandleElements> {
    using C = HandleElements::Context;
    static int convert(const C& c, PyObject* object, uint64_t* value) {
        return c.convert(c.owner, object, value);
    }
    static uint64_t pass(uint64_t value) { return value; }
    static uint64_t none() { return 0; }
    static PyObject* take(const C& c, uint64_t element) { return c.wrap(c.owner, element); }
    // No separate failure value exists here: a 0 handle goes to wrap as in a checked read, so the
    // caller must have looked for a pending exception first.
    static PyObject* take_unchecked(const C& c, uint64_t element) { return take(c, element); }
    static void drop(uint64_t element) {
        // Zero stands for no handle, so there is nothing to release.
        if (element) release_handle(element);
    }
};

// Doubles own nothing, so drop is empty. Any double may be a real element, which means that an
// unchecked read can show failure only through a pending exception.
template <>
struct Elements<DoubleElements> {
    using C = DoubleElements::Context;
    static int convert(const C&, PyObject* object, double* value) {
        return convert_double(object, value);
    }
    static double pass(double value) { return value; }
    static double none() { return 0.0; }
    static PyObject* take(const C&, double element) { return PyFloat_FromDouble(element); }
    static PyObject* take_unchecked(const C& c, double element) { return take(c, element); }
    static void drop(double) {}
};

// Strings go in as a view passed by address and come back as Python objects, so drop releases a
// reference just as it does for variants.
template <>
struct Elements<StringElements> {
    using C = StringElements::Context;
    static int convert(const C&, PyObject* object, StrView* value) {
        return convert_string(object, value);
    }
    static const StrView* pass(const StrView& value) { return &value; }
    static PyObj none() { return nullptr; }
    // A null string comes back as None, checked or not.
    static PyObject* take(const C&, PyObj element) {
        if (!element) Py_RETURN_NONE;
        return element;
    }
    static PyObject* take_unchecked(const C& c, PyObj element) { return take(c, element); }
    static void drop(PyObj element) { Py_XDECREF(element); }
};

// Like doubles, these are plain values. The 0 from none() only initialises an out variable and
// says nothing about failure, since 0 is a valid element.
template <>
struct Elements<Int64Elements> {
    using C = Int64Elements::Context;
    static int convert(const C&, PyObject* object, int64_t* value) {
        return convert_int64(object, value);
    }
    static int64_t pass(int64_t value) { return value; }
    static int64_t none() { return 0; }
    static PyObject* take(const C&, int64_t element) { return PyLong_FromLongLong(element); }
    static PyObject* take_unchecked(const C& c, int64_t element) { return take(c, element); }
    static void drop(int64_t) {}
};

// An "O&" converter of one element argument: the entries' context rides along.
template <class El>
struct ElementArgument {
    // PyArg_ParseTuple gives an O& converter just the object and one pointer. The caller therefore
    // sets the context before parsing, and it must stay valid until parsing ends.
    const typename El::Context* context;
    typename El::Value value;

    static int convert(PyObject* object, void* out) {
        auto* argument = static_cast<ElementArgument*>(out);
        return Elements<El>::convert(*argument->context, object, &argument->value);
    }
};

// ---- the steps the protocol shares ------------------------------------------------

template <class El>
struct Steps {
    using E = ListEntriesOf<El>;
    using X = Elements<El>;
    using Value = typename El::Value;

    // Returns a new reference, or null with an exception set. The cast to int32 is unchecked:
    // callers pass positions worked out from the list's count, which is itself an int32.
    static PyObject* fetch_unchecked(const E& e, PyObject* self, Py_ssize_t index) {
        auto element = e.get_item_unchecked(handle_of(self), static_cast<int32_t>(index));
        // Looked at before the element, because for numbers and handles the returned value cannot
        // show a failure. Anything handed back along with the exception is dropped.
        if (PyErr_Occurred()) {
            X::drop(element);
            return nullptr;
        }
        PyObject* taken = X::take_unchecked(e.element, element);
        // Reached when a variant read gives null without raising. The entry has no status of its
        // own, so 0 is passed to fill the argument.
        if (!taken && !PyErr_Occurred())
            raise_undefined_status("SqGetItemNoCheck", Py_TYPE(self)->tp_name, 0);
        return taken;
    }

    // The elements as + and * read them: one fetch each, by position.
    struct Fetches {
        // Both members are borrowed from the caller, so a Fetches object must not outlive the call
        // that builds it. begin and end have nothing to do, because reading by position opens no
        // resource.
        const E& e;
        PyObject* self;
        bool begin() { return true; }
        PyObject* next(Py_ssize_t i) { return fetch_unchecked(e, self, i); }
        bool end() { return true; }
    };

    // The value is converted before the entry is called, so an element of the wrong type leaves
    // the list as it was. Add returns nothing, and only the pending exception shows that it
    // failed.
    static bool append_value(const E& e, PyObject* self, PyObject* value) {
        Value converted{};
        if (!X::convert(e.element, value, &converted)) return false;
        e.add(handle_of(self), X::pass(converted));
        return !PyErr_Occurred();
    }

    // Array lists reserve room for a sized argument before appending to it.
    static bool reserve(const E& e, PyObject* self, Py_ssize_t count) {
        // A list type without this entry has a null pointer here, and reserving then counts as
        // done.
        if (!e.ensure_capacity) return true;
        int32_t additional;
        if (!index_to_int32(count, &additional)) return false;
        e.ensure_capacity(handle_of(self), additional);
        return !PyErr_Occurred();
    }

    // Tries the cheapest way first: one bulk call for a managed source, then a list or tuple, then
    // a sequence of known size, and last a plain iterable. Returns 0 or -1. Nothing is rolled
    // back, so elements appended before a failure stay in the list.
    static int extend_list(const E& e, PyObject* self, PyObject* other) {
        ObjectRef ref;
        if (managed_source(other, &ref)) {
            int32_t done = e.inplace_concat(handle_of(self), &ref);
            if (PyErr_Occurred()) return -1;
            // With any other flag and no exception, the paths below append the source from its
            // first element.
            if (done == 1) return 0;
        }
        if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) {
            // For a list this takes a snapshot, so Python code run by a conversion cannot resize
            // it under the loop. An exact tuple is not copied; only its reference count goes up.
            PyObject* items = PySequence_Tuple(other);
            if (!items) return -1;
            // A failed reservation leaves ok false, which skips the loop and still passes through
            // the single release of items.
            bool ok = reserve(e, self, PyTuple_GET_SIZE(items));
            for (Py_ssize_t k = 0; ok && k < PyTuple_GET_SIZE(items); ++k)
                ok = append_value(e, self, PyTuple_GET_ITEM(items, k));
            Py_DECREF(items);
            return ok ? 0 : -1;
        }
        if (sized_sequence(other)) {
            // The size is taken once: extending a list by itself appends its
            // elements as they were.
            Py_ssize_t size = sequence_size(other);
            if (size < 0 || !reserve(e, self, size)) return -1;
            // A list of 3 elements extended by itself reads positions 0 to 2 while it grows to 6.
            // Testing the live length instead would never end.
            for (Py_ssize_t k = 0; k < size; ++k) {
                PyObject* item = PySequence_GetItem(other, k);
                if (!item) return -1;
                bool ok = append_value(e, self, item);
                // PySequence_GetItem returned a new reference, so it is released before the
                // outcome is tested and neither way out leaks it.
                Py_DECREF(item);
                if (!ok) return -1;
            }
            return 0;
        }
        if (!is_iterable_or_sequence(other)) {
            set_not_iterable_or_sequence();
            return -1;
        }
        // No size is known for a plain iterable, so no room is reserved and each item is appended
        // as it is produced.
        bool ok = for_each_item(other, [&](PyObject* item) { return append_value(e, self, item); });
        return ok ? 0 : -1;
    }

    // The result is a plain Python list, a copy that does not follow later changes. A span with
    // start 4, step -2 and length 3 reads positions 4, 2 and 0.
    static PyObject* read_slice(const E& e, PyObject* self, const Span& span) {
        if (span.length < 1) return PyList_New(0);
        PyObject* result = PyList_New(span.length);
        if (!result) return nullptr;
        for (Py_ssize_t k = 0; k < span.length; ++k) {
            PyObject* element = fetch_unchecked(e, self, span.start + k * span.step);
            if (!element) {
                // Dropping a half-filled list is allowed: slots that were not reached are still
                // null, and the list skips them when it is freed.
                Py_DECREF(result);
                return nullptr;
            }
            // This macro takes over the reference to element, so it is not released here.
            PyList_SET_ITEM(result, k, element);
        }
        return result;
    }

    // Stores items[k] at start + k * step, in order; stops at the first failure.
    static int store_items(const E& e, PyObject* self, const Span& span, PyObject* items) {
        // Needs a tuple of at least span.length items, because PyTuple_GET_ITEM does not check
        // bounds; both callers compare or build to that size. Items stored before a failure stay
        // stored.
        for (Py_ssize_t k = 0; k < span.length; ++k) {
            Value converted{};
            if (!X::convert(e.element, PyTuple_GET_ITEM(items, k), &converted)) return -1;
            e.set_item_unchecked(handle_of(self),
                                 static_cast<int32_t>(span.start + k * span.step),
                                 X::pass(converted));
            if (PyErr_Occurred()) return -1;
        }
        return 0;
    }

    // The source's elements are all taken before the first store: the source
    // may be this very list (l[::-1] = l) or another view of the same managed list.
    // Item by item the positions are worked out in 64 bits, so any step will
    // do; only the bulk entry takes a 32-bit step.
    static int assign_slice(const E& e, PyObject* self, const Span& span, PyObject* value) {
        // The sizes must match even for a step of 1, since assignment here never resizes the list:
        // l[1:3] = [9] is a size mismatch of 1 against 2, where a Python list would shrink.
        if (PyList_CheckExact(value) || PyTuple_CheckExact(value)) {
            PyObject* items = PySequence_Tuple(value);
            if (!items) return -1;
            int result = PyTuple_GET_SIZE(items) != span.length
                             ? size_mismatch(PyTuple_GET_SIZE(items), span.length)
                             : store_items(e, self, span, items);
            Py_DECREF(items);
            return result;
        }
        // A generator or other unsized iterable ends here, because its length could not be
        // compared with the slice before elements are stored.
        if (!sized_sequence(value)) {
            PyErr_SetString(PyExc_TypeError, "must assign iterable to extended slice");
            return -1;
        }
        Py_ssize_t size = sequence_size(value);
        if (size < 0) return -1;
        if (size != span.length) return size_mismatch(size, span.length);
        ObjectRef ref;
        if (managed_source(value, &ref)) {
            int32_t start, count, step;
            // An overflow here ends the assignment with the error; it does not fall back to
            // storing item by item.
            if (!slice_to_int32(span, span.start, span.step, &start, &count, &step)) return -1;
            int32_t done = e.set_items(handle_of(self), &ref, start, count, step);
            if (PyErr_Occurred()) return -1;
            // Without this flag the elements are gathered below and stored one at a time.
            if (done == 1) return 0;
        }
        PyObject* items = PyTuple_New(span.length);
        if (!items) return -1;
        for (Py_ssize_t k = 0; k < span.length; ++k) {
            PyObject* item = PySequence_GetItem(value, k);
            if (!item) {
                // The tuple may be dropped while partly filled, since its unset slots are null.
                // Items already placed in it belong to it and go with it.
                Py_DECREF(items);
                return -1;
            }
            PyTuple_SET_ITEM(items, k, item);
        }
        int result = store_items(e, self, span, items);
        Py_DECREF(items);
        return result;
    }

    // Described from the highest index downwards with a negative step; array
    // lists take a contiguous slice from its lowest index.
    static int delete_slice(const E& e, PyObject* self, const Span& span) {
        // Deleting l[1:7:2] from ten elements arrives as start 1, step 2, length 3. It is turned
        // round to start 1 + 2 * 2 = 5 and step -2, which names positions 5, 3 and 1.
        Py_ssize_t start = span.start, step = span.step;
        if (step > 0) {
            start += (span.length - 1) * step;
            step = -step;
        }
        // For l[2:5] the turn gives start 4 and step -1, and this line moves the start back to 4 +
        // 1 - 3 = 2. The step stays -1.
        if (e.contiguous_from_lowest && step == -1) start = start + 1 - span.length;
        // An empty slice at the front, with start 0, step 1 and length 0, works out to -1 above.
        // It is raised to 0, and the entry is still called, with a count of 0.
        if (start < 0) start = 0;
        int32_t start32, count32, step32;
        if (!slice_to_int32(span, start, step, &start32, &count32, &step32)) return -1;
        e.remove_items(handle_of(self), start32, count32, step32);
        return PyErr_Occurred() ? -1 : 0;
    }

    // A null value means deletion, following the interpreter's convention for assignment slots.
    // The range is not tested here: an index that is still negative goes to the entry, which
    // answers with status 2.
    static int store_at(const E& e, PyObject* self, Py_ssize_t index, PyObject* value) {
        int32_t index32;
        if (!index_to_int32(index, &index32)) return -1;
        int32_t status;
        if (value) {
            Value converted{};
            if (!X::convert(e.element, value, &converted)) return -1;
            status = e.set_item(handle_of(self), index32, X::pass(converted));
            return status_ok(status, "SqSetItem", self) ? 0 : -1;
        }
        status = e.remove_at(handle_of(self), index32);
        return status_ok(status, "RemoveAt", self) ? 0 : -1;
    }
};

}  // namespace

// ---- the protocol ----------------------------------------------------------------------

template <class El>
Py_ssize_t ListProtocol<El>::length(const Entries& e, PyObject* self) {
    // A negative count never reaches the interpreter: managed_length raises.
    return managed_length(e.length, self);
}

template <class El>
PyObject* ListProtocol<El>::length_getter(const Entries& e, PyObject* self) {
    // A negative length means that an exception is already set, so it is passed on instead of
    // being turned into a number.
    Py_ssize_t count = length(e, self);
    if (count < 0) return nullptr;
    return PyLong_FromSsize_t(count);
}

template <class El>
PyObject* ListProtocol<El>::item(const Entries& e, PyObject* self, Py_ssize_t index) {
    int32_t index32;
    if (!index_to_int32(index, &index32)) return nullptr;
    // Preset so that the failure path can call drop even when the entry wrote nothing. The entry
    // checks the index itself, so the count is not read first.
    auto element = Elements<El>::none();
    int32_t status = e.get_item(handle_of(self), index32, &element);
    if (!status_ok(status, "SqGetItem", self)) {
        Elements<El>::drop(element);
        return nullptr;
    }
    return Elements<El>::take(e.element, element);
}

// The key is converted before the count is read, as a Python list does: its
// __index__ may re-initialise the collection to another length.
template <class El>
PyObject* ListProtocol<El>::subscript(const Entries& e, PyObject* self, PyObject* key) {
    if (PyIndex_Check(key)) {
        // Passing PyExc_IndexError makes an integer too large for Py_ssize_t raise instead of
        // being clamped. Since -1 is also a valid index, the pending exception decides.
        Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (index == -1 && PyErr_Occurred()) return nullptr;
        Py_ssize_t n = length(e, self);
        if (n < 0) return nullptr;
        // With 5 elements, -2 becomes 3. An index of -7 becomes -2 and stays negative, which the
        // entry has to refuse.
        if (index < 0) index += n;
        return item(e, self, index);
    }
    if (PySlice_Check(key)) {
        SliceBounds bounds;
        if (!slice_bounds(key, &bounds)) return nullptr;
        Py_ssize_t n = length(e, self);
        if (n < 0) return nullptr;
        return Steps<El>::read_slice(e, self, fit_slice(bounds, n));
    }
    refuse_key(key);
    return nullptr;
}

// Serves both l[k] = v and del l[k]; a null value marks the deletion. Like subscript, it converts
// the key before reading the count.
template <class El>
int ListProtocol<El>::ass_subscript(const Entries& e, PyObject* self, PyObject* key,
                                    PyObject* value) {
    if (PyIndex_Check(key)) {
        Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (index == -1 && PyErr_Occurred()) return -1;
        Py_ssize_t n = length(e, self);
        if (n < 0) return -1;
        if (index < 0) index += n;
        // Tested after the key and the count, so a bad key raises its own error even on a list of
        // fixed size.
        if (!value && e.fixed_size) return refuse_removal();
        return Steps<El>::store_at(e, self, index, value);
    }
    if (PySlice_Check(key)) {
        SliceBounds bounds;
        if (!slice_bounds(key, &bounds)) return -1;
        Py_ssize_t n = length(e, self);
        if (n < 0) return -1;
        Span span = fit_slice(bounds, n);
        if (!value) {
            if (e.fixed_size) return refuse_removal();
            return Steps<El>::delete_slice(e, self, span);
        }
        return Steps<El>::assign_slice(e, self, span, value);
    }
    return refuse_key(key);
}

// The sequence slot gets a plain integer index and, unlike ass_subscript, does not add the count
// to a negative one.
template <class El>
int ListProtocol<El>::ass_item(const Entries& e, PyObject* self, Py_ssize_t index,
                               PyObject* value) {
    if (!value && e.fixed_size) return refuse_removal();
    return Steps<El>::store_at(e, self, index, value);
}

// A value that cannot be converted to the element type raises instead of answering False, because
// -1 tells the interpreter that an exception is set.
template <class El>
int ListProtocol<El>::contains(const Entries& e, PyObject* self, PyObject* value) {
    typename El::Value converted{};
    if (!Elements<El>::convert(e.element, value, &converted)) return -1;
    int32_t found = e.contains(handle_of(self), Elements<El>::pass(converted));
    if (PyErr_Occurred()) return -1;
    // The interpreter reads a negative answer as a failure it was not told of.
    if (found < 0) {
        raise_undefined_status("SqContains", Py_TYPE(self)->tp_name, found);
        return -1;
    }
    return found != 0 ? 1 : 0;
}

template <class El>
PyObject* ListProtocol<El>::contains_method(const Entries& e, PyObject* self, PyObject* value) {
    // The method form shares the slot's logic, and only turns its -1, 0 or 1 into null, False or
    // True.
    int found = contains(e, self, value);
    if (found < 0) return nullptr;
    return PyBool_FromLong(found);
}

template <class El>
PyObject* ListProtocol<El>::count(const Entries& e, PyObject* self, PyObject* value) {
    typename El::Value converted{};
    if (!Elements<El>::convert(e.element, value, &converted)) return nullptr;
    int32_t found = e.count_of(handle_of(self), Elements<El>::pass(converted));
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(found);
}

template <class El>
PyObject* ListProtocol<El>::concat(const Entries& e, PyObject* self, PyObject* other) {
    // The length goes along as a callable, so it is read when the helper asks for it and not
    // before the call. The managed list itself is not changed.
    typename Steps<El>::Fetches source{e, self};
    return concatenated_list(source, [&] { return length(e, self); }, other);
}

template <class El>
PyObject* ListProtocol<El>::repeat(const Entries& e, PyObject* self, Py_ssize_t count) {
    Py_ssize_t n = length(e, self);
    if (n < 0) return nullptr;
    typename Steps<El>::Fetches source{e, self};
    return repeated_list(source, n, count);
}

template <class El>
PyObject* ListProtocol<El>::copy(const Entries& e, PyObject* self) {
    // One repetition gives a new list with the same elements, so copy needs no managed entry of
    // its own.
    return repeat(e, self, 1);
}

template <class El>
PyObject* ListProtocol<El>::inplace_concat(const Entries& e, PyObject* self, PyObject* other) {
    // An in-place operator must return a new reference to its result, which is the list itself,
    // hence the increment below. extend does the same work but returns None.
    if (Steps<El>::extend_list(e, self, other) < 0) return nullptr;
    Py_INCREF(self);
    return self;
}

template <class El>
PyObject* ListProtocol<El>::inplace_repeat(const Entries& e, PyObject* self, Py_ssize_t count) {
    // Checked before the cast, which would otherwise turn 4294967297 into 1. Negative counts
    // within the range are left to the managed entry.
    if (count < INT32_MIN || count > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the value of 'count' (%zi) is out of the INT32 range",
                     count);
        return nullptr;
    }
    e.inplace_repeat(handle_of(self), static_cast<int32_t>(count));
    if (PyErr_Occurred()) return nullptr;
    Py_INCREF(self);
    return self;
}

template <class El>
PyObject* ListProtocol<El>::append(const Entries& e, PyObject* self, PyObject* value) {
    if (!Steps<El>::append_value(e, self, value)) return nullptr;
    Py_RETURN_NONE;
}

template <class El>
PyObject* ListProtocol<El>::insert(const Entries& e, PyObject* self, PyObject* args) {
    Py_ssize_t index;
    // The context is filled in here because the value is converted while the arguments are being
    // parsed. The index is parsed first, so a bad index is reported ahead of a bad value.
    ElementArgument<El> value{&e.element, {}};
    if (!PyArg_ParseTuple(args, "nO&", &index, ElementArgument<El>::convert, &value))
        return nullptr;
    int32_t index32;
    if (!index_to_int32(index, &index32)) return nullptr;
    // Negative and oversized positions are not adjusted here; the entry receives the index as the
    // caller gave it.
    e.insert(handle_of(self), index32, Elements<El>::pass(value.value));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

template <class El>
PyObject* ListProtocol<El>::extend(const Entries& e, PyObject* self, PyObject* other) {
    if (Steps<El>::extend_list(e, self, other) < 0) return nullptr;
    Py_RETURN_NONE;
}

template <class El>
PyObject* ListProtocol<El>::remove(const Entries& e, PyObject* self, PyObject* value) {
    typename El::Value converted{};
    if (!Elements<El>::convert(e.element, value, &converted)) return nullptr;
    int32_t removed = e.remove(handle_of(self), Elements<El>::pass(converted));
    if (PyErr_Occurred()) return nullptr;
    // Zero with no exception means that no equal element was found, which Python's list reports as
    // a ValueError.
    if (!removed) {
        PyErr_SetString(PyExc_ValueError, "list.remove(x): x not in list");
        return nullptr;
    }
    Py_RETURN_NONE;
}

template <class El>
PyObject* ListProtocol<El>::pop(const Entries& e, PyObject* self, PyObject* args) {
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    if (check_arg_count(given, "pop", 0, 1)) return nullptr;
    Py_ssize_t index = 0;
    // pop(None) is pop(): None stands for no index, as elsewhere.
    int32_t index_given = given == 1 && PyTuple_GET_ITEM(args, 0) != Py_None ? 1 : 0;
    // index_given tells pop() from pop(0): the first sends 0 and 0, the second 1 and 0. pop(None)
    // still passes through this parser, with its flag at 0.
    if (given == 1 && !parse_optional_index(args, &index)) return nullptr;
    int32_t index32;
    if (!index_to_int32(index, &index32)) return nullptr;
    auto element = Elements<El>::none();
    int32_t status = e.pop(handle_of(self), index_given, index32, &element);
    // A pending exception outranks the status, and an element already handed over is dropped
    // before returning.
    if (PyErr_Occurred()) {
        Elements<El>::drop(element);
        return nullptr;
    }
    switch (status) {
    case 0:
        return Elements<El>::take(e.element, element);
    case 1:
        PyErr_SetString(PyExc_IndexError, "pop from empty list");
        break;
    case 2:
        PyErr_SetString(PyExc_IndexError, "pop index out of range");
        break;
    default:
        raise_undefined_status("Pop", Py_TYPE(self)->tp_name, status);
    }
    // The branches that break have set an exception; a reference or handle written despite the bad
    // status is released here.
    Elements<El>::drop(element);
    return nullptr;
}

template <class El>
PyObject* ListProtocol<El>::clear(const Entries& e, PyObject* self) {
    e.clear(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

template <class El>
PyObject* ListProtocol<El>::reverse(const Entries& e, PyObject* self) {
    e.reverse(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

template <class El>
PyObject* ListProtocol<El>::index(const Entries& e, PyObject* self, PyObject* args) {
    PyObject* object;
    Py_ssize_t start = 0, stop = 0;
    if (!PyArg_ParseTuple(args, "O|nn", &object, &start, &stop)) return nullptr;
    // The value after the bounds: their __index__ may re-initialise it, and
    // its handle is read as it is converted.
    typename El::Value value{};
    if (!Elements<El>::convert(e.element, object, &value)) return nullptr;
    // The number of arguments becomes two flags, because 0 is also a valid bound: index(x) sends a
    // stop of 0 marked as not given, while index(x, 0, 0) sends the same 0 marked as given.
    Py_ssize_t given = PyTuple_GET_SIZE(args);
    int32_t start32, stop32;
    if (!index_to_int32(start, &start32) || !index_to_int32(stop, &stop32)) return nullptr;
    int32_t found = e.index_by(handle_of(self), given > 1 ? 1 : 0, start32, given > 2 ? 1 : 0,
                               stop32, Elements<El>::pass(value));
    if (PyErr_Occurred()) return nullptr;
    // Any negative position means not found, so a valid result is never confused with it.
    if (found < 0) {
        PyErr_SetString(PyExc_ValueError, "value is not in list");
        return nullptr;
    }
    return PyLong_FromLong(found);
}

template <class El>
PyObject* ListProtocol<El>::sort(const Entries& e, PyObject* self, PyObject* args,
                                 PyObject* kwargs) {
    static const char* keywords[] = {"key", "reverse", nullptr};
    PyObject* key = nullptr;
    // Must be an int, because the p format writes one: 1 for any true value and 0 otherwise.
    int descending = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Op", const_cast<char**>(keywords), &key,
                                     &descending))
        return nullptr;
    // key=None is accepted, as in list.sort; any other key is refused before the list is touched.
    if (key && key != Py_None) {
        PyErr_SetString(PyExc_ValueError, "custom sorting key is not supported");
        return nullptr;
    }
    e.sort(handle_of(self), descending);
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// The template bodies live in this file, so other files can link only against the families listed
// here. A new family needs a line here and one in the binding macro further down.
template struct ListProtocol<VariantElements>;
template struct ListProtocol<HandleElements>;
template struct ListProtocol<DoubleElements>;
template struct ListProtocol<StringElements>;
template struct ListProtocol<Int64Elements>;

// ---- the entries of a list type ------------------------------------------------------

void* NamedEntries::find(const char* name, const char* other_spelling) const {
    // slot_of is for tables whose slots do not follow the order of the names: the address for name
    // i then lies at entries[slot_of[i]]. Without it, name i uses slot i. Null means that the name
    // is absent or its slot is empty.
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0 ||
            (other_spelling && std::strcmp(names[i], other_spelling) == 0))
            return entries[slot_of ? slot_of[i] : i];
    }
    return nullptr;
}

namespace {

// A bound entry address, converting to whichever entry type it is given to.
struct BoundEntry {
    // The conversion is limited to pointers to functions, so an address cannot slip into a field
    // of another kind unnoticed.
    void* address;
    template <class Fn, class = std::enable_if_t<std::is_function<std::remove_pointer_t<Fn>>::value>>
    operator Fn() const {
        return reinterpret_cast<Fn>(address);
    }
};

// The tables of one list type, searched in order.
struct EntrySearch {
    // An initializer_list only refers to its array, so a search must not outlive the call that
    // supplied the tables.
    std::initializer_list<NamedEntries> tables;

    // The one conversion of a bound address into a field: whatever the field's
    // type, it is built from the entry's function pointer.
    template <class Field>
    void bind(Field& field, const char* name, const char* other_spelling = nullptr) const {
        void* address = nullptr;
        // The first table with a non-null address wins, so a type's own entries are listed ahead
        // of those it borrows. A name found nowhere leaves the field null, which reserve tests for
        // ensure_capacity.
        for (const NamedEntries& table : tables)
            if ((address = table.find(name, other_spelling))) break;
        field = Field(BoundEntry{address});
    }
};

}  // namespace

// Every field and the managed entry behind it.
template <class El>
ListEntriesOf<El> bind_list_entries(std::initializer_list<NamedEntries> tables, ListRules rules,
                                    const typename El::Context& element) {
    ListEntriesOf<El> e = {};
    EntrySearch search{tables};
    search.bind(e.length, "SqLength");
    search.bind(e.contains, "SqContains");
    search.bind(e.count_of, "CountOf");
    search.bind(e.get_item, "SqGetItem");
    search.bind(e.get_item_unchecked, "SqGetItemNoCheck");
    search.bind(e.set_item, "SqSetItem");
    // SiApiCntList spells it out, the array and typed list classes drop a letter.
    search.bind(e.set_item_unchecked, "SqSetItemNoCheck", "SqSetItemNoChek");
    search.bind(e.add, "Add");
    search.bind(e.insert, "Insert");
    search.bind(e.remove, "Remove");
    search.bind(e.remove_at, "RemoveAt");
    search.bind(e.pop, "Pop");
    search.bind(e.clear, "Clear");
    search.bind(e.reverse, "Reverse");
    search.bind(e.inplace_concat, "SqInplaceConcat");
    search.bind(e.inplace_repeat, "SqInplaceRepeat");
    search.bind(e.set_items, "MpSetItems");
    search.bind(e.remove_items, "MpRemoveItems");
    search.bind(e.sort, "Sort");
    search.bind(e.index_by, "IndexBy");
    search.bind(e.ensure_capacity, "EnsureCapacity");
    // The tables cannot express these two rules, so the caller states them: whether deletion is
    // refused, and from which end a contiguous slice is described.
    e.fixed_size = rules.fixed_size;
    e.contiguous_from_lowest = rules.contiguous_from_lowest;
    e.element = element;
    return e;
}

// These explicit instantiations match the families listed for ListProtocol.
#define ZELMIO_BIND_LIST_ENTRIES(El)                                                     \
    template ListEntriesOf<El> bind_list_entries<El>(std::initializer_list<NamedEntries>, \
                                                     ListRules, const El::Context&);
ZELMIO_BIND_LIST_ENTRIES(VariantElements)
ZELMIO_BIND_LIST_ENTRIES(HandleElements)
ZELMIO_BIND_LIST_ENTRIES(DoubleElements)
ZELMIO_BIND_LIST_ENTRIES(StringElements)
ZELMIO_BIND_LIST_ENTRIES(Int64Elements)
#undef ZELMIO_BIND_LIST_ENTRIES

// ---- _IListWrapper and _ColBaseWrapper -----------------------------------------------------

namespace {

using L = IListWrapperBinding;
using B = ColBaseWrapperBinding;

// The casting scheme below picks its entries by enum value, so the order here must agree with the
// binding's Entry enum. The list operations are found by name instead.
const char* const list_entries[] = {
    "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoCheck", "Add", "Insert", "Remove",
    "RemoveAt", "Pop", "Clear", "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems",
    "MpRemoveItems", "Reverse", "Sort", "IndexBy", "SqContains", "CountOf",
    "CreateInstanceFromPyList", "CreateInstanceFromPySequence", "btp_IsAssignable", "btp_TypeOf",
    "btp_CastTo", "btp_CastAs"};

using Slots = ListSlots<&L::entries>;

void* const* list_table_entries() { return L::delegate_table().entries; }
void* const* collection_base_table_entries() { return B::delegate_table().entries; }

const CastingScheme list_casting = {&IListWrapperType, &L::check_ready, list_table_entries,
                                    L::IsAssignable, L::TypeOf, L::CastTo, L::CastAs, &L::wrap};
// ReInterpretObj is given separately to the statics below, since this type has an entry for
// reinterpreting that the plain scheme has no field for.
const CastingScheme collection_base_casting = {
    &ColBaseWrapperType, &B::check_ready, collection_base_table_entries,
    B::IsAssignable, B::TypeOf, B::CastTo, B::CastAs, &B::wrap};

using ListStatics = CastingStatics<list_casting>;
using CollectionBaseStatics = ReinterpretingCastingStatics<collection_base_casting, B::ReInterpretObj>;

// Both types below use these rows, and Slots is tied to L::entries. Operations on a
// _ColBaseWrapper therefore run the entries bound for _IListWrapper on its own handle, and a
// change here affects both types.
PySequenceMethods list_sequence = Slots::sequence_rows(true);
PyMappingMethods list_mapping = Slots::mapping_rows();

#define ZELMIO_LIST_METHODS                                                                \
    {"append", Slots::append, METH_O, nullptr},                                            \
    {"insert", Slots::insert, METH_VARARGS, nullptr},                                      \
    {"extend", Slots::extend, METH_O, nullptr},                                            \
    {"remove", Slots::remove, METH_O, nullptr},                                            \
    {"pop", Slots::pop, METH_VARARGS, nullptr},                                            \
    {"clear", Slots::clear, METH_NOARGS, nullptr},                                         \
    {"index", Slots::index, METH_VARARGS, nullptr},                                        \
    {"count", Slots::count, METH_O, nullptr},                                              \
    {"contains", Slots::contains_method, METH_O, nullptr},                                 \
    {"sort", reinterpret_cast<PyCFunction>(Slots::sort), METH_VARARGS | METH_KEYWORDS,     \
     nullptr},                                                                             \
    {"reverse", Slots::reverse, METH_NOARGS, nullptr},                                     \
    {"copy", Slots::copy, METH_NOARGS, nullptr},

PyMethodDef list_methods[] = {
    ZELMIO_LIST_METHODS
    ZELMIO_COLLECTION_CASTING_METHODS(ListStatics)
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef collection_base_methods[] = {
    ZELMIO_LIST_METHODS
    ZELMIO_COLLECTION_CASTING_METHODS(CollectionBaseStatics)
    {nullptr, nullptr, 0, nullptr},
};

#undef ZELMIO_LIST_METHODS

// The setter is null, which makes length read-only from Python.
PyGetSetDef list_getset[] = {
    {const_cast<char*>("length"), Slots::length_getter, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject IListWrapperType = collection_wrapper_type(
    "zelmio.diagram._tolmar._interop._IListWrapper", L::tp_new, &list_sequence, &list_mapping,
    list_methods, list_getset);

PyTypeObject ColBaseWrapperType = collection_wrapper_type(
    "zelmio.diagram._tolmar._interop._ColBaseWrapper", B::tp_new, &list_sequence, &list_mapping,
    collection_base_methods, list_getset);

RuntimeDelegateTable<L::EntryCount>& L::delegate_table() {
    static RuntimeDelegateTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiCntList",
                                                  list_entries);
    return table;
}

const ReadinessRecord& L::readiness_record() {
    // _IListWrapper also depends on the collection and enumerable tables, so their queries are
    // part of its record. The count passed below must equal the size of this array.
    static const ReadyQuery referenced[] = {&IColWrapperBinding::ready_query,
                                            &IterableWrapperBinding::ready_query};
    static const ReadinessRecord record(delegate_table().outcome, referenced, 2);
    return record;
}

bool L::check_ready() { return raise_if_not_ready(readiness_record()); }

bool L::ready_query(std::string* message) {
    // Answers for this type's own table alone, while check_ready also takes the referenced types
    // into account.
    return answer_ready_query(delegate_table().outcome, message);
}

PyObject* L::tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return checked_wrapper_new<&L::check_ready>(type, args, kwargs);
}

PyObject* L::wrap(uint64_t handle) { return wrap_handle(handle, &IListWrapperType); }

PyObject* L::callback_wrap(uint64_t handle) { return wrap_handle(handle, &IListWrapperType); }

const ListEntries& L::entries() {
    // Bound once, on the first call, and kept from then on. The list's own table is searched
    // first; SqLength is not among its names and comes from the collection table.
    static const ListEntries bound = bind_list_entries<VariantElements>(
        {{list_entries, delegate_table().entries},
         {kCntCollectionEntries, IColWrapperBinding::delegate_table().entries}},
        kResizableList);
    return bound;
}

OrderedRuntimeTable<B::EntryCount>& B::delegate_table() {
    // The slot array goes in with the names because this table's slots need not follow their
    // order.
    static OrderedRuntimeTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiCollectionBase",
                                                 kCollectionBaseEntries, kCollectionBaseSlots);
    return table;
}

const ReadinessRecord& B::readiness_record() {
    // The list query belongs here because the shared slots call the list entries. The count of 3
    // below must follow any change to this array.
    static const ReadyQuery referenced[] = {&IListWrapperBinding::ready_query,
                                            &IColWrapperBinding::ready_query,
                                            &IterableWrapperBinding::ready_query};
    static const ReadinessRecord record(delegate_table().outcome, referenced, 3);
    return record;
}

bool B::check_ready() { return raise_if_not_ready(readiness_record()); }

// Unlike the list's query, this one answers from the full record, so the state of the three
// referenced types counts as well.
bool B::ready_query(std::string* message) { return answer_ready_query(readiness_record(), message); }

PyObject* B::tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return checked_wrapper_new<&B::check_ready>(type, args, kwargs);
}

PyObject* B::wrap(uint64_t handle) { return wrap_handle(handle, &ColBaseWrapperType); }

}  // namespace zelmio
