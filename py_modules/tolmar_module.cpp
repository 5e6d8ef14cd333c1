/*
 * Builds the internal _tolmar module and its two children, _interop with the fixed wrapper types
 * and _generic with the types from the generic runtime table. Both children send their types
 * through publish, which readies a type, records its interfaces, sets its markers and adds it to
 * the module, in that order. The generic types are first turned into the same row form that the
 * fixed table uses. Each child is attached as soon as it is built, so the root owns the whole
 * tree.
 */
#include "../bindings/generic/generic_types.h"
#include "../interop/array_wrappers.h"
#include "../interop/collection_wrappers.h"
#include "../interop/iteration_wrappers.h"
#include "../interop/list_wrappers.h"
#include "../interop/stream_wrapper.h"
#include "../interop/wrapper_object.h"
#include "init_errors.h"
#include "module_builders.h"
#include "module_building.h"

namespace zelmio {
namespace {

PyModuleDef tolmar_definition = {PyModuleDef_HEAD_INIT, "zelmio.diagram._tolmar", nullptr, -1,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
PyModuleDef interop_definition = {PyModuleDef_HEAD_INIT, "zelmio.diagram._tolmar._interop",
                                  nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
PyModuleDef generic_definition = {PyModuleDef_HEAD_INIT, "zelmio.diagram._tolmar._generic",
                                  nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

// One interface wrapper type of _tolmar._interop, in publishing order.
struct InteropType {
    PyTypeObject* type;
    const char* name;
    int interface_count;           // members of _additional_interfaces / _implicit_interfaces
    PyTypeObject* interfaces[3];
    bool markers;                  // _zelmio_clr_host and _zelmio_clr_castable_obj
};

// Every interface set names only types published before its owner.
const InteropType interop_types[] = {
    {&IDisposableWrapperType, "_IDisposableWrapper", 0, {}, true},
    {&IterWrapperType, "_IterWrapper", 0, {}, true},
    {&IterableWrapperType, "_IterableWrapper", 0, {}, true},
    {&IColWrapperType, "_IColWrapper", 1, {&IterableWrapperType}, true},
    {&IListWrapperType, "_IListWrapper", 2, {&IterableWrapperType, &IColWrapperType}, true},
    {&RoColBaseWrapperType, "_RoColBaseWrapper", 2, {&IterableWrapperType, &IColWrapperType},
     true},
    {&ColBaseWrapperType, "_ColBaseWrapper", 3,
     {&IterableWrapperType, &IColWrapperType, &IListWrapperType}, true},
    {&ArrayWrapperType, "_ArrayWrapper", 3,
     {&IterableWrapperType, &IColWrapperType, &IListWrapperType}, true},
    {&ArrListWrapperType, "_ArrListWrapper", 3,
     {&IterableWrapperType, &IColWrapperType, &IListWrapperType}, true},
    {&ShlBufferViewType, "_ShlBufferView", 0, {}, false},
    {&StreamWrapperType, "_StreamWrapper", 1, {&IDisposableWrapperType}, true},
};

// Returns -1 so that a caller can report and leave in one statement.
int fail_type(int code, PyTypeObject* type) {
    report_type_init_error(code, type->tp_name);
    return -1;
}

// Returns 0, or -1 with the failing step reported under its own code. A type stays ready and
// marked even if a later step fails, since it is a static object that outlives the module.
int publish(PyObject* module, const InteropType& entry) {
    PyTypeObject* type = entry.type;
    // Does nothing for a type that is already ready, which is the case for each generic type.
    if (PyType_Ready(type) < 0) return fail_type(TYPE_READY_FAILED, type);
    // A type without interfaces gets neither attribute, rather than an empty one.
    if (entry.interface_count) {
        if (!set_additional_interfaces(type, entry.interface_count, entry.interfaces))
            return fail_type(ADDITIONAL_INTERFACES_FAILED, type);
        if (!set_implicit_interfaces(type, entry.interface_count, entry.interfaces))
            return fail_type(IMPLICIT_INTERFACES_FAILED, type);
    }
    if (entry.markers) {
        if (!set_clr_host_marker(type)) return fail_type(CLR_HOST_MARKER_FAILED, type);
        if (!set_castable_marker(type, Py_None)) return fail_type(CASTABLE_MARKER_FAILED, type);
    }
    // The module takes over this reference on success; on failure it is given up below.
    Py_INCREF(type);
    if (PyModule_AddObject(module, entry.name, reinterpret_cast<PyObject*>(type)) < 0) {
        report_type_init_error2(ADD_OBJECT_FAILED, module_name_of(module), type->tp_name);
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

}  // namespace

PyObject* create_interop_module() {
    PyObject* module = create_module_from(&interop_definition);
    if (!module) return nullptr;
    // The first failure drops the module along with the types already added to it.
    for (const InteropType& entry : interop_types) {
        if (publish(module, entry) < 0) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}

PyObject* create_generic_module() {
    PyObject* module = create_module_from(&generic_definition);
    if (!module) return nullptr;
    GenericRuntime* runtimes = generic_runtimes();
    // Every type is ready before the first is marked.
    for (size_t i = 0; i < generic_record_count; ++i) {
        // The result is the type that failed, so null means success.
        if (PyTypeObject* failed = ready_generic_type(runtimes[i])) {
            fail_type(TYPE_READY_FAILED, failed);
            Py_DECREF(module);
            return nullptr;
        }
    }
    for (size_t i = 0; i < generic_record_count; ++i) {
        GenericRuntime& runtime = runtimes[i];
        int count = 0;
        while (runtime.interfaces[count]) ++count;
        // The row borrows the type and its name from the runtime table; markers are on for every
        // generic type.
        InteropType row = {&runtime.type, runtime.record->name, count, {}, true};
        for (int k = 0; k < count && k < 3; ++k) row.interfaces[k] = runtime.interfaces[k];
        if (publish(module, row) < 0) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    return module;
}

// Once _tolmar is attached the root owns it, so later failures return null without releasing it;
// start_up then drops the root and the tree with it. A child that cannot be attached is released
// by add_submodule.
PyObject* create_tolmar_module(PyObject* root) {
    PyObject* tolmar = create_module_from(&tolmar_definition);
    if (!tolmar || add_submodule(root, tolmar, "_tolmar") < 0) return nullptr;
    PyObject* interop = create_interop_module();
    if (!interop || add_submodule(tolmar, interop, "_interop") < 0) return nullptr;
    PyObject* generic = create_generic_module();
    if (!generic || add_submodule(tolmar, generic, "_generic") < 0) return nullptr;
    return tolmar;
}

}  // namespace zelmio
