// Builders of zelmio.diagram, its submodules and the _tolmar modules.
#pragma once

#include "../bindings/records/records.h"
#include "../interop/python.h"

namespace zelmio {

extern PyModuleDef root_module_definition;

PyObject* create_root_module();
// Adds _tolmar to the root module; returns it borrowed (the root owns it), or null.
PyObject* create_tolmar_module(PyObject* root);
PyObject* create_interop_module();
PyObject* create_generic_module();

// Creates each enum class in order (null-terminated) and adds it to the
// module; -1 after reporting.
int add_enum_classes(PyObject* module, const EnumRecord* const* records);

// Readies each type; -1 after reporting TYPE_READY_FAILED.
int ready_types(const InterfaceId* types, size_t count);
int ready_classes(const ClassRecord* const* classes);
// Registers, marks and adds each class in order; -1 after reporting.
int add_classes(PyObject* module, const ClassRecord* const* classes);

// Builds one module of the tree from its record: readies its interface types
// and classes, adds its enums and classes; -1 after reporting.
int build_module_contents(PyObject* module, const ModuleRecord& record);
// The record of a module of the tree ("" for the root).
const ModuleRecord& module_record(const char* name);

struct SubmoduleBuilder {
    const char* short_name;
    PyObject* (*build)();
};
extern const SubmoduleBuilder submodule_builders[9];

}  // namespace zelmio
