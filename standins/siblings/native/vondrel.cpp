// zelmio.vondrel._native: the reflection objects Object, Type and Enum, and
// the capsules _C_APIT_Object, _C_APIT_Type and _C_APIT_Enum.
//
// Type and Enum derive from Object, as every managed value is an object; all
// three only carry the runtime's 64-bit handle.
#include "standin.h"

#include <dlfcn.h>

#include <cstring>

namespace {

// Builds a base Python type that carries a 64-bit handle and two types derived from it, and
// publishes capsules through which native callers read a handle or wrap one. Construction,
// equality and hashing are written once for the base and inherited. One derived type also asks the
// managed side for a name, through a function pointer looked up late in a library that is already
// loaded. The type pointers are globals filled by module initialisation, base first, because the
// derived types are created from it.
struct HandleObject {
    PyObject_HEAD
    uint64_t handle;
};

// These three stay null until PyInit__native publishes the types; the capsule functions and
// publish_derived read them without a check.
PyTypeObject* g_object_type = nullptr;
PyTypeObject* g_type_type = nullptr;
PyTypeObject* g_enum_type = nullptr;

HandleObject* as_handle(PyObject* self) { return reinterpret_cast<HandleObject*>(self); }

// Works for the base and the derived types alike, because they all share the HandleObject layout.
// Any handle is accepted, including 0.
PyObject* new_handle_object(PyTypeObject* type, uint64_t handle) {
    PyObject* self = zs::alloc_instance(type);
    if (self) {
        as_handle(self)->handle = handle;
    }
    return self;
}

// The derived types inherit this constructor, and type is the class being called, so Type(5)
// yields a Type and not an Object.
PyObject* handle_object_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {ZS_NAME("handle"), nullptr};
    PyObject* value = nullptr;
    uint64_t handle = 0;
    // The format names no function after a colon, since the same code builds several types.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O", keywords, &value)) {
        return nullptr;
    }
    if (value && zs::handle_from_object(value, &handle) < 0) {
        return nullptr;
    }
    return new_handle_object(type, handle);
}

void handle_object_dealloc(PyObject* self) { zs::free_instance(self, handle_object_dealloc); }

PyObject* handle_object_handle(PyObject* self, void*) { return PyLong_FromUnsignedLongLong(as_handle(self)->handle); }

// The names are read from the object's own type, so a subclass shows its own module and name. Each
// step runs only if the one before succeeded, and the XDECREF calls accept the nulls left by a
// failure.
PyObject* handle_object_repr(PyObject* self) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(self));
    PyObject* module = PyObject_GetAttrString(type, "__module__");
    PyObject* name = module ? PyObject_GetAttrString(type, "__qualname__") : nullptr;
    PyObject* handle = name ? handle_object_handle(self, nullptr) : nullptr;
    PyObject* text = handle ? PyUnicode_FromFormat("<%S.%S handle=%S>", module, name, handle) : nullptr;
    Py_XDECREF(handle);
    Py_XDECREF(name);
    Py_XDECREF(module);
    return text;
}

// Equal when of the same type and handle: the handle names one managed object.
PyObject* handle_object_richcompare(PyObject* a, PyObject* b, int op) {
    // The types must match exactly: Object(5) and Type(5) are unequal although Type derives from
    // Object.
    if (Py_TYPE(a) != Py_TYPE(b) || (op != Py_EQ && op != Py_NE)) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong((as_handle(a)->handle == as_handle(b)->handle) == (op == Py_EQ));
}

Py_hash_t handle_object_hash(PyObject* self) {
    const uint64_t handle = as_handle(self)->handle;
    // The type is not mixed in, so Object(5) and Type(5) share a hash while being unequal, which
    // Python allows. The fold brings the upper 32 bits into the lower ones.
    const Py_hash_t hash = static_cast<Py_hash_t>(handle ^ (handle >> 32));
    return hash == -1 ? -2 : hash;
}

PyGetSetDef handle_object_getset[] = {
    {ZS_NAME("handle"), handle_object_handle, nullptr, ZS_NAME("the runtime's handle of the object"), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot object_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(handle_object_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(handle_object_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(handle_object_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(handle_object_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(handle_object_hash)},
    {Py_tp_getset, handle_object_getset},
    {Py_tp_doc, const_cast<char*>("Object(handle=0): a managed object known by its handle.")},
    {0, nullptr},
};

// Py_TPFLAGS_BASETYPE is required here: without it Python refuses to create Type and Enum with
// this type as their base.
PyType_Spec object_type_def = {"zelmio.vondrel.Object", static_cast<int>(sizeof(HandleObject)), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, object_slots};

// ---- Type: the name comes from the managed side, when the runtime is up -----

using TypeFullNameFn = const char* (*)(uint64_t type_handle);
using CreateDelegateFn = int32_t (*)(const char*, const char*, const char*, void**);

// Looked up on each use until found: the wrapper may be loaded after this
// module. RTLD_NOLOAD finds the copy already in the process by its SONAME; the
// managed control class answers through the wrapper like any entry.
TypeFullNameFn runtime_type_full_name() {
    // Only a successful lookup is kept. While it is null each call searches again, which costs a
    // dlopen but lets a runtime started later be noticed.
    static TypeFullNameFn found = nullptr;
    if (!found) {
        // When the library is not yet in the process this returns null and loads nothing, so
        // asking for a name cannot start the wrapper.
        void* wrapper = dlopen("libzelmio.embed.brindle.so", RTLD_NOW | RTLD_NOLOAD);
        if (wrapper) {
            auto create_delegate =
                reinterpret_cast<CreateDelegateFn>(dlsym(wrapper, "brindle_create_delegate"));
            void* entry = nullptr;
            // The wrapper's brindle_create_delegate reports a failure status until a domain
            // exists; found then stays null and the next use tries again.
            if (create_delegate &&
                create_delegate("TlmInterop.Zelmio.Diagram", "Zelmio.Standin.Control",
                                "TypeFullNameUtf8", &entry) == 0) {
                found = reinterpret_cast<TypeFullNameFn>(entry);
            }
            // Gives back only the reference taken by the dlopen above. The library stays loaded
            // through the reference of whoever loaded it first.
            dlclose(wrapper);
        }
    }
    return found;
}

PyObject* type_full_name(PyObject* self, void*) {
    TypeFullNameFn full_name = runtime_type_full_name();
    // Text is null both when the lookup has not succeeded and when the managed function knows no
    // name. Python sees None in either case, not an exception.
    const char* text = full_name ? full_name(as_handle(self)->handle) : nullptr;
    if (!text) {
        Py_RETURN_NONE;
    }
    // With "replace", invalid UTF-8 turns into replacement characters, so a damaged name does not
    // raise a decoding error.
    return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(strlen(text)), "replace");
}

PyObject* type_repr(PyObject* self) {
    PyObject* name = type_full_name(self, nullptr);
    if (!name) {
        return nullptr;
    }
    // Without a name the inherited form with the handle is used. With one the text is, for
    // example, <zelmio.vondrel.Type 'System.String'>.
    PyObject* text = name == Py_None ? handle_object_repr(self) : PyUnicode_FromFormat("<zelmio.vondrel.Type %R>", name);
    // Valid for None as well, because Py_RETURN_NONE hands out a new reference.
    Py_DECREF(name);
    return text;
}

PyGetSetDef type_getset[] = {
    {ZS_NAME("full_name"), type_full_name, nullptr,
     ZS_NAME("the full name of the managed type, or None when the runtime does not know it"), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Only the differences from Object are listed. Comparison and hash are inherited as a pair, which
// works only as long as this list defines neither of them.
PyType_Slot type_slots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(type_repr)},
    {Py_tp_getset, type_getset},
    {Py_tp_doc, const_cast<char*>("Type(handle=0): a managed type known by its handle.")},
    {0, nullptr},
};

// The size equals that of the base, since no field is added. Without Py_TPFLAGS_BASETYPE Python
// code can subclass Object but not Type or Enum.
PyType_Spec type_type_def = {"zelmio.vondrel.Type", static_cast<int>(sizeof(HandleObject)), 0, Py_TPFLAGS_DEFAULT,
                         type_slots};

PyType_Slot enum_slots[] = {
    {Py_tp_doc, const_cast<char*>("Enum(handle=0): a managed enum value known by its handle.")},
    {0, nullptr},
};

PyType_Spec enum_type_def = {"zelmio.vondrel.Enum", static_cast<int>(sizeof(HandleObject)), 0, Py_TPFLAGS_DEFAULT,
                         enum_slots};

// ---- capsule entries -----------------------------------------------------------

// Not an Object is an answer, not an error: the caller raises its own.
int object_handle_of(PyObject* obj, uint64_t* handle_out) {
    // A null address is answered with 0 as well, and no exception is set on any of these paths.
    if (!obj || !handle_out || !PyObject_TypeCheck(obj, g_object_type)) {
        return 0;
    }
    *handle_out = as_handle(obj)->handle;
    return 1;
}

// Returns a new reference of the exact type Type; the handle is not checked against the runtime.
PyObject* make_type(uint64_t type_handle) { return new_handle_object(g_type_type, type_handle); }

PyObject* make_enum(uint64_t handle) { return new_handle_object(g_enum_type, handle); }

// Callers pick functions by index, so the null entries hold places and must stay: object_handle_of
// belongs at 2, and make_type and make_enum at 1 in their tables.
void* object_api[] = {nullptr, nullptr, reinterpret_cast<void*>(&object_handle_of)};
void* type_api[] = {nullptr, reinterpret_cast<void*>(&make_type)};
void* enum_api[] = {nullptr, reinterpret_cast<void*>(&make_enum)};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "zelmio.vondrel._native", "Native part of the zelmio.vondrel stand-in.", -1, nullptr,
};

// Must run after g_object_type is set, because the base tuple is built from it. The tuple is
// released on success and failure alike, since it is only needed for the call.
int publish_derived(PyObject* module, PyTypeObject** slot, PyType_Spec* type_def) {
    PyObject* bases = PyTuple_Pack(1, reinterpret_cast<PyObject*>(g_object_type));
    if (!bases) {
        return -1;
    }
    const int rc = zs::publish_type(module, slot, type_def, bases);
    Py_DECREF(bases);
    return rc;
}

}  // namespace

ZS_MODULE_INIT PyInit__native(void) {
    PyObject* module = PyModule_Create(&module_def);
    if (!module) {
        return nullptr;
    }
    // Object comes first as the base of the next two, and the capsules come last because their
    // functions use all three type pointers. The first failure ends the chain with its exception
    // set.
    if (zs::add_version_support(module, "zelmio.vondrel._ModuleVersionType") < 0 ||
        zs::publish_type(module, &g_object_type, &object_type_def) < 0 ||
        publish_derived(module, &g_type_type, &type_type_def) < 0 ||
        publish_derived(module, &g_enum_type, &enum_type_def) < 0 ||
        zs::add_capsule(module, "zelmio.vondrel._C_APIT_Object", object_api) < 0 ||
        zs::add_capsule(module, "zelmio.vondrel._C_APIT_Type", type_api) < 0 ||
        zs::add_capsule(module, "zelmio.vondrel._C_APIT_Enum", enum_api) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
