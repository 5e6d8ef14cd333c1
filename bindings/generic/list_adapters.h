// The typed list adapters of the root collection classes: the list protocol
// of interop/list_wrappers.h over three managed generic classes per element
// type, served from the adapter's record (bindings/records/records.h). Every
// adapted collection shares one set of slot and method functions per element
// family (class handles, doubles); each finds its adapter from the type it
// is called on.
#pragma once

#include <memory>
#include <string>

#include "bindings/records/records.h"
#include "interop/delegate_table.h"
#include "interop/list_wrappers.h"
#include "interop/python.h"

namespace zelmio {

struct ClassRuntime;

struct ListAdapterRuntime {
    const ListAdapterRecord* record;
    // SiApiCntList and SiApiCntCollection of the element's hash, each bound on
    // first use (its SiApiEnumerable is the element runtime's).
    std::unique_ptr<DelegateTable> list, collection;
    ListEntriesOf<HandleElements> objects;  // ElementKind::Class
    ListEntriesOf<DoubleElements> numbers;  // ElementKind::Double
    bool entries_filled;
};

// Points the collection type's sequence and mapping slots and tp_iter at the
// adapter; before the type is readied.
void install_list_adapter(ClassRuntime& runtime);

// The twelve list methods (null-terminated) and the getset row of `length`.
PyMethodDef* list_adapter_methods(const ClassRuntime& runtime);
PyGetSetDef* list_adapter_length(const ClassRuntime& runtime);

// One of the adapter's ready queries: true, with the table's bind error text
// copied out, when that table failed to bind. The first query of a table binds it.
bool list_adapter_ready_query(ClassRuntime& runtime, AdapterTable table, std::string* message);

}  // namespace zelmio
