/*
 * Implements the immutable version object and the function that lists PyInstaller hook folders. A
 * version holds four numbers, which decide order, equality and hash, and a text, which is only
 * displayed; make_module_version is the one place here that creates it, and its type must be
 * readied first. The hook folders are worked out from the file name of the loaded module, so that
 * lookup works only once the module is registered with the interpreter.
 */
#include "module_version.h"

#include <cstddef>

#include "structmember.h"

#include "../interop/interned_names.h"
#include "init_errors.h"

namespace zelmio {

extern PyModuleDef root_module_definition;

namespace {

void version_dealloc(PyObject* self) {
    Py_XDECREF(reinterpret_cast<ModuleVersionObject*>(self)->view);
    Py_TYPE(self)->tp_free(self);
}

// The object keeps its own reference to view, so the caller gets an extra one. view is set at
// creation and is read-only from Python, so it is not checked for null.
PyObject* version_str(PyObject* self) {
    PyObject* view = reinterpret_cast<ModuleVersionObject*>(self)->view;
    Py_INCREF(view);
    return view;
}

PyObject* version_repr(PyObject* self) {
    return PyUnicode_FromFormat("<%s: %U>", Py_TYPE(self)->tp_name,
                                reinterpret_cast<ModuleVersionObject*>(self)->view);
}

// A 32-bit FNV-1a hash over the four numbers, lowest byte of each first, so 26 feeds in 0x1A, 0,
// 0, 0. It uses the same fields as equality and leaves view out, so equal versions hash alike.
Py_hash_t version_hash(PyObject* self) {
    auto* v = reinterpret_cast<ModuleVersionObject*>(self);
    const int32_t parts[] = {v->major, v->minor, v->patch, v->sub};
    uint32_t h = 2166136261u;
    for (int32_t part : parts) {
        uint32_t bits = static_cast<uint32_t>(part);
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (bits >> shift) & 0xFFu;
            h *= 16777619u;
        }
    }
    // The cast through int32_t makes the upper half negative: 0xFFFFFFFF becomes -1, which is then
    // returned as -2.
    Py_hash_t hash = static_cast<int32_t>(h);
    return hash == -1 ? -2 : hash;  // -1 is the interpreter's failure value
}

PyObject* version_richcompare(PyObject* left, PyObject* right, int op) {
    if (Py_TYPE(left) != &ModuleVersionType || Py_TYPE(right) != &ModuleVersionType)
        Py_RETURN_NOTIMPLEMENTED;
    auto* a = reinterpret_cast<ModuleVersionObject*>(left);
    auto* b = reinterpret_cast<ModuleVersionObject*>(right);
    const int32_t lhs[] = {a->major, a->minor, a->patch, a->sub};
    const int32_t rhs[] = {b->major, b->minor, b->patch, b->sub};
    int order = 0;
    for (int i = 0; i < 4 && order == 0; ++i) order = lhs[i] < rhs[i] ? -1 : lhs[i] > rhs[i] ? 1 : 0;
    bool result = false;
    switch (op) {
        case Py_LT: result = order < 0; break;
        case Py_LE: result = order <= 0; break;
        case Py_EQ: result = order == 0; break;
        case Py_NE: result = order != 0; break;
        case Py_GT: result = order > 0; break;
        case Py_GE: result = order >= 0; break;
    }
    return PyBool_FromLong(result);
}

// READONLY matters beyond tidiness: a version changed after being used as a dict key would no
// longer match its stored hash.
PyMemberDef version_members[] = {
    {const_cast<char*>("major"), T_INT, offsetof(ModuleVersionObject, major), READONLY, nullptr},
    {const_cast<char*>("minor"), T_INT, offsetof(ModuleVersionObject, minor), READONLY, nullptr},
    {const_cast<char*>("patch"), T_INT, offsetof(ModuleVersionObject, patch), READONLY, nullptr},
    {const_cast<char*>("sub"), T_INT, offsetof(ModuleVersionObject, sub), READONLY, nullptr},
    {const_cast<char*>("view"), T_OBJECT, offsetof(ModuleVersionObject, view), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Calls fn(*args), stores the result at list[index]; on failure releases the list.
int set_list_item_from_call(PyObject* list, Py_ssize_t index, PyObject* fn, PyObject* args) {
    // A null args means that building the tuple failed with an error set, so callers need not
    // check it. The tuple is used up here on both paths.
    PyObject* item = args ? PyObject_CallObject(fn, args) : nullptr;
    Py_XDECREF(args);
    if (!item) {
        Py_DECREF(list);
        return -1;
    }
    // Takes over item without releasing an old value, which is right only because each slot of the
    // new list is filled once.
    PyList_SET_ITEM(list, index, item);
    return 0;
}

}  // namespace

PyTypeObject ModuleVersionType = [] {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = "zelmio.diagram._ModuleVersionType";
    type.tp_basicsize = sizeof(ModuleVersionObject);
    type.tp_dealloc = version_dealloc;
    type.tp_repr = version_repr;
    type.tp_hash = version_hash;
    type.tp_str = version_str;
    // Without the base-type flag Python code cannot subclass this type, so the exact type test in
    // version_richcompare misses no instances.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = version_richcompare;
    type.tp_members = version_members;
    return type;
}();

PyObject* make_module_version(int32_t major, int32_t minor, int32_t patch, int32_t sub,
                              const char* view) {
    // The text is made first because PyObject_New leaves the fields unset; releasing a version
    // before view is assigned would make version_dealloc read garbage.
    PyObject* text = PyUnicode_FromString(view);
    if (!text) return nullptr;
    auto* version = PyObject_New(ModuleVersionObject, &ModuleVersionType);
    if (!version) {
        Py_DECREF(text);
        return nullptr;
    }
    version->major = major;
    version->minor = minor;
    version->patch = patch;
    version->sub = sub;
    version->view = text;
    return reinterpret_cast<PyObject*>(version);
}

// Returns count + 1 paths: the folder beside the module file, then the one in each package. For a
// module file in /a, folder h and package p the list is /a/h, /a/p/h. Null with an error set on
// failure.
PyObject* build_hook_dirs(PyModuleDef* definition, const char* const* package_names, int count,
                          const char* folder_name) {
    // A borrowed reference, so no exit path releases it.
    PyObject* module = PyState_FindModule(definition);
    if (!module) {
        if (!PyErr_Occurred())
            PyErr_Format(PyExc_RuntimeError, "module '%s' is not initialized", definition->m_name);
        return nullptr;
    }
    PyObject* file_name = PyModule_GetFilenameObject(module);
    if (!file_name) return nullptr;
    PyObject* os_path = PyImport_ImportModule("os.path");
    if (!os_path) {
        Py_DECREF(file_name);
        raise_chained(PyExc_ImportError,
                      "Unable to import the specified module %s. The module not found or errors "
                      "occurred while initializing it.",
                      "os.path");
        return nullptr;
    }
    PyObject* dir = PyObject_CallMethodObjArgs(os_path, names.dirname, file_name, nullptr);
    Py_DECREF(file_name);
    if (!dir) {
        Py_DECREF(os_path);
        return nullptr;
    }
    PyObject* join = PyObject_GetAttr(os_path, names.join);
    PyObject* folder = PyUnicode_FromString(folder_name);
    PyObject* list = join && folder ? PyList_New(count + 1) : nullptr;
    // The helper has already released the list on failure; clearing the pointer ends the loop
    // below and makes the function return null through the common clean-up.
    if (list && set_list_item_from_call(list, 0, join, PyTuple_Pack(2, dir, folder)) < 0)
        list = nullptr;
    for (int i = 0; list && i < count; ++i) {
        PyObject* package = PyUnicode_FromString(package_names[i]);
        PyObject* args = package ? PyTuple_Pack(3, dir, package, folder) : nullptr;
        // The tuple holds its own reference to package, so this one can go at once.
        Py_XDECREF(package);
        if (set_list_item_from_call(list, i + 1, join, args) < 0) list = nullptr;
    }
    Py_XDECREF(folder);
    Py_XDECREF(join);
    Py_DECREF(dir);
    Py_DECREF(os_path);
    return list;
}

PyObject* get_pyinstaller_hook_dirs(PyObject*, PyObject*) {
    static const char* const packages[] = {"diagram", "tessaly", "vondrel", "morvik", "halden"};
    return build_hook_dirs(&root_module_definition, packages, 5, "__pyinstaller");
}

}  // namespace zelmio
