/*
 * Raises Python import errors without losing an error that is already pending. The report
 * functions go through raise_reported, which chains the old exception as cause and context if
 * there is one and raises plainly otherwise. add_type_to_module uses the same reports when a type
 * cannot be prepared or added. The code calls the Python C API, so the caller must hold the GIL.
 */
#include "init_errors.h"

#include <cstdarg>

namespace zelmio {
namespace {

void raise_chained_v(PyObject* type, const char* format, va_list args) {
    PyObject *old_type, *old_value, *old_tb;
    // Fetching clears the error indicator and hands over the references. Normalizing makes the
    // value a real exception instance, which a cause has to be.
    PyErr_Fetch(&old_type, &old_value, &old_tb);
    PyErr_NormalizeException(&old_type, &old_value, &old_tb);
    if (old_tb) {
        // Only old_value is carried on, so without this step the traceback would be lost.
        PyException_SetTraceback(old_value, old_tb);
        Py_DECREF(old_tb);
    }
    Py_XDECREF(old_type);

    PyErr_FormatV(type, format, args);

    PyObject *new_type, *new_value, *new_tb;
    PyErr_Fetch(&new_type, &new_value, &new_tb);
    PyErr_NormalizeException(&new_type, &new_value, &new_tb);
    if (old_value && new_value) {
        // PyException_SetCause and PyException_SetContext each steal a reference, and the fetch
        // gave only one.
        Py_INCREF(old_value);
        PyException_SetCause(new_value, old_value);
        PyException_SetContext(new_value, old_value);
    } else {
        Py_XDECREF(old_value);
    }
    // Takes over all three references, so none is released here.
    PyErr_Restore(new_type, new_value, new_tb);
}

void raise_reported_v(PyObject* type, const char* format, va_list args) {
    if (PyErr_Occurred())
        raise_chained_v(type, format, args);
    else
        PyErr_FormatV(type, format, args);
}

}  // namespace

// Also works with nothing pending: the fetched pointers are then null and no cause is set.
void raise_chained(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise_chained_v(type, format, args);
    va_end(args);
}

void raise_reported(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    raise_reported_v(type, format, args);
    va_end(args);
}

void report_module_load_error(const char* module_name, int code) {
    raise_reported(PyExc_ImportError,
                   "One or more errors occurred while loading the module '%s' (%i)", module_name,
                   code);
}

void report_module_init_error(int code, const char* module_name) {
    raise_reported(PyExc_ImportError, "Module initialization internal error (%i) <%s>", code,
                   module_name);
}

void report_module_init_error2(int code, const char* parent_name, const char* child_name) {
    raise_reported(PyExc_ImportError, "Module initialization internal error (%i) <%s,%s>", code,
                   parent_name, child_name);
}

void report_type_init_error(int code, const char* type_name) {
    raise_reported(PyExc_ImportError, "Type initialization internal error (%i) <%s>", code,
                   type_name);
}

void report_type_init_error2(int code, const char* container_name, const char* member_name) {
    raise_reported(PyExc_ImportError, "Type initialization internal error (%i) <%s,%s>", code,
                   container_name, member_name);
}

void report_capsule_import_error(const char* capsule_name) {
    raise_reported(PyExc_ImportError, "can't import capsule '%s'", capsule_name);
}

int add_type_to_module(PyObject* module, PyTypeObject* type, const char* name) {
    if (PyType_Ready(type) < 0) {
        report_type_init_error(TYPE_READY_FAILED, type->tp_name);
        return -1;
    }
    // PyModule_AddObject steals this reference only on success, so the failure path has to release
    // it.
    Py_INCREF(type);
    if (PyModule_AddObject(module, name, reinterpret_cast<PyObject*>(type)) < 0) {
        // The result is null for a module not created from a definition, hence the fallback name.
        PyModuleDef* def = PyModule_GetDef(module);
        report_type_init_error2(ADD_OBJECT_FAILED, def ? def->m_name : "?", type->tp_name);
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

}  // namespace zelmio
