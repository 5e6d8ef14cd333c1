// The module's version values and the PyInstaller hook folders.
#pragma once

#include <cstdint>

#include "../interop/python.h"

namespace zelmio {

// The layout sibling packages share for their version objects as well.
struct ModuleVersionObject {
    PyObject_HEAD
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t sub;
    PyObject* view;
};

extern PyTypeObject ModuleVersionType;

// The type must be ready.
PyObject* make_module_version(int32_t major, int32_t minor, int32_t patch, int32_t sub,
                              const char* view);

PyObject* get_pyinstaller_hook_dirs(PyObject* module, PyObject* unused);
PyObject* build_hook_dirs(PyModuleDef* definition, const char* const* package_names, int count,
                          const char* folder_name);

}  // namespace zelmio
