// Every record and function shape that crosses between this module and the
// managed side. The stand-in runtime includes this same header, so a layout
// change breaks both builds at once instead of corrupting memory at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct _object;  // PyObject, kept opaque so the managed side needs no Python headers
struct bufferinfo;  // Py_buffer

namespace zelmio {

using PyObj = _object*;
using WideString = std::u16string;  // the native wide-string object of build_u16_str

// ---- value records --------------------------------------------------------

struct StrView {
    int32_t length;  // code points; -1 stands for None
    int32_t width;   // 1, 2 or 4
    const void* data;
};
static_assert(offsetof(StrView, length) == 0, "StrView layout");
static_assert(offsetof(StrView, width) == 4, "StrView layout");
static_assert(offsetof(StrView, data) == 8, "StrView layout");
static_assert(sizeof(StrView) == 16, "StrView layout");

enum ObjectKind : int32_t { OBJECT_KIND_REF = 0, OBJECT_KIND_STRUCT = 1 };

struct ObjectRef {
    int32_t kind;
    int32_t padding;
    uint64_t handle;
};
static_assert(offsetof(ObjectRef, kind) == 0, "ObjectRef layout");
static_assert(offsetof(ObjectRef, handle) == 8, "ObjectRef layout");
static_assert(sizeof(ObjectRef) == 16, "ObjectRef layout");

struct TypedHandle {
    uint64_t handle;
    uint64_t type_key;
};
static_assert(offsetof(TypedHandle, handle) == 0, "TypedHandle layout");
static_assert(offsetof(TypedHandle, type_key) == 8, "TypedHandle layout");

enum ObjectResultKind : int32_t {
    RESULT_DECLARED_TYPE = 0,
    RESULT_RUNTIME_TYPE = 1,
    RESULT_PYTHON_OBJECT = 2,
};

struct ObjectResult {
    int32_t kind;
    int32_t padding;
    union {
        TypedHandle managed;  // kinds 0 and 1
        PyObj object;         // kind 2, a new reference
    };
};
static_assert(offsetof(ObjectResult, kind) == 0, "ObjectResult layout");
static_assert(offsetof(ObjectResult, managed) == 8, "ObjectResult layout");
static_assert(offsetof(ObjectResult, object) == 8, "ObjectResult layout");
static_assert(sizeof(ObjectResult) == 24, "ObjectResult layout");

// The managed view of a ByteArrayArg (the buffer itself stays on the native side).
struct ByteArrayView {
    int32_t held;
    int32_t length;  // -1 stands for None
    const void* data;
};
static_assert(offsetof(ByteArrayView, held) == 0, "ByteArrayView layout");
static_assert(offsetof(ByteArrayView, length) == 4, "ByteArrayView layout");
static_assert(offsetof(ByteArrayView, data) == 8, "ByteArrayView layout");

enum VariantCode : int32_t {
    VARIANT_NONE = 0,
    VARIANT_OBJECT = 1,
    VARIANT_STRUCT = 2,
    VARIANT_STR = 3,
    VARIANT_BYTES = 4,
    VARIANT_BOOL = 5,
    VARIANT_INT = 6,
    VARIANT_FLOAT = 7,
    VARIANT_DECIMAL = 8,
    VARIANT_DECIMAL_TUPLE = 9,
    VARIANT_DATETIME = 10,
    VARIANT_DATE = 11,
    VARIANT_TIME = 12,
    VARIANT_TIMEDELTA = 13,
    VARIANT_UUID = 14,
    VARIANT_LIST = 15,
    VARIANT_TUPLE = 16,
};

struct VariantArg {
    int32_t code;
    int32_t padding;
    union {
        uint64_t handle;  // codes 1 and 2
        PyObj object;     // the other codes, borrowed
    };
};
static_assert(offsetof(VariantArg, code) == 0, "VariantArg layout");
static_assert(offsetof(VariantArg, handle) == 8, "VariantArg layout");
static_assert(sizeof(VariantArg) == 16, "VariantArg layout");

enum HandleArgKind : int32_t {
    HANDLE_ARG_MANAGED = 0,
    HANDLE_ARG_PYTHON_OBJECT = 2,
    HANDLE_ARG_PYTHON_SEQUENCE = 3,
};

// ArrayArg (ArrayList arguments) and StreamArg (Stream arguments) share a layout.
struct HandleArg {
    int32_t kind;
    int32_t padding;
    union {
        uint64_t handle;  // kind 0; 0 for None
        PyObj object;     // kinds 2 and 3, borrowed
    };
};
using ArrayArg = HandleArg;
using StreamArg = HandleArg;
static_assert(offsetof(HandleArg, kind) == 0, "HandleArg layout");
static_assert(offsetof(HandleArg, handle) == 8, "HandleArg layout");
static_assert(sizeof(HandleArg) == 16, "HandleArg layout");

struct DateTimeRecord {
    uint64_t value;   // kind in bits 62-63, ticks below
    int64_t offset;   // UTC offset in ticks
};
static_assert(offsetof(DateTimeRecord, value) == 0, "DateTimeRecord layout");
static_assert(offsetof(DateTimeRecord, offset) == 8, "DateTimeRecord layout");
static_assert(sizeof(DateTimeRecord) == 16, "DateTimeRecord layout");

struct DecimalRecord {
    uint32_t lo;
    uint32_t mid;
    uint32_t hi;
    uint32_t flags;  // scale in bits 16-23, sign in bit 31
};
static_assert(offsetof(DecimalRecord, lo) == 0, "DecimalRecord layout");
static_assert(offsetof(DecimalRecord, mid) == 4, "DecimalRecord layout");
static_assert(offsetof(DecimalRecord, hi) == 8, "DecimalRecord layout");
static_assert(offsetof(DecimalRecord, flags) == 12, "DecimalRecord layout");

struct GuidRecord {
    uint8_t bytes[16];  // uuid.UUID.bytes_le order
};
static_assert(sizeof(GuidRecord) == 16, "GuidRecord layout");

// ---- callbacks handed to ExchangeHost ------------------------------------

using RaiseProxyErrorFn = void (*)(PyObj type_text, PyObj message);
using CatchAndClearErrorFn = int32_t (*)(PyObj* text_slot, StrView* view);
using BuildU16StrFn = WideString* (*)(const char16_t* units, int32_t count);
using BuildPyStrFn = PyObj (*)(const char16_t* units, int32_t count);
using BuildPyBytesFn = PyObj (*)(const uint8_t* bytes, int32_t count);

struct PyObjApiCallbacks {
    PyObj (*return_none)();
    void (*incref_object)(PyObj);
    void (*decref_object)(PyObj);
};
static_assert(sizeof(PyObjApiCallbacks) == 24, "PyObjApiCallbacks layout");

// ---- managed entry shapes -------------------------------------------------
// Instance handle first, then arguments, out-parameters last; statuses int32;
// a bool result is read from its low byte.

namespace exchange_host {
using GetTypeNameFn = WideString* (*)(uint64_t handle);
using SetCallbackFn = void (*)(const void* callback_or_table);
using FreePendingArgsFn = void (*)();
using FreeInstanceFn = void (*)(uint64_t handle);
using InitServicesFn = void (*)();
using BoxStcTargetFn = void (*)();
}  // namespace exchange_host

namespace object_host {
using ToStringFn = int32_t (*)(uint64_t handle, PyObj* text_slot);
using GetHashFn = int32_t (*)(uint64_t handle);
using IsEqualsFn = uint8_t (*)(uint64_t handle, const ObjectRef* other);
using IsTypeOfFn = uint8_t (*)(uint64_t handle, uint64_t type_handle);
using GetTypeNameFn = WideString* (*)(uint64_t handle);
using GetTypeFn = int32_t (*)(uint64_t handle, uint64_t* type_handle);
using DisposeFn = void (*)(uint64_t handle);
}  // namespace object_host

// ---- PyStaticCallbacks: the table through which managed code reads and builds
// Python values. Nine pointers to groups of slots; the order of the groups and
// of every slot inside them is the contract with the managed interop assembly.

using PySize = intptr_t;  // the interpreter's Py_ssize_t

namespace static_callbacks {

struct ValueReaders {  // group 0
    int32_t (*fill_str_view)(PyObj text, StrView* view);
    uint8_t (*read_truth)(PyObj value);
    int32_t (*read_integer)(PyObj value, int64_t* out);  // 1 int32, 2 int64, 3 uint64 read
    int32_t (*read_double)(PyObj value, double* out);
    int32_t (*read_decimal)(PyObj value, DecimalRecord* out);
    int32_t (*decimal_tuple_to_record)(PyObj value, DecimalRecord* out);
    int32_t (*read_datetime)(PyObj value, DateTimeRecord* out);  // 1 DateTime, 2 DateTimeOffset
    int32_t (*read_date)(PyObj value, uint64_t* out);
    int32_t (*read_time)(PyObj value, DateTimeRecord* out);  // 1 without, 2 with offset
    int32_t (*read_timedelta)(PyObj value, int64_t* ticks);
    void (*read_guid)(PyObj value, GuidRecord* out);
};
static_assert(sizeof(ValueReaders) == 11 * sizeof(void*), "ValueReaders layout");
static_assert(offsetof(ValueReaders, read_guid) == 10 * sizeof(void*), "ValueReaders layout");

struct ValueBuilders {  // group 1; each returns a new reference or null
    PyObj (*wrap_by_runtime_type)(uint64_t handle, uint64_t type_key);
    PyObj (*build_bool)(uint8_t value);
    PyObj (*build_int32)(int32_t value);
    PyObj (*build_uint32)(uint32_t value);
    PyObj (*build_int64)(int64_t value);
    PyObj (*build_uint64)(uint64_t value);
    PyObj (*build_double)(double value);
    PyObj (*build_decimal)(DecimalRecord* record);  // divides the magnitude in place
    PyObj (*build_datetime)(const DateTimeRecord* record);
    PyObj (*build_datetime_offset)(const DateTimeRecord* record);
    PyObj (*build_timespan)(int64_t ticks);
    PyObj (*build_timezone)(const char16_t* name, int32_t length, int64_t offset_ticks);
    PyObj (*build_guid)(const GuidRecord* guid);
    PyObj (*build_char)(uint16_t unit);
};
static_assert(sizeof(ValueBuilders) == 14 * sizeof(void*), "ValueBuilders layout");
static_assert(offsetof(ValueBuilders, build_char) == 13 * sizeof(void*), "ValueBuilders layout");

struct BufferHolder {  // group 2
    int32_t (*size)();  // bytes of one holder (the interpreter's buffer record)
    void (*init)(void* holder);
    int32_t (*get)(PyObj object, void* holder, ByteArrayView* view);
    void (*release)(void* holder);
};
static_assert(sizeof(BufferHolder) == 4 * sizeof(void*), "BufferHolder layout");
constexpr int32_t kBufferHolderSize = 80;

struct TryWrap {  // group 3
    int32_t (*try_wrap_by_runtime_type)(uint64_t handle, uint64_t type_key, PyObj* slot);
};
static_assert(sizeof(TryWrap) == 1 * sizeof(void*), "TryWrap layout");

enum IteratorStep : int32_t { ITER_ITEM = 0, ITER_EXHAUSTED = 1, ITER_ERROR = 2 };

struct Iterator {  // group 4
    int32_t (*iterator_next)(PyObj iterator, PyObj* item, VariantArg* variant);
};
static_assert(sizeof(Iterator) == 1 * sizeof(void*), "Iterator layout");

struct Collections {  // group 5
    int32_t (*list_length_int32)(PyObj list);
    PySize (*list_length)(PyObj list);
    int32_t (*list_pop)(PyObj object, int32_t index);
    int32_t (*call_clear)(PyObj object);
    int32_t (*sequence_length_int32)(PyObj sequence);
    PySize (*sequence_length)(PyObj sequence);
    PyObj (*get_iterator)(PyObj object);
    int32_t (*object_length_int32)(PyObj object);
    // The list goes to *list (null on failure). The result is its item array,
    // which is null for an empty list: test *list, not the result.
    PyObj* (*new_list_int32)(int32_t count, PyObj* list);
    PyObj* (*new_list)(PySize count, PyObj* list);
    // UTF-16 in native order: *bytes owns the units, *data points just past the
    // byte-order mark and *count is the number of units there.
    int32_t (*encode_utf16_units)(PyObj text, PyObj* bytes, int32_t* count,
                                  const char16_t** data);
};
static_assert(sizeof(Collections) == 11 * sizeof(void*), "Collections layout");
static_assert(offsetof(Collections, encode_utf16_units) == 10 * sizeof(void*),
              "Collections layout");

// Status of list and sequence access: 0 success, -1 error, -2 IndexError.
enum ItemStatus : int32_t { ITEM_OK = 0, ITEM_ERROR = -1, ITEM_INDEX_ERROR = -2 };

struct ListItems {  // group 6; the item arguments of slots 1 to 6 are consumed
    int32_t (*list_get_item)(PyObj list, int32_t index, VariantArg* variant);
    int32_t (*list_set_item)(PyObj list, int32_t index, PyObj item);
    PySize (*list_append)(PyObj list, PyObj item);
    int32_t (*list_insert)(PyObj list, int32_t index, PyObj item);
    int32_t (*call_remove)(PyObj object, PyObj item);
    int32_t (*call_index_contains)(PyObj object, PyObj item);
    int32_t (*call_index)(PyObj object, PyObj item);
    void (*store_list_item)(PyObj* items, int32_t index, PyObj item);  // reference passes
    PyObj (*wrap_ilist)(uint64_t handle);
    PyObj (*wrap_array_list)(uint64_t handle);
    PyObj (*wrap_array)(uint64_t handle);
};
static_assert(sizeof(ListItems) == 11 * sizeof(void*), "ListItems layout");
static_assert(offsetof(ListItems, wrap_array) == 10 * sizeof(void*), "ListItems layout");

struct SequenceItems {  // group 7; the item arguments of slots 1 and 2 are consumed
    int32_t (*sequence_get_item)(PyObj sequence, int32_t index, VariantArg* variant);
    int32_t (*sequence_contains)(PyObj sequence, PyObj item);
    int32_t (*sequence_index)(PyObj sequence, PyObj item);
};
static_assert(sizeof(SequenceItems) == 3 * sizeof(void*), "SequenceItems layout");

struct Stream {  // group 8: a Python file object driven as a managed Stream
    int32_t (*write)(PyObj stream, const uint8_t* bytes, int32_t count);
    int32_t (*write_byte)(PyObj stream, uint8_t byte);
    int32_t (*readinto)(PyObj stream, uint8_t* buffer, int32_t size);
    int32_t (*read_byte)(PyObj stream);  // 0 to 255, -1 at the end, -2 on error
    int64_t (*seek)(PyObj stream, int64_t offset, int32_t whence);
    int32_t (*set_length)(PyObj stream, int64_t length);
    int32_t (*flush)(PyObj stream);
    void (*close)(PyObj stream);
    int32_t (*readable)(PyObj stream);
    int32_t (*writable)(PyObj stream);
    int32_t (*seekable)(PyObj stream);
    int64_t (*tell)(PyObj stream);
    int64_t (*length)(PyObj stream);  // -3 closed, -2 not seekable, -1 error
};
static_assert(sizeof(Stream) == 13 * sizeof(void*), "Stream layout");
static_assert(offsetof(Stream, length) == 12 * sizeof(void*), "Stream layout");

}  // namespace static_callbacks

struct PyStaticCallbacks {
    const static_callbacks::ValueReaders* value_readers;
    const static_callbacks::ValueBuilders* value_builders;
    const static_callbacks::BufferHolder* buffer_holder;
    const static_callbacks::TryWrap* try_wrap;
    const static_callbacks::Iterator* iterator;
    const static_callbacks::Collections* collections;
    const static_callbacks::ListItems* list_items;
    const static_callbacks::SequenceItems* sequence_items;
    const static_callbacks::Stream* stream;
};
static_assert(sizeof(PyStaticCallbacks) == 9 * sizeof(void*), "PyStaticCallbacks layout");
static_assert(offsetof(PyStaticCallbacks, stream) == 8 * sizeof(void*), "PyStaticCallbacks layout");
constexpr int kStaticCallbackGroupSlots[9] = {11, 14, 4, 1, 1, 11, 11, 3, 13};  // 69 slots

// ---- PyGenericCallbacks: two pointers per element position (the count comes
// with the element data), each to a block holding one item fetcher; the
// blocks lie one after another, so they also form one array of function
// pointers. Slot p is the list-item fetcher of the element at position p,
// slot positions + p its sequence-item fetcher. Status: ItemStatus (0
// written, -1 error, -2 IndexError), the exception pending.

namespace generic_callbacks {
// The item of a list (borrowed) converted into the element's native form at element.
using ListItemFetcher = int32_t (*)(PyObj list, int32_t index, void* element);
// The item of a sequence: on success the new reference to it goes to *keep.
using SequenceItemFetcher = int32_t (*)(PyObj sequence, int32_t index, PyObj* keep,
                                        void* element);
}  // namespace generic_callbacks

template <int Positions>
struct PyGenericCallbacksOf {
    const void* slots[2 * Positions];  // each the address of its block
};

// The runtime's own interop classes (Zelmio.Tolmar.Interop.SiApi*). Casting
// entries take the object by ObjectRef and write a new handle; a failed cast
// or an InvalidCast reports through its status.
namespace siapi {
using IsAssignableFn = int32_t (*)(const ObjectRef* object);
using TypeOfFn = int32_t (*)(uint64_t* type_handle);
using CastFn = int32_t (*)(const ObjectRef* object, uint64_t* handle);  // CastTo, CastAs
using ReInterpretObjFn = int32_t (*)(uint64_t object, uint64_t* handle);

// SiApiEnumerator / SiApiEnumerable. MoveNext: 0 an element (a new
// reference in *element), 1 the end, anything else a failure with a Python
// exception set. GetEnumerator: negative for a failure.
using MoveNextFn = int32_t (*)(uint64_t enumerator, PyObj* element);
using GetEnumeratorFn = int32_t (*)(uint64_t enumerable, TypedHandle* enumerator);
using CreateInstanceFromPyIterableFn = int32_t (*)(PyObj iterable, uint64_t* enumerable);

// SiApiStream; a bool result is read from its low byte.
using StreamFlagFn = uint8_t (*)(uint64_t stream);       // CanRead, CanSeek, CanWrite
using StreamSizeFn = int64_t (*)(uint64_t stream);       // Length, Position
using StreamActionFn = void (*)(uint64_t stream);        // Close, Flush
using StreamReadFn = int32_t (*)(uint64_t stream, uint8_t* destination, int32_t count);
using StreamSeekFn = int64_t (*)(uint64_t stream, int64_t offset, int32_t whence);
// flag 1: no size given (truncate at the position), 0: truncate to size.
using StreamSetLengthFn = int64_t (*)(uint64_t stream, int32_t no_size, int64_t size);
using StreamWriteFn = void (*)(uint64_t stream, const uint8_t* source, int32_t count);
}  // namespace siapi

// ---- the wrapper library's exports ---------------------------------------

namespace wrapper_exports {
using InitializeFn = int32_t (*)(const char* host_exe_path, const char* domain_name,
                                 int32_t property_count, const char** keys,
                                 const char** values);
using CreateDelegateFn = int32_t (*)(const char* assembly, const char* class_name,
                                     const char* method, void** entry);
using ShutdownFn = int32_t (*)();
using IsDomainInitializedFn = int32_t (*)();
using LoadFn = int32_t (*)(const char16_t* runtime_path);
}  // namespace wrapper_exports

}  // namespace zelmio
