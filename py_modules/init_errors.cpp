/*
 * Turns numbered start-up failures into ImportErrors that name the modules concerned, and readies
 * static types and adds them to a module.
 */
#include "init_errors.h"

namespace zelmio {

void report_module_load_error(const char* module_name, int code) {
    raise_reported(PyExc_ImportError,
                   "One or more errors occurred while loading the module '%s' (%i)", module_name,
                   code);
}

void report_module_init_error(int code, const char* module_name) {
    raise_reported(PyExc_ImportError, "Module initialization internal error (%i) <%s>", code,
                   module_name);
}

// With code -1002, parent zelmio.diagram and child zelmio.diagram.vba the message ends in (-1002)
// <zelmio.diagram,zelmio.diagram.vba>.
void report_module_init_error2(int code, const char* parent_name, const char* child_name) {
    raise_reported(PyExc_ImportError, "Module initialization internal error (%i) <%s,%s>", code,
                   parent_name, child_name);
}

int add_type_to_module(PyObject* module, PyTypeObject* type, const char* name) {
    if (PyType_Ready(type) < 0) {
        report_type_init_error(TYPE_READY_FAILED, type->tp_name);
        return -1;
    }
    // A successful add takes over one reference, which a static type must not lose, hence the
    // extra one; a failed add takes nothing, so it is released below.
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        PyModuleDef* def = PyModule_GetDef(module);
        report_type_init_error2(ADD_OBJECT_FAILED, def ? def->m_name : "?", type->tp_name);
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

}  // namespace zelmio
