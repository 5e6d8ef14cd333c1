// Exposes the collection, list and array wrapper bindings to the tests: their
// delegate tables (in storage order), readiness checks and ready queries, and
// a static type derived from _ArrayWrapper as the typed array types derive
// from it. Like the other probes this library has its own copy of the
// module's statics; at import it attaches its copy of the host to the runtime
// that zelmio.diagram started, so import zelmio.diagram first.
#include <cstring>
#include <exception>
#include <string>

#include "host/clr_host.h"
#include "host/host_tables.h"
#include "interop/array_wrappers.h"
#include "interop/collection_wrappers.h"
#include "interop/interned_names.h"
#include "interop/iteration_wrappers.h"
#include "interop/list_wrappers.h"
#include "interop/sibling_services.h"
#include "interop/wrapper_object.h"

namespace {

using namespace zelmio;

template <class Table>
PyObject* table_state_of(const Table& table) {
    size_t count = sizeof(table.entries) / sizeof(table.entries[0]);
    PyObject* slots = PyList_New(static_cast<Py_ssize_t>(count));
    if (!slots) return nullptr;
    for (size_t i = 0; i < count; ++i) {
        PyObject* address = PyLong_FromVoidPtr(table.entries[i]);
        if (!address) {
            Py_DECREF(slots);
            return nullptr;
        }
        PyList_SET_ITEM(slots, static_cast<Py_ssize_t>(i), address);
    }
    return Py_BuildValue("(OsN)", table.outcome.failed ? Py_True : Py_False,
                         table.outcome.error_text.c_str(), slots);
}

struct Binding {
    const char* name;
    PyObject* (*table_state)();
    bool (*check_ready)();
    ReadyQuery ready_query;  // null: the type has none
};

const Binding bindings[] = {
    {"collection", [] { return table_state_of(IColWrapperBinding::delegate_table()); },
     IColWrapperBinding::check_ready, IColWrapperBinding::ready_query},
    {"ro_collection", [] { return table_state_of(RoColBaseWrapperBinding::delegate_table()); },
     RoColBaseWrapperBinding::check_ready, nullptr},
    {"list", [] { return table_state_of(IListWrapperBinding::delegate_table()); },
     IListWrapperBinding::check_ready, IListWrapperBinding::ready_query},
    {"collection_base", [] { return table_state_of(ColBaseWrapperBinding::delegate_table()); },
     ColBaseWrapperBinding::check_ready, ColBaseWrapperBinding::ready_query},
    {"array", [] { return table_state_of(ArrayWrapperBinding::delegate_table()); },
     ArrayWrapperBinding::check_ready, ArrayWrapperBinding::ready_query},
    {"array_list", [] { return table_state_of(ArrListWrapperBinding::delegate_table()); },
     ArrListWrapperBinding::check_ready, ArrListWrapperBinding::ready_query},
};

const Binding* find_binding(PyObject* args) {
    const char* name;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    for (const Binding& binding : bindings)
        if (std::strcmp(binding.name, name) == 0) return &binding;
    PyErr_Format(PyExc_KeyError, "no binding '%s'", name);
    return nullptr;
}

// table_state(name) -> (failed, error text, [entry address or 0, in storage order])
PyObject* p_table_state(PyObject*, PyObject* args) {
    const Binding* binding = find_binding(args);
    return binding ? binding->table_state() : nullptr;
}

// check_ready(name) -> False, or raises the readiness error
PyObject* p_check_ready(PyObject*, PyObject* args) {
    const Binding* binding = find_binding(args);
    if (!binding) return nullptr;
    if (binding->check_ready()) return nullptr;
    Py_RETURN_FALSE;
}

// ready_query(name) -> None when usable, else the message it copies out
PyObject* p_ready_query(PyObject*, PyObject* args) {
    const Binding* binding = find_binding(args);
    if (!binding) return nullptr;
    if (!binding->ready_query) {
        PyErr_Format(PyExc_LookupError, "'%s' offers no ready query", binding->name);
        return nullptr;
    }
    std::string message = "untouched";
    if (!binding->ready_query(&message)) Py_RETURN_NONE;
    return PyUnicode_FromString(message.c_str());
}

// A static type deriving from this library's _ArrayWrapper, with nothing of
// its own but its name: the way the typed array types use their base.
PyTypeObject typed_array_type = [] {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "zelmio_test._list_probe.TypedArray";
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_base = &ArrayWrapperType;
    type.tp_new = ArrayWrapperBinding::tp_new;
    return type;
}();

// typed_array(handle): the handle in a new TypedArray (None for 0).
PyObject* p_typed_array(PyObject*, PyObject* args) {
    unsigned long long handle;
    if (!PyArg_ParseTuple(args, "K", &handle)) return nullptr;
    return wrap_handle(handle, &typed_array_type);
}

PyMethodDef methods[] = {
    {"table_state", p_table_state, METH_VARARGS, nullptr},
    {"check_ready", p_check_ready, METH_VARARGS, nullptr},
    {"ready_query", p_ready_query, METH_VARARGS, nullptr},
    {"typed_array", p_typed_array, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "zelmio_test._list_probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

bool attach() {
    PyObject* modules = PyImport_GetModuleDict();
    if (!PyDict_GetItemString(modules, "zelmio.diagram")) {
        PyErr_SetString(PyExc_ImportError, "import zelmio.diagram before zelmio_test._list_probe");
        return false;
    }
    if (intern_names() < 0 || import_sibling_capsules() < 0 || import_morvik_capsule() < 0)
        return false;
    try {
        get_clr_host(u"zelmio");
    } catch (const std::exception& failure) {
        PyErr_SetString(PyExc_ImportError, failure.what());
        return false;
    }
    if (!get_exchange_host().bind("TlmInterop.Zelmio.Diagram")) {
        PyErr_SetString(PyExc_ImportError, get_exchange_host().bind_error.c_str());
        return false;
    }
    PyTypeObject* interfaces[] = {&IterableWrapperType, &IColWrapperType, &IListWrapperType};
    // Every type this library may make instances of (iteration makes _IterWrapper ones).
    for (PyTypeObject* type : {&IterWrapperType, &IterableWrapperType, &IColWrapperType,
                               &IListWrapperType, &ArrayWrapperType, &typed_array_type}) {
        if (PyType_Ready(type) < 0 || !set_clr_host_marker(type) ||
            !set_castable_marker(type, Py_None))
            return false;
    }
    return set_additional_interfaces(&typed_array_type, 3, interfaces) &&
           set_implicit_interfaces(&typed_array_type, 3, interfaces);
}

}  // namespace

ZELMIO_MODULE_INIT(_list_probe) {
    if (!attach()) return nullptr;
    PyObject* module = PyModule_Create(&definition);
    if (!module) return nullptr;
    Py_INCREF(&typed_array_type);
    if (PyModule_AddObject(module, "TypedArray", reinterpret_cast<PyObject*>(&typed_array_type)) <
        0) {
        Py_DECREF(&typed_array_type);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
