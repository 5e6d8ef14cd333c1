// The module's version values and the PyInstaller hook folders.
#pragma once

#include <cstdint>

#include "../interop/python.h"
#include "../interop/sibling_services.h"

namespace zelmio {

extern PyTypeObject ModuleVersionType;

// The type must be ready.
PyObject* make_module_version(int32_t major, int32_t minor, int32_t patch, int32_t sub,
                              const char* view);

PyObject* get_pyinstaller_hook_dirs(PyObject* module, PyObject* unused);
PyObject* build_hook_dirs(PyModuleDef* definition, const char* const* package_names, int count,
                          const char* folder_name);

}  // namespace zelmio
