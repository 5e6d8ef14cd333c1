// Raising helpers for every Python-facing layer, and the init error codes the
// bindings report themselves (the module's other codes are in py_modules/init_errors.h).
#pragma once

#include "python.h"

namespace zelmio {

enum TypeInitErrorCode : int {
    TYPE_ATTR_FAILED = -1020,
    CASTABLE_MARKER_FAILED = -1021,
};

// Raises a new exception whose cause and context are the pending one.
void raise_chained(PyObject* type, const char* format, ...);
// Chains onto a pending exception when there is one, else raises plainly.
void raise_reported(PyObject* type, const char* format, ...);

void report_type_init_error(int code, const char* type_name);
void report_type_init_error2(int code, const char* container_name, const char* member_name);
void report_capsule_import_error(const char* capsule_name);

}  // namespace zelmio
