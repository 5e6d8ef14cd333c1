// Error codes of module initialisation and the reporters that raise them.
#pragma once

#include "../interop/python.h"
#include "../interop/raising.h"

namespace zelmio {

// -1020 and -1021 are reported by the bindings and declared with the raising helpers.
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
    PACKAGE_ATTR_FAILED = -1022,
};

void report_module_load_error(const char* module_name, int code);
void report_module_init_error(int code, const char* module_name);
void report_module_init_error2(int code, const char* parent_name, const char* child_name);

int add_type_to_module(PyObject* module, PyTypeObject* type, const char* name);

}  // namespace zelmio
