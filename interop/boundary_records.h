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
