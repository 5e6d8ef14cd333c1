#include "class_members.h"

#include <array>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>

#include "bindings/enums/enum_binding.h"
#include "bindings/generic/generic_types.h"
#include "interop/array_wrappers.h"
#include "interop/descriptors.h"
#include "interop/managed_call.h"
#include "interop/raising.h"
#include "interop/sibling_services.h"
#include "interop/stream_wrapper.h"
#include "interop/type_registry.h"
#include "interop/value_builders.h"
#include "sizes.gen.h"

namespace zelmio {
namespace {

// The call path's arrays hold the most parameters and overloads the data has;
// an attempt and a record count them in 8 bits.
static_assert(kMaxParams > 0 && kMaxParams <= UINT8_MAX, "parameters per overload");
static_assert(kMaxOverloads > 0 && kMaxOverloads <= UINT8_MAX, "overloads per call");

// ---- converting one value ---------------------------------------------------------

// The converter of a kind, writing into the slot (or the held buffer of a
// byte array): 1, or 0 with an exception.
int convert_to(const TypeRef& type, PyObject* object, ArgSlot& slot, ByteArrayArg* bytes) {
    void* out = &slot;
    switch (type.kind) {
        case Kind::Int32: return convert_int32(object, out);
        case Kind::Int64: return convert_int64(object, out);
        case Kind::UInt16: return convert_uint16(object, out);
        case Kind::UInt32: return convert_uint32(object, out);
        case Kind::Double: return convert_double(object, out);
        case Kind::Single: return convert_single(object, out);
        case Kind::Boolean: return convert_bool(object, out);
        case Kind::Char: return convert_char(object, out);
        case Kind::String: return convert_string(object, out);
        case Kind::ByteArray: return convert_byte_array(object, bytes);
        case Kind::DateTime: return convert_datetime(object, out);
        case Kind::Guid: return convert_guid(object, out);
        case Kind::Color: return convert_color(object, out);
        case Kind::RectangleF: return convert_rectangle(object, out);
        case Kind::PrinterSettings: return convert_printer_settings(object, out);
        case Kind::Object: return convert_object(object, out);
        case Kind::ArrayList: return convert_array_list(object, out);
        case Kind::Stream: return convert_stream(object, out);
        case Kind::Enum:
            if (type.flags & REF_UNAVAILABLE) return refuse_value(type.unavailable_name(), object);
            return enum_to_int(enum_runtime(*type.enum_record()), object, &slot.i32);
        case Kind::Class:
            return class_convert(class_runtime(*type.class_record()), object, &slot.u64);
        case Kind::Interface:
            return interface_convert(class_runtime(*type.class_record()), object, &slot.ref);
        case Kind::Array:
            return convert_array_argument(*type.element_record(), object, &slot.handle_arg);
        case Kind::Void: break;
    }
    PyErr_SetString(PyExc_SystemError, "no converter for this kind");
    return 0;
}

// A built-in value of its exact type: never a stream, whatever the io classes
// and their registrations say in any program that leaves the built-ins alone.
bool is_builtin_value(PyObject* object) {
    return PyUnicode_CheckExact(object) || PyLong_CheckExact(object) || PyFloat_CheckExact(object) ||
           PyBool_Check(object) || PyTuple_CheckExact(object) || PyList_CheckExact(object) ||
           PyDict_CheckExact(object) || PyBytes_CheckExact(object);
}

// True when the kind's converter would refuse the object for its type alone,
// raising and doing nothing else; the converters of the other kinds are run.
bool refuses_by_type(const TypeRef& type, PyObject* object) {
    switch (type.kind) {
        case Kind::Int32:
        case Kind::Int64:
        case Kind::UInt16:
        case Kind::UInt32: return !is_int_like(object);
        case Kind::Double:
        case Kind::Single: return !PyFloat_Check(object);
        case Kind::Boolean: return !PyBool_Check(object);
        case Kind::String: return object != Py_None && !PyUnicode_Check(object);
        case Kind::Char: return !PyUnicode_Check(object);
        case Kind::ByteArray: return object != Py_None && !PyObject_CheckBuffer(object);
        case Kind::Enum:
            return (type.flags & REF_UNAVAILABLE) ||
                   enum_refuses_by_type(enum_runtime(*type.enum_record()), object);
        case Kind::Class: return class_refuses_by_type(class_runtime(*type.class_record()), object);
        case Kind::Array: return array_argument_refuses_by_type(object);
        case Kind::Stream: return is_builtin_value(object);
        default: return false;
    }
}

// ---- argument slots -----------------------------------------------------------------

struct Slots {
    ArgSlot slots[kMaxParams];
    alignas(ByteArrayArg) unsigned char byte_storage[kMaxParams][sizeof(ByteArrayArg)];
    const ParamRecord* params = nullptr;
    size_t count = 0;  // slots made ready since begin()

    ByteArrayArg* bytes(size_t i) { return reinterpret_cast<ByteArrayArg*>(byte_storage[i]); }
    void begin(const ParamRecord* overload_params) {
        release();
        params = overload_params;
    }
    ArgSlot& make(size_t i) {
        ArgSlot& slot = slots[i];
        std::memset(slot.record, 0, sizeof slot.record);
        Kind kind = params[i].type.kind;
        if (kind == Kind::String) slot.text.length = -1;
        if (kind == Kind::ByteArray) slot.bytes = &(new (byte_storage[i]) ByteArrayArg())->view;
        count = i + 1;
        return slot;
    }
    void release() {
        for (size_t i = 0; i < count; ++i)
            if (params[i].type.kind == Kind::ByteArray) bytes(i)->~ByteArrayArg();
        count = 0;
    }
    ~Slots() { release(); }
};

// ---- overload resolution ----------------------------------------------------------

// The arguments of one call: positional, then the keyword values named by
// kwnames. The caller's tuple and dict come along when it passed those.
struct CallArgs {
    PyObject* const* args;
    Py_ssize_t nargs;
    PyObject* kwnames;
    Py_ssize_t nkw;
    PyObject* tuple;
    PyObject* dict;
};

enum Outcome : uint8_t { CHOSEN, STRUCTURE, BY_TYPE, RAISED, DEFERRED };

// Why one overload did not match, kept until every overload has failed.
struct Attempt {
    Outcome outcome;
    Outcome reason;    // DEFERRED: BY_TYPE or STRUCTURE, found before any conversion
    uint8_t param;     // BY_TYPE, RAISED: that parameter; DEFERRED: the parameters before it convert first
    PyObject* object;  // BY_TYPE, DEFERRED by type: the refused argument (borrowed); RAISED: the error (owned)
};

bool keyword_is(PyObject* key, const ParamRecord& param) {
    if (!PyUnicode_Check(key)) return false;
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(key) < 0) {
        PyErr_Clear();
        return false;
    }
#endif
    // The keywords are ASCII: a one-byte str of the same length and bytes.
    return PyUnicode_GET_LENGTH(key) == param.keyword_length &&
           PyUnicode_KIND(key) == PyUnicode_1BYTE_KIND &&
           std::memcmp(PyUnicode_DATA(key), param.keyword, param.keyword_length) == 0;
}

// The arguments of the parameters as the interpreter's keyword parser takes
// them for an all-required "O&" format: from its position, else from its
// keyword while keywords are left. The number mapped (the first missing
// parameter, or the count); keywords_left: those no parameter took.
size_t map_arguments(const OverloadRecord& overload, const CallArgs& call, PyObject** objects,
                     Py_ssize_t* keywords_left) {
    size_t count = overload.param_count;
    Py_ssize_t left = call.nkw;
    size_t i = 0;
    for (; i < count; ++i) {
        PyObject* object = nullptr;
        if (static_cast<Py_ssize_t>(i) < call.nargs) {
            object = call.args[i];
        } else if (left) {
            for (Py_ssize_t k = 0; k < call.nkw; ++k) {
                if (keyword_is(PyTuple_GET_ITEM(call.kwnames, k), overload.params[i])) {
                    object = call.args[call.nargs + k];
                    --left;
                    break;
                }
            }
        }
        if (!object) break;
        objects[i] = object;
    }
    *keywords_left = left;
    return i;
}

// One overload tried as the interpreter's keyword parser reads an all-required
// "O&" format, whose order of conversions and checks decides which error an
// overload gives. A count, a missing or unknown keyword, a keyword given twice
// or a type that cannot match raise nothing: the overload fails before any
// conversion (DEFERRED) unless an earlier argument is a wrapper, whose
// conversion may ask the managed side, in which case the conversions before
// the failure run as the parser runs them.
Outcome try_overload(const OverloadRecord& overload, const CallArgs& call, Slots& slots,
                     Attempt& attempt) {
    size_t count = overload.param_count;
    slots.begin(overload.params);
    if (call.nargs + call.nkw > static_cast<Py_ssize_t>(count)) return STRUCTURE;
    PyObject* objects[kMaxParams];
    Py_ssize_t keywords_left;
    size_t mapped = map_arguments(overload, call, objects, &keywords_left);
    size_t refused = mapped;
    for (size_t i = 0; i < mapped; ++i) {
        if (refuses_by_type(overload.params[i].type, objects[i])) {
            refused = i;
            break;
        }
    }
    bool fails = refused < mapped || mapped < count || keywords_left;
    size_t convert = fails ? refused : count;  // refused == mapped when no type refuses
    if (fails) {
        bool managed = false;
        for (size_t i = 0; i < convert && !managed; ++i) managed = has_wrapper_layout(objects[i]);
        if (!managed) {
            attempt.reason = refused < mapped ? BY_TYPE : STRUCTURE;
            attempt.param = static_cast<uint8_t>(convert);
            attempt.object = refused < mapped ? objects[refused] : nullptr;
            return DEFERRED;
        }
    }
    for (size_t i = 0; i < convert; ++i) {
        ArgSlot& slot = slots.make(i);
        if (!convert_to(overload.params[i].type, objects[i], slot, slots.bytes(i))) {
            attempt.param = static_cast<uint8_t>(i);
            return RAISED;
        }
    }
    if (refused < mapped) {
        attempt.param = static_cast<uint8_t>(refused);
        attempt.object = objects[refused];
        return BY_TYPE;
    }
    return fails ? STRUCTURE : CHOSEN;
}

int accept_any(PyObject*, void*) { return 1; }

// The interpreter's keyword parser over the overload's parameters with
// converters that accept anything: raises exactly the count or keyword error
// it raises for these arguments.
template <size_t... I>
int parse_structure(PyObject* args, PyObject* kwargs, const char* format, char** keywords,
                    std::index_sequence<I...>) {
    using Converter = int (*)(PyObject*, void*);
    return std::apply(
        [&](auto... pairs) {
            return PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, pairs...);
        },
        std::tuple_cat(((void)I, std::make_tuple(static_cast<Converter>(accept_any),
                                                 static_cast<void*>(nullptr)))...));
}

template <size_t... N>
constexpr auto make_structure_parsers(std::index_sequence<N...>) {
    using Parser = int (*)(PyObject*, PyObject*, const char*, char**);
    return std::array<Parser, sizeof...(N)>{{[](PyObject* a, PyObject* k, const char* f, char** w) {
        return parse_structure(a, k, f, w, std::make_index_sequence<N>());
    }...}};
}

const auto structure_parsers = make_structure_parsers(std::make_index_sequence<kMaxParams + 1>());

// "O&" for every parameter of the longest overload; an overload's format is its tail.
constexpr auto all_formats = [] {
    std::array<char, 2 * kMaxParams + 1> text = {};
    for (size_t i = 0; i < kMaxParams; ++i) {
        text[2 * i] = 'O';
        text[2 * i + 1] = '&';
    }
    return text;
}();

// The caller's arguments as a tuple and a dict, made only for the texts.
struct ParserArgs {
    PyObject* tuple = nullptr;
    PyObject* dict = nullptr;
    bool owned = false;

    bool make(const CallArgs& call) {
        if (tuple) return true;
        if (call.tuple) {
            tuple = call.tuple;
            dict = call.dict;
            return true;
        }
        owned = true;
        tuple = PyTuple_New(call.nargs);
        if (!tuple) return false;
        for (Py_ssize_t i = 0; i < call.nargs; ++i) {
            Py_INCREF(call.args[i]);
            PyTuple_SET_ITEM(tuple, i, call.args[i]);
        }
        if (!call.nkw) return true;
        dict = PyDict_New();
        if (!dict) return false;
        for (Py_ssize_t k = 0; k < call.nkw; ++k) {
            if (PyDict_SetItem(dict, PyTuple_GET_ITEM(call.kwnames, k), call.args[call.nargs + k]) < 0)
                return false;
        }
        return true;
    }
    ~ParserArgs() {
        if (owned) {
            Py_XDECREF(tuple);
            Py_XDECREF(dict);
        }
    }
};

// Runs the refusing converter itself for its own error.
void raise_refusal(const TypeRef& type, PyObject* object) {
    ArgSlot slot;
    std::memset(slot.record, 0, sizeof slot.record);
    ByteArrayArg bytes;
    if (convert_to(type, object, slot, &bytes))
        PyErr_SetString(PyExc_SystemError, "a converter accepted what it refused");
}

// Raises the error of a failed overload as the parser raised it.
void raise_failure(const OverloadRecord& overload, const CallArgs& call, const Attempt& attempt,
                   ParserArgs& parser_args) {
    Outcome reason = attempt.outcome;
    if (reason == DEFERRED) {
        // The conversions before the failure come first, as the parser runs them.
        PyObject* objects[kMaxParams];
        Py_ssize_t keywords_left;
        map_arguments(overload, call, objects, &keywords_left);
        Slots slots;
        slots.begin(overload.params);
        for (size_t i = 0; i < attempt.param; ++i) {
            ArgSlot& slot = slots.make(i);
            if (!convert_to(overload.params[i].type, objects[i], slot, slots.bytes(i))) return;
        }
        reason = attempt.reason;
    }
    if (reason == BY_TYPE) {
        raise_refusal(overload.params[attempt.param].type, attempt.object);
        return;
    }
    if (!parser_args.make(call)) return;
    size_t count = overload.param_count;
    char* keywords[kMaxParams + 1];
    for (size_t i = 0; i < count; ++i) keywords[i] = const_cast<char*>(overload.params[i].keyword);
    keywords[count] = nullptr;
    const char* format = all_formats.data() + 2 * (kMaxParams - count);
    if (structure_parsers[count](parser_args.tuple, parser_args.dict, format, keywords))
        PyErr_SetString(PyExc_SystemError, "the parser accepted what the overload refused");
}

// The normalized error of a failed overload (a new reference), or null.
PyObject* error_of(const OverloadRecord& overload, const CallArgs& call, Attempt& attempt,
                   ParserArgs& parser_args) {
    if (attempt.outcome == RAISED) {
        PyObject* value = attempt.object;
        attempt.object = nullptr;
        return value;
    }
    raise_failure(overload, call, attempt, parser_args);
    return take_error();
}

// Tries the overloads in order; the index of the first whose arguments
// convert, or -1 with the single overload's error or the list of every
// overload's error text, as the parser and the converters give them.
int resolve(const OverloadRecord* overloads, int count, const CallArgs& call, Slots& slots) {
    Attempt attempt = {};
    if (count == 1) {
        attempt.outcome = try_overload(overloads[0], call, slots, attempt);
        if (attempt.outcome == CHOSEN) return 0;
        slots.release();
        if (attempt.outcome != RAISED) {
            ParserArgs parser_args;
            raise_failure(overloads[0], call, attempt, parser_args);
        }
        return -1;
    }
    Attempt attempts[kMaxOverloads];
    int tried = 0;
    int chosen = -1;
    for (; tried < count; ++tried) {
        Attempt& current = attempts[tried];
        current.object = nullptr;
        current.outcome = try_overload(overloads[tried], call, slots, current);
        if (current.outcome == CHOSEN) {
            chosen = tried;
            break;
        }
        slots.release();
        // A Ctrl-C or exit ends the resolution: no later overload is tried.
        if (current.outcome == RAISED && interrupt_pending()) {
            ++tried;
            break;
        }
        if (current.outcome == RAISED) current.object = take_error();
    }
    if (chosen >= 0 || interrupt_pending()) {
        for (int i = 0; i < tried; ++i)
            if (attempts[i].outcome == RAISED) Py_XDECREF(attempts[i].object);
        return chosen;
    }
    ParserArgs parser_args;
    PyObject* errors[kMaxOverloads];
    int interrupted = -1;  // an overload whose deferred conversions met a Ctrl-C or exit
    for (int i = 0; i < tried && interrupted < 0; ++i) {
        errors[i] = error_of(overloads[i], call, attempts[i], parser_args);
        if (errors[i] && is_interrupt(errors[i])) interrupted = i;
    }
    if (interrupted >= 0) {
        for (int i = 0; i < interrupted; ++i) Py_XDECREF(errors[i]);
        for (int i = interrupted + 1; i < tried; ++i)
            if (attempts[i].outcome == RAISED) Py_XDECREF(attempts[i].object);
        raise_again(errors[interrupted]);
        return -1;
    }
    PyObject* texts = PyList_New(tried);
    for (int i = 0; texts && i < tried; ++i) {
        PyObject* text = errors[i] ? PyObject_Str(errors[i]) : PyUnicode_FromString("");
        if (!text) {
            Py_CLEAR(texts);
            break;
        }
        PyList_SET_ITEM(texts, i, text);
    }
    for (int i = 0; i < tried; ++i) Py_XDECREF(errors[i]);
    if (texts) {
        PyErr_SetObject(PyExc_TypeError, texts);
        Py_DECREF(texts);
    }
    return -1;
}

// ---- results ------------------------------------------------------------------------

PyObject* none_for_null(uint64_t pointer) {
    PyObject* object = reinterpret_cast<PyObject*>(pointer);
    if (object) return object;
    Py_RETURN_NONE;
}

PyObject* build_result(const TypeRef& result, RawResult raw, RecordBuffer& out) {
    switch (result.kind) {
        case Kind::Void: Py_RETURN_NONE;
        case Kind::Int32: return PyLong_FromLong(static_cast<int32_t>(raw.u64));
        case Kind::Int64: return PyLong_FromLongLong(static_cast<int64_t>(raw.u64));
        case Kind::UInt16: return PyLong_FromUnsignedLong(static_cast<uint16_t>(raw.u64));
        case Kind::UInt32: return PyLong_FromUnsignedLong(static_cast<uint32_t>(raw.u64));
        case Kind::Double: return PyFloat_FromDouble(raw.f64);
        case Kind::Single: return PyFloat_FromDouble(raw.f32);
        case Kind::Boolean: return PyBool_FromLong(raw.u64 & 0xFF);
        case Kind::Char: return build_char(static_cast<uint16_t>(raw.u64));
        case Kind::String:
        case Kind::ByteArray:
        case Kind::Object: return none_for_null(raw.u64);
        case Kind::DateTime: return build_datetime(&out.datetime);
        case Kind::Guid: return build_guid(&out.guid);
        case Kind::Color: return sibling_services.color_to_object(out.bytes);
        case Kind::RectangleF: return sibling_services.rectangle_to_object(out.bytes);
        case Kind::ArrayList: return wrap_array_list(&out.object_result, &ArrListWrapperType);
        case Kind::Stream: return wrap_stream(&out.object_result, &StreamWrapperType);
        case Kind::Enum:
            if (!result.target) return PyLong_FromLong(static_cast<int32_t>(raw.u64));
            return enum_from_int(enum_runtime(*result.enum_record()), static_cast<int32_t>(raw.u64));
        case Kind::Class: return wrap_handle(raw.u64, class_type(*result.class_record()));
        case Kind::Interface:
            return wrap_interface_handle(&out.typed_handle, class_type(*result.class_record()));
        case Kind::Array: {
            // Only element types with a typed array type come back (the data says so).
            int16_t array_type = result.element_record()->array_type;
            if (array_type >= 0)
                return wrap_handle(raw.u64, &generic_runtime(static_cast<size_t>(array_type)).type);
            break;
        }
        case Kind::PrinterSettings:
            break;
    }
    release_handle(raw.u64);
    PyErr_SetString(PyExc_TypeError, "this result type is not available");
    return nullptr;
}

// What a call returned, released unbuilt: an error came with it (a managed
// exception, or a Ctrl-C that managed code caught and the gate raised again).
void release_result(const TypeRef& result, RawResult raw, RecordBuffer& out) {
    switch (result.kind) {
        case Kind::String:
        case Kind::ByteArray:
        case Kind::Object: Py_XDECREF(reinterpret_cast<PyObject*>(raw.u64)); break;
        case Kind::Class:
        case Kind::Array:
        case Kind::PrinterSettings: release_handle(raw.u64); break;
        case Kind::Interface: release_handle(out.typed_handle.handle); break;
        case Kind::ArrayList:
        case Kind::Stream: release_object_result(&out.object_result); break;
        default: break;
    }
}

// The result of a call: null with the pending error (the result released),
// else built per its type.
PyObject* call_result(const TypeRef& result, RawResult raw, RecordBuffer& out) {
    if (PyErr_Occurred()) {
        release_result(result, raw, out);
        return nullptr;
    }
    return build_result(result, raw, out);
}

// ---- constructors -------------------------------------------------------------------

int construct(ClassRuntime& runtime, PyObject* self, const CallArgs& call) {
    const ClassRecord& record = *runtime.record;
    Slots slots;
    int chosen = resolve(record.constructors, record.constructor_count, call, slots);
    if (chosen < 0) return -1;
    const OverloadRecord& overload = record.constructors[chosen];
    RawResult raw = ManagedEntry<CallShape>(overload.call)(class_entries(runtime)[overload.entry], 0,
                                                           slots.slots, nullptr);
    slots.release();
    if (PyErr_Occurred()) {
        release_handle(raw.u64);
        return -1;
    }
    // A second __init__ replaces the object only once the new one exists; run
    // from a callback, the old one may be in use by the managed call under way.
    auto* wrapper = reinterpret_cast<WrapperObject*>(self);
    uint64_t old_handle = wrapper->handle;
    wrapper->handle = raw.u64;
    release_after_managed_calls(old_handle);
    return 0;
}

#if PY_VERSION_HEX >= 0x03090000
// The class called: tp_new's readiness check and allocation, then the constructor.
PyObject* class_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf,
                           PyObject* kwnames) {
    auto* type = reinterpret_cast<PyTypeObject*>(callable);
    ClassRuntime& runtime = class_runtime_of(type);
    if (class_check_ready(runtime)) return nullptr;
    PyObject* self = PyType_GenericAlloc(type, 0);
    if (!self) return nullptr;
    CallArgs call = {args, PyVectorcall_NARGS(nargsf), kwnames,
                     kwnames ? PyTuple_GET_SIZE(kwnames) : 0, nullptr, nullptr};
    if (construct(runtime, self, call) < 0) {
        Py_DECREF(self);
        return nullptr;
    }
    return self;
}
#endif

}  // namespace

PyObject* class_tp_new(PyTypeObject* type, PyObject*, PyObject*) {
    if (class_check_ready(class_runtime_of(type))) return nullptr;
    return PyType_GenericAlloc(type, 0);
}

int class_tp_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // The nearest class with constructors of the object's type.
    PyTypeObject* type = Py_TYPE(self);
    while (type->tp_init != class_tp_init) type = type->tp_base;
    VectorArgs vector;
    if (!vector.init(args, kwargs)) return -1;
    CallArgs call = {vector.items, vector.nargs, vector.kwnames,
                     vector.kwnames ? PyTuple_GET_SIZE(vector.kwnames) : 0, args, kwargs};
    return construct(class_runtime_of(type), self, call);
}

void install_class_vectorcall(ClassRuntime& runtime) {
#if PY_VERSION_HEX >= 0x03090000
    if (runtime.record->flags & CLASS_CONSTRUCTIBLE) runtime.type.tp_vectorcall = class_vectorcall;
#else
    (void)runtime;
#endif
}

// ---- methods --------------------------------------------------------------------------

PyObject* call_member_method(const void* context, PyObject* self, PyObject* const* args,
                             Py_ssize_t nargs, PyObject* kwnames) {
    const MethodRecord& method = *static_cast<const MethodRecord*>(context);
    ClassRuntime& runtime = class_runtime(*method.owner);
    bool is_static = (method.flags & METHOD_STATIC) != 0;
    if (is_static && class_check_ready(runtime)) return nullptr;
    Slots slots;
    int chosen = 0;
    if (!(method.flags & METHOD_NO_ARGS)) {
        CallArgs call = {args, nargs, kwnames, kwnames ? PyTuple_GET_SIZE(kwnames) : 0, nullptr,
                         nullptr};
        chosen = resolve(method.overloads, method.overload_count, call, slots);
        if (chosen < 0) return nullptr;
    }
    // Read only now: a conversion may have run Python code that replaced it.
    uint64_t handle = is_static ? 0 : handle_of(self);
    const OverloadRecord& overload = method.overloads[chosen];
    RecordBuffer out = {};
    RawResult raw = ManagedEntry<CallShape>(overload.call)(class_entries(runtime)[overload.entry],
                                                           handle, slots.slots, &out);
    slots.release();
    return call_result(method.result, raw, out);
}

namespace {

// Converts the value and calls the setter entry with self's handle, read
// after the conversion, which may run Python code (no self: a static field).
bool set_value(const PropertyRecord& property, PyObject* self, PyObject* value) {
    ClassRuntime& runtime = class_runtime(*property.owner);
    ArgSlot slot;
    std::memset(slot.record, 0, sizeof slot.record);
    Kind kind = property.type.kind;
    if (kind == Kind::String) slot.text.length = -1;
    alignas(ByteArrayArg) unsigned char storage[sizeof(ByteArrayArg)];
    ByteArrayArg* bytes = nullptr;
    if (kind == Kind::ByteArray) {
        bytes = new (storage) ByteArrayArg();
        slot.bytes = &bytes->view;
    }
    int converted = convert_to(property.type, value, slot, bytes);
    if (converted)
        ManagedEntry<CallShape>(property.set_call)(class_entries(runtime)[property.setter],
                                                   self ? handle_of(self) : 0, &slot, nullptr);
    if (bytes) bytes->~ByteArrayArg();
    return converted && !PyErr_Occurred();
}

}  // namespace

PyObject* call_static_setter(const void* context, PyObject*, PyObject* const* args, Py_ssize_t,
                             PyObject*) {
    const PropertyRecord& field = *static_cast<const PropertyRecord*>(context);
    if (class_check_ready(class_runtime(*field.owner))) return nullptr;
    if (!set_value(field, nullptr, args[0])) return nullptr;
    Py_RETURN_NONE;
}

// ---- properties ------------------------------------------------------------------------

PyObject* property_get(PyObject* self, void* closure) {
    const auto& property = *static_cast<const PropertyRecord*>(closure);
    ClassRuntime& runtime = class_runtime(*property.owner);
    bool is_static = (property.flags & PROPERTY_STATIC) != 0;
    if (is_static && class_check_ready(runtime)) return nullptr;
    RecordBuffer out = {};
    RawResult raw = ManagedEntry<CallShape>(property.get_call)(class_entries(runtime)[property.getter],
                                                               is_static ? 0 : handle_of(self), nullptr, &out);
    return call_result(property.type, raw, out);
}

int property_set(PyObject* self, PyObject* value, void* closure) {
    const auto& property = *static_cast<const PropertyRecord*>(closure);
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "cannot delete a property of a managed object");
        return -1;
    }
    return set_value(property, self, value) ? 0 : -1;
}

int install_static_fields(PyTypeObject* type, PyGetSetDef* fields) {
    for (; fields->name; ++fields) {
        PyObject* descriptor = new_field_descr(type, fields);
        if (!descriptor) return -1;
        int stored = PyDict_SetItemString(type->tp_dict, fields->name, descriptor);
        Py_DECREF(descriptor);
        if (stored < 0) {
            report_type_init_error2(TYPE_ATTR_FAILED, type->tp_name, fields->name);
            return -1;
        }
    }
    PyType_Modified(type);
    return 0;
}

int convert_color(PyObject* object, void* out) {
    return sibling_services.color_from_object(object, out) ? 1 : 0;
}

int convert_rectangle(PyObject* object, void* out) {
    return sibling_services.rectangle_from_object(object, out) ? 1 : 0;
}

int convert_printer_settings(PyObject* object, void* out) {
    return sibling_services.printer_settings_converter(object, out) ? 1 : 0;
}

}  // namespace zelmio
