// Steps that every module builder shares, each reporting its own failure code.
#pragma once

#include "../interop/python.h"

namespace zelmio {

// A module from its definition (API version 1013); null after reporting MODULE_CREATE_FAILED.
PyObject* create_module_from(PyModuleDef* definition);
// Adds child (its reference) to parent under short_name; -1 after reporting SUBMODULE_ADD_FAILED
// and releasing child.
int add_submodule(PyObject* parent, PyObject* child, const char* short_name);
// Sets __package__ "zelmio.diagram" (and an empty __path__ when asked); -1 after reporting.
int set_package_attrs(PyObject* module, bool with_path);

const char* module_name_of(PyObject* module);

}  // namespace zelmio
