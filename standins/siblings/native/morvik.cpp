// zelmio.morvik._native: CastResult and the capsule zelmio.morvik._C_APIF.
#include "standin.h"

namespace {

// Both fields are set once by new_cast_result and have getters but no setters, so Python code
// can't change the pair after construction.
struct CastResultObject {
    PyObject_HEAD
    int32_t status;
    PyObject* value;  // never null; None when the cast gave no object
};

// Null until PyInit__native publishes the type. It then holds its own reference, so the type
// doesn't depend on the module object staying alive.
PyTypeObject* g_cast_result_type = nullptr;

CastResultObject* as_cast_result(PyObject* self) { return reinterpret_cast<CastResultObject*>(self); }

// Shared by the Python constructor and the capsule function, so both give the same guarantees. The
// caller keeps its reference to value, as the object takes one of its own, and a null value
// becomes None so that the getter and repr can use the field unchecked.
PyObject* new_cast_result(PyTypeObject* type, int32_t status, PyObject* value) {
    PyObject* self = zs::alloc_instance(type);
    if (!self) {
        return nullptr;
    }
    CastResultObject* result = as_cast_result(self);
    result->status = status;
    result->value = value ? value : Py_None;
    Py_INCREF(result->value);
    return self;
}

// Capsule entry 0: the object is borrowed.
PyObject* make_cast_result(int32_t status, PyObject* obj) {
    return new_cast_result(g_cast_result_type, status, obj);
}

// Only status is required; value is borrowed from the arguments and defaults to None.
PyObject* cast_result_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static char* keywords[] = {ZS_NAME("status"), ZS_NAME("value"), nullptr};
    int status = 0;
    PyObject* value = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|O:CastResult", keywords, &status, &value)) {
        return nullptr;
    }
    return new_cast_result(type, status, value);
}

void cast_result_dealloc(PyObject* self) {
    Py_CLEAR(as_cast_result(self)->value);
    zs::free_instance(self, cast_result_dealloc);
}

PyObject* cast_result_repr(PyObject* self) {
    const CastResultObject* result = as_cast_result(self);
    return PyUnicode_FromFormat("<zelmio.morvik.CastResult status=%d value=%R>",
                                static_cast<int>(result->status), result->value);
}

// Truth depends on status alone: CastResult(0, x) is false even with a value, while CastResult(2)
// is true although its value is None. Negative statuses are true as well.
int cast_result_bool(PyObject* self) { return as_cast_result(self)->status != 0; }

PyObject* cast_result_status(PyObject* self, void*) { return PyLong_FromLong(as_cast_result(self)->status); }

PyObject* cast_result_value(PyObject* self, void*) {
    PyObject* value = as_cast_result(self)->value;
    Py_INCREF(value);
    return value;
}

PyGetSetDef cast_result_getset[] = {
    {ZS_NAME("status"), cast_result_status, nullptr, ZS_NAME("status of the cast; 0 means it failed"), nullptr},
    {ZS_NAME("value"), cast_result_value, nullptr, ZS_NAME("the object the cast produced, or None"), nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot cast_result_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(cast_result_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(cast_result_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(cast_result_repr)},
    {Py_nb_bool, reinterpret_cast<void*>(cast_result_bool)},
    {Py_tp_getset, cast_result_getset},
    {Py_tp_doc, const_cast<char*>("CastResult(status, value=None): the outcome of a cast.")},
    {0, nullptr},
};

PyType_Spec cast_result_type_def = {"zelmio.morvik.CastResult", static_cast<int>(sizeof(CastResultObject)), 0,
                                Py_TPFLAGS_DEFAULT, cast_result_slots};

// The capsule stores the address of this array, not a copy, so it must have static storage.
// Entries are found by position, so new ones belong at the end.
void* cast_api[] = {
    reinterpret_cast<void*>(&make_cast_result),
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "zelmio.morvik._native", "Native part of the zelmio.morvik stand-in.", -1, nullptr,
};

}  // namespace

ZS_MODULE_INIT PyInit__native(void) {
    PyObject* module = PyModule_Create(&module_def);
    if (!module) {
        return nullptr;
    }
    if (zs::add_version_support(module, "zelmio.morvik._ModuleVersionType") < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    // The type comes before the capsule because make_cast_result allocates from
    // g_cast_result_type, which must be set by the time anyone can fetch the table.
    if (zs::publish_type(module, &g_cast_result_type, &cast_result_type_def) < 0 ||
        zs::add_capsule(module, "zelmio.morvik._C_APIF", cast_api) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
