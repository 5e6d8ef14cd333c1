// Constructors, methods and properties of the class template: every member is
// data (its entry, its parameters and result by kind) run by shared code; the
// only per-shape code is the small typed call of call_shape below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "class_binding.h"
#include "interop/converters.h"

namespace zelmio {

// How a value of one managed type crosses the boundary.
enum class Kind : uint8_t {
    Void, Int32, Int64, UInt16, UInt32, Double, Single, Boolean, Char, String, ByteArray,
    DateTime, Guid, Color, RectangleF, PrinterSettings, Object, ArrayList, Stream,
    Enum, Class, Interface, Array
};

using Converter = int (*)(PyObject* object, void* out);

struct Param {
    const char* keyword;
    Kind kind;
    Converter convert;
};

// One parameter's converted value for one managed call, initialised before
// each parse attempt and released after the call on every path.
struct ArgSlot {
    union {
        int32_t i32;
        int64_t i64;
        uint16_t u16;
        uint32_t u32;
        uint64_t u64;
        uint8_t u8;
        double f64;
        float f32;
        StrView text;
        GuidRecord guid;
        ObjectRef ref;
        VariantArg variant;
        HandleArg handle_arg;
        unsigned char record[32];  // Color, RectangleF
    };
    alignas(ByteArrayArg) unsigned char bytes_storage[sizeof(ByteArrayArg)];

    ByteArrayArg& bytes() { return *reinterpret_cast<ByteArrayArg*>(bytes_storage); }
    void init(Kind kind);
    void release(Kind kind);
    void* target(Kind kind);  // where the converter writes
};

// What an entry returned: the register value, or nothing for a record result,
// which the entry wrote into the caller's buffer.
union RawResult {
    uint64_t u64;
    double f64;
    float f32;
};
union RecordBuffer {
    DateTimeRecord datetime;
    GuidRecord guid;
    ObjectResult object_result;
    TypedHandle typed_handle;
    unsigned char bytes[32];
};

using CallShape = RawResult (*)(void* entry, uint64_t self, ArgSlot* slots, RecordBuffer* out);

struct Overload {
    uint16_t entry;
    uint8_t param_count;
    const Param* params;
    const char* format;      // "O&" once per parameter
    char* const* keywords;   // null-terminated
    CallShape call;
};

struct ResultSpec {
    Kind kind;
    const void* target;  // EnumBinding*, ClassBinding*, or the declared wrapper type
};

struct Method {
    bool is_static;
    ResultSpec result;
    const Overload* overloads;
    uint8_t overload_count;
};

struct Property {
    const ClassBinding* binding;
    Kind kind;
    Converter convert;
    ResultSpec result;
    uint16_t getter;
    int32_t setter;  // -1: read-only
    CallShape get_call;
    CallShape set_call;
    bool is_static;  // a static field: no handle, the readiness check first
};

PyObject* call_method(const ClassBinding& binding, const Method& method, PyObject* self,
                      PyObject* args, PyObject* kwargs);
int construct(const ClassBinding& binding, const Method& constructors, PyObject* self,
              PyObject* args, PyObject* kwargs);
PyObject* property_get(PyObject* self, void* property);
int property_set(PyObject* self, PyObject* value, void* property);
// set_<name>(value) of a writable static field.
PyObject* static_field_set(const Property& property, PyObject* value);
// Stores a _FieldDescrType descriptor per field in the type's dictionary;
// -1 after reporting TYPE_ATTR_FAILED.
int install_static_fields(PyTypeObject* type, PyGetSetDef* fields);

template <const Property* P>
PyObject* static_field_setter(PyObject*, PyObject* value) {
    return static_field_set(*P, value);
}

// Converters of the kinds whose conversion lives in a sibling package.
int convert_color(PyObject* object, void* out);
int convert_rectangle(PyObject* object, void* out);
int convert_printer_settings(PyObject* object, void* out);

template <const char* TypeName>
int refuse_unavailable(PyObject* object, void*) {
    PyErr_Format(PyExc_TypeError, "can't build %s value from '%s'", TypeName,
                 Py_TYPE(object)->tp_name);
    return 0;
}

template <const ClassBinding* B, const Method* M>
struct MethodThunks {
    static PyObject* call(PyObject* self, PyObject* args, PyObject* kwargs) {
        return call_method(*B, *M, self, args, kwargs);
    }
    static PyObject* call_noargs(PyObject* self, PyObject*) {
        return call_method(*B, *M, self, nullptr, nullptr);
    }
    static int init(PyObject* self, PyObject* args, PyObject* kwargs) {
        return construct(*B, *M, self, args, kwargs);
    }
};

// ---- the typed call of one shape ---------------------------------------------

template <Kind K> struct Passed;
template <> struct Passed<Kind::Int32> { static int32_t get(ArgSlot& s) { return s.i32; } };
template <> struct Passed<Kind::Enum> { static int32_t get(ArgSlot& s) { return s.i32; } };
template <> struct Passed<Kind::Int64> { static int64_t get(ArgSlot& s) { return s.i64; } };
template <> struct Passed<Kind::UInt16> { static uint16_t get(ArgSlot& s) { return s.u16; } };
template <> struct Passed<Kind::UInt32> { static uint32_t get(ArgSlot& s) { return s.u32; } };
template <> struct Passed<Kind::Double> { static double get(ArgSlot& s) { return s.f64; } };
template <> struct Passed<Kind::Single> { static float get(ArgSlot& s) { return s.f32; } };
template <> struct Passed<Kind::Boolean> { static uint8_t get(ArgSlot& s) { return s.u8; } };
template <> struct Passed<Kind::Char> { static uint16_t get(ArgSlot& s) { return s.u16; } };
template <> struct Passed<Kind::String> { static const StrView* get(ArgSlot& s) { return &s.text; } };
template <> struct Passed<Kind::ByteArray> {
    static const ByteArrayView* get(ArgSlot& s) { return s.bytes().managed_view(); }
};
template <> struct Passed<Kind::DateTime> { static uint64_t get(ArgSlot& s) { return s.u64; } };
template <> struct Passed<Kind::Guid> { static const GuidRecord* get(ArgSlot& s) { return &s.guid; } };
template <> struct Passed<Kind::Color> { static const void* get(ArgSlot& s) { return s.record; } };
template <> struct Passed<Kind::RectangleF> { static const void* get(ArgSlot& s) { return s.record; } };
template <> struct Passed<Kind::PrinterSettings> { static uint64_t get(ArgSlot& s) { return s.u64; } };
template <> struct Passed<Kind::Object> { static const VariantArg* get(ArgSlot& s) { return &s.variant; } };
template <> struct Passed<Kind::ArrayList> { static const HandleArg* get(ArgSlot& s) { return &s.handle_arg; } };
template <> struct Passed<Kind::Stream> { static const HandleArg* get(ArgSlot& s) { return &s.handle_arg; } };
template <> struct Passed<Kind::Class> { static uint64_t get(ArgSlot& s) { return s.u64; } };
template <> struct Passed<Kind::Interface> { static const ObjectRef* get(ArgSlot& s) { return &s.ref; } };
template <> struct Passed<Kind::Array> { static const HandleArg* get(ArgSlot& s) { return &s.handle_arg; } };

// The register a result comes back in, or an out buffer for record results.
enum class Returns { Nothing, Int32, Int64, UInt16, UInt32, UInt8, Double, Single, Pointer, Record };

template <Returns R> struct ReturnType;
template <> struct ReturnType<Returns::Nothing> { using type = void; };
template <> struct ReturnType<Returns::Int32> { using type = int32_t; };
template <> struct ReturnType<Returns::Int64> { using type = int64_t; };
template <> struct ReturnType<Returns::UInt16> { using type = uint16_t; };
template <> struct ReturnType<Returns::UInt32> { using type = uint32_t; };
template <> struct ReturnType<Returns::UInt8> { using type = uint8_t; };
template <> struct ReturnType<Returns::Double> { using type = double; };
template <> struct ReturnType<Returns::Single> { using type = float; };
template <> struct ReturnType<Returns::Pointer> { using type = uint64_t; };
template <> struct ReturnType<Returns::Record> { using type = void; };

template <class T>
RawResult raw_of(T value) {
    RawResult raw;
    raw.u64 = 0;
    if constexpr (std::is_same<T, double>::value) {
        raw.f64 = value;
    } else if constexpr (std::is_same<T, float>::value) {
        raw.f32 = value;
    } else {
        raw.u64 = static_cast<uint64_t>(value);
    }
    return raw;
}

template <bool Instance, Returns R, Kind... Ks>
struct Shape {
    template <size_t... I>
    static RawResult invoke(void* entry, uint64_t self, ArgSlot* slots, RecordBuffer* out,
                            std::index_sequence<I...>) {
        using Result = typename ReturnType<R>::type;
        if constexpr (R == Returns::Record) {
            if constexpr (Instance) {
                reinterpret_cast<void (*)(uint64_t, decltype(Passed<Ks>::get(slots[I]))...,
                                          RecordBuffer*)>(entry)(self, Passed<Ks>::get(slots[I])...,
                                                                 out);
            } else {
                reinterpret_cast<void (*)(decltype(Passed<Ks>::get(slots[I]))..., RecordBuffer*)>(
                    entry)(Passed<Ks>::get(slots[I])..., out);
            }
            return raw_of<uint64_t>(0);
        } else if constexpr (std::is_void<Result>::value) {
            if constexpr (Instance) {
                reinterpret_cast<void (*)(uint64_t, decltype(Passed<Ks>::get(slots[I]))...)>(entry)(
                    self, Passed<Ks>::get(slots[I])...);
            } else {
                reinterpret_cast<void (*)(decltype(Passed<Ks>::get(slots[I]))...)>(entry)(
                    Passed<Ks>::get(slots[I])...);
            }
            return raw_of<uint64_t>(0);
        } else {
            if constexpr (Instance) {
                return raw_of(reinterpret_cast<Result (*)(uint64_t, decltype(Passed<Ks>::get(
                                                                        slots[I]))...)>(entry)(
                    self, Passed<Ks>::get(slots[I])...));
            } else {
                return raw_of(reinterpret_cast<Result (*)(decltype(Passed<Ks>::get(slots[I]))...)>(
                    entry)(Passed<Ks>::get(slots[I])...));
            }
        }
    }
    static RawResult call(void* entry, uint64_t self, ArgSlot* slots, RecordBuffer* out) {
        return invoke(entry, self, slots, out, std::make_index_sequence<sizeof...(Ks)>());
    }
};

}  // namespace zelmio
