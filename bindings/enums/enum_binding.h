// The enum template: one runtime serves every enum class of the module from
// its record (bindings/records/records.h). The eight methods of every enum
// class are the same records; their descriptors carry the enum's runtime as
// their context.
#pragma once

#include <cstdint>

#include "bindings/records/records.h"
#include "interop/delegate_table.h"
#include "interop/python.h"
#include "interop/readiness.h"
#include "interop/wrapper_object.h"

namespace zelmio {

struct EnumRuntime {
    const EnumRecord* record;
    PyObject* cls;                // the class, from create_enum_class on
    DelegateTable* table;         // bound on first use
    ReadinessRecord* readiness;   // built on first use
};

EnumRuntime* build_enum_runtimes();
extern EnumRuntime* enum_runtime_table;
inline EnumRuntime* enum_runtimes() {
    return enum_runtime_table ? enum_runtime_table : build_enum_runtimes();
}
inline EnumRuntime& enum_runtime(const EnumRecord& record) { return enum_runtimes()[record.index]; }

// New reference to the new class (the runtime keeps one of its own), or null.
PyObject* create_enum_class(EnumRuntime& runtime);
// The member of a value (a new reference), or null with an exception.
PyObject* enum_from_int(const EnumRuntime& runtime, int32_t value);
// The converter to int32: 1, or 0 with TypeError "can't build <Name> value from '<type>'".
int enum_to_int(const EnumRuntime& runtime, PyObject* object, int32_t* value);
// True when enum_to_int refuses the object for its type alone.
inline bool enum_refuses_by_type(const EnumRuntime& runtime, PyObject* object) {
    return !runtime.cls || !PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(runtime.cls));
}

extern const char* const enum_entry_names[7];

}  // namespace zelmio
