#include "../host/module_version.h"
#include "module_building.h"
#include "module_builders.h"

namespace zelmio {
namespace {

PyMethodDef root_methods[] = {
    {"get_pyinstaller_hook_dirs", get_pyinstaller_hook_dirs, METH_NOARGS,
     "Function required by PyInstaller. Returns paths to module\nPyInstaller hooks. Not "
     "intended to be called explicitly.\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyModuleDef root_module_definition = {
    PyModuleDef_HEAD_INIT, "zelmio.diagram", nullptr, -1, root_methods,
    nullptr,               nullptr,          nullptr, nullptr};

PyObject* create_root_module() {
    PyObject* module = create_module_from(&root_module_definition);
    if (!module) return nullptr;
    for (const SubmoduleBuilder& submodule : submodule_builders) {
        PyObject* child = submodule.build();
        if (!child || add_submodule(module, child, submodule.short_name) < 0) {
            Py_DECREF(module);
            return nullptr;
        }
    }
    if (set_package_attrs(module, true) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

}  // namespace zelmio
