// The typed call of one entry shape, free of Python: a converted argument is
// an ArgSlot, a result a register value or a record the entry writes. The
// binding records point at Shape<...>::call, compiled once with the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "host/boundary_records.h"

namespace zelmio {

// How a value of one managed type crosses the boundary.
enum class Kind : uint8_t {
    // Void has no Passed specialization below, so it can describe a result but never a parameter:
    // a Shape that lists it among its argument kinds does not compile.
    Void, Int32, Int64, UInt16, UInt32, Double, Single, Boolean, Char, String, ByteArray,
    DateTime, Guid, Color, RectangleF, PrinterSettings, Object, ArrayList, Stream,
    Enum, Class, Interface, Array
};

// One parameter's converted value for one managed call.
struct ArgSlot {
    // Only one member is live at a time, and nothing in the slot records which. The converter must
    // fill the member that Passed reads for the parameter's Kind, for example f64 for Double.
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
        const ByteArrayView* bytes;  // the view of a buffer the caller holds
        unsigned char record[32];    // Color, RectangleF
    };
};

// What an entry returned: the register value, or nothing for a record result,
// which the entry wrote into the caller's buffer.
union RawResult {
    // The reader must pick the member that matches the Returns value of the shape: f64 for Double,
    // f32 for Single, u64 for the rest.
    uint64_t u64;
    double f64;
    float f32;
};
// The 32-byte array is the largest member and sets the size, so one buffer fits any of these
// records. Which member is valid afterwards depends on the entry that was called.
union RecordBuffer {
    DateTimeRecord datetime;
    GuidRecord guid;
    ObjectResult object_result;
    TypedHandle typed_handle;
    unsigned char bytes[32];
};

using CallShape = RawResult (*)(void* entry, uint64_t self, ArgSlot* slots, RecordBuffer* out);

// Maps a Kind to the slot member it uses. The return type of get also becomes the parameter type
// in the function pointer that Shape builds, so changing it changes how the entry is called.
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
// Returns an address inside the slot, as the other kinds passed by pointer to a slot member do, so
// the slot array must stay alive and in place until the entry returns.
template <> struct Passed<Kind::String> { static const StrView* get(ArgSlot& s) { return &s.text; } };
// The slot already holds a pointer here, so it is passed on as it is and the view must outlive the
// call.
template <> struct Passed<Kind::ByteArray> { static const ByteArrayView* get(ArgSlot& s) { return s.bytes; } };
template <> struct Passed<Kind::DateTime> { static uint64_t get(ArgSlot& s) { return s.u64; } };
template <> struct Passed<Kind::Guid> { static const GuidRecord* get(ArgSlot& s) { return &s.guid; } };
template <> struct Passed<Kind::Color> { static const void* get(ArgSlot& s) { return s.record; } };
template <> struct Passed<Kind::RectangleF> { static const void* get(ArgSlot& s) { return s.record; } };
template <> struct Passed<Kind::PrinterSettings> { static uint64_t get(ArgSlot& s) { return s.u64; } };
template <> struct Passed<Kind::Object> { static const VariantArg* get(ArgSlot& s) { return &s.variant; } };
template <> struct Passed<Kind::ArrayList> { static const HandleArg* get(ArgSlot& s) { return &s.handle_arg; } };
template <> struct Passed<Kind::Stream> { static const HandleArg* get(ArgSlot& s) { return &s.handle_arg; } };
// A class argument travels as the bare handle in a register, while an interface argument goes as
// the address of an ObjectRef, which also carries a kind.
template <> struct Passed<Kind::Class> { static uint64_t get(ArgSlot& s) { return s.u64; } };
template <> struct Passed<Kind::Interface> { static const ObjectRef* get(ArgSlot& s) { return &s.ref; } };
template <> struct Passed<Kind::Array> { static const HandleArg* get(ArgSlot& s) { return &s.handle_arg; } };

// The register a result comes back in, or an out buffer for record results.
enum class Returns { Nothing, Int32, Int64, UInt16, UInt32, UInt8, Double, Single, Pointer, Record };

// Nothing and Record both map to void, so the type alone can't tell them apart and Shape has to
// test R itself.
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

// Packs a register result into the union by its C++ type. Signed integers are sign-extended: an
// int32_t of -1 becomes a u64 with all bits set, and narrowing it back to int32_t gives -1 again.
template <class T>
RawResult raw_of(T value) {
    RawResult raw;
    // A float fills only four of the eight bytes, so the whole union is cleared first to leave no
    // indeterminate bytes.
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

// Each instantiation turns an untyped entry address into one exact C signature. Shape<true,
// Returns::Int32, Kind::Double, Kind::Class> calls int32_t (*)(uint64_t, double, uint64_t) with
// self, slots[0].f64 and slots[1].u64. The cast is unchecked, so the template arguments must match
// the entry's real signature.
template <bool Instance, Returns R, Kind... Ks>
struct Shape {
    template <size_t... I>
    static RawResult invoke(void* entry, uint64_t self, ArgSlot* slots, RecordBuffer* out,
                            std::index_sequence<I...>) {
        using Result = typename ReturnType<R>::type;
        // Must come before the void test: Record's type is void too, and the next branch would
        // call the entry without its out buffer.
        if constexpr (R == Returns::Record) {
            if constexpr (Instance) {
                reinterpret_cast<void (*)(uint64_t, decltype(Passed<Ks>::get(slots[I]))...,
                                          RecordBuffer*)>(entry)(self, Passed<Ks>::get(slots[I])...,
                                                                 out);
            } else {
                // Without an instance, self is ignored and the arguments start at the first
                // parameter.
                reinterpret_cast<void (*)(decltype(Passed<Ks>::get(slots[I]))..., RecordBuffer*)>(
                    entry)(Passed<Ks>::get(slots[I])..., out);
            }
            // The zero is only a placeholder, since the result lies in *out.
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
                // raw_of deduces its type from Result, which decides whether the value lands in
                // f64, f32 or u64.
                return raw_of(reinterpret_cast<Result (*)(uint64_t, decltype(Passed<Ks>::get(
                                                                        slots[I]))...)>(entry)(
                    self, Passed<Ks>::get(slots[I])...));
            } else {
                return raw_of(reinterpret_cast<Result (*)(decltype(Passed<Ks>::get(slots[I]))...)>(
                    entry)(Passed<Ks>::get(slots[I])...));
            }
        }
    }
    // Has exactly the CallShape signature, so binding records can store its address whatever the
    // kinds. The caller supplies one filled slot per kind, and a buffer in out when R is Record;
    // other shapes leave out untouched.
    static RawResult call(void* entry, uint64_t self, ArgSlot* slots, RecordBuffer* out) {
        return invoke(entry, self, slots, out, std::make_index_sequence<sizeof...(Ks)>());
    }
};

}  // namespace zelmio
