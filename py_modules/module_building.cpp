/*
 * Creates modules, attaches submodules and sets package attributes for the module builders. Each
 * step that can fail reports its own code, so a builder only has to release what it still owns and
 * return.
 */
#include "module_building.h"

#include "init_errors.h"

namespace zelmio {

const char* module_name_of(PyObject* module) {
    PyModuleDef* def = PyModule_GetDef(module);
    return def ? def->m_name : "?";
}

PyObject* create_module_from(PyModuleDef* definition) {
    PyObject* module = PyModule_Create2(definition, 1013);
    if (!module) report_module_init_error(MODULE_CREATE_FAILED, definition->m_name);
    return module;
}

int add_submodule(PyObject* parent, PyObject* child, const char* short_name) {
    if (PyModule_AddObject(parent, short_name, child) < 0) {
        // Both names are read before the release below, which may free the child.
        report_module_init_error2(SUBMODULE_ADD_FAILED, module_name_of(parent), module_name_of(child));
        Py_DECREF(child);
        return -1;
    }
    return 0;
}

namespace {
// Takes over value on every path. A null value, from a constructor that failed in the caller's
// argument, counts as a failure, so callers can pass a new object straight in.
int add_package_attr(PyObject* module, const char* name, PyObject* value) {
    if (value && PyModule_AddObject(module, name, value) == 0) return 0;
    Py_XDECREF(value);
    report_module_init_error(PACKAGE_ATTR_FAILED, module_name_of(module));
    return -1;
}
}  // namespace

int set_package_attrs(PyObject* module, bool with_path) {
    if (add_package_attr(module, "__package__", PyUnicode_FromString("zelmio.diagram")) < 0)
        return -1;
    if (with_path && add_package_attr(module, "__path__", PyList_New(0)) < 0) return -1;
    return 0;
}

}  // namespace zelmio
