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

struct EnumBinding;
// Creates each enum class in order and adds it to the module; -1 after reporting.
int add_enum_classes(PyObject* module, EnumBinding* const* bindings);

struct ClassBinding;
// Readies each type (null-terminated); -1 after reporting TYPE_READY_FAILED.
int ready_types(PyTypeObject* const* types);
int ready_classes(ClassBinding* const* classes);
// Registers, marks and adds each class in order; -1 after reporting.
int add_classes(PyObject* module, ClassBinding* const* classes);

struct SubmoduleBuilder {
    const char* short_name;
    PyObject* (*build)();
};
extern const SubmoduleBuilder submodule_builders[9];

}  // namespace zelmio
