// Exposes the wrapping functions, the type registry, delegate tables and
// readiness records, the descriptor makers and the buffer view loan to the
// tests. This library has its own copy of the module's statics (its own
// registry, tables and type objects); at import it attaches its copy of the
// exchange host to the runtime that zelmio.diagram started, so import
// zelmio.diagram first.
#include <cstring>
#include <memory>
#include <string>

#include "host/clr_host.h"
#include "host/host_tables.h"
#include "interop/delegate_table.h"
#include "interop/descriptors.h"
#include "interop/interned_names.h"
#include "interop/iteration_wrappers.h"
#include "interop/readiness.h"
#include "interop/sibling_services.h"
#include "interop/stream_wrapper.h"
#include "interop/type_registry.h"
#include "interop/wrapper_object.h"

namespace {

using namespace zelmio;

// Guards the casts to WrapperObject in the rest of the probe. A false return comes with a
// TypeError set, so callers can return nullptr at once.
bool is_wrapper_shaped(PyObject* type) {
    if (!PyType_Check(type)) {
        PyErr_SetString(PyExc_TypeError, "a wrapper type is required");
        return false;
    }
    auto* t = reinterpret_cast<PyTypeObject*>(type);
    // A smaller object would have no room for the wrapper's fields, and a type with items, such as
    // tuple or int, has a variable-size layout. A type without tp_new cannot be instantiated that
    // way.
    if (t->tp_basicsize < static_cast<Py_ssize_t>(sizeof(WrapperObject)) || t->tp_itemsize != 0 ||
        !t->tp_new) {
        PyErr_Format(PyExc_TypeError, "'%s' objects are not wrapper-shaped", t->tp_name);
        return false;
    }
    return true;
}

// A bare cast that checks nothing and adds no reference. Callers first run is_wrapper_shaped,
// owner_type or PyType_Check.
PyTypeObject* as_type(PyObject* type) { return reinterpret_cast<PyTypeObject*>(type); }

// ---- wrapping and the registry --------------------------------------------------

// wrap(type, handle): wrap_handle; the handle passes to the wrapper.
PyObject* p_wrap(PyObject*, PyObject* args) {
    PyObject* type;
    unsigned long long handle;
    // The || order matters: type is set only once parsing has succeeded. The "K" format does no
    // overflow check, so a Python int too large for 64 bits is cut down silently.
    if (!PyArg_ParseTuple(args, "OK", &type, &handle) || !is_wrapper_shaped(type)) return nullptr;
    return wrap_handle(handle, as_type(type));
}

PyObject* p_register_type(PyObject*, PyObject* args) {
    PyObject *name, *type;
    if (!PyArg_ParseTuple(args, "UO", &name, &type) || !is_wrapper_shaped(type)) return nullptr;
    Py_ssize_t size = 0;
    // Naming the byte order keeps a byte order mark out of the result, and "strict" makes a lone
    // surrogate raise an error.
    PyObject* bytes = PyUnicode_AsEncodedString(name, "utf-16-le", "strict");
    if (!bytes) return nullptr;
    // Counts UTF-16 units, not characters. "Ab" encodes to 4 bytes and gives 2, and one character
    // outside the basic plane also gives 2.
    size = PyBytes_GET_SIZE(bytes) / 2;
    // The string copies the units, so the bytes object can be released before the registration.
    // Reading the bytes as char16_t relies on a little-endian machine.
    std::u16string text(reinterpret_cast<const char16_t*>(PyBytes_AS_STRING(bytes)),
                        static_cast<size_t>(size));
    Py_DECREF(bytes);
    register_wrapper_type(text, as_type(type));
    Py_RETURN_NONE;
}

// Separates the two meanings of a null type: with an exception set it is a failure, without one it
// is a plain miss and becomes None.
PyObject* type_or_none(PyTypeObject* type) {
    if (!type) {
        if (PyErr_Occurred()) return nullptr;
        Py_RETURN_NONE;
    }
    // The lookup's pointer is treated as borrowed, so the caller is given a new reference.
    Py_INCREF(type);
    return reinterpret_cast<PyObject*>(type);
}

PyObject* p_lookup_wrapper_type(PyObject*, PyObject* args) {
    // Parsed into unsigned long long because that is the type "K" writes; uint64_t can be a
    // different type of the same width on some platforms.
    unsigned long long handle, key;
    if (!PyArg_ParseTuple(args, "KK", &handle, &key)) return nullptr;
    return type_or_none(lookup_wrapper_type(handle, key));
}

PyObject* p_lookup_runtime_type(PyObject*, PyObject* args) {
    // Built on the stack for this one call, as the lookup takes the handle and key through a
    // record.
    TypedHandle record = {0, 0};
    unsigned long long handle, key;
    if (!PyArg_ParseTuple(args, "KK", &handle, &key)) return nullptr;
    record.handle = handle;
    record.type_key = key;
    return type_or_none(lookup_runtime_type(&record));
}

PyObject* p_wrap_by_runtime_type(PyObject*, PyObject* args) {
    unsigned long long handle, key;
    if (!PyArg_ParseTuple(args, "KK", &handle, &key)) return nullptr;
    // The result goes back as it is, so a null return must already carry an exception.
    return wrap_by_runtime_type(handle, key);
}

// try_wrap_by_runtime_type(handle, key) -> (status, object or None, slot untouched)
PyObject* p_try_wrap_by_runtime_type(PyObject*, PyObject* args) {
    unsigned long long handle, key;
    if (!PyArg_ParseTuple(args, "KK", &handle, &key)) return nullptr;
    // The variable's own address serves as a marker that no Python object can share. If slot still
    // equals it after the call, nothing was written; a null marker could not be told from a
    // written null.
    PyObject* untouched = reinterpret_cast<PyObject*>(&untouched);
    PyObject* slot = untouched;
    int32_t status = try_wrap_by_runtime_type(handle, key, &slot);
    // A negative status is passed on as an exception, so the tuple below reports only zero and
    // positive ones.
    if (status < 0) return nullptr;
    // The slot is used as an object only for status 1. For other statuses it may still hold the
    // marker, which must not be touched as an object.
    PyObject* result = Py_BuildValue("(iOO)", static_cast<int>(status),
                                     status == 1 ? slot : Py_None,
                                     slot == untouched ? Py_True : Py_False);
    // The "O" format gave the tuple its own reference, so the one received from the call is
    // dropped here.
    if (status == 1) Py_DECREF(slot);
    return result;
}

// with_pending_error(what, handle, key): runs a lookup or wrap with a
// ValueError already pending, as managed code may call back with one set.
PyObject* p_with_pending_error(PyObject*, PyObject* args) {
    const char* what;
    unsigned long long handle, key;
    if (!PyArg_ParseTuple(args, "sKK", &what, &handle, &key)) return nullptr;
    // Set after parsing, so the ValueError is already pending when the chosen function starts.
    PyErr_SetString(PyExc_ValueError, "pending before the call");
    TypedHandle record = {handle, key};
    // If the lookup gives null while an exception is set, type_or_none returns nullptr and the
    // test sees that exception instead of None.
    if (std::strcmp(what, "lookup_wrapper_type") == 0) return type_or_none(lookup_wrapper_type(handle, key));
    if (std::strcmp(what, "lookup_runtime_type") == 0) return type_or_none(lookup_runtime_type(&record));
    if (std::strcmp(what, "wrap_by_runtime_type") == 0) return wrap_by_runtime_type(handle, key);
    // Any other name ends up here. The slot starts as null so that a write to it can be noticed.
    PyObject* slot = nullptr;
    int32_t status = try_wrap_by_runtime_type(handle, key, &slot);
    // The expected outcome is status -1, a slot still null and an exception still set. That
    // exception then goes to the caller.
    if (status == -1 && !slot && PyErr_Occurred()) return nullptr;
    // Drops the old exception so that the test sees the AssertionError with the actual status.
    PyErr_Clear();
    return PyErr_Format(PyExc_AssertionError, "try_wrap gave %d", static_cast<int>(status));
}

PyObject* p_wrap_interface_handle(PyObject*, PyObject* args) {
    unsigned long long handle, key;
    PyObject* declared;
    // The declared type is checked before the cast, just as in p_wrap.
    if (!PyArg_ParseTuple(args, "KKO", &handle, &key, &declared) || !is_wrapper_shaped(declared))
        return nullptr;
    // The record lives on this stack frame, so the pointer is good only for the duration of the
    // call.
    TypedHandle record = {handle, key};
    return wrap_interface_handle(&record, as_type(declared));
}

// wrap_stream / wrap_array_list (kind, handle or object, key, declared): the
// record of a Stream or ArrayList getter.
bool fill_result(PyObject* args, ObjectResult* result, PyTypeObject** declared) {
    // Fills the record from (kind, value, key, type). The value is an object or a handle number
    // depending on kind, and the key is ignored for a Python object.
    int kind;
    PyObject *value, *type;
    unsigned long long key;
    if (!PyArg_ParseTuple(args, "iOKO", &kind, &value, &key, &type) || !is_wrapper_shaped(type))
        return false;
    // The callers pass an uninitialised record, so kind and padding are written first and then
    // just the member that kind selects.
    result->kind = kind;
    result->padding = 0;
    // None stands for a null object here, so a test cannot pass None itself as the result object.
    if (kind == RESULT_PYTHON_OBJECT) {
        // The record holds a new reference, which the wrapping function takes over.
        PyObject* object = value == Py_None ? nullptr : value;
        Py_XINCREF(object);
        result->object = reinterpret_cast<PyObj>(object);
    } else {
        result->managed.handle = PyLong_AsUnsignedLongLong(value);
        // The conversion signals failure with the largest 64-bit value, which is also a possible
        // input, so the exception state decides.
        if (PyErr_Occurred()) return false;
        result->managed.type_key = key;
    }
    *declared = as_type(type);
    return true;
}

PyObject* p_wrap_stream(PyObject*, PyObject* args) {
    ObjectResult result;
    PyTypeObject* declared;
    // A false return leaves no reference to give back, because the object branch cannot fail after
    // taking one.
    if (!fill_result(args, &result, &declared)) return nullptr;
    return wrap_stream(&result, declared);
}

PyObject* p_wrap_array_list(PyObject*, PyObject* args) {
    ObjectResult result;
    PyTypeObject* declared;
    if (!fill_result(args, &result, &declared)) return nullptr;
    return wrap_array_list(&result, declared);
}

// iterable_iter(obj): this library's iterable_wrapper_iter (its own registry).
PyObject* p_iterable_iter(PyObject*, PyObject* object) {
    // The argument is an instance, so the shape check is made on its type.
    if (!is_wrapper_shaped(reinterpret_cast<PyObject*>(Py_TYPE(object)))) return nullptr;
    return iterable_wrapper_iter(object);
}

// handle_of(wrapper): the handle it owns.
PyObject* p_handle_of(PyObject*, PyObject* object) {
    if (!is_wrapper_shaped(reinterpret_cast<PyObject*>(Py_TYPE(object)))) return nullptr;
    // The number is a copy for inspection. The wrapper still owns the handle, so it must not be
    // given to release.
    return PyLong_FromUnsignedLongLong(handle_of(object));
}

// set_implicit_interfaces(type, [types]): for this library's own types only.
PyObject* p_set_implicit_interfaces(PyObject*, PyObject* args) {
    PyObject *type, *members;
    if (!PyArg_ParseTuple(args, "OO!", &type, &PyList_Type, &members) || !is_wrapper_shaped(type))
        return nullptr;
    // Fixed room for eight, which is why the count is tested before the loop writes: 8 types fit,
    // 9 raise ValueError.
    PyTypeObject* list[8];
    Py_ssize_t count = PyList_GET_SIZE(members);
    if (count > 8) return PyErr_Format(PyExc_ValueError, "too many interfaces");
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* member = PyList_GET_ITEM(members, i);
        // Members need only be types; unlike the target, they are not tested for the wrapper
        // shape.
        if (!PyType_Check(member)) return PyErr_Format(PyExc_TypeError, "types only");
        list[i] = as_type(member);
    }
    // Failure may come without an exception. Returning nullptr with none set would make Python
    // raise a SystemError, so a RuntimeError is supplied in that case.
    if (!set_implicit_interfaces(as_type(type), static_cast<int>(count), list))
        return PyErr_Occurred() ? nullptr : PyErr_Format(PyExc_RuntimeError, "not stored");
    Py_RETURN_NONE;
}

// release(handle): ExchangeHost.FreeInstance, for handles a test made and never wrapped.
PyObject* p_release(PyObject*, PyObject* args) {
    unsigned long long handle;
    if (!PyArg_ParseTuple(args, "K", &handle)) return nullptr;
    // A handle that went to a wrapper belongs to that wrapper, and releasing it here as well would
    // free it twice.
    release_handle(handle);
    Py_RETURN_NONE;
}

// This library's own copies of the interface types, marked as the module
// builder marks them, so its unwrap functions recognise their instances.
PyObject* p_own_types(PyObject*, PyObject*) {
    // The "O" format adds a reference to each static type for the dict. These are separate objects
    // from the types of the same names in zelmio.diagram.
    return Py_BuildValue("{sOsOsOsO}", "_IDisposableWrapper", &IDisposableWrapperType,
                         "_IterWrapper", &IterWrapperType, "_IterableWrapper", &IterableWrapperType,
                         "_StreamWrapper", &StreamWrapperType);
}

// unwrap(obj) -> (ref_or_none, ref, handle): what each unwrap function makes of obj.
PyObject* p_unwrap(PyObject*, PyObject* object) {
    // The kind starts at -1, so a function that reports success without writing would show up as
    // (-1, 0).
    ObjectRef a = {-1, 0, 0}, b = {-1, 0, 0};
    uint64_t handle = 0;
    // All three run on the same object before the exception check, so that one check covers them
    // together.
    int ra = unwrap_object_ref_or_none(object, &a);
    int rb = unwrap_object_ref(object, &b);
    int rc = unwrap_handle(object, &handle);
    if (PyErr_Occurred()) return nullptr;  // they must never raise
    // Gives None when the unwrap reported failure, and a new reference either way.
    auto ref = [](int ok, const ObjectRef& r) -> PyObject* {
        if (!ok) Py_RETURN_NONE;
        return Py_BuildValue("(iK)", r.kind, static_cast<unsigned long long>(r.handle));
    };
    PyObject* x = ref(ra, a);
    PyObject* y = ref(rb, b);
    // None needs the extra reference because the "N" format below takes over one from each item.
    PyObject* z = rc ? PyLong_FromUnsignedLongLong(handle) : (Py_INCREF(Py_None), Py_None);
    return Py_BuildValue("(NNN)", x, y, z);
}

// ---- generated-form tables and readiness ---------------------------------------

// A binding given as data: its table and readiness record from one template,
// as the runtime builds them for every wrapped class.
struct ProbeBindingData {
    const char* class_name;           // the managed interop class
    const char* const* entry_names;   // in bind order
    // Written by hand beside the array, so it must be changed whenever entry_names is.
    size_t entry_count;
    // Functions and not records, so listing a reference does not bind its table. Null with a count
    // of 0 means there are none.
    const ReadyQuery* referenced;     // base class first, then the interfaces
    size_t referenced_count;
};

// Each data object gives a distinct class, and so its own static table and readiness record. The
// data must be a namespace-scope or other static object to serve as a template argument.
template <const ProbeBindingData& Binding>
struct ProbeBinding {
    // Bound on the first call (thread-safe one-time initialisation).
    static DelegateTable& delegate_table() {
        static DelegateTable table(Binding.class_name, Binding.entry_names, Binding.entry_count);
        return table;
    }
    static const ReadinessRecord& readiness_record() {
        // Calling delegate_table() here makes sure the table is bound before the record is built
        // on its outcome.
        static const ReadinessRecord record(delegate_table().outcome, Binding.referenced,
                                            Binding.referenced_count);
        return record;
    }
    // True means not ready, with an exception raised, so callers return nullptr on true.
    static bool check_ready() { return raise_if_not_ready(readiness_record()); }
    // Answered from the whole record, so a failure reaches every type that
    // derives from or refers to this one, however deep.
    static bool ready_query(std::string* message) {
        // Reports through the message and the return value, where true again means not usable.
        return answer_ready_query(readiness_record(), message);
    }
};

// Sample bindings in the generated form, over the runtime's own classes.
const char* const sample_entries[] = {"CanRead", "CanSeek", "CanWrite", "Length"};
// The base of the chain: four entries and no references, so its readiness depends on its own table
// alone.
constexpr ProbeBindingData sample_data = {"Zelmio.Tolmar.Interop.SiApiStream", sample_entries, 4,
                                     nullptr, 0};
using Sample = ProbeBinding<sample_data>;

const char* const derived_entries[] = {"btp_IsAssignable", "btp_TypeOf"};
// Sample takes the place of the base class and so comes first, followed by an interface from the
// runtime's own bindings.
const ReadyQuery derived_references[] = {&Sample::ready_query, &IDisposableWrapperBinding::ready_query};
constexpr ProbeBindingData derived_data = {"Zelmio.Tolmar.Interop.SiApiDisposable", derived_entries, 2,
                                      derived_references, 2};
using Derived = ProbeBinding<derived_data>;

const char* const deep_entries[] = {"GetEnumerator"};
// Refers to Derived alone. A failure in Sample still gets here, because Derived's query answers
// from a record that includes Sample.
const ReadyQuery deep_references[] = {&Derived::ready_query};
constexpr ProbeBindingData deep_data = {"Zelmio.Tolmar.Interop.SiApiEnumerable", deep_entries, 1,
                                   deep_references, 1};
using Deep = ProbeBinding<deep_data>;

const char* const collection_entries[] = {"MoveNext"};
// Refers to a binding of the runtime itself instead of another sample.
const ReadyQuery collection_references[] = {&IterableWrapperBinding::ready_query};
constexpr ProbeBindingData collection_data = {"Zelmio.Tolmar.Interop.SiApiEnumerator",
                                         collection_entries, 1, collection_references, 1};
using Collection = ProbeBinding<collection_data>;

// The ProbeBinding instances are unrelated types, so plain function pointers let one lookup by
// name serve them all.
struct SampleBinding {
    const char* name;
    // A function, so that filling the list below binds nothing; the bind waits for the first call.
    DelegateTable& (*table)();
    bool (*check_ready)();
    bool (*ready_query)(std::string*);
};

// The names are the strings the tests pass in. A new sample becomes reachable only with a row
// here.
const SampleBinding sample_bindings[] = {
    {"sample", Sample::delegate_table, Sample::check_ready, Sample::ready_query},
    {"derived", Derived::delegate_table, Derived::check_ready, Derived::ready_query},
    {"deep", Deep::delegate_table, Deep::check_ready, Deep::ready_query},
    {"collection", Collection::delegate_table, Collection::check_ready, Collection::ready_query},
};

const SampleBinding* find_binding(const char* name) {
    for (const SampleBinding& binding : sample_bindings)
        if (std::strcmp(binding.name, name) == 0) return &binding;
    // Null is returned with the KeyError set, so callers need not raise anything themselves.
    PyErr_Format(PyExc_KeyError, "no sample binding '%s'", name);
    return nullptr;
}

// table_state(name) -> (failed, error text, assembly name, [slot is bound, ...])
PyObject* p_table_state(PyObject*, PyObject* args) {
    const char* name;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    const SampleBinding* binding = find_binding(name);
    if (!binding) return nullptr;
    // This call binds the table if nothing has done so yet, so asking for the state can itself
    // cause the bind.
    DelegateTable& table = binding->table();
    PyObject* slots = PyList_New(static_cast<Py_ssize_t>(table.count));
    if (!slots) return nullptr;
    // Reports whether each slot is filled, not its address. The list takes over each new bool.
    for (size_t i = 0; i < table.count; ++i)
        PyList_SET_ITEM(slots, static_cast<Py_ssize_t>(i), PyBool_FromLong(table.entries[i] != nullptr));
    // The two "N" items pass their references to the tuple. A null assembly name is replaced by ""
    // because the "s" format would turn it into None.
    return Py_BuildValue("(NssN)", PyBool_FromLong(table.bind_failed()), table.bind_error()->c_str(),
                         table.outcome.assembly_name ? table.outcome.assembly_name : "", slots);
}

PyObject* p_check_ready(PyObject*, PyObject* args) {
    const char* name;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    const SampleBinding* binding = find_binding(name);
    // An unknown name and a binding that is not ready both have an exception set, so one nullptr
    // return serves for both.
    if (!binding || binding->check_ready()) return nullptr;
    Py_RETURN_FALSE;
}

// ready_query(name) -> None when usable, else the message it copies out.
PyObject* p_ready_query(PyObject*, PyObject* args) {
    const char* name;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    const SampleBinding* binding = find_binding(name);
    if (!binding) return nullptr;
    // If the query reports a failure but writes no message, the test gets this word back.
    std::string message = "untouched";
    if (!binding->ready_query(&message)) Py_RETURN_NONE;
    return PyUnicode_FromString(message.c_str());
}

// ---- descriptors ------------------------------------------------------------------

int field_calls = 0;

// (called with an instance, the closure's value, calls so far)
PyObject* field_getter(PyObject* self, void* closure) {
    // The count is part of the result, so a repeated access that really runs the getter gives 1,
    // then 2, while a stored value would repeat the old number.
    ++field_calls;
    // The closure is the address of field_closure, so the second item is 42 when the descriptor
    // passes it through correctly.
    return Py_BuildValue("(Oii)", self ? Py_True : Py_False, *static_cast<int*>(closure),
                         field_calls);
}

char field_name[] = "ANSWER";
char field_doc[] = "the answer";
int field_closure = 42;
// Holds pointers to the name, doc and closure above, which therefore have static storage. The null
// is the empty setter slot.
PyGetSetDef field_record = {field_name, field_getter, nullptr, field_doc, &field_closure};

// Returns a borrowed reference, which suits the "O" format. None stands for a null self.
PyObject* self_or_none(PyObject* self) { return self ? self : Py_None; }

// The echo functions name their calling form and show what they received. This form normally gets
// a null args, shown as None.
PyObject* echo_noargs(PyObject* self, PyObject* args) {
    return Py_BuildValue("(sOO)", "noargs", self_or_none(self), args ? args : Py_None);
}
// The argument arrives as the object itself and not inside a tuple.
PyObject* echo_o(PyObject* self, PyObject* arg) {
    return Py_BuildValue("(sOO)", "o", self_or_none(self), arg);
}
PyObject* echo_varargs(PyObject* self, PyObject* args) {
    return Py_BuildValue("(sOO)", "varargs", self_or_none(self), args);
}
// The keywords pointer is null when a call has none, and that is shown as None instead of an empty
// dict.
PyObject* echo_keywords(PyObject* self, PyObject* args, PyObject* kwargs) {
    return Py_BuildValue("(sOOO)", "keywords", self_or_none(self), args, kwargs ? kwargs : Py_None);
}

// PyMethodDef stores the two-argument function type. The step through void (*)(void) avoids a
// compiler warning about the cast, and METH_KEYWORDS tells the interpreter to call with three
// arguments.
#define ZELMIO_KW(fn) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn))
// Whether this build stops at a managed entry reached with an exception pending.
PyObject* p_boundary_checked(PyObject*, PyObject*) {
#ifdef ZELMIO_CHECK_BOUNDARY
    // Settled when this library is compiled, not while it runs.
    Py_RETURN_TRUE;
#else
    Py_RETURN_FALSE;
#endif
}

// Calls f with an exception already pending, as a faulty road would.
PyObject* p_call_with_error_pending(PyObject*, PyObject* f) {
    PyErr_SetString(PyExc_RuntimeError, "pending before the call");
    PyObject* result = PyObject_CallObject(f, nullptr);
    // A result together with a pending exception would make Python raise a SystemError, so the
    // result is dropped and the exception goes through. If f cleared the exception, its result is
    // returned.
    if (result && PyErr_Occurred()) Py_CLEAR(result);
    return result;
}

// Row order must follow the flavours in find_record, which picks by index: "o" gives _cast_from.
// The docs differ on purpose of coverage: null, text and an empty string.
PyMethodDef instance_records[] = {
    {"get_type", echo_noargs, METH_NOARGS, nullptr},
    {"_cast_from", echo_o, METH_O, "one argument"},
    {"spread", echo_varargs, METH_VARARGS, ""},
    {"named", ZELMIO_KW(echo_keywords), METH_VARARGS | METH_KEYWORDS, nullptr},
};
// Same order of flavours with METH_STATIC added. Neither array has an ending null row, because
// rows are picked by index and not scanned.
PyMethodDef static_records[] = {
    {"_type_of", echo_noargs, METH_NOARGS | METH_STATIC, nullptr},
    {"_cast_to", echo_o, METH_O | METH_STATIC, "cast"},
    {"spread", echo_varargs, METH_VARARGS | METH_STATIC, nullptr},
    {"named", ZELMIO_KW(echo_keywords), METH_VARARGS | METH_KEYWORDS | METH_STATIC, nullptr},
};
#undef ZELMIO_KW

PyMethodDef* find_record(PyMethodDef* records, const char* flavour) {
    // Position i here is the row in either records array, so the loop bound, this list and both
    // arrays must keep the same length of four.
    static const char* const flavours[] = {"noargs", "o", "varargs", "keywords"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(flavours[i], flavour) == 0) return &records[i];
    PyErr_Format(PyExc_KeyError, "no record '%s'", flavour);
    return nullptr;
}

// A weaker test than is_wrapper_shaped: any type may own a descriptor.
bool owner_type(PyObject* owner) {
    if (PyType_Check(owner)) return true;
    PyErr_SetString(PyExc_TypeError, "owner must be a type");
    return false;
}

PyObject* p_field_descr(PyObject*, PyObject* owner) {
    if (!owner_type(owner)) return nullptr;
    // Each call makes a descriptor over the same record, so they share the closure and the call
    // counter.
    return new_field_descr(as_type(owner), &field_record);
}

// Reads the counter without running the getter, so a test can tell whether an access ran it.
PyObject* p_field_calls(PyObject*, PyObject*) { return PyLong_FromLong(field_calls); }

// method_descr(kind, owner, flavour): kind "instance" or "static".
PyObject* p_method_descr(PyObject*, PyObject* args) {
    const char *kind, *flavour;
    PyObject* owner;
    if (!PyArg_ParseTuple(args, "sOs", &kind, &owner, &flavour) || !owner_type(owner)) return nullptr;
    // Any kind other than "static" counts as "instance", with no error for a misspelt one.
    bool is_static = std::strcmp(kind, "static") == 0;
    PyMethodDef* record = find_record(is_static ? static_records : instance_records, flavour);
    if (!record) return nullptr;
    return is_static ? new_static_method_descr(as_type(owner), record)
                     : new_instance_method_descr(as_type(owner), record);
}

// method_object(owner, flavour, self or None, static)
PyObject* p_method_object(PyObject*, PyObject* args) {
    PyObject *owner, *self;
    const char* flavour;
    // Preset because the argument after "|" is optional and parsing leaves the variable alone when
    // it is absent.
    int is_static = 0;
    if (!PyArg_ParseTuple(args, "OsO|p", &owner, &flavour, &self, &is_static) || !owner_type(owner))
        return nullptr;
    PyMethodDef* record = find_record(is_static ? static_records : instance_records, flavour);
    if (!record) return nullptr;
    // None is turned into a null self, so a method object bound to None itself cannot be asked
    // for.
    return new_method_object(as_type(owner), record, self == Py_None ? nullptr : self);
}

PyObject* p_check_arg_count(PyObject*, PyObject* args) {
    Py_ssize_t given;
    PyObject* name;
    int minimum, maximum;
    if (!PyArg_ParseTuple(args, "nOii", &given, &name, &minimum, &maximum)) return nullptr;
    // The text belongs to the name object, which the argument tuple keeps alive during the call.
    // None becomes a null name.
    const char* text = name == Py_None ? nullptr : PyUnicode_AsUTF8(name);
    // A null text for a real name means the conversion failed and has set its exception.
    if (name != Py_None && !text) return nullptr;
    // True means the count was refused and an exception raised, so False is the only value
    // returned.
    if (check_arg_count(given, text, minimum, maximum)) return nullptr;
    Py_RETURN_FALSE;
}

// ---- buffer view loan ---------------------------------------------------------------

// lend(callable, data, read_only) -> the callable's result: data is copied
// into memory that is overwritten with 0xDD and freed right after the loan
// ends, as managed code's buffer goes away after the slot returns.
PyObject* p_lend(PyObject*, PyObject* args) {
    PyObject* callable;
    Py_buffer data;
    int read_only;
    if (!PyArg_ParseTuple(args, "Oy*p", &callable, &data, &read_only)) return nullptr;
    size_t size = static_cast<size_t>(data.len);
    // Empty data still gets one byte, so there is a real address to lend even when size is 0.
    std::unique_ptr<uint8_t[]> memory(new uint8_t[size ? size : 1]);
    std::memcpy(memory.get(), data.buf, size);
    // The data has been copied, so the source is let go before the callable runs and may, for
    // example, resize its bytearray.
    PyBuffer_Release(&data);
    PyObject* view = new_buffer_view(memory.get(), static_cast<Py_ssize_t>(size), read_only != 0);
    if (!view) return nullptr;
    PyObject* result = PyObject_CallFunctionObjArgs(callable, view, nullptr);
    // Ended even when the callable failed, and before the memory goes. The callable may have kept
    // the view, so dropping our reference would not be enough to cut it off.
    int ended = end_buffer_view_loan(view);
    Py_DECREF(view);
    // Makes a late read of the memory show up as 0xDD bytes instead of the old data. The
    // unique_ptr frees it on return.
    std::memset(memory.get(), 0xDD, size);
    // If the loan did not end properly, that failure replaces the callable's result.
    if (ended < 0) Py_CLEAR(result);
    return result;
}

// lend_keep(callable, data, read_only) -> (result, the lent bytes after the call).
PyObject* p_lend_keep(PyObject*, PyObject* args) {
    PyObject* callable;
    Py_buffer data;
    int read_only;
    if (!PyArg_ParseTuple(args, "Oy*p", &callable, &data, &read_only)) return nullptr;
    size_t size = static_cast<size_t>(data.len);
    std::unique_ptr<uint8_t[]> memory(new uint8_t[size ? size : 1]);
    std::memcpy(memory.get(), data.buf, size);
    PyBuffer_Release(&data);
    PyObject* view = new_buffer_view(memory.get(), static_cast<Py_ssize_t>(size), read_only != 0);
    if (!view) return nullptr;
    PyObject* result = PyObject_CallFunctionObjArgs(callable, view, nullptr);
    // As in p_lend, the loan ends before the result is looked at, whether or not the call
    // succeeded.
    int ended = end_buffer_view_loan(view);
    Py_DECREF(view);
    // The result may be null or real at this point, since either failure leads here, hence
    // Py_XDECREF.
    if (!result || ended < 0) {
        Py_XDECREF(result);
        return nullptr;
    }
    // Copied before the 0xDD fill, so it shows what the callable wrote. Lending b"abc" and storing
    // "x" at index 0 gives b"xbc".
    PyObject* after = PyBytes_FromStringAndSize(reinterpret_cast<char*>(memory.get()),
                                                static_cast<Py_ssize_t>(size));
    std::memset(memory.get(), 0xDD, size);
    return after ? Py_BuildValue("(NN)", result, after) : nullptr;
}

// METH_O entries receive the object itself, while METH_VARARGS entries parse a tuple. The null row
// ends the table for Python.
PyMethodDef methods[] = {
    {"wrap", p_wrap, METH_VARARGS, nullptr},
    {"register_type", p_register_type, METH_VARARGS, nullptr},
    {"lookup_wrapper_type", p_lookup_wrapper_type, METH_VARARGS, nullptr},
    {"lookup_runtime_type", p_lookup_runtime_type, METH_VARARGS, nullptr},
    {"wrap_by_runtime_type", p_wrap_by_runtime_type, METH_VARARGS, nullptr},
    {"try_wrap_by_runtime_type", p_try_wrap_by_runtime_type, METH_VARARGS, nullptr},
    {"wrap_interface_handle", p_wrap_interface_handle, METH_VARARGS, nullptr},
    {"with_pending_error", p_with_pending_error, METH_VARARGS, nullptr},
    {"wrap_stream", p_wrap_stream, METH_VARARGS, nullptr},
    {"wrap_array_list", p_wrap_array_list, METH_VARARGS, nullptr},
    {"iterable_iter", p_iterable_iter, METH_O, nullptr},
    {"handle_of", p_handle_of, METH_O, nullptr},
    {"boundary_checked", p_boundary_checked, METH_NOARGS, nullptr},
    {"call_with_error_pending", p_call_with_error_pending, METH_O, nullptr},
    {"own_types", p_own_types, METH_NOARGS, nullptr},
    {"release", p_release, METH_VARARGS, nullptr},
    {"set_implicit_interfaces", p_set_implicit_interfaces, METH_VARARGS, nullptr},
    {"unwrap", p_unwrap, METH_O, nullptr},
    {"table_state", p_table_state, METH_VARARGS, nullptr},
    {"check_ready", p_check_ready, METH_VARARGS, nullptr},
    {"ready_query", p_ready_query, METH_VARARGS, nullptr},
    {"field_descr", p_field_descr, METH_O, nullptr},
    {"field_calls", p_field_calls, METH_NOARGS, nullptr},
    {"method_descr", p_method_descr, METH_VARARGS, nullptr},
    {"method_object", p_method_object, METH_VARARGS, nullptr},
    {"check_arg_count", p_check_arg_count, METH_VARARGS, nullptr},
    {"lend", p_lend, METH_VARARGS, nullptr},
    {"lend_keep", p_lend_keep, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The -1 declares that state lives in globals, as field_calls and the static tables do.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "zelmio_test._wrap_probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

// This library's copy of the host, the siblings' entries and the types it
// may fall back to, attached to what zelmio.diagram started.
bool attach() {
    PyObject* modules = PyImport_GetModuleDict();
    // Looks only at what is already imported and does not import anything. The module must be
    // there first because this copy joins its running host.
    if (!PyDict_GetItemString(modules, "zelmio.diagram")) {
        PyErr_SetString(PyExc_ImportError, "import zelmio.diagram before zelmio_test._wrap_probe");
        return false;
    }
    // The steps run from left to right, and the first negative result skips the rest.
    if (intern_names() < 0 || import_sibling_capsules() < 0 || import_morvik_capsule() < 0)
        return false;
    try {
        // Called for its effect, with the result unused. A C++ exception must not pass into
        // Python's C code, so it becomes an ImportError.
        get_clr_host(u"zelmio");
    } catch (const std::exception& failure) {
        PyErr_SetString(PyExc_ImportError, failure.what());
        return false;
    }
    // This step reports failure by its return value and leaves the text in bind_error, so it needs
    // its own conversion.
    if (!get_exchange_host().bind("TlmInterop.Zelmio.Diagram")) {
        PyErr_SetString(PyExc_ImportError, get_exchange_host().bind_error.c_str());
        return false;
    }
    for (PyTypeObject* type : {&IDisposableWrapperType, &IterWrapperType, &IterableWrapperType,
                               &StreamWrapperType, &ShlBufferViewType}) {
        // Each type is made ready before its markers are set.
        if (PyType_Ready(type) < 0) return false;
        // The buffer view is not a wrapper type, so it is made ready but gets no markers.
        if (type != &ShlBufferViewType &&
            (!set_clr_host_marker(type) || !set_castable_marker(type, Py_None)))
            return false;
    }
    PyTypeObject* disposable = &IDisposableWrapperType;
    // Comes after the loop because both types must be ready by then. The second call is skipped if
    // the first fails.
    return set_additional_interfaces(&StreamWrapperType, 1, &disposable) &&
           set_implicit_interfaces(&StreamWrapperType, 1, &disposable);
}

}  // namespace

ZELMIO_MODULE_INIT(_wrap_probe) {
    // Attaching comes first, so a failed attach leaves no module object to release.
    if (!attach()) return nullptr;
    return PyModule_Create(&definition);
}
