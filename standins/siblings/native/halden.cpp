// zelmio.halden._native: only the version objects; BytesAsStream is Python.
#include "standin.h"

namespace {

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "zelmio.halden._native", "Native part of the zelmio.halden stand-in.", -1, nullptr,
};

}  // namespace

ZS_MODULE_INIT PyInit__native(void) {
    PyObject* module = PyModule_Create(&module_def);
    if (module && zs::add_version_support(module, "zelmio.halden._ModuleVersionType") < 0) {
        Py_CLEAR(module);
    }
    return module;
}
