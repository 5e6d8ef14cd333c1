// Shared parts of the stand-in sibling packages' native modules.
//
// Every module is built once per interpreter from the same sources, so only
// the limited C API (as of 3.6) is used: that keeps the code valid against the
// headers of every supported version without version checks.
#pragma once

#define PY_SSIZE_T_CLEAN
#define Py_LIMITED_API 0x03060000
#include <Python.h>

#include <cstdint>

// PyMODINIT_FUNC carries default visibility only from 3.9 on; the build hides
// everything else, so the init function says it explicitly.
#define ZS_MODULE_INIT extern "C" __attribute__((visibility("default"))) PyObject*

// 3.6 declares several name fields of the descriptor tables as char*.
#define ZS_NAME(text) const_cast<char*>(text)

namespace zs {

// The layout that zelmio.diagram reads from VERSION and
// _BACKWARD_COMPATIBILITY_THRESHOLD after checking the type name and size.
struct VersionObject {
    PyObject_HEAD
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t sub;
    PyObject* view;  // str
};

// Creates the type "<package>._ModuleVersionType" (type_name must be static
// text) and adds it to the module together with the factory
// make_version(major, minor, patch, sub, view). 0 or -1 with an error set.
int add_version_support(PyObject* module, const char* type_name);

// Adds a capsule over a static table of entries; the attribute is the last
// component of full_name. 0 or -1 with an error set.
int add_capsule(PyObject* module, const char* full_name, void** table);

// Creates a heap type into *slot unless an earlier import did (the type then
// lives for the process), and adds it to the module under its short name.
// 0 or -1 with an error set.
int publish_type(PyObject* module, PyTypeObject** slot, PyType_Spec* type_def, PyObject* bases = nullptr);

// New instance of a type defined here (or a Python subclass of one).
PyObject* alloc_instance(PyTypeObject* type);

// Frees an instance from its tp_dealloc `own` and releases the type reference
// that the instance held.
void free_instance(PyObject* self, destructor own);

// The name an error message should show for the type of obj (a new str), in
// the manner of the type's tp_name.
PyObject* type_name_of(PyObject* obj);

// Sets TypeError "can't build <what> from '<type name of obj>'".
void set_cannot_build(const char* what, PyObject* obj);

// Reads a Python int as an unsigned 64-bit handle; -1 with an error set.
int handle_from_object(PyObject* value, uint64_t* out);

// Result of a rich comparison for operands whose order is given by sign
// (negative, zero, positive).
PyObject* compare_result(int sign, int op);

}  // namespace zs
