// Plain C counterparts of what the benchmark times through the binding: a
// getset property, an object's construction, functions parsing arguments with
// converters of the same work.
#include "interop/python.h"

namespace {

struct Plain {
    PyObject_HEAD
    long value;
};

PyObject* plain_get(PyObject* self, void*) { return PyLong_FromLong(reinterpret_cast<Plain*>(self)->value); }

// The interpreter expects 0 for success and -1 with an exception pending for failure.
int plain_set(PyObject* self, PyObject* value, void*) {
    long v = value ? PyLong_AsLong(value) : -1;
    // PyLong_AsLong returns -1 both for the number -1 and on failure, so only a pending exception
    // tells them apart. Assigning -1 finds none and stores -1; assigning a str leaves a TypeError
    // and keeps the old value.
    if (v == -1 && PyErr_Occurred()) return -1;
    reinterpret_cast<Plain*>(self)->value = v;
    return 0;
}

// A managed entry that does no work, called as the binding calls its entries:
// the runtime's own cost of a call into managed code.
using EchoEntry = int64_t (*)(int64_t);
// One pointer shared by all Plain objects; it stays null until set_echo_entry stores an address.
EchoEntry echo_entry = nullptr;

PyObject* set_echo_entry(PyObject*, PyObject* address) {
    echo_entry = reinterpret_cast<EchoEntry>(PyLong_AsVoidPtr(address));
    // The conversion gives null on failure, so a failed call also clears an entry set earlier, and
    // echo then raises its RuntimeError again.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// Exposed as a getter, so its time compares with plain_get: the same field read and int result,
// plus the call through the entry.
PyObject* echo(PyObject* self, void*) {
    if (!echo_entry) {
        PyErr_SetString(PyExc_RuntimeError, "set_echo_entry first");
        return nullptr;
    }
    return PyLong_FromLongLong(echo_entry(reinterpret_cast<Plain*>(self)->value));
}

// Names are char* before 3.7.
PyGetSetDef plain_getset[] = {{const_cast<char*>("value"), plain_get, plain_set, nullptr, nullptr},
                              {const_cast<char*>("echo"), echo, nullptr, nullptr, nullptr},
                              {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Only the header and the name are set here; the module's init function fills in the other slots
// before PyType_Ready.
PyTypeObject plain_type = {PyVarObject_HEAD_INIT(nullptr, 0) "zelmio_bench._baseline.Plain"};

// What a class argument's converter does: a type check and a field read.
int to_plain(PyObject* object, void* out) {
    if (!PyObject_TypeCheck(object, &plain_type)) {
        PyErr_SetString(PyExc_TypeError, "not a Plain");
        // An "O&" converter reports failure by returning 0 with an exception set, which makes the
        // parser stop and fail.
        return 0;
    }
    *static_cast<long*>(out) = reinterpret_cast<Plain*>(object)->value;
    return 1;
}

// What a text argument's converter does: the text as UTF-8.
int to_text(PyObject* object, void* out) {
    Py_ssize_t size = 0;
    *static_cast<const char**>(out) = PyUnicode_AsUTF8AndSize(object, &size);
    // The pointer refers to a buffer cached inside the str object, so it is valid only while that
    // object lives and must not be freed.
    return *static_cast<const char**>(out) != nullptr;
}

PyObject* noargs(PyObject*, PyObject*) { Py_RETURN_NONE; }

PyObject* two(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject *a = nullptr, *b = nullptr;
    static const char* keywords[] = {"a", "b", nullptr};
    // "OO" hands out borrowed references, so there is nothing to release on either path.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO", const_cast<char**>(keywords), &a, &b))
        return nullptr;
    Py_RETURN_NONE;
}

PyObject* object_and_text(PyObject*, PyObject* args, PyObject* kwargs) {
    long field = 0;
    const char* text = nullptr;
    static const char* keywords[] = {"src", "name", nullptr};
    // Each "O&" consumes a converter and then its output pointer, so the variadic arguments must
    // stay in these pairs and in keyword order.
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&O&", const_cast<char**>(keywords), to_plain,
                                     &field, to_text, &text))
        return nullptr;
    return PyLong_FromLong(0);
}

PyObject* text_and_text(PyObject*, PyObject* args, PyObject* kwargs) {
    const char *first = nullptr, *second = nullptr;
    static const char* keywords[] = {"path", "name", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&O&", const_cast<char**>(keywords), to_text,
                                     &first, to_text, &second))
        return nullptr;
    return PyLong_FromLong(0);
}

// What a list argument of doubles costs in C: every item read into an array.
PyObject* read_doubles(PyObject*, PyObject* list) {
    if (!PyList_Check(list)) {
        PyErr_SetString(PyExc_TypeError, "a list of floats");
        return nullptr;
    }
    Py_ssize_t count = PyList_GET_SIZE(list);
    // An empty list still allocates one double, so the size asked for is never zero.
    double* values = static_cast<double*>(PyMem_Malloc((count ? count : 1) * sizeof(double)));
    if (!values) return PyErr_NoMemory();
    for (Py_ssize_t i = 0; i < count; ++i) {
        values[i] = PyFloat_AsDouble(PyList_GET_ITEM(list, i));
        // -1.0 is a legal item as well as the error mark, so [-1.0] reaches PyErr_Occurred, finds
        // nothing and counts as 1.
        if (values[i] == -1.0 && PyErr_Occurred()) {
            PyMem_Free(values);
            return nullptr;
        }
    }
    PyMem_Free(values);
    return PyLong_FromSsize_t(count);
}

// METH_KEYWORDS functions take three arguments, while the method table's field has the
// two-argument type. The interpreter casts back according to the flags, so each function passed
// here needs METH_KEYWORDS in its row.
PyCFunction with_keywords(PyObject* (*function)(PyObject*, PyObject*, PyObject*)) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef methods[] = {
    {"noargs", noargs, METH_NOARGS, nullptr},
    {"set_echo_entry", set_echo_entry, METH_O, nullptr},
    {"read_doubles", read_doubles, METH_O, nullptr},
    {"two", with_keywords(two), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"object_and_text", with_keywords(object_and_text), METH_VARARGS | METH_KEYWORDS, nullptr},
    {"text_and_text", with_keywords(text_and_text), METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The size -1 says the module keeps its state in globals, here plain_type and echo_entry, and has
// no per-module state.
PyModuleDef definition = {PyModuleDef_HEAD_INIT, "zelmio_bench._baseline", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

ZELMIO_MODULE_INIT(_baseline) {
    // The slots must be set before PyType_Ready, which reads them to build the type's dictionary
    // and to inherit what is left null.
    plain_type.tp_basicsize = sizeof(Plain);
    plain_type.tp_flags = Py_TPFLAGS_DEFAULT;
    plain_type.tp_getset = plain_getset;
    plain_type.tp_new = PyType_GenericNew;
    if (PyType_Ready(&plain_type) < 0) return nullptr;
    PyObject* module = PyModule_Create(&definition);
    if (!module) return nullptr;
    // PyModule_AddObject takes over a reference only when it succeeds. The extra one is for the
    // module; on failure it is still ours and is dropped together with the module.
    Py_INCREF(&plain_type);
    if (PyModule_AddObject(module, "Plain", reinterpret_cast<PyObject*>(&plain_type)) < 0) {
        Py_DECREF(&plain_type);
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
