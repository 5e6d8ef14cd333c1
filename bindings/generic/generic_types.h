// The typed iterator and array types of _tolmar._generic.
#pragma once

#include "interop/python.h"

namespace zelmio {

struct GenericType {
    PyTypeObject* type;
    const char* name;
    PyTypeObject* const* interfaces;  // both interface markers, null-terminated
};

// Generated, in readying order, ending with a null row.
extern const GenericType generic_types[];

// A static type of WrapperObject instances: the shared slots, __enter__,
// __exit__ and get_type; an array type takes its base's protocol.
PyTypeObject make_generic_type(const char* tp_name, PyTypeObject* base);

}  // namespace zelmio
