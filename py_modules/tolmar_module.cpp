#include "module_building.h"
#include "module_builders.h"

namespace zelmio {
namespace {

PyModuleDef tolmar_definition = {PyModuleDef_HEAD_INIT, "zelmio.diagram._tolmar", nullptr, -1,
                                 nullptr, nullptr, nullptr, nullptr, nullptr};
PyModuleDef interop_definition = {PyModuleDef_HEAD_INIT, "zelmio.diagram._tolmar._interop",
                                  nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
PyModuleDef generic_definition = {PyModuleDef_HEAD_INIT, "zelmio.diagram._tolmar._generic",
                                  nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyObject* create_interop_module() { return create_module_from(&interop_definition); }

PyObject* create_generic_module() { return create_module_from(&generic_definition); }

PyObject* create_tolmar_module(PyObject* root) {
    PyObject* tolmar = create_module_from(&tolmar_definition);
    if (!tolmar || add_submodule(root, tolmar, "_tolmar") < 0) return nullptr;
    PyObject* interop = create_interop_module();
    if (!interop || add_submodule(tolmar, interop, "_interop") < 0) return nullptr;
    PyObject* generic = create_generic_module();
    if (!generic || add_submodule(tolmar, generic, "_generic") < 0) return nullptr;
    return tolmar;
}

}  // namespace zelmio
