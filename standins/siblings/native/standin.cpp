#include "standin.h"

#include <cstring>

namespace zs {

namespace {

PyTypeObject* g_version_type = nullptr;
// Kept as a bare pointer, not a copy, so the name given to add_version_support must last as long
// as the process; a string literal does.
const char* g_version_type_name = "";

VersionObject* as_version(PyObject* self) { return reinterpret_cast<VersionObject*>(self); }

PyObject* version_major(PyObject* self, void*) { return PyLong_FromLong(as_version(self)->major); }
PyObject* version_minor(PyObject* self, void*) { return PyLong_FromLong(as_version(self)->minor); }
PyObject* version_patch(PyObject* self, void*) { return PyLong_FromLong(as_version(self)->patch); }
PyObject* version_sub(PyObject* self, void*) { return PyLong_FromLong(as_version(self)->sub); }

// Returns a new reference to the string given to make_version. It is not derived from the four
// numbers, and neither hash nor comparison looks at it.
PyObject* version_view(PyObject* self, void* = nullptr) {
    PyObject* view = as_version(self)->view;
    Py_INCREF(view);
    return view;
}

PyObject* version_repr(PyObject* self) {
    return PyUnicode_FromFormat("<%s: %U>", g_version_type_name, as_version(self)->view);
}

// Same hash as zelmio.diagram's own version type: FNV-1a over the four
// components, little-endian, so equal versions hash equal across packages.
Py_hash_t version_hash(PyObject* self) {
    const VersionObject* v = as_version(self);
    const int32_t parts[4] = {v->major, v->minor, v->patch, v->sub};
    uint32_t h = 2166136261u;
    for (int32_t part : parts) {
        const uint32_t bits = static_cast<uint32_t>(part);
        // Feeds the lowest byte first whatever the machine's byte order: a component of 258
        // (0x102) goes in as 2, 1, 0, 0.
        for (int shift = 0; shift < 32; shift += 8) {
            h ^= (bits >> shift) & 0xFFu;
            h *= 16777619u;
        }
    }
    // Going through int32_t makes the upper half of the range negative, so 0xFFFFFFFE becomes -2.
    // Python reserves -1 as the error result of a hash function, so that one value is moved to -2
    // too.
    Py_hash_t result = static_cast<int32_t>(h);
    return result == -1 ? -2 : result;
}

PyObject* version_richcompare(PyObject* a, PyObject* b, int op) {
    if (Py_TYPE(a) != g_version_type || Py_TYPE(b) != g_version_type) {
        Py_RETURN_NOTIMPLEMENTED;
    }
    const VersionObject* x = as_version(a);
    const VersionObject* y = as_version(b);
    const int32_t left[4] = {x->major, x->minor, x->patch, x->sub};
    const int32_t right[4] = {y->major, y->minor, y->patch, y->sub};
    int sign = 0;
    for (int i = 0; i < 4 && sign == 0; ++i) {
        sign = left[i] < right[i] ? -1 : (left[i] > right[i] ? 1 : 0);
    }
    return compare_result(sign, op);
}

// Blocks construction by calling the type, which would otherwise yield an instance whose view is
// null; repr and the view getter rely on it being set.
PyObject* version_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", g_version_type_name);
    return nullptr;
}

void version_dealloc(PyObject* self) {
    Py_CLEAR(as_version(self)->view);
    free_instance(self, version_dealloc);
}

PyGetSetDef version_getset[] = {
    {ZS_NAME("major"), version_major, nullptr, nullptr, nullptr},
    {ZS_NAME("minor"), version_minor, nullptr, nullptr, nullptr},
    {ZS_NAME("patch"), version_patch, nullptr, nullptr, nullptr},
    {ZS_NAME("sub"), version_sub, nullptr, nullptr, nullptr},
    {ZS_NAME("view"), version_view, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The U format admits only a str, which the %U in version_repr depends on. The parsed view is
// borrowed from args, hence the extra reference before it is stored.
PyObject* make_version(PyObject*, PyObject* args) {
    int major = 0, minor = 0, patch = 0, sub = 0;
    PyObject* view = nullptr;
    if (!PyArg_ParseTuple(args, "iiiiU:make_version", &major, &minor, &patch, &sub, &view)) {
        return nullptr;
    }
    PyObject* self = alloc_instance(g_version_type);
    if (!self) {
        return nullptr;
    }
    VersionObject* v = as_version(self);
    v->major = major;
    v->minor = minor;
    v->patch = patch;
    v->sub = sub;
    Py_INCREF(view);
    v->view = view;
    return self;
}

PyMethodDef version_functions[] = {
    {"make_version", make_version, METH_VARARGS,
     "make_version(major, minor, patch, sub, view) -> a new version object"},
    {nullptr, nullptr, 0, nullptr},
};

// Leaves the caller's own reference untouched whether it succeeds or fails.
int add_object(PyObject* module, const char* name, PyObject* value) {
    // PyModule_AddObject takes the reference only when it succeeds.
    Py_INCREF(value);
    if (PyModule_AddObject(module, name, value) < 0) {
        Py_DECREF(value);
        return -1;
    }
    return 0;
}

// Returns a pointer into the same string, so nothing is allocated: "zelmio.morvik.CastResult"
// gives "CastResult", and a name without a dot comes back whole.
const char* short_name(const char* dotted) {
    const char* dot = std::strrchr(dotted, '.');
    return dot ? dot + 1 : dotted;
}

}  // namespace

// A repeated call reuses the existing type, so versions made before and after still compare with
// each other. The later type_name then only decides the attribute name in the module.
int add_version_support(PyObject* module, const char* type_name) {
    if (!g_version_type) {
        PyType_Slot slots[] = {
            {Py_tp_dealloc, reinterpret_cast<void*>(version_dealloc)},
            {Py_tp_repr, reinterpret_cast<void*>(version_repr)},
            {Py_tp_str, reinterpret_cast<void*>(version_view)},
            {Py_tp_hash, reinterpret_cast<void*>(version_hash)},
            {Py_tp_richcompare, reinterpret_cast<void*>(version_richcompare)},
            {Py_tp_getset, version_getset},
            {Py_tp_new, reinterpret_cast<void*>(version_new)},
            {0, nullptr},
        };
        PyType_Spec type_def = {type_name, static_cast<int>(sizeof(VersionObject)), 0,
                            Py_TPFLAGS_DEFAULT, slots};
        PyObject* type = PyType_FromSpec(&type_def);
        if (!type) {
            return -1;
        }
        g_version_type = reinterpret_cast<PyTypeObject*>(type);
        g_version_type_name = type_name;
    }
    if (add_object(module, short_name(type_name), reinterpret_cast<PyObject*>(g_version_type)) < 0) {
        return -1;
    }
    return PyModule_AddFunctions(module, version_functions);
}

// The capsule keeps both pointers and has no destructor, so full_name and table must outlive it.
// Consumers have to ask for exactly full_name, as PyCapsule_GetPointer compares names.
int add_capsule(PyObject* module, const char* full_name, void** table) {
    PyObject* capsule = PyCapsule_New(static_cast<void*>(table), full_name, nullptr);
    if (!capsule) {
        return -1;
    }
    const int rc = add_object(module, short_name(full_name), capsule);
    // add_object took a separate reference for the module, so the one from PyCapsule_New is
    // dropped on success and failure alike.
    Py_DECREF(capsule);
    return rc;
}

// The slot keeps the reference from type creation and the module gets another. If adding to the
// module fails, the slot stays filled and a later call reuses that type.
int publish_type(PyObject* module, PyTypeObject** slot, PyType_Spec* type_def, PyObject* bases) {
    if (!*slot) {
        PyObject* type = bases ? PyType_FromSpecWithBases(type_def, bases) : PyType_FromSpec(type_def);
        if (!type) {
            return -1;
        }
        *slot = reinterpret_cast<PyTypeObject*>(type);
    }
    return add_object(module, short_name(type_def->name), reinterpret_cast<PyObject*>(*slot));
}

// The memory arrives zeroed, so object fields start out null and a dealloc that uses Py_CLEAR
// copes with an instance not yet filled in.
PyObject* alloc_instance(PyTypeObject* type) {
    // PyType_GenericAlloc takes the reference to a heap type on every version
    // (inside PyObject_Init from 3.8 on), which free_instance gives back.
    return PyType_GenericAlloc(type, 0);
}

void free_instance(PyObject* self, destructor own) {
    // Read the type first, since self can't be touched once its memory is released. The type's
    // reference goes last because the instance's release function comes from it.
    PyTypeObject* type = Py_TYPE(self);
    // Before 3.8 the dealloc of a Python subclass releases the type itself
    // after calling ours; from 3.8 on the base dealloc of a heap type does it.
    const bool release_type = PY_VERSION_HEX >= 0x03080000 ||
                              PyType_GetSlot(type, Py_tp_dealloc) == reinterpret_cast<void*>(own);
    freefunc release = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    if (release) {
        release(self);
    } else {
        PyObject_Free(self);
    }
    if (release_type) {
        Py_DECREF(type);
    }
}

// Mimics tp_name: an int gives "int", a static type from another module gives "module.name", and a
// heap type gives its bare name. Returns a new reference, or null with an exception set.
PyObject* type_name_of(PyObject* obj) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
    PyObject* name = PyObject_GetAttrString(type, "__name__");
    if (!name) {
        return nullptr;
    }
    if (PyType_GetFlags(Py_TYPE(obj)) & Py_TPFLAGS_HEAPTYPE) {
        return name;
    }
    // A static type's tp_name carries its module, except for builtins.
    PyObject* module = PyObject_GetAttrString(type, "__module__");
    if (!module) {
        PyErr_Clear();
        return name;
    }
    PyObject* result = name;
    if (PyUnicode_Check(module) && PyUnicode_CompareWithASCIIString(module, "builtins") != 0) {
        result = PyUnicode_FromFormat("%U.%U", module, name);
        Py_DECREF(name);
    }
    Py_DECREF(module);
    return result;
}

// Always leaves an exception set; if the type's name can't be read, it is the one from that
// lookup.
void set_cannot_build(const char* what, PyObject* obj) {
    if (!obj) {
        PyErr_Format(PyExc_TypeError, "can't build %s from a null object", what);
        return;
    }
    PyObject* name = type_name_of(obj);
    if (!name) {
        return;
    }
    PyErr_Format(PyExc_TypeError, "can't build %s from '%U'", what, name);
    Py_DECREF(name);
}

// Writes out only on success. Negative ints and those above 64 bits fail with the OverflowError
// raised by the conversion.
int handle_from_object(PyObject* value, uint64_t* out) {
    if (!PyLong_Check(value)) {
        PyObject* name = type_name_of(value);
        if (name) {
            PyErr_Format(PyExc_TypeError, "handle must be an int, not '%U'", name);
            Py_DECREF(name);
        }
        return -1;
    }
    const unsigned long long handle = PyLong_AsUnsignedLongLong(value);
    // The largest handle, 2^64 - 1, equals the error value, so only a pending exception tells a
    // failure from that valid input.
    if (handle == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        return -1;
    }
    *out = handle;
    return 0;
}

// Takes a three-way result, of which only the sign matters, and answers one rich comparison: -1
// with Py_LE gives True, with Py_EQ False.
PyObject* compare_result(int sign, int op) {
    bool result = false;
    switch (op) {
        case Py_LT: result = sign < 0; break;
        case Py_LE: result = sign <= 0; break;
        case Py_EQ: result = sign == 0; break;
        case Py_NE: result = sign != 0; break;
        case Py_GT: result = sign > 0; break;
        case Py_GE: result = sign >= 0; break;
        default: Py_RETURN_NOTIMPLEMENTED;
    }
    return PyBool_FromLong(result);
}

}  // namespace zs
