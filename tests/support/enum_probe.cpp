// Exposes the enum template's converters to the tests. This library has its
// own copy of the bindings, whose classes it creates on demand.
#include <cstring>

#include "bindings/enums/enum_binding.h"
#include "interop/interned_names.h"

namespace {

using zelmio::EnumRuntime;

// A root enum's runtime, its class made on first use.
EnumRuntime* find_binding(const char* name) {
    // Package and name must both match, so an enum of the same name in another package is passed
    // over. A name with no match falls through to the KeyError.
    for (size_t i = 0; i < zelmio::enum_record_count; ++i) {
        const zelmio::EnumRecord& record = *zelmio::enum_records[i];
        if (std::strcmp(record.package, "zelmio.diagram") == 0 && std::strcmp(record.name, name) == 0) {
            EnumRuntime& runtime = zelmio::enum_runtime(record);
            // A class that already exists is reused, so repeated calls for one enum give the same
            // type object. A failed creation returns here and does not reach the KeyError below.
            if (!runtime.cls && !zelmio::create_enum_class(runtime)) return nullptr;
            return &runtime;
        }
    }
    PyErr_Format(PyExc_KeyError, "no enum %s", name);
    return nullptr;
}

PyObject* enum_class(PyObject*, PyObject* args) {
    const char* name;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    EnumRuntime* binding = find_binding(name);
    if (!binding) return nullptr;
    // The runtime keeps its pointer for later calls, so the caller needs a reference of its own.
    Py_INCREF(binding->cls);
    return binding->cls;
}

PyObject* from_int(PyObject*, PyObject* args) {
    const char* name;
    int value;
    // The "i" format raises OverflowError for a number outside the C int range before the
    // converter is reached.
    if (!PyArg_ParseTuple(args, "si", &name, &value)) return nullptr;
    EnumRuntime* binding = find_binding(name);
    return binding ? zelmio::enum_from_int(*binding, value) : nullptr;
}

// to_int(name, obj) -> the int32 the converter wrote, or its exception.
PyObject* to_int(PyObject*, PyObject* args) {
    const char* name;
    PyObject* object;
    if (!PyArg_ParseTuple(args, "sO", &name, &object)) return nullptr;
    EnumRuntime* binding = find_binding(name);
    if (!binding) return nullptr;
    // The converter writes through this pointer, and the value is read only after it reports
    // success.
    int32_t value = 0;
    if (!zelmio::enum_to_int(*binding, object, &value)) return nullptr;
    return PyLong_FromLong(value);
}

PyObject* has_to_int(PyObject*, PyObject* args) {
    const char* name;
    if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
    EnumRuntime* binding = find_binding(name);
    // Reads the flag without running a converter, though find_binding may still create the class.
    // The comparison turns the masked bit into 0 or 1.
    return binding ? PyBool_FromLong((binding->record->flags & zelmio::ENUM_TO_INT) != 0) : nullptr;
}

PyMethodDef methods[] = {
    {"enum_class", enum_class, METH_VARARGS, nullptr},
    {"from_int", from_int, METH_VARARGS, nullptr},
    {"to_int", to_int, METH_VARARGS, nullptr},
    {"has_to_int", has_to_int, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "zelmio_test._enum_probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

ZELMIO_MODULE_INIT(_enum_probe) {
    // A negative result stops the import before a module object exists.
    if (zelmio::intern_names() < 0) return nullptr;
    return PyModule_Create(&definition);
}
