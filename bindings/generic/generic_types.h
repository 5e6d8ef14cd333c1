// The typed iterator and array types of _tolmar._generic: one template per
// kind, served from the type's record and its element's runtime. Each type
// gets a GenericRuntime whose type object comes first, so every slot and
// static method finds its record from the type it is called on.
#pragma once

#include <cstddef>

#include "bindings/records/records.h"
#include "element_runtime.h"
#include "interop/python.h"
#include "interop/readiness.h"

namespace zelmio {

struct TypedArrayEntries;

struct GenericRuntime {
    PyTypeObject type;  // first: a generic type converts back to its runtime
    const GenericRecord* record;
    ElementRuntime* element;
    ReadinessRecord* readiness;  // built on first use
    TypedArrayEntries* array_entries;  // an array type's list entries, filled on first use
    PyTypeObject* interfaces[4];  // the interface set, null-terminated
    bool members_installed;
};

// Every generic type's runtime, in readying order, built once.
GenericRuntime* generic_runtimes();
inline GenericRuntime& generic_runtime(size_t index) { return generic_runtimes()[index]; }
inline GenericRuntime& generic_runtime_of(PyTypeObject* type) {
    return *reinterpret_cast<GenericRuntime*>(type);
}
inline const ElementRecord& element_of(PyObject* self) {
    return *generic_runtime_of(Py_TYPE(self)).element->record;
}

// PyType_Ready, then the methods and getters in table order. Null, or the
// type that failed with an exception pending.
PyTypeObject* ready_generic_type(GenericRuntime& runtime);

const ReadinessRecord& generic_readiness(GenericRuntime& runtime);
// False when usable; true after raising the readiness TypeError.
bool generic_check_ready(GenericRuntime& runtime);

// What the templates of the two kinds contribute to their types.
struct GenericMethod {
    PyMethodDef def;
    bool is_static;  // bound to the type inside a staticmethod, so it finds its record
};
void build_iterator_type(PyTypeObject& type);
void build_array_type(PyTypeObject& type, const ElementRecord& element);
extern GenericMethod iterator_methods[];  // null-terminated, after the casting methods
// The methods (null-terminated) and getters of the array types of the element's family.
GenericMethod* array_methods(const ElementRecord& element);
PyGetSetDef* array_getset(const ElementRecord& element);

// The shared slots and statics, finding their runtime from the type.
PyObject* generic_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
PyObject* generic_type_of(PyObject* type, PyObject* unused);
PyObject* generic_cast_to(PyObject* type, PyObject* object);
PyObject* generic_cast_as(PyObject* type, PyObject* object);
PyObject* generic_is_assignable(PyObject* type, PyObject* object);
PyObject* generic_reinterpret_obj(PyObject* type, PyObject* object);

// The converter of String[] and FontSourceBase[] parameters: its own
// instances pass as they are, other wrapped objects are asked of its table.
int array_type_convert(GenericRuntime& runtime, PyObject* object, HandleArg* arg);

}  // namespace zelmio
