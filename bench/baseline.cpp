// Plain C functions of the arities the benchmark compares against.
#include "interop/python.h"

namespace {

PyObject* noargs(PyObject*, PyObject*) { Py_RETURN_NONE; }
PyObject* one(PyObject*, PyObject*) { Py_RETURN_NONE; }
PyObject* varargs(PyObject*, PyObject* args, PyObject* kwargs) {
    PyObject *a = nullptr, *b = nullptr;
    static const char* keywords[] = {"a", "b", nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO", const_cast<char**>(keywords), &a, &b))
        return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"noargs", noargs, METH_NOARGS, nullptr},
    {"one", one, METH_O, nullptr},
    {"two", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(varargs)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "zelmio_bench._baseline", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

ZELMIO_MODULE_INIT(_baseline) { return PyModule_Create(&definition); }
