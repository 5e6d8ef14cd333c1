#include "class_members.h"

#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include "bindings/enums/enum_binding.h"
#include "interop/descriptors.h"
#include "interop/raising.h"
#include "interop/sibling_services.h"
#include "interop/type_registry.h"
#include "interop/value_builders.h"

namespace zelmio {

constexpr size_t max_params = 16;

// ---- argument slots -------------------------------------------------------------

void ArgSlot::init(Kind kind) {
    std::memset(record, 0, sizeof record);
    switch (kind) {
        case Kind::String: text.length = -1; break;
        case Kind::ByteArray: new (bytes_storage) ByteArrayArg(); break;
        default: break;
    }
}

void ArgSlot::release(Kind kind) {
    if (kind == Kind::ByteArray) bytes().~ByteArrayArg();
}

void* ArgSlot::target(Kind kind) {
    return kind == Kind::ByteArray ? static_cast<void*>(&bytes()) : static_cast<void*>(this);
}

namespace {

struct Slots {
    ArgSlot slots[max_params];
    const Param* params = nullptr;
    size_t count = 0;

    void init(const Overload& overload) {
        params = overload.params;
        count = overload.param_count;
        for (size_t i = 0; i < count; ++i) slots[i].init(params[i].kind);
    }
    void release() {
        for (size_t i = 0; i < count; ++i) slots[i].release(params[i].kind);
        count = 0;
    }
    ~Slots() { release(); }
};

// PyArg_ParseTupleAndKeywords with one converter and target per parameter.
template <size_t... I>
int parse_with(PyObject* args, PyObject* kwargs, const Overload& overload, Slots& slots,
               std::index_sequence<I...>) {
    return std::apply(
        [&](auto... pairs) {
            return PyArg_ParseTupleAndKeywords(args, kwargs, overload.format,
                                               const_cast<char**>(overload.keywords), pairs...);
        },
        std::tuple_cat(std::make_tuple(overload.params[I].convert,
                                       slots.slots[I].target(overload.params[I].kind))...));
}

template <size_t... N>
constexpr auto make_parsers(std::index_sequence<N...>) {
    using Parser = int (*)(PyObject*, PyObject*, const Overload&, Slots&);
    return std::array<Parser, sizeof...(N)>{
        {[](PyObject* a, PyObject* k, const Overload& o, Slots& s) {
            return parse_with(a, k, o, s, std::make_index_sequence<N>());
        }...}};
}

const auto parsers = make_parsers(std::make_index_sequence<max_params + 1>());

bool parse_overload(PyObject* args, PyObject* kwargs, const Overload& overload, Slots& slots) {
    slots.init(overload);
    if (parsers[overload.param_count](args, kwargs, overload, slots)) return true;
    slots.release();
    return false;
}

// Tries the overloads in order; the index of the first whose arguments
// convert, or -1 with the single overload's error or the list of all errors.
int resolve_overload(const Method& method, PyObject* args, PyObject* kwargs, Slots& slots) {
    if (method.overload_count == 1)
        return parse_overload(args, kwargs, method.overloads[0], slots) ? 0 : -1;
    PyObject* errors[256];
    int tried = 0;
    int chosen = -1;
    for (; tried < method.overload_count; ++tried) {
        if (parse_overload(args, kwargs, method.overloads[tried], slots)) {
            chosen = tried;
            break;
        }
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        Py_XDECREF(type);
        Py_XDECREF(traceback);
        errors[tried] = value;
    }
    if (chosen < 0) {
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
    for (int i = 0; i < tried; ++i) Py_XDECREF(errors[i]);
    return chosen;
}

PyObject* none_for_null(uint64_t pointer) {
    PyObject* object = reinterpret_cast<PyObject*>(pointer);
    if (object) return object;
    Py_RETURN_NONE;
}

PyObject* build_result(const ResultSpec& result, RawResult raw, RecordBuffer& out) {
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
        case Kind::ArrayList:
            return wrap_array_list(&out.object_result,
                                   static_cast<PyTypeObject*>(const_cast<void*>(result.target)));
        case Kind::Stream:
            return wrap_stream(&out.object_result,
                               static_cast<PyTypeObject*>(const_cast<void*>(result.target)));
        case Kind::Enum:
            if (!result.target) return PyLong_FromLong(static_cast<int32_t>(raw.u64));
            return enum_from_int(*static_cast<const EnumBinding*>(result.target),
                                 static_cast<int32_t>(raw.u64));
        case Kind::Class:
            return wrap_handle(raw.u64, static_cast<const ClassBinding*>(result.target)->type);
        case Kind::Interface:
            return wrap_interface_handle(&out.typed_handle,
                                         static_cast<const ClassBinding*>(result.target)->type);
        case Kind::Array:
        case Kind::PrinterSettings:
            break;
    }
    release_handle(raw.u64);
    PyErr_SetString(PyExc_TypeError, "this result type is not available");
    return nullptr;
}

void* entry_at(const ClassBinding& binding, uint16_t index) {
    return binding.table().entries[index];
}

}  // namespace

PyObject* call_method(const ClassBinding& binding, const Method& method, PyObject* self,
                      PyObject* args, PyObject* kwargs) {
    if (method.is_static && binding.check_ready()) return nullptr;
    uint64_t handle = method.is_static ? 0 : handle_of(self);
    Slots slots;
    int chosen = 0;
    if (args) {
        chosen = resolve_overload(method, args, kwargs, slots);
        if (chosen < 0) return nullptr;
    }
    const Overload& overload = method.overloads[chosen];
    RecordBuffer out = {};
    RawResult raw = overload.call(entry_at(binding, overload.entry), handle, slots.slots, &out);
    slots.release();
    if (PyErr_Occurred()) return nullptr;  // the value of a failed call is never read
    return build_result(method.result, raw, out);
}

int construct(const ClassBinding& binding, const Method& constructors, PyObject* self,
              PyObject* args, PyObject* kwargs) {
    Slots slots;
    int chosen = resolve_overload(constructors, args, kwargs, slots);
    if (chosen < 0) return -1;
    const Overload& overload = constructors.overloads[chosen];
    RawResult raw = overload.call(entry_at(binding, overload.entry), 0, slots.slots, nullptr);
    slots.release();
    auto* wrapper = reinterpret_cast<WrapperObject*>(self);
    if (wrapper->handle) release_handle(wrapper->handle);
    wrapper->handle = raw.u64;
    return PyErr_Occurred() ? -1 : 0;
}

PyObject* property_get(PyObject* self, void* closure) {
    const auto& property = *static_cast<const Property*>(closure);
    const ClassBinding& binding = *property.binding;
    if (property.is_static && binding.check_ready()) return nullptr;
    RecordBuffer out = {};
    RawResult raw = property.get_call(entry_at(binding, property.getter),
                                      property.is_static ? 0 : handle_of(self), nullptr, &out);
    if (PyErr_Occurred()) return nullptr;
    return build_result(property.result, raw, out);
}

int property_set(PyObject* self, PyObject* value, void* closure) {
    const auto& property = *static_cast<const Property*>(closure);
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "cannot delete a property of a managed object");
        return -1;
    }
    ArgSlot slot;
    slot.init(property.kind);
    int converted = property.convert(value, slot.target(property.kind));
    if (converted) {
        property.set_call(entry_at(*property.binding, static_cast<uint16_t>(property.setter)),
                          handle_of(self), &slot, nullptr);
    }
    slot.release(property.kind);
    return converted && !PyErr_Occurred() ? 0 : -1;
}

PyObject* static_field_set(const Property& property, PyObject* value) {
    if (property.binding->check_ready()) return nullptr;
    ArgSlot slot;
    slot.init(property.kind);
    int converted = property.convert(value, slot.target(property.kind));
    if (converted) {
        property.set_call(entry_at(*property.binding, static_cast<uint16_t>(property.setter)), 0,
                          &slot, nullptr);
    }
    slot.release(property.kind);
    if (!converted || PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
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
