// The member entries of the generated class tables (constructors, methods,
// getters, setters, static fields). They behave plainly: a constructor makes
// an object of its class, setters keep what they are given, getters return it
// (or a default; a class-typed getter a new object of the declared class),
// methods return defaults. Every call is logged with its decoded arguments.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "generated_class_entries.h"

namespace zelmio {
namespace standin {

enum class MKind {
    Void, Int32, Int64, UInt16, UInt32, Double, Single, Boolean, Char, String, ByteArray,
    DateTime, Guid, Color, RectangleF, PrinterSettings, Object, ArrayList, Stream,
    Enum, Class, Interface, Array
};

enum class Role { Constructor, Method, Getter, Setter };

struct MemberEntry {
    const char* interop_class;
    const char* name;          // the entry name
    const char* class_name;    // the managed class of the object (constructors)
    Role role;
    bool is_static;
    const char* property;      // getters and setters: the managed property name
    const char* result_class;  // Class results: the declared class
    bool secret;               // setters and methods whose text arguments are never logged
};

template <MKind K> struct CType;
template <> struct CType<MKind::Int32> { using type = int32_t; };
template <> struct CType<MKind::Enum> { using type = int32_t; };
template <> struct CType<MKind::Int64> { using type = int64_t; };
template <> struct CType<MKind::UInt16> { using type = uint16_t; };
template <> struct CType<MKind::Char> { using type = uint16_t; };
template <> struct CType<MKind::UInt32> { using type = uint32_t; };
template <> struct CType<MKind::Boolean> { using type = uint8_t; };
template <> struct CType<MKind::Double> { using type = double; };
template <> struct CType<MKind::Single> { using type = float; };
template <> struct CType<MKind::String> { using type = const StrView*; };
template <> struct CType<MKind::ByteArray> { using type = const ByteArrayView*; };
template <> struct CType<MKind::DateTime> { using type = uint64_t; };
template <> struct CType<MKind::Guid> { using type = const GuidRecord*; };
template <> struct CType<MKind::Color> { using type = const void*; };
template <> struct CType<MKind::RectangleF> { using type = const void*; };
template <> struct CType<MKind::PrinterSettings> { using type = uint64_t; };
template <> struct CType<MKind::Object> { using type = const VariantArg*; };
template <> struct CType<MKind::ArrayList> { using type = const HandleArg*; };
template <> struct CType<MKind::Stream> { using type = const HandleArg*; };
template <> struct CType<MKind::Array> { using type = const HandleArg*; };
template <> struct CType<MKind::Class> { using type = uint64_t; };
template <> struct CType<MKind::Interface> { using type = const ObjectRef*; };

constexpr bool is_record(MKind k) {
    return k == MKind::DateTime || k == MKind::Guid || k == MKind::Color ||
           k == MKind::RectangleF || k == MKind::ArrayList || k == MKind::Stream ||
           k == MKind::Interface;
}

template <MKind R> struct ReturnOf { using type = typename CType<R>::type; };
template <> struct ReturnOf<MKind::Void> { using type = void; };
template <> struct ReturnOf<MKind::String> { using type = PyObj; };
template <> struct ReturnOf<MKind::ByteArray> { using type = PyObj; };
template <> struct ReturnOf<MKind::Object> { using type = PyObj; };
template <> struct ReturnOf<MKind::Array> { using type = uint64_t; };

// One argument as it is logged (decoded in one place: call_log.cpp and here).
LogArg describe(MKind kind, uint64_t bits, const void* pointer, bool secret);

template <MKind K>
LogArg describe_arg(typename CType<K>::type value, bool secret) {
    using T = typename CType<K>::type;
    if constexpr (std::is_pointer<T>::value) {
        return describe(K, 0, value, secret);
    } else if constexpr (std::is_floating_point<T>::value) {
        double wide = value;
        uint64_t bits;
        static_assert(sizeof bits == sizeof wide, "double width");
        __builtin_memcpy(&bits, &wide, sizeof bits);
        return describe(K, bits, nullptr, secret);
    } else {
        return describe(K, static_cast<uint64_t>(static_cast<int64_t>(value)), nullptr, secret);
    }
}

// What the entries keep and hand back.
void store_value(const MemberEntry& e, uint64_t self, MKind kind, uint64_t bits, const void* pointer);
// Writes the value of a getter or the default of a method result: a register
// value, or a record into out.
uint64_t load_value(const MemberEntry& e, uint64_t self, MKind kind, void* out);
uint64_t construct_object(const MemberEntry& e);

template <class T>
T from_bits(uint64_t bits) {
    if constexpr (std::is_same<T, double>::value || std::is_same<T, float>::value) {
        double wide;
        __builtin_memcpy(&wide, &bits, sizeof wide);
        return static_cast<T>(wide);
    } else if constexpr (std::is_pointer<T>::value) {
        return reinterpret_cast<T>(bits);
    } else {
        return static_cast<T>(bits);
    }
}

template <MKind K>
std::pair<uint64_t, const void*> value_of(typename CType<K>::type value) {
    using T = typename CType<K>::type;
    if constexpr (std::is_pointer<T>::value) {
        return {0, value};
    } else if constexpr (std::is_floating_point<T>::value) {
        double wide = value;
        uint64_t bits;
        __builtin_memcpy(&bits, &wide, sizeof bits);
        return {bits, nullptr};
    } else {
        return {static_cast<uint64_t>(static_cast<int64_t>(value)), nullptr};
    }
}

template <const MemberEntry* E, MKind R, MKind... Ks>
struct Member {
    using Result = typename ReturnOf<R>::type;

    static Result finish(uint64_t self, void* out) {
        if (E->role == Role::Constructor) return from_bits<Result>(construct_object(*E));
        uint64_t bits = load_value(*E, self, R, out);
        if constexpr (!std::is_void<Result>::value) return from_bits<Result>(bits);
    }

    template <class... A>
    static Result run(uint64_t self, void* out, A... args) {
        // Arguments are decoded only for the log.
        EntryCall call = call_logging_enabled()
                             ? EntryCall(E->interop_class, E->name,
                                         {LogArg::handle(self), describe_arg<Ks>(args, E->secret)...})
                             : EntryCall(E->interop_class, E->name, {});
        if (call.scripted()) return call.result<Result>();
        if (E->role == Role::Setter) {
            (store_setter<Ks>(self, args), ...);
        }
        return finish(self, out);
    }
    static Result run_static(void* out, typename CType<Ks>::type... args) {
        EntryCall call = call_logging_enabled()
                             ? EntryCall(E->interop_class, E->name,
                                         {describe_arg<Ks>(args, E->secret)...})
                             : EntryCall(E->interop_class, E->name, {});
        if (call.scripted()) return call.result<Result>();
        if (E->role == Role::Setter) {
            (store_setter<Ks>(0, args), ...);
        }
        return finish(0, out);
    }
    template <MKind K>
    static void store_setter(uint64_t self, typename CType<K>::type value) {
        auto v = value_of<K>(value);
        store_value(*E, self, K, v.first, v.second);
    }

    static Result instance(uint64_t self, typename CType<Ks>::type... args) {
        return run(self, nullptr, args...);
    }
    static void instance_record(uint64_t self, typename CType<Ks>::type... args, void* out) {
        run(self, out, args...);
    }
    static Result plain(typename CType<Ks>::type... args) { return run_static(nullptr, args...); }
    static void plain_record(typename CType<Ks>::type... args, void* out) {
        run_static(out, args...);
    }
};

}  // namespace standin
}  // namespace zelmio
