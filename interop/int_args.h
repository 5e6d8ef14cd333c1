// Integer acceptance shared by the converters, index arguments and stream callbacks.
#pragma once

#include <cstdint>

#include "python.h"

namespace zelmio {

// Exactly int: bool and every int subclass (enum members included) are refused. Never raises.
int is_int_like(PyObject* object);
// TypeError "integer argument expected, got '%s'"; 0, a refusing converter's result.
int refuse_integer(PyObject* object);
// "O&" converter to a signed 64-bit integer.
int convert_int64(PyObject* object, void* out);
// Item 0 of args: None leaves *index untouched; an __index__ object is written.
// False with TypeError "argument should be integer or None, not '%.200s'".
bool parse_optional_index(PyObject* args, Py_ssize_t* index);
// As parse_optional_index for one object, None refused.
bool index_from_object(PyObject* object, Py_ssize_t* index);

}  // namespace zelmio
