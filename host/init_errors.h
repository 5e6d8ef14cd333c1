// Error codes of module initialisation and the reporters that raise them.
#pragma once

#include "../interop/python.h"

namespace zelmio {

enum InitErrorCode : int {
    VERSION_ATTR_FAILED = -1001,
    SUBMODULE_ADD_FAILED = -1002,
    MODULE_CREATE_FAILED = -1003,
    VERSION_TYPE_FAILED = -1004,
    TOLMAR_MODULE_FAILED = -1005,
    ROOT_MODULE_FAILED = -1006,
    HOST_BRIDGE_FAILED = -1007,
    MORVIK_IMPORT_FAILED = -1008,
    SIBLING_IMPORT_FAILED = -1009,
    ENUM_CREATE_FAILED = -1013,
    ADD_OBJECT_FAILED = -1014,
    TYPE_READY_FAILED = -1015,
    CLR_HOST_MARKER_FAILED = -1016,
    ADDITIONAL_INTERFACES_FAILED = -1017,
    IMPLICIT_INTERFACES_FAILED = -1018,
    THRESHOLD_ATTR_FAILED = -1019,
    TYPE_ATTR_FAILED = -1020,
    CASTABLE_MARKER_FAILED = -1021,
    PACKAGE_ATTR_FAILED = -1022,
};

// Raises a new exception whose cause and context are the pending one.
void raise_chained(PyObject* type, const char* format, ...);
// Chains onto a pending exception when there is one, else raises plainly.
void raise_reported(PyObject* type, const char* format, ...);

void report_module_load_error(const char* module_name, int code);
void report_module_init_error(int code, const char* module_name);
void report_module_init_error2(int code, const char* parent_name, const char* child_name);
void report_type_init_error(int code, const char* type_name);
void report_type_init_error2(int code, const char* container_name, const char* member_name);
void report_capsule_import_error(const char* capsule_name);

int add_type_to_module(PyObject* module, PyTypeObject* type, const char* name);

}  // namespace zelmio
