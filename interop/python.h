// Python.h with the settings every source of the module shares.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x03090000
#define Py_SET_TYPE(ob, type) (Py_TYPE(ob) = (type))
#endif

// Before 3.9 PyMODINIT_FUNC does not make the symbol visible under -fvisibility=hidden.
#define ZELMIO_MODULE_INIT(name) \
    extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##name(void)
