/*
 * Implements the functions through which managed code works on Python objects, and gathers them in
 * one constant table of groups whose address get_static_callbacks hands out. Values arrive as
 * PyObject pointers and leave as plain records, numbers or variants. Where a function can report
 * failure, it does so by a status or null with the Python exception left pending; the codes differ
 * between functions. List and sequence functions that are given an item consume its reference, on
 * failure too. All of this touches interpreter state, so a caller must hold the GIL.
 */
#include "static_callbacks.h"

#include <climits>
#include <cstring>
#include <type_traits>

#include "calendar.h"
#include "converter_hooks.h"
#include "converters.h"
#include "datetime_capi.h"
#include "decimal_tuple.h"
#include "interned_names.h"
#include "python_stream_slots.h"
#include "raising.h"
#include "str_view.h"
#include "type_registry.h"
#include "value_builders.h"

namespace zelmio {

static_assert(std::is_same<Py_ssize_t, PySize>::value, "PySize is the interpreter's Py_ssize_t");
static_assert(sizeof(Py_buffer) == static_callbacks::kBufferHolderSize,
              "the buffer holder is one Py_buffer");

using static_callbacks::ITEM_ERROR;
using static_callbacks::ITEM_INDEX_ERROR;
using static_callbacks::ITEM_OK;

namespace {

// Matches subclasses as well. PyErr_ExceptionMatches requires a pending exception, so this is
// called only after a failure.
bool pending_is(PyObject* type) { return PyErr_ExceptionMatches(type) != 0; }

// False with OverflowError (format takes the value as %zi) beyond 32 bits.
bool fits_int32(Py_ssize_t value, const char* format) {
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, format, value);
        return false;
    }
    return true;
}

// A negative length is a failed size call and passes on as -1 with its exception. A length such as
// 2147483648 also becomes -1, with the OverflowError of fits_int32.
int32_t length_int32(Py_ssize_t length) {
    if (length < 0) return -1;
    if (!fits_int32(length, "the value of 'length' (%zi) is out of the INT32 range")) return -1;
    return static_cast<int32_t>(length);
}

int refuse_datetime(PyObject* value) { return refuse_build("DateTime", value); }

// Points straight into the list's storage, so it holds only until the list is resized.
PyObject** list_items_of(PyObject* list) {
    return reinterpret_cast<PyListObject*>(list)->ob_item;
}

PyObject** make_list(Py_ssize_t count, PyObject** list) {
    *list = PyList_New(count);
    // The slots of a new list are null and must be filled before Python code sees it. With a count
    // of 0 the item array itself is null, so success has to be read from *list, not from the
    // returned pointer.
    return *list ? list_items_of(*list) : nullptr;
}

// Status after a failed fetch: -2 for an IndexError, else -1.
int32_t fetch_failure() { return pending_is(PyExc_IndexError) ? ITEM_INDEX_ERROR : ITEM_ERROR; }

}  // namespace

// ---- group 0: value readers -----------------------------------------------------

uint8_t read_truth(PyObject* value) { return PyObject_IsTrue(value) == 1 ? 1 : 0; }

namespace {

// An int is read in place, in the first of the three forms that holds it.
int32_t read_int_object(PyObject* value, int64_t* out) {
    // long has 32 or 64 bits depending on the platform, hence the explicit range test. 5 gives
    // form 1, 3000000000 form 2, 2**63 form 3, and 2**64 fits none and gives 0.
    long narrow = PyLong_AsLong(value);
    if (!(narrow == -1 && PyErr_Occurred()) && narrow >= INT32_MIN && narrow <= INT32_MAX) {
        *out = narrow;
        return 1;
    }
    // The overflow of the failed attempt must go: left pending, it would accompany a later success
    // or make a real -1 look like an error.
    PyErr_Clear();
    long long wide = PyLong_AsLongLong(value);
    if (!(wide == -1 && PyErr_Occurred())) {
        *out = wide;
        return 2;
    }
    PyErr_Clear();
    unsigned long long unsigned_wide = PyLong_AsUnsignedLongLong(value);
    if (!(unsigned_wide == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
        *out = static_cast<int64_t>(unsigned_wide);
        // Keeps the bit pattern: 2**64 - 1 is stored as -1, and only the form tells it from a real
        // -1.
        return 3;
    }
    PyErr_Clear();
    return 0;
}

}  // namespace

// Any other object is converted once, by the interpreter's signed 64-bit
// conversion: it runs the object's own __index__ (or __int__, where the
// interpreter still takes it), and the unsigned form takes only ints.
int32_t read_integer(PyObject* value, int64_t* out) {
    int32_t form = 0;
    // Also true for bool and other subclasses of int, whose stored value is read without running
    // an __index__ of their own.
    if (PyLong_Check(value)) {
        form = read_int_object(value, out);
    } else {
        long long wide = PyLong_AsLongLong(value);
        if (!(wide == -1 && PyErr_Occurred())) {
            *out = wide;
            form = wide >= INT32_MIN && wide <= INT32_MAX ? 1 : 2;
        } else if (clear_unless_interrupt()) {
            // An interrupt raised during the conversion stays pending and is handed on; other
            // errors are cleared and replaced by the TypeError below.
            return 0;
        }
    }
    if (form == 0)
        PyErr_Format(PyExc_TypeError, "can't build integer value from '%s'", Py_TYPE(value)->tp_name);
    return form;
}

int32_t read_double(PyObject* value, double* out) {
    double number = PyFloat_AsDouble(value);
    // -1.0 is a valid value too, so only a pending exception makes it a failure, and *out is then
    // left unwritten.
    if (number == -1.0 && PyErr_Occurred()) return 0;
    *out = number;
    return 1;
}

// Returns 0 with an exception, 1 for a value without a UTC offset and 2 for one that has it, which
// tells the caller whether record->offset counts.
int32_t read_datetime(PyObject* value, DateTimeRecord* record) {
    PyDateTime_CAPI* api = fetch_datetime_capi();
    if (!api) return 0;
    // The field macros below read the object's memory without a check, so the type test must come
    // before them.
    if (!is_datetime(api, value)) return refuse_datetime(value);
    UtcOffsetInfo offset = read_utcoffset(value);
    if (offset.failed) return 0;
    DateParts parts;
    parts.year = PyDateTime_GET_YEAR(value);
    parts.month = PyDateTime_GET_MONTH(value);
    parts.day = PyDateTime_GET_DAY(value);
    parts.hour = PyDateTime_DATE_GET_HOUR(value);
    parts.minute = PyDateTime_DATE_GET_MINUTE(value);
    parts.second = PyDateTime_DATE_GET_SECOND(value);
    parts.microsecond = PyDateTime_DATE_GET_MICROSECOND(value);
    // With an offset the value is the clock time (kind 0) beside that offset.
    if (!date_parts_to_ticks(parts, &record->value)) {
        PyErr_SetString(PyExc_OverflowError,
                        offset.has_offset ? "value too large or too small for .Net DateTimeOffSet"
                                          : "value too large or too small for .Net DateTime");
        return 0;
    }
    record->offset = offset.offset;
    return offset.has_offset ? 2 : 1;
}

int32_t read_date(PyObject* value, uint64_t* out) { return date_to_ticks(value, out); }

// Uses the same result codes as read_datetime.
int32_t read_time(PyObject* value, DateTimeRecord* record) {
    PyDateTime_CAPI* api = fetch_datetime_capi();
    if (!api) return 0;
    if (!is_time(api, value)) return refuse_datetime(value);
    UtcOffsetInfo offset = read_utcoffset(value);
    if (offset.failed) return 0;
    // Only the clock fields are set below; year, month and day keep the defaults of DateParts.
    DateParts parts;
    parts.hour = PyDateTime_TIME_GET_HOUR(value);
    parts.minute = PyDateTime_TIME_GET_MINUTE(value);
    parts.second = PyDateTime_TIME_GET_SECOND(value);
    parts.microsecond = PyDateTime_TIME_GET_MICROSECOND(value);
    date_parts_to_ticks(parts, &record->value);  // a time of day on 0001-01-01 always fits
    record->offset = offset.offset;
    return offset.has_offset ? 2 : 1;
}

int32_t read_timedelta(PyObject* value, int64_t* ticks) { return timedelta_to_ticks(value, ticks); }

void read_guid(PyObject* value, GuidRecord* guid) {
    // There is no status to return, so a failed read zeroes the record rather than leaving old
    // bytes that would pass for a value.
    if (!read_guid_bytes(value, guid)) std::memset(guid->bytes, 0, sizeof guid->bytes);
}

// ---- group 2: buffer holder ------------------------------------------------------

int32_t buffer_holder_size() { return static_cast<int32_t>(sizeof(Py_buffer)); }

// A zeroed Py_buffer has no owner, and PyBuffer_Release does nothing for such a one, so a holder
// that was never filled can still be released.
void buffer_holder_init(void* holder) { std::memset(holder, 0, sizeof(Py_buffer)); }

int32_t buffer_holder_get(PyObject* object, void* holder, ByteArrayView* view) {
    // Reset before the request, so a view that is used again does not carry the former state into
    // a failure.
    view->held = 0;
    return get_contiguous_buffer(object, static_cast<Py_buffer*>(holder), view);
}

void buffer_holder_release(void* holder) { PyBuffer_Release(static_cast<Py_buffer*>(holder)); }

// ---- group 4: iterator -------------------------------------------------------------

int32_t iterator_next(PyObject* iterator, PyObject** item, VariantArg* variant) {
    // PyIter_Next calls the type's next slot without testing for it, so an object that lacks one
    // has to be refused here.
    if (!PyIter_Check(iterator)) {
        PyErr_Format(PyExc_TypeError, "'%s' object is not an iterator",
                     Py_TYPE(iterator)->tp_name);
        return static_callbacks::ITER_ERROR;
    }
    PyObject* next = PyIter_Next(iterator);
    if (!next) {
        // PyIter_Next returns null both at the end and on an error; only the pending exception
        // tells them apart.
        return PyErr_Occurred() ? static_callbacks::ITER_ERROR : static_callbacks::ITER_EXHAUSTED;
    }
    // On success the new reference passes to the caller through *item. On a failed conversion it
    // is dropped here and *item stays unwritten.
    if (!convert_object(next, variant)) {
        Py_DECREF(next);
        return static_callbacks::ITER_ERROR;
    }
    *item = next;
    return static_callbacks::ITER_ITEM;
}

// ---- group 5: collections --------------------------------------------------------

int32_t list_length_int32(PyObject* list) { return length_int32(PyList_Size(list)); }
Py_ssize_t list_length(PyObject* list) { return PyList_Size(list); }

// Calls the object's own pop, so overrides run and the object need not be a list. An IndexError
// comes back as ITEM_INDEX_ERROR, other failures as ITEM_ERROR.
int32_t list_pop(PyObject* object, int32_t index) {
    PyObject* py_index = PyLong_FromLong(index);
    if (!py_index) return ITEM_ERROR;
    PyObject* removed = PyObject_CallMethodObjArgs(object, names.pop, py_index, nullptr);
    Py_DECREF(py_index);
    if (!removed) return fetch_failure();
    Py_DECREF(removed);
    return ITEM_OK;
}

int32_t call_clear(PyObject* object) {
    PyObject* result = PyObject_CallMethodObjArgs(object, names.clear, nullptr);
    if (!result) return ITEM_ERROR;
    Py_DECREF(result);
    return ITEM_OK;
}

int32_t sequence_length_int32(PyObject* sequence) { return length_int32(PySequence_Size(sequence)); }
Py_ssize_t sequence_length(PyObject* sequence) { return PySequence_Size(sequence); }
PyObject* get_iterator(PyObject* object) { return PyObject_GetIter(object); }
int32_t object_length_int32(PyObject* object) { return length_int32(PyObject_Size(object)); }

PyObject** new_list_int32(int32_t count, PyObject** list) { return make_list(count, list); }
PyObject** new_list(Py_ssize_t count, PyObject** list) { return make_list(count, list); }

int32_t encode_utf16_units(PyObject* text, PyObject** bytes, int32_t* count,
                           const char16_t** data) {
    if (!PyUnicode_Check(text)) return refuse_build("Char", text);
    if (!ensure_str_ready(text)) return 0;
    // This codec writes the machine's byte order, which lets the data be read as char16_t below.
    // In strict mode a lone surrogate fails.
    PyObject* encoded = PyUnicode_AsEncodedString(text, "utf-16", "strict");
    if (!encoded) return 0;
    // Counts UTF-16 units, not characters: "a" followed by U+1F600 encodes to 2 + 2 + 4 = 8 bytes,
    // which gives (8 - 2) / 2 = 3 units. *data points into the bytes object, so the caller must
    // keep *bytes until it has finished reading.
    Py_ssize_t units = (PyBytes_GET_SIZE(encoded) - 2) / 2;
    if (!fits_int32(units, "the value of 'length' (%zi) is out of the INT32 range")) {
        Py_DECREF(encoded);
        return 0;
    }
    *bytes = encoded;
    *count = static_cast<int32_t>(units);
    // The units start right after the 2-byte byte-order mark.
    *data = reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(encoded) + 2);
    return 1;
}

// ---- group 6: list items ----------------------------------------------------------

// The variant hands on the item itself; None and the two bools live as long
// as the interpreter.
int32_t list_get_item(PyObject* list, int32_t index, VariantArg* variant) {
    auto payload_of = [](PyObject* item) {
        return item == Py_None || PyBool_Check(item) ? ItemPayload::Copied : ItemPayload::Borrowed;
    };
    return convert_list_item(list, index, payload_of, [variant](PyObject* item) {
        return convert_object(item, variant);
    });
}

int32_t list_set_item(PyObject* list, int32_t index, PyObject* item) {
    // PyList_SetItem takes over the reference even for an index out of range, so no release
    // follows here, unlike in list_append and list_insert.
    if (PyList_SetItem(list, index, item) < 0) return fetch_failure();  // the item is gone
    return ITEM_OK;
}

// Returns the new length, so the added item sits at the result minus 1; -1 means failure with the
// exception set.
Py_ssize_t list_append(PyObject* list, PyObject* item) {
    int failed = PyList_Append(list, item);
    // PyList_Append took a reference of its own, so the one handed in is given up whether or not
    // it succeeded.
    Py_DECREF(item);
    return failed < 0 ? -1 : PyList_GET_SIZE(list);
}

int32_t list_insert(PyObject* list, int32_t index, PyObject* item) {
    // The index is clamped as by list.insert: on a list of 3 items, 10 appends and -1 inserts
    // before the last item.
    int failed = PyList_Insert(list, index, item);
    Py_DECREF(item);
    return failed < 0 ? fetch_failure() : ITEM_OK;
}

int32_t call_remove(PyObject* object, PyObject* item) {
    PyObject* result = PyObject_CallMethodObjArgs(object, names.remove, item, nullptr);
    Py_DECREF(item);
    // An absent item counts as an error here: the ValueError of a list's remove stays pending,
    // whereas the two index calls below turn it into a result.
    if (!result) return ITEM_ERROR;
    Py_DECREF(result);
    return ITEM_OK;
}

int32_t call_index_contains(PyObject* object, PyObject* item) {
    PyObject* result = PyObject_CallMethodObjArgs(object, names.index, item, nullptr);
    Py_DECREF(item);
    if (result) {
        Py_DECREF(result);
        return 1;
    }
    // index() reports an absent item by ValueError, which becomes a plain 0. Other exceptions stay
    // pending beside the -1.
    if (pending_is(PyExc_ValueError)) {
        PyErr_Clear();
        return 0;
    }
    return -1;
}

// Here -1 means not found and -2 an error, unlike call_index_contains, where -1 is the error.
int32_t call_index(PyObject* object, PyObject* item) {
    PyObject* result = PyObject_CallMethodObjArgs(object, names.index, item, nullptr);
    Py_DECREF(item);
    if (!result) {
        if (pending_is(PyExc_ValueError)) {
            PyErr_Clear();
            return -1;
        }
        return -2;
    }
    // index() may be the object's own method and return something other than a small int, so the
    // result is converted and range-checked; 2147483648 ends as -2 with OverflowError.
    Py_ssize_t index = 0;
    bool read = index_from_object(result, &index);
    Py_DECREF(result);
    if (!read || !fits_int32(index, "the index (%zi) is out of the INT32 range")) return -2;
    return static_cast<int32_t>(index);
}

// Meant for the slots that new_list or new_list_int32 returned: the list takes over the reference,
// and whatever a slot held before is not released, so a slot is to be filled just once.
void store_list_item(PyObject** items, int32_t index, PyObject* item) { items[index] = item; }

// ---- group 7: sequence items ---------------------------------------------------------

int32_t sequence_get_item(PyObject* sequence, int32_t index, VariantArg* variant) {
    // This is a new reference, not a borrowed one, so the path where the conversion fails has to
    // drop it.
    PyObject* item = PySequence_GetItem(sequence, index);
    if (!item) return fetch_failure();
    if (!convert_object(item, variant)) {
        Py_DECREF(item);
        return ITEM_ERROR;
    }
    return ITEM_OK;  // the reference stays with the payload; managed code releases it
}

namespace {

// The index of the first item equal to item, -1 when none, -2 on an error.
// reread_length: the length is read afresh at every step.
Py_ssize_t find_in_sequence(PyObject* sequence, PyObject* item, bool reread_length) {
    Py_ssize_t length = PySequence_Size(sequence);
    for (Py_ssize_t i = 0;; ++i) {
        // Comparing may run Python code that resizes the sequence. With the reread, the walk ends
        // at the current length; without it, an index past a shrunken end goes to the sequence,
        // and its error gives -2.
        if (reread_length && i > 0) length = PySequence_Size(sequence);
        if (length < 0) return -2;
        if (i >= length) return -1;
        PyObject* candidate = PySequence_GetItem(sequence, i);
        if (!candidate) {
            // -2 promises a pending exception, so one is set for a sequence that returns null
            // without raising.
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_IndexError, "item is null");
            return -2;
        }
        // Identity counts as equality here, as with Python's "in": a NaN object is found although
        // it does not equal itself.
        int equal = PyObject_RichCompareBool(candidate, item, Py_EQ);
        Py_DECREF(candidate);
        if (equal < 0) return -2;
        if (equal) return i;
    }
}

}  // namespace

int32_t sequence_contains(PyObject* sequence, PyObject* item) {
    Py_ssize_t found = find_in_sequence(sequence, item, true);
    Py_DECREF(item);
    // The codes shift: the -2 of find_in_sequence becomes -1 here, and its -1 for an absent item
    // becomes 0.
    if (found == -2) return -1;
    return found >= 0 ? 1 : 0;
}

int32_t sequence_index(PyObject* sequence, PyObject* item) {
    Py_ssize_t found = find_in_sequence(sequence, item, false);
    Py_DECREF(item);
    // Both negative results pass on unchanged: -1 for not found, -2 for an error.
    if (found < 0) return static_cast<int32_t>(found);
    if (!fits_int32(found, "the index (%zi) is out of the INT32 range")) return -2;
    return static_cast<int32_t>(found);
}

// ---- the table ----------------------------------------------------------------------

namespace {

using namespace static_callbacks;

// The groups are filled by position, so the order here must follow the member order of the struct.
const ValueReaders value_readers = {
    fill_str_view, read_truth, read_integer, read_double, read_decimal, decimal_tuple_to_record,
    read_datetime, read_date,  read_time,    read_timedelta, read_guid,
};

const ValueBuilders value_builders = {
    wrap_by_runtime_type, build_bool,    build_int32,    build_uint32,          build_int64,
    build_uint64,         build_double,  build_decimal,  build_datetime,        build_datetime_offset,
    build_timespan,       build_timezone, build_guid,    build_char,
};

const BufferHolder buffer_holder = {
    buffer_holder_size, buffer_holder_init, buffer_holder_get, buffer_holder_release,
};

const TryWrap try_wrap = {try_wrap_by_runtime_type};

const Iterator iterator = {iterator_next};

// list_length and sequence_length have the same signature, so swapping them would still compile.
const Collections collections = {
    list_length_int32, list_length,    list_pop,             call_clear,
    sequence_length_int32, sequence_length, get_iterator,    object_length_int32,
    new_list_int32,    new_list,       encode_utf16_units,
};

const ListItems list_items = {
    list_get_item, list_set_item, list_append,     list_insert,
    call_remove,   call_index_contains, call_index, store_list_item,
    callback_wrap_ilist, callback_wrap_array_list, callback_wrap_array,
};

const SequenceItems sequence_items = {sequence_get_item, sequence_contains, sequence_index};

const Stream stream = {
    stream_write,    stream_write_byte, stream_readinto, stream_read_byte, stream_seek,
    stream_set_length, stream_flush,    stream_close,    stream_readable,  stream_writable,
    stream_seekable, stream_tell,       stream_length,
};

// Holds the groups by address, so an entry added at the end of one group does not move the others.
const PyStaticCallbacks table = {
    &value_readers, &value_builders, &buffer_holder,  &try_wrap, &iterator,
    &collections,   &list_items,     &sequence_items, &stream,
};

}  // namespace

// The pointer is untyped, so the receiver depends on the exact layout of PyStaticCallbacks and its
// groups. The tables have static lifetime, so the address can be kept and is not to be freed.
const void* get_static_callbacks() { return &table; }

}  // namespace zelmio
