// The sequence and mapping slots, the length getter and the list methods of
// the typed array types; each finds its element runtime from the type.
#pragma once

#include "interop/python.h"

namespace zelmio {
namespace array_protocol {

Py_ssize_t length(PyObject* self);
PyObject* length_getter(PyObject* self, void* closure);
PyObject* item(PyObject* self, Py_ssize_t index);
int ass_item(PyObject* self, Py_ssize_t index, PyObject* value);
PyObject* subscript(PyObject* self, PyObject* key);
int ass_subscript(PyObject* self, PyObject* key, PyObject* value);
int contains(PyObject* self, PyObject* value);
PyObject* concat(PyObject* self, PyObject* other);
PyObject* repeat(PyObject* self, Py_ssize_t count);

PyObject* index(PyObject* self, PyObject* args);
PyObject* count(PyObject* self, PyObject* value);
PyObject* sort(PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* reverse(PyObject* self, PyObject* unused);
PyObject* copy(PyObject* self, PyObject* unused);
PyObject* contains_method(PyObject* self, PyObject* value);

}  // namespace array_protocol
}  // namespace zelmio
