#include "bindings/classes/template/class_binding.h"
#include "interop/type_registry.h"
#include "module_builders.h"
#include "module_building.h"
#include "py_modules/init_errors.h"

namespace zelmio {

int ready_types(PyTypeObject* const* types) {
    for (; *types; ++types) {
        if (PyType_Ready(*types) < 0) {
            report_type_init_error(TYPE_READY_FAILED, (*types)->tp_name);
            return -1;
        }
    }
    return 0;
}

int ready_classes(ClassBinding* const* classes) {
    for (; *classes; ++classes) {
        PyTypeObject* type = (*classes)->type;
        if (PyType_Ready(type) < 0) {
            report_type_init_error(TYPE_READY_FAILED, type->tp_name);
            return -1;
        }
    }
    return 0;
}

namespace {

int count_of(PyTypeObject* const* types) {
    int count = 0;
    while (types[count]) ++count;
    return count;
}

// Registry entry and markers of one class; -1 after reporting.
int mark_class(const ClassBinding& binding) {
    PyTypeObject* type = binding.type;
    register_wrapper_type(binding.managed_name, type);
    int interface_count = count_of(binding.interfaces);
    if (interface_count) {
        if (!set_additional_interfaces(type, interface_count, binding.interfaces)) {
            report_type_init_error(ADDITIONAL_INTERFACES_FAILED, type->tp_name);
            return -1;
        }
        if (!set_implicit_interfaces(type, interface_count, binding.interfaces)) {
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

int add_classes(PyObject* module, ClassBinding* const* classes) {
    for (; *classes; ++classes) {
        const ClassBinding& binding = **classes;
        if (mark_class(binding) < 0) return -1;
        Py_INCREF(binding.type);
        if (PyModule_AddObject(module, binding.name, reinterpret_cast<PyObject*>(binding.type)) < 0) {
            report_type_init_error2(ADD_OBJECT_FAILED, module_name_of(module), binding.type->tp_name);
            Py_DECREF(binding.type);
            return -1;
        }
        if (binding.install_static_fields && binding.install_static_fields() < 0) return -1;
    }
    return 0;
}

}  // namespace zelmio
