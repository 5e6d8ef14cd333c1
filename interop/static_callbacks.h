// PyStaticCallbacks: the table through which managed code reads Python
// arguments, builds Python results, holds buffers, walks lists and sequences
// and drives Python streams. Its layout is in host/boundary_records.h. The slots
// take no lock: managed code calls them on the thread that holds the
// interpreter lock, inside a managed call this module made.
#pragma once

#include <cstdint>

#include "../host/boundary_records.h"
#include "managed_call.h"
#include "python.h"

namespace zelmio {

// The address of the nine-pointer table (constant data; lives with the module).
const void* get_static_callbacks();

// Value readers (group 0) not declared elsewhere.
uint8_t read_truth(PyObject* value);
int32_t read_integer(PyObject* value, int64_t* out);
int32_t read_double(PyObject* value, double* out);
int32_t read_datetime(PyObject* value, DateTimeRecord* record);
int32_t read_date(PyObject* value, uint64_t* out);
int32_t read_time(PyObject* value, DateTimeRecord* record);
int32_t read_timedelta(PyObject* value, int64_t* ticks);
// No status: a failure is reported by the pending exception (and a zeroed guid).
void read_guid(PyObject* value, GuidRecord* guid);

// Buffer holder (group 2).
int32_t buffer_holder_size();
void buffer_holder_init(void* holder);
int32_t buffer_holder_get(PyObject* object, void* holder, ByteArrayView* view);
void buffer_holder_release(void* holder);

// Iterator step (group 4): 0 an item, 1 exhausted, 2 error.
int32_t iterator_next(PyObject* iterator, PyObject** item, VariantArg* variant);

// Collections (group 5).
int32_t list_length_int32(PyObject* list);
Py_ssize_t list_length(PyObject* list);
int32_t list_pop(PyObject* object, int32_t index);
int32_t call_clear(PyObject* object);
int32_t sequence_length_int32(PyObject* sequence);
Py_ssize_t sequence_length(PyObject* sequence);
PyObject* get_iterator(PyObject* object);
int32_t object_length_int32(PyObject* object);
PyObject** new_list_int32(int32_t count, PyObject** list);
PyObject** new_list(Py_ssize_t count, PyObject** list);
int32_t encode_utf16_units(PyObject* text, PyObject** bytes, int32_t* count,
                           const char16_t** data);

// What managed code is handed of a list item: a payload borrowed from it (its
// characters, its handle, the item itself for a reader to read later), or a
// value copied out whole.
enum class ItemPayload { Borrowed, Copied };

// The item at index of list converted by convert(item): a status of group 6.
// payload_of(item) tells what convert hands on. A borrowed payload may be read
// after Python code (the item's own, or a later read's) took the item out of
// the list: the item is held for the managed call under way before it is
// converted. A copy needs the item only while it is made, which may run
// Python code.
template <class PayloadOf, class Convert>
int32_t convert_list_item(PyObject* list, int32_t index, PayloadOf&& payload_of, Convert&& convert) {
    PyObject* item = PyList_GetItem(list, index);
    if (!item)
        return PyErr_ExceptionMatches(PyExc_IndexError) ? static_callbacks::ITEM_INDEX_ERROR
                                                        : static_callbacks::ITEM_ERROR;
    bool converted;
    if (payload_of(item) == ItemPayload::Borrowed) {
        converted = hold_for_managed_call(item) && convert(item);
    } else {
        Py_INCREF(item);
        converted = convert(item);
        Py_DECREF(item);
    }
    return converted ? static_callbacks::ITEM_OK : static_callbacks::ITEM_ERROR;
}

// List items (group 6); the item arguments are consumed in every outcome.
int32_t list_get_item(PyObject* list, int32_t index, VariantArg* variant);
int32_t list_set_item(PyObject* list, int32_t index, PyObject* item);
Py_ssize_t list_append(PyObject* list, PyObject* item);
int32_t list_insert(PyObject* list, int32_t index, PyObject* item);
int32_t call_remove(PyObject* object, PyObject* item);
int32_t call_index_contains(PyObject* object, PyObject* item);
int32_t call_index(PyObject* object, PyObject* item);
void store_list_item(PyObject** items, int32_t index, PyObject* item);

// Sequence items (group 7); the item arguments are consumed.
int32_t sequence_get_item(PyObject* sequence, int32_t index, VariantArg* variant);
int32_t sequence_contains(PyObject* sequence, PyObject* item);
int32_t sequence_index(PyObject* sequence, PyObject* item);

}  // namespace zelmio
