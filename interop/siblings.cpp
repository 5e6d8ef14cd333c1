/*
 * Imports the sibling packages, checks that their versions fit this one and copies function
 * pointers from their capsules into the global sibling_services. Both capsule importers take the
 * same path: import_checked_dependency compares versions, import_capsule fetches a table of
 * untyped pointers by name, and keep_entry stores single entries by index. They stop at the first
 * failure, and entries stored before it stay in place. import_module_attr stands apart from this:
 * it checks no version and keeps nothing.
 */
#include <cstring>

#include "interned_names.h"
#include "raising.h"
#include "sibling_services.h"

namespace zelmio {

// Its slots are null until the importer that fills them has got that far, so nothing may be called
// through them earlier.
SiblingServices sibling_services;

namespace {

const ReferencedVersion referenced_version = {24, 5, 3, 0};


// The checks read a version object's fields directly, so only an object of
// the agreed layout is accepted; anything else counts as having no version.
const ModuleVersionObject* as_version_value(PyObject* object) {
    PyTypeObject* type = Py_TYPE(object);
    const char* name = type->tp_name;
    const char* suffix = "_ModuleVersionType";
    size_t name_len = std::strlen(name), suffix_len = std::strlen(suffix);
    // The type's name must be the suffix itself or end with it after a dot:
    // "pkg._ModuleVersionType" matches, "My_ModuleVersionType" does not. The length test comes
    // first because the pointer arithmetic would otherwise start before the name.
    bool name_matches = name_len >= suffix_len &&
                        std::strcmp(name + name_len - suffix_len, suffix) == 0 &&
                        (name_len == suffix_len || name[name_len - suffix_len - 1] == '.');
    if (!name_matches || type->tp_basicsize != sizeof(ModuleVersionObject) ||
        type->tp_itemsize != 0)
        return nullptr;
    auto* version = reinterpret_cast<const ModuleVersionObject*>(object);
    // The error messages print view with %U, which needs a str, so a null or another object there
    // rejects the value too.
    return version->view && PyUnicode_Check(version->view) ? version : nullptr;
}

int compare_versions(const ReferencedVersion& reference, const ModuleVersionObject* value) {
    const int32_t left[] = {reference.major, reference.minor, reference.patch, reference.sub};
    const int32_t right[] = {value->major, value->minor, value->patch, value->sub};
    for (int i = 0; i < 4; ++i) {
        if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    }
    return 0;
}

// Reads a version attribute; null (with an ImportError set) when missing or of another type.
PyObject* read_version_attr(PyObject* package, PyObject* attribute, const char* package_name,
                            const char* shown_name) {
    PyObject* value = PyObject_GetAttr(package, attribute);
    if (value && as_version_value(value)) return value;
    // Reached with null after a failed lookup or with an object of another type; unless an
    // interrupt is pending, both end in the message below.
    Py_XDECREF(value);
    if (clear_unless_interrupt()) return nullptr;  // a Ctrl-C while reading it is no missing version
    PyErr_Format(PyExc_ImportError,
                 "Unable to import module dependencies. Cannot import the %s module. The %s module "
                 "found does not have '%s' attribute to check version compatibility.",
                 package_name, package_name, shown_name);
    return nullptr;
}

template <class Fn>
void keep_entry(Fn& slot, void* const* api, int index) {
    // The cast takes its type from the slot, so the compiler cannot tell whether the entry at this
    // index has that signature. Slot and index must be changed together.
    slot = reinterpret_cast<Fn>(api[index]);
}

// Imports a capsule; on failure releases `package` and reports. The api table or null.
void* const* import_capsule(const char* name, PyObject* package) {
    // The dotted name is both the path to import and the name the capsule itself must carry; a
    // mismatch gives null as well.
    auto api = static_cast<void* const*>(PyCapsule_Import(name, 0));
    if (!api) {
        Py_XDECREF(package);
        report_capsule_import_error(name);
    }
    return api;
}

}  // namespace

PyObject* import_checked_dependency(const char* dependent, const char* name,
                                    const ReferencedVersion& reference) {
    PyObject* package = PyImport_ImportModule(name);
    if (!package) {
        raise_reported(PyExc_ImportError,
                       "Unable to import module dependencies. Cannot import the %s module. The "
                       "module not found or errors occurred while initializing it.",
                       name);
        return nullptr;
    }
    PyObject* version = read_version_attr(package, names.VERSION, name, "VERSION");
    if (!version) {
        Py_DECREF(package);
        return nullptr;
    }
    // Never null, as read_version_attr has made the same test. It points into version, which must
    // therefore stay alive until the last message that prints found->view.
    auto* found = as_version_value(version);
    if (compare_versions(reference, found) > 0) {
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %s module. The %s "
                     "module found has a version ('%U') that is lower than the referenced version "
                     "of that module ('%i.%i.%i.%i').",
                     name, name, found->view, reference.major, reference.minor, reference.patch,
                     reference.sub);
        Py_DECREF(version);
        Py_DECREF(package);
        return nullptr;
    }
    PyObject* threshold = read_version_attr(package, names._BACKWARD_COMPATIBILITY_THRESHOLD,
                                            name, "BACKWARD_COMPATIBILITY_THRESHOLD");
    if (!threshold) {
        Py_DECREF(package);
        Py_DECREF(version);
        return nullptr;
    }
    auto* floor = as_version_value(threshold);
    if (compare_versions(reference, floor) < 0) {
        PyErr_Format(PyExc_ImportError,
                     "Unable to import module dependencies. Cannot import the %s module. The "
                     "installed version of the module ('%U') is not compatible with the referenced "
                     "vesion of the module ('%i.%i.%i.%i'). The installed version of the module is "
                     "not compatible with the module versions < '%U'. Update dendend module '%s' "
                     "to a latest version.",
                     name, found->view, reference.major, reference.minor, reference.patch,
                     reference.sub, floor->view, dependent);
        Py_DECREF(threshold);
        Py_DECREF(version);
        Py_DECREF(package);
        return nullptr;
    }
    Py_DECREF(threshold);
    Py_DECREF(version);
    return package;
}

int import_sibling_capsules() {
    SiblingServices& s = sibling_services;
    PyObject* tessaly = import_checked_dependency("zelmio.diagram", "zelmio.tessaly", referenced_version);
    if (!tessaly) return -1;
    void* const* api;
    // import_capsule has already released the package when it returns null, so these early returns
    // must not release it again.
    if (!(api = import_capsule("zelmio.tessaly._C_APITV1_PointF", tessaly))) return -1;
    keep_entry(s.pointf_from_object, api, 0);
    if (!(api = import_capsule("zelmio.tessaly._C_APITV1_Color", tessaly))) return -1;
    keep_entry(s.color_from_object, api, 0);
    keep_entry(s.color_to_object, api, 1);
    if (!(api = import_capsule("zelmio.tessaly.printing._C_APIT_PrinterSettings", tessaly))) return -1;
    keep_entry(s.printer_settings_converter, api, 0);
    if (!(api = import_capsule("zelmio.tessaly._C_APITV1_RectangleF", tessaly))) return -1;
    keep_entry(s.rectangle_from_object, api, 0);
    keep_entry(s.rectangle_to_object, api, 1);
    // sys.modules holds a reference of its own, so giving up this one does not unload the package
    // whose functions were just stored.
    Py_DECREF(tessaly);

    PyObject* vondrel = import_checked_dependency("zelmio.diagram", "zelmio.vondrel", referenced_version);
    if (!vondrel) return -1;
    if (!(api = import_capsule("zelmio.vondrel._C_APIT_Object", vondrel))) return -1;
    keep_entry(s.object_handle_of, api, 2);
    if (!(api = import_capsule("zelmio.vondrel._C_APIT_Type", vondrel))) return -1;
    keep_entry(s.type_from_handle, api, 1);
    if (!(api = import_capsule("zelmio.vondrel._C_APIT_Enum", vondrel))) return -1;
    keep_entry(s.enum_from_handle, api, 1);
    Py_DECREF(vondrel);
    return 0;
}

// make_cast_result is filled here alone; import_sibling_capsules leaves it null.
int import_morvik_capsule() {
    PyObject* morvik = import_checked_dependency("zelmio.diagram", "zelmio.morvik", referenced_version);
    if (!morvik) return -1;
    void* const* api = import_capsule("zelmio.morvik._C_APIF", morvik);
    if (!api) return -1;
    keep_entry(sibling_services.make_cast_result, api, 0);
    Py_DECREF(morvik);
    return 0;
}

PyObject* import_module_attr(const char* module_name, PyObject* attribute_name) {
    // For a dotted name this returns the last module of the path, so the attribute is looked up
    // there and not on the top package.
    PyObject* module = PyImport_ImportModule(module_name);
    if (!module) {
        raise_reported(PyExc_ImportError,
                       "Unable to import the specified module %s. The module not found or errors "
                       "occurred while initializing it.",
                       module_name);
        return nullptr;
    }
    PyObject* attribute = PyObject_GetAttr(module, attribute_name);
    // The attribute carries its own reference, so the module can go before the result is tested.
    Py_DECREF(module);
    if (!attribute) {
        raise_reported(PyExc_ImportError,
                       "Unable to import the specified type %U from the module %s. The type not "
                       "found or errors occurred while initializing it.",
                       attribute_name, module_name);
    }
    return attribute;
}

}  // namespace zelmio
