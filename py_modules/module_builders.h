// Builders of zelmio.diagram, its submodules and the _tolmar modules.
#pragma once

#include "../interop/python.h"

namespace zelmio {

extern PyModuleDef root_module_definition;

PyObject* create_root_module();
// Adds _tolmar to the root module; returns it borrowed (the root owns it), or null.
PyObject* create_tolmar_module(PyObject* root);
PyObject* create_interop_module();
PyObject* create_generic_module();

struct SubmoduleBuilder {
    const char* short_name;
    PyObject* (*build)();
};
extern const SubmoduleBuilder submodule_builders[9];

}  // namespace zelmio
