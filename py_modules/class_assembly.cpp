/*
 * Fills a Python module from its static record. Types are readied first, then enum classes are
 * added, and then each class is registered under its managed name, marked and put into the module.
 * Readying must come before marking, because the markers go into the type dictionary that
 * PyType_Ready creates. The first failing step stops the build with -1, and what earlier steps did
 * is not undone.
 */
#include <cstring>

#include "bindings/classes/template/class_binding.h"
#include "interop/type_registry.h"
#include "module_builders.h"
#include "module_building.h"
#include "py_modules/init_errors.h"

namespace zelmio {

int ready_types(const InterfaceId* types, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        PyTypeObject* type = interface_type(types[i]);
        // PyType_Ready returns at once for a type that is already ready, so a type may be listed
        // more than once.
        if (PyType_Ready(type) < 0) {
            report_type_init_error(TYPE_READY_FAILED, type->tp_name);
            return -1;
        }
    }
    return 0;
}

int ready_classes(const ClassRecord* const* classes) {
    // The list ends with a null pointer, as does the one add_classes walks.
    for (; *classes; ++classes) {
        if (PyTypeObject* failed = ready_class(class_runtime(**classes))) {
            report_type_init_error(TYPE_READY_FAILED, failed->tp_name);
            return -1;
        }
    }
    return 0;
}

namespace {

// Counts up to the closing null, which is not included: two types and a null give 2.
int count_of(PyTypeObject* const* types) {
    int count = 0;
    while (types[count]) ++count;
    return count;
}

// Registry entry and markers of one class; -1 after reporting.
int mark_class(const ClassRuntime& runtime) {
    PyTypeObject* type = const_cast<PyTypeObject*>(&runtime.type);
    register_wrapper_type(runtime.record->managed_name, type);
    int interface_count = count_of(runtime.interfaces);
    // A class without interfaces gets neither set, and the marker readers take a missing set as no
    // match. Otherwise both sets are filled from the same list.
    if (interface_count) {
        if (!set_additional_interfaces(type, interface_count, runtime.interfaces)) {
            report_type_init_error(ADDITIONAL_INTERFACES_FAILED, type->tp_name);
            return -1;
        }
        if (!set_implicit_interfaces(type, interface_count, runtime.interfaces)) {
            report_type_init_error(IMPLICIT_INTERFACES_FAILED, type->tp_name);
            return -1;
        }
    }
    if (!set_clr_host_marker(type)) {
        report_type_init_error(CLR_HOST_MARKER_FAILED, type->tp_name);
        return -1;
    }
    if (!set_castable_marker(type, Py_None)) {
        report_type_init_error(CASTABLE_MARKER_FAILED, type->tp_name);
        return -1;
    }
    return 0;
}

}  // namespace

int add_classes(PyObject* module, const ClassRecord* const* classes) {
    for (; *classes; ++classes) {
        ClassRuntime& runtime = class_runtime(**classes);
        PyTypeObject* type = &runtime.type;
        if (mark_class(runtime) < 0) return -1;
        // PyModule_AddObject takes over a reference only when it succeeds. The type is static and
        // must keep its own, so an extra one is taken here and dropped again on failure.
        Py_INCREF(type);
        if (PyModule_AddObject(module, runtime.record->name, reinterpret_cast<PyObject*>(type)) < 0) {
            report_type_init_error2(ADD_OBJECT_FAILED, module_name_of(module), type->tp_name);
            Py_DECREF(type);
            return -1;
        }
        if (install_class_static_fields(runtime) < 0) return -1;
    }
    return 0;
}

int build_module_contents(PyObject* module, const ModuleRecord& record) {
    // The || chain fixes the order and skips the remaining steps after the first failure.
    if (ready_types(record.ready_first, record.ready_first_count) < 0 ||
        ready_classes(record.classes) < 0 || add_enum_classes(module, record.enums) < 0 ||
        add_classes(module, record.classes) < 0)
        return -1;
    return 0;
}

const ModuleRecord& module_record(const char* name) {
    for (size_t i = 0; i < module_record_count; ++i)
        if (std::strcmp(module_records[i].name, name) == 0) return module_records[i];
    // An unknown name gets the first record, so the table must hold at least one and callers
    // cannot tell a miss from a match.
    return module_records[0];
}

}  // namespace zelmio
