// Entries taken from the sibling packages' capsules at start-up.
#pragma once

#include <cstdint>

#include "python.h"

namespace zelmio {

struct SiblingServices {
    PyObject* (*make_cast_result)(int32_t status, PyObject* object) = nullptr;
    int (*pointf_from_object)(PyObject* object, void* value) = nullptr;
    int (*color_from_object)(PyObject* object, void* record) = nullptr;
    PyObject* (*color_to_object)(const void* record) = nullptr;
    int (*printer_settings_converter)(PyObject* object, void* handle) = nullptr;
    int (*rectangle_from_object)(PyObject* object, void* record) = nullptr;
    PyObject* (*rectangle_to_object)(const void* record) = nullptr;
    int (*object_handle_of)(PyObject* object, uint64_t* handle) = nullptr;
    PyObject* (*type_from_handle)(uint64_t type_handle) = nullptr;
    PyObject* (*enum_from_handle)(uint64_t handle) = nullptr;
};

extern SiblingServices sibling_services;

// The module version object; sibling packages share its layout, so their
// versions are read through it.
struct ModuleVersionObject {
    PyObject_HEAD
    int32_t major;
    int32_t minor;
    int32_t patch;
    int32_t sub;
    PyObject* view;
};

struct ReferencedVersion {
    int32_t major, minor, patch, sub;
};

// Imports a sibling package and checks its version contract; new reference or null.
PyObject* import_checked_dependency(const char* dependent, const char* name,
                                    const ReferencedVersion& reference);
// Imports zelmio.tessaly and zelmio.vondrel and keeps their capsule entries; 0 or -1.
int import_sibling_capsules();
// Imports zelmio.morvik and keeps make_cast_result; 0 or -1.
int import_morvik_capsule();
// One attribute of a module, imported by name (nothing cached).
PyObject* import_module_attr(const char* module_name, PyObject* attribute_name);

}  // namespace zelmio
