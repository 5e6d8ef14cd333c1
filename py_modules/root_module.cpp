/*
 * Builds the top-level zelmio.diagram module: descriptor types first, then the submodules in table
 * order, then the root's own enums and classes, and the package attributes last. A failure at any
 * step releases the module, and with it whatever was already attached.
 */
#include "../interop/descriptors.h"
#include "init_errors.h"
#include "module_builders.h"
#include "module_building.h"
#include "module_version.h"

namespace zelmio {
namespace {

PyMethodDef root_methods[] = {
    {"get_pyinstaller_hook_dirs", get_pyinstaller_hook_dirs, METH_NOARGS,
     "Function required by PyInstaller. Returns paths to module\nPyInstaller hooks. Not "
     "intended to be called explicitly.\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

int build_root(PyObject* module) {
    if (add_type_to_module(module, &FieldDescrType, "_FieldDescrType") < 0 ||
        add_type_to_module(module, &MixMethodDescrType, "_MixMethodDescrType") < 0)
        return -1;
    for (const SubmoduleBuilder& submodule : submodule_builders) {
        PyObject* child = submodule.build();
        // add_submodule uses up child whether it succeeds or fails, so there is nothing to release
        // here.
        if (!child || add_submodule(module, child, submodule.short_name) < 0) return -1;
    }
    if (build_module_contents(module, module_record("")) < 0) return -1;
    // Having __path__ is what makes Python treat a module as a package; the empty list gives it no
    // folder to search.
    return set_package_attrs(module, true);
}

}  // namespace

PyModuleDef root_module_definition = {
    PyModuleDef_HEAD_INIT, "zelmio.diagram", nullptr, -1, root_methods,
    nullptr,               nullptr,          nullptr, nullptr};

PyObject* create_root_module() {
    PyObject* module = create_module_from(&root_module_definition);
    if (module && build_root(module) < 0) Py_CLEAR(module);
    return module;
}

}  // namespace zelmio
