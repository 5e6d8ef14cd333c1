// Calls the callbacks that zelmio.diagram hands to the managed side the way
// managed code would, so tests can drive them with a Python error pending.
#include <cstdint>
#include <string>

#include "../../host/boundary_records.h"
#include "../../interop/python.h"

namespace {

using zelmio::StrView;

// Reads a native address from a Python int. Anything else gives null with an error set, so callers
// check PyErr_Occurred before using the result.
template <class Fn>
Fn callback_at(PyObject* address) {
    return reinterpret_cast<Fn>(PyLong_AsVoidPtr(address));
}

// Makes error the pending exception. PyErr_Restore takes over all three references: type and error
// are borrowed here and need an extra one each, while PyException_GetTraceback already returns a
// new one, or null if there is none.
void restore_error(PyObject* error, int with_traceback) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(error));
    PyObject* traceback = with_traceback ? PyException_GetTraceback(error) : nullptr;
    Py_INCREF(type);
    Py_INCREF(error);
    PyErr_Restore(type, error, traceback);
}

// catch_and_clear(address, error_or_None, with_traceback) -> (status, text, length, width, same_data, still_pending)
PyObject* catch_and_clear(PyObject*, PyObject* args) {
    PyObject *address, *error;
    int with_traceback;
    if (!PyArg_ParseTuple(args, "OOp", &address, &error, &with_traceback)) return nullptr;
    auto fn = callback_at<int32_t (*)(PyObject**, StrView*)>(address);
    if (PyErr_Occurred()) return nullptr;
    // Set only after the arguments are parsed and the address is checked; an error pending earlier
    // would be mistaken for a bad address.
    if (error != Py_None) restore_error(error, with_traceback);
    PyObject* text = nullptr;
    // The values -7 come back unchanged in the result if the callback never writes to the view,
    // which sets that case apart from a written length.
    StrView view = {-7, -7, nullptr};
    int32_t status = fn(&text, &view);
    // Noted before the clear, so the caller learns whether the callback left an error behind. The
    // clear itself is needed because returning a result with an error set is itself an error in
    // Python.
    int pending = PyErr_Occurred() != nullptr;
    PyErr_Clear();
    // Compares addresses, not contents: 1 means that the view points into the string's own buffer.
    // It has to be worked out while text is still held.
    int same_data = text && view.data == PyUnicode_DATA(text);
    PyObject* result = Py_BuildValue("(iOiiii)", status, text ? text : Py_None, view.length,
                                     view.width, same_data, pending);
    // The result tuple has its own reference to text, so the one received from the callback is
    // dropped.
    Py_XDECREF(text);
    return result;
}

// raise_proxy(address, type_text_or_None, message_or_None, pending_error_or_None)
PyObject* raise_proxy(PyObject*, PyObject* args) {
    PyObject *address, *type_text, *message, *pending;
    if (!PyArg_ParseTuple(args, "OOOO", &address, &type_text, &message, &pending)) return nullptr;
    auto fn = callback_at<void (*)(PyObject*, PyObject*)>(address);
    if (PyErr_Occurred()) return nullptr;
    if (pending != Py_None) restore_error(pending, 0);
    // None stands for a null argument, so tests can leave out either text.
    PyObject* a = type_text == Py_None ? nullptr : type_text;
    PyObject* b = message == Py_None ? nullptr : message;
    Py_XINCREF(a);  // the callback consumes both
    Py_XINCREF(b);
    fn(a, b);
    // Whatever error is pending after the call reaches the Python caller as an exception; None
    // means that the callback left none.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

// build(address, utf16le_bytes, count) -> the builder's result
PyObject* build(PyObject*, PyObject* args) {
    PyObject* address;
    const char* data;
    Py_ssize_t size;
    int count;
    if (!PyArg_ParseTuple(args, "Oy#i", &address, &data, &size, &count)) return nullptr;
    auto fn = callback_at<PyObject* (*)(const void*, int32_t)>(address);
    if (PyErr_Occurred()) return nullptr;
    PyObject* result = fn(data, count);
    // Python rejects a null return without an error, so that outcome is passed on as None.
    if (!result && !PyErr_Occurred()) Py_RETURN_NONE;  // a null that left no error
    return result;
}

// build_u16(address, utf16le_bytes, count) -> the copied units as UTF-16-LE bytes, or None
PyObject* build_u16(PyObject*, PyObject* args) {
    PyObject* address;
    const char* data;
    Py_ssize_t size;
    int count;
    if (!PyArg_ParseTuple(args, "Oy#i", &address, &data, &size, &count)) return nullptr;
    auto fn = callback_at<zelmio::WideString* (*)(const char16_t*, int32_t)>(address);
    if (PyErr_Occurred()) return nullptr;
    zelmio::WideString* text = fn(reinterpret_cast<const char16_t*>(data), count);
    if (!text) Py_RETURN_NONE;
    // Copies the units, two bytes each, so 3 units give 6 bytes. The string belongs to this
    // function once returned and can be deleted right after the copy.
    PyObject* result = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(text->data()),
                                                 static_cast<Py_ssize_t>(text->size() * 2));
    delete text;
    return result;
}

// object_api(table_address, obj) -> (none_is_None, refcount after incref - before, after decref - before)
PyObject* object_api(PyObject*, PyObject* args) {
    PyObject *address, *object;
    if (!PyArg_ParseTuple(args, "OO", &address, &object)) return nullptr;
    auto* table = callback_at<const zelmio::PyObjApiCallbacks*>(address);
    if (PyErr_Occurred()) return nullptr;
    // Counts are reported as differences, since the absolute count depends on who else holds the
    // object. For an ordinary object, a table that works gives (1, 1, 0).
    Py_ssize_t before = Py_REFCNT(object);
    int none_ok = table->return_none() == reinterpret_cast<zelmio::PyObj>(Py_None);
    table->incref_object(reinterpret_cast<zelmio::PyObj>(object));
    Py_ssize_t after_incref = Py_REFCNT(object);
    table->decref_object(reinterpret_cast<zelmio::PyObj>(object));
    Py_ssize_t after_decref = Py_REFCNT(object);
    // Null is passed to both entries without a reported result; getting past these two calls is
    // the check.
    table->incref_object(nullptr);
    table->decref_object(nullptr);
    return Py_BuildValue("(inn)", none_ok, after_incref - before, after_decref - before);
}

// METH_VARARGS passes the positional arguments as one tuple, which is the form PyArg_ParseTuple
// needs in each function.
PyMethodDef methods[] = {
    {"catch_and_clear", catch_and_clear, METH_VARARGS, nullptr},
    {"raise_proxy", raise_proxy, METH_VARARGS, nullptr},
    {"build", build, METH_VARARGS, nullptr},
    {"build_u16", build_u16, METH_VARARGS, nullptr},
    {"object_api", object_api, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {PyModuleDef_HEAD_INIT, "zelmio_standin._probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

ZELMIO_MODULE_INIT(_probe) { return PyModule_Create(&definition); }
