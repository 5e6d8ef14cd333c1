// The class template: one runtime serves every wrapped class from its record
// (bindings/records/records.h). Each class gets a ClassRuntime whose type
// object comes first, so every slot finds its record from the type it is
// called on; the class's delegate table and readiness record are bound into
// it on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bindings/records/records.h"
#include "interop/delegate_table.h"
#include "interop/list_wrappers.h"
#include "interop/python.h"
#include "interop/readiness.h"
#include "interop/wrapper_object.h"

namespace zelmio {

struct ListAdapterRuntime;

struct ClassRuntime {
    PyTypeObject type;  // first: a class's type converts back to its runtime
    const ClassRecord* record;
    void* const* entries;              // the bound entries, null until the table is bound
    DelegateTable* table;              // bound on first use
    ReadinessRecord* readiness;        // built on first use
    PyTypeObject* interfaces[8];       // the interface set, null-terminated
    PyMethodDef* member_defs;          // one per method, then one per static setter
    PyGetSetDef* getset;               // the properties, null-terminated (or null)
    PyGetSetDef* static_fields;        // null-terminated (or null)
    ListAdapterRuntime* list_adapter;  // a root collection's typed list adapter, or null
    bool members_installed;
    PySequenceMethods sequence;        // CLASS_ITEM_SLOT: the own item slot only
};

// Every class's runtime, built once (all types exist before any is readied).
ClassRuntime* build_class_runtimes();
extern ClassRuntime* class_runtime_table;
inline ClassRuntime* class_runtimes() {
    return class_runtime_table ? class_runtime_table : build_class_runtimes();
}
inline ClassRuntime& class_runtime(const ClassRecord& record) {
    return class_runtimes()[record.index];
}
// The runtime of one of the wrapped classes' types.
inline ClassRuntime& class_runtime_of(PyTypeObject* type) {
    return *reinterpret_cast<ClassRuntime*>(type);
}
inline PyTypeObject* class_type(const ClassRecord& record) { return &class_runtime(record).type; }

// The interface wrapper types of the runtime and their readiness queries.
PyTypeObject* interface_type(InterfaceId id);
ReadyQuery interface_ready_query(InterfaceId id);

DelegateTable& class_table(ClassRuntime& runtime);
inline void* const* class_entries(ClassRuntime& runtime) {
    return runtime.entries ? runtime.entries : class_table(runtime).entries.get();
}
const ReadinessRecord& class_readiness(ClassRuntime& runtime);
// False when usable; true after raising the readiness TypeError.
inline bool class_check_ready(ClassRuntime& runtime) {
    if (runtime.readiness && !runtime.readiness->failed) return false;
    return raise_if_not_ready(class_readiness(runtime));
}
bool class_ready_query(ClassRuntime& runtime, std::string* message);

// PyType_Ready of the class (its wrapped base first), then its members in
// the order of the method table and the properties. Null, or the type that
// failed with an exception pending.
PyTypeObject* ready_class(ClassRuntime& runtime);
// After the markers: the static fields' descriptors; -1 after reporting.
int install_class_static_fields(ClassRuntime& runtime);

// Stores a descriptor in the type's dictionary unless the name is taken, as
// PyType_Ready stores the method table; steals the descriptor. 0 or -1.
int store_type_attribute(PyTypeObject* type, const char* name, PyObject* descriptor);
// A method of the table; a static one is bound to the type (so it finds its
// record) inside a staticmethod.
int store_type_function(PyTypeObject* type, PyMethodDef* def, bool is_static);

// Converters of a class-typed value: to a handle, or for interface classes
// to an ObjectRef. 1, or 0 with an exception.
int class_convert(ClassRuntime& runtime, PyObject* object, uint64_t* handle);
int interface_convert(ClassRuntime& runtime, PyObject* object, ObjectRef* ref);
// The class's objects as the handle elements of a typed list or array.
HandleElements::Context class_elements(ClassRuntime& runtime);
// True when class_convert refuses the object without trying it as a handle.
bool class_refuses_by_type(ClassRuntime& runtime, PyObject* object);

}  // namespace zelmio
