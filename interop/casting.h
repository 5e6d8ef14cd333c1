// The casting statics of the runtime's interface wrapper types (_type_of,
// _cast_to, _cast_as, _is_assignable, _reinterpret_obj): one scheme, filled
// with each type's own table entries and its own wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "python.h"

namespace zelmio {

struct CastingScheme {
    PyTypeObject* type;
    bool (*check_ready)();
    void* const* (*entries)();  // the type's bound entries (after check_ready)
    size_t is_assignable, type_of, cast_to, cast_as;  // entry indexes
    PyObject* (*wrap)(uint64_t handle);                // None for 0; takes over the handle
};

// _cast_to / _cast_as with the entry at index entry.
PyObject* cast_object(const CastingScheme& scheme, PyObject* object, size_t entry);
PyObject* is_assignable_object(const CastingScheme& scheme, PyObject* object);
PyObject* type_of(const CastingScheme& scheme);
// The tables of these types have no reinterpret entry: always TypeError.
PyObject* refuse_reinterpret(PyTypeObject* type, PyObject* object);

template <const CastingScheme& S>
struct CastingStatics {
    static PyObject* cast_to(PyObject*, PyObject* object) { return cast_object(S, object, S.cast_to); }
    static PyObject* cast_as(PyObject*, PyObject* object) { return cast_object(S, object, S.cast_as); }
    static PyObject* is_assignable(PyObject*, PyObject* object) {
        return is_assignable_object(S, object);
    }
    static PyObject* type_of(PyObject*, PyObject*) { return zelmio::type_of(S); }
    static PyObject* reinterpret_obj(PyObject*, PyObject* object) {
        return refuse_reinterpret(S.type, object);
    }
};

}  // namespace zelmio
