// Reports the layout of every record that crosses to managed code, as this
// module compiles it, under the field names the managed side gives them.
#include <cstddef>

#include "host/boundary_records.h"
#include "interop/python.h"

namespace {

using namespace zelmio;

// One row pairs the managed side's field name with the byte offset this compiler gave the native
// member.
struct Field {
    const char* name;
    size_t offset;
};

// The size is kept beside the offsets because padding after the last field shows up in no offset.
struct Record {
    const char* name;
    size_t size;
    // Points at one of the static arrays below, so nothing here is owned or freed.
    const Field* fields;
    size_t count;
};

// The managed names are typed by hand next to the native members, so a wrong pairing compiles and
// reports the wrong offset under that name.
const Field kStrView[] = {
    {"Length", offsetof(StrView, length)},
    {"Width", offsetof(StrView, width)},
    {"Data", offsetof(StrView, data)},
};
// Padding is a declared member, so it gets a row like the others instead of being an unnamed gap.
const Field kObjectRef[] = {
    {"Kind", offsetof(ObjectRef, kind)},
    {"Padding", offsetof(ObjectRef, padding)},
    {"Handle", offsetof(ObjectRef, handle)},
};
// Row order does not matter to the result, which is keyed by name, but a name used twice in one
// array would overwrite the earlier offset.
const Field kTypedHandle[] = {
    {"Handle", offsetof(TypedHandle, handle)},
    {"TypeKey", offsetof(TypedHandle, type_key)},
};
// Managed gives just the start of the nested handle and key; their own places are those reported
// for TypedHandle.
const Field kObjectResult[] = {
    {"Kind", offsetof(ObjectResult, kind)},
    {"Padding", offsetof(ObjectResult, padding)},
    {"Managed", offsetof(ObjectResult, managed)},
    {"Object", offsetof(ObjectResult, object)},
};
const Field kByteArrayView[] = {
    {"Held", offsetof(ByteArrayView, held)},
    {"Length", offsetof(ByteArrayView, length)},
    {"Data", offsetof(ByteArrayView, data)},
};
// Differs from kHandleArg in its first name, Code instead of Kind, so the two records cannot share
// one array.
const Field kVariantArg[] = {
    {"Code", offsetof(VariantArg, code)},
    {"Padding", offsetof(VariantArg, padding)},
    {"Handle", offsetof(VariantArg, handle)},
    {"Object", offsetof(VariantArg, object)},
};
const Field kHandleArg[] = {
    {"Kind", offsetof(HandleArg, kind)},
    {"Padding", offsetof(HandleArg, padding)},
    {"Handle", offsetof(HandleArg, handle)},
    {"Object", offsetof(HandleArg, object)},
};
// Offset is a field of the record here, and its own position is what gets reported.
const Field kDateTimeRecord[] = {
    {"Value", offsetof(DateTimeRecord, value)},
    {"Offset", offsetof(DateTimeRecord, offset)},
};
// The rows say nothing about memory order by themselves; only the offsets do.
const Field kDecimalRecord[] = {
    {"Lo", offsetof(DecimalRecord, lo)},
    {"Mid", offsetof(DecimalRecord, mid)},
    {"Hi", offsetof(DecimalRecord, hi)},
    {"Flags", offsetof(DecimalRecord, flags)},
};
// The offset tells where the bytes start, and their extent shows only through the record's size.
const Field kGuidRecord[] = {
    {"Bytes", offsetof(GuidRecord, bytes)},
};
// The managed names differ from the native ones here, so IncRef must stay paired with
// incref_object and DecRef with decref_object.
const Field kPyObjApiCallbacks[] = {
    {"ReturnNone", offsetof(PyObjApiCallbacks, return_none)},
    {"IncRef", offsetof(PyObjApiCallbacks, incref_object)},
    {"DecRef", offsetof(PyObjApiCallbacks, decref_object)},
};
// These rows place the groups within the outer record. The slots of each group are listed in the
// arrays below, with offsets counted from the start of that group.
const Field kPyStaticCallbacks[] = {
    {"Readers", offsetof(PyStaticCallbacks, value_readers)},
    {"Builders", offsetof(PyStaticCallbacks, value_builders)},
    {"Buffer", offsetof(PyStaticCallbacks, buffer_holder)},
    {"TryWrap", offsetof(PyStaticCallbacks, try_wrap)},
    {"Iterator", offsetof(PyStaticCallbacks, iterator)},
    {"Collections", offsetof(PyStaticCallbacks, collections)},
    {"ListItems", offsetof(PyStaticCallbacks, list_items)},
    {"SequenceItems", offsetof(PyStaticCallbacks, sequence_items)},
    {"Stream", offsetof(PyStaticCallbacks, stream)},
};
// Nothing checks that the rows cover the whole struct. A slot added to it without a row here would
// go unnamed in the result.
const Field kValueReaders[] = {
    {"FillStrView", offsetof(static_callbacks::ValueReaders, fill_str_view)},
    {"ReadTruth", offsetof(static_callbacks::ValueReaders, read_truth)},
    {"ReadInteger", offsetof(static_callbacks::ValueReaders, read_integer)},
    {"ReadDouble", offsetof(static_callbacks::ValueReaders, read_double)},
    {"ReadDecimal", offsetof(static_callbacks::ValueReaders, read_decimal)},
    {"DecimalTupleToRecord", offsetof(static_callbacks::ValueReaders, decimal_tuple_to_record)},
    {"ReadDateTime", offsetof(static_callbacks::ValueReaders, read_datetime)},
    {"ReadDate", offsetof(static_callbacks::ValueReaders, read_date)},
    {"ReadTime", offsetof(static_callbacks::ValueReaders, read_time)},
    {"ReadTimeDelta", offsetof(static_callbacks::ValueReaders, read_timedelta)},
    {"ReadGuid", offsetof(static_callbacks::ValueReaders, read_guid)},
};
// Exchanging two slots of equal size, such as build_int32 and build_uint32, would leave the
// record's size unchanged, so the offsets by name are what reveal it.
const Field kValueBuilders[] = {
    {"WrapByRuntimeType", offsetof(static_callbacks::ValueBuilders, wrap_by_runtime_type)},
    {"BuildBool", offsetof(static_callbacks::ValueBuilders, build_bool)},
    {"BuildInt32", offsetof(static_callbacks::ValueBuilders, build_int32)},
    {"BuildUInt32", offsetof(static_callbacks::ValueBuilders, build_uint32)},
    {"BuildInt64", offsetof(static_callbacks::ValueBuilders, build_int64)},
    {"BuildUInt64", offsetof(static_callbacks::ValueBuilders, build_uint64)},
    {"BuildDouble", offsetof(static_callbacks::ValueBuilders, build_double)},
    {"BuildDecimal", offsetof(static_callbacks::ValueBuilders, build_decimal)},
    {"BuildDateTime", offsetof(static_callbacks::ValueBuilders, build_datetime)},
    {"BuildDateTimeOffset", offsetof(static_callbacks::ValueBuilders, build_datetime_offset)},
    {"BuildTimeSpan", offsetof(static_callbacks::ValueBuilders, build_timespan)},
    {"BuildTimeZone", offsetof(static_callbacks::ValueBuilders, build_timezone)},
    {"BuildGuid", offsetof(static_callbacks::ValueBuilders, build_guid)},
    {"BuildChar", offsetof(static_callbacks::ValueBuilders, build_char)},
};
// Size is a member of the holder, unlike the size in Record, which is the sizeof of the whole
// struct.
const Field kBufferHolder[] = {
    {"Size", offsetof(static_callbacks::BufferHolder, size)},
    {"Init", offsetof(static_callbacks::BufferHolder, init)},
    {"Get", offsetof(static_callbacks::BufferHolder, get)},
    {"Release", offsetof(static_callbacks::BufferHolder, release)},
};
const Field kTryWrap[] = {
    {"TryWrapByRuntimeType", offsetof(static_callbacks::TryWrap, try_wrap_by_runtime_type)},
};
// The array name carries the suffix Slots while the native type is plain Iterator, which is why
// RECORD takes the two separately.
const Field kIteratorSlots[] = {
    {"Next", offsetof(static_callbacks::Iterator, iterator_next)},
};
const Field kCollectionSlots[] = {
    {"ListLengthInt32", offsetof(static_callbacks::Collections, list_length_int32)},
    {"ListLength", offsetof(static_callbacks::Collections, list_length)},
    {"ListPop", offsetof(static_callbacks::Collections, list_pop)},
    {"CallClear", offsetof(static_callbacks::Collections, call_clear)},
    {"SequenceLengthInt32", offsetof(static_callbacks::Collections, sequence_length_int32)},
    {"SequenceLength", offsetof(static_callbacks::Collections, sequence_length)},
    {"GetIterator", offsetof(static_callbacks::Collections, get_iterator)},
    {"ObjectLengthInt32", offsetof(static_callbacks::Collections, object_length_int32)},
    {"NewListInt32", offsetof(static_callbacks::Collections, new_list_int32)},
    {"NewList", offsetof(static_callbacks::Collections, new_list)},
    {"EncodeUtf16Units", offsetof(static_callbacks::Collections, encode_utf16_units)},
};
// A renamed native member breaks the build here, while a renamed managed field needs its string
// changed by hand.
const Field kListItemSlots[] = {
    {"ListGetItem", offsetof(static_callbacks::ListItems, list_get_item)},
    {"ListSetItem", offsetof(static_callbacks::ListItems, list_set_item)},
    {"ListAppend", offsetof(static_callbacks::ListItems, list_append)},
    {"ListInsert", offsetof(static_callbacks::ListItems, list_insert)},
    {"CallRemove", offsetof(static_callbacks::ListItems, call_remove)},
    {"CallIndexContains", offsetof(static_callbacks::ListItems, call_index_contains)},
    {"CallIndex", offsetof(static_callbacks::ListItems, call_index)},
    {"StoreListItem", offsetof(static_callbacks::ListItems, store_list_item)},
    {"WrapIList", offsetof(static_callbacks::ListItems, wrap_ilist)},
    {"WrapArrayList", offsetof(static_callbacks::ListItems, wrap_array_list)},
    {"WrapArray", offsetof(static_callbacks::ListItems, wrap_array)},
};
const Field kSequenceItemSlots[] = {
    {"SequenceGetItem", offsetof(static_callbacks::SequenceItems, sequence_get_item)},
    {"SequenceContains", offsetof(static_callbacks::SequenceItems, sequence_contains)},
    {"SequenceIndex", offsetof(static_callbacks::SequenceItems, sequence_index)},
};
// Length also occurs in StrView. That is no clash, because each record gets its own dict of
// fields.
const Field kStreamSlots[] = {
    {"Write", offsetof(static_callbacks::Stream, write)},
    {"WriteByte", offsetof(static_callbacks::Stream, write_byte)},
    {"ReadInto", offsetof(static_callbacks::Stream, readinto)},
    {"ReadByte", offsetof(static_callbacks::Stream, read_byte)},
    {"Seek", offsetof(static_callbacks::Stream, seek)},
    {"SetLength", offsetof(static_callbacks::Stream, set_length)},
    {"Flush", offsetof(static_callbacks::Stream, flush)},
    {"Close", offsetof(static_callbacks::Stream, close)},
    {"Readable", offsetof(static_callbacks::Stream, readable)},
    {"Writable", offsetof(static_callbacks::Stream, writable)},
    {"Seekable", offsetof(static_callbacks::Stream, seekable)},
    {"Tell", offsetof(static_callbacks::Stream, tell)},
    {"Length", offsetof(static_callbacks::Stream, length)},
};

// The first argument gives both the reported key and the array name after the k. RECORD(StrView,
// StrView) becomes {"StrView", sizeof(StrView), kStrView, 3}, the 3 coming from the array's size
// divided by one Field.
#define RECORD(name, type) {#name, sizeof(type), k##name, sizeof k##name / sizeof(Field)}
// A field array is reported only through its row here, so a new record needs both an array and a
// RECORD line.
const Record kRecords[] = {
    RECORD(StrView, StrView),
    RECORD(ObjectRef, ObjectRef),
    RECORD(TypedHandle, TypedHandle),
    RECORD(ObjectResult, ObjectResult),
    RECORD(ByteArrayView, ByteArrayView),
    RECORD(VariantArg, VariantArg),
    RECORD(HandleArg, HandleArg),
    RECORD(DateTimeRecord, DateTimeRecord),
    RECORD(DecimalRecord, DecimalRecord),
    RECORD(GuidRecord, GuidRecord),
    RECORD(PyObjApiCallbacks, PyObjApiCallbacks),
    RECORD(PyStaticCallbacks, PyStaticCallbacks),
    RECORD(ValueReaders, static_callbacks::ValueReaders),
    RECORD(ValueBuilders, static_callbacks::ValueBuilders),
    RECORD(BufferHolder, static_callbacks::BufferHolder),
    RECORD(TryWrap, static_callbacks::TryWrap),
    RECORD(IteratorSlots, static_callbacks::Iterator),
    RECORD(CollectionSlots, static_callbacks::Collections),
    RECORD(ListItemSlots, static_callbacks::ListItems),
    RECORD(SequenceItemSlots, static_callbacks::SequenceItems),
    RECORD(StreamSlots, static_callbacks::Stream),
};

// {name: (size, {field: offset})}
PyObject* record_layouts(PyObject*, PyObject*) {
    PyObject* all = PyDict_New();
    if (!all) return nullptr;
    for (const Record& r : kRecords) {
        // A fresh dict for each record, later handed to that record's entry.
        PyObject* fields = PyDict_New();
        if (!fields) { Py_DECREF(all); return nullptr; }
        for (size_t i = 0; i < r.count; ++i) {
            PyObject* offset = PyLong_FromSize_t(r.fields[i].offset);
            // The dict takes a reference of its own, so the local one is released on success and
            // failure alike. It may be null here, hence Py_XDECREF.
            if (!offset || PyDict_SetItemString(fields, r.fields[i].name, offset) < 0) {
                Py_XDECREF(offset); Py_DECREF(fields); Py_DECREF(all); return nullptr;
            }
            Py_DECREF(offset);
        }
        // The "N" format passes the fields dict to the tuple, so the code below does not release
        // it again. The "n" format reads a Py_ssize_t, which is why the size is cast.
        PyObject* entry = Py_BuildValue("(nN)", static_cast<Py_ssize_t>(r.size), fields);
        if (!entry || PyDict_SetItemString(all, r.name, entry) < 0) {
            Py_XDECREF(entry); Py_DECREF(all); return nullptr;
        }
        // The outer dict now holds its own reference to the entry.
        Py_DECREF(entry);
    }
    return all;
}

// METH_NOARGS lets the interpreter refuse arguments, so record_layouts can ignore both parameters.
PyMethodDef methods[] = {
    {"record_layouts", record_layouts, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 tells Python that the module keeps its state in globals and cannot be set up once per
// interpreter.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "zelmio_test._layout_probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

// The tables are compile-time constants, so the import needs no running host.
ZELMIO_MODULE_INIT(_layout_probe) { return PyModule_Create(&definition); }
