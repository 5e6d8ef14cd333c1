#include "raising.h"

#include <cstdarg>

namespace zelmio {
namespace {

void raise_chained_v(PyObject* type, const char* format, va_list args) {
    PyObject *old_type, *old_value, *old_tb;
    PyErr_Fetch(&old_type, &old_value, &old_tb);
    PyErr_NormalizeException(&old_type, &old_value, &old_tb);
    if (old_tb) {
        PyException_SetTraceback(old_value, old_tb);
        Py_DECREF(old_tb);
    }
    Py_XDECREF(old_type);

    PyErr_FormatV(type, format, args);

    PyObject *new_type, *new_value, *new_tb;
    PyErr_Fetch(&new_type, &new_value, &new_tb);
    PyErr_NormalizeException(&new_type, &new_value, &new_tb);
    if (old_value && new_value) {
        Py_INCREF(old_value);
        PyException_SetCause(new_value, old_value);
        PyException_SetContext(new_value, old_value);
    } else {
        Py_XDECREF(old_value);
    }
    PyErr_Restore(new_type, new_value, new_tb);
}

void raise_reported_v(PyObject* type, const char* format, va_list args) {
    if (PyErr_Occurred())
        raise_chained_v(type, format, args);
    else
        PyErr_FormatV(type, format, args);
}

}  // namespace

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

}  // namespace zelmio
