/*
 * Gives classes that wrap a managed collection the behaviour of a Python list.
 * install_list_adapter attaches a ListAdapterRuntime to the class and points its sequence, mapping
 * and iteration slots at rows shared within one element family, doubles or handles. The managed
 * list and collection classes are bound when first asked for, normally by
 * list_adapter_ready_query; the first list operation then gathers the entries of both tables into
 * one set, which later ones reuse. Iteration goes through the element type's own enumerable table
 * and iterator type instead.
 */
#include "list_adapters.h"

#include <iterator>

#include "bindings/classes/template/class_binding.h"
#include "bindings/generic/element_runtime.h"
#include "interop/collection_wrappers.h"
#include "interop/readiness.h"
#include "interop/wrapper_object.h"

namespace zelmio {
namespace {

// Bind order of the list and collection classes (the element's enumerable
// class is the element runtime's).
const char* const list_entry_names[] = {
    "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek", "Insert", "RemoveAt", "Pop",
    "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems", "MpRemoveItems", "Reverse", "Sort",
    "IndexBy", "CountOf"};
// The collection class's SqInplaceConcat, SqInplaceRepeat and CountOf are
// bound but never called: the list class's serve.
const char* const collection_entry_names[] = {"SqLength", "Add", "Remove", "Clear",
                                              "SqInplaceConcat", "SqInplaceRepeat",
                                              "SqContains", "CountOf"};

// Binds on the first call and keeps the table whatever its outcome, so a failed bind is not tried
// again. The order of the names fixes the index of each entry.
DelegateTable& bound(std::unique_ptr<DelegateTable>& table, const char* class_name,
                     const char* const* names, size_t count) {
    if (!table) table.reset(new DelegateTable(class_name, names, count));
    return *table;
}

DelegateTable& list_table(ListAdapterRuntime& a) {
    return bound(a.list, a.record->list_class, list_entry_names, std::size(list_entry_names));
}
DelegateTable& collection_table(ListAdapterRuntime& a) {
    return bound(a.collection, a.record->collection_class, collection_entry_names,
                 std::size(collection_entry_names));
}
// The element type's, which iteration binds and calls as well.
DelegateTable& enumerable_table(ListAdapterRuntime& a) {
    return element_enumerable_table(element_runtime(*a.record->element));
}

ListAdapterRuntime& adapter_of(PyObject* self) {
    return *class_runtime_of(Py_TYPE(self)).list_adapter;
}

// The entries of both tables, once both bound (an adapted collection exists
// only after its readiness check bound them); the list class's first.
void fill_entries(ListAdapterRuntime& a) {
    std::initializer_list<NamedEntries> tables = {
        {list_entry_names, list_table(a).entries.get()},
        {collection_entry_names, collection_table(a).entries.get()}};
    if (a.record->element->kind == ElementKind::Double) {
        a.numbers = bind_list_entries<DoubleElements>(tables, kResizableList);
    } else {
        // Any kind but Double lands here, so the element record must have an element_class, which
        // is dereferenced. is_double makes the same choice for the slots; if the two disagreed,
        // the slots would read the set left unfilled.
        a.objects = bind_list_entries<HandleElements>(
            tables, kResizableList,
            class_elements(class_runtime(*a.record->element->element_class)));
    }
    a.entries_filled = true;
}

// Tells ListSlotsOf which element family it serves and where the entries for a given object are.
// There is no general definition, so another family fails to compile until it gets its own
// specialization.
template <class El>
struct AdapterEntries;

template <>
struct AdapterEntries<HandleElements> {
    using Elements = HandleElements;
    static const ListEntriesOf<HandleElements>& of(PyObject* self) {
        ListAdapterRuntime& a = adapter_of(self);
        if (!a.entries_filled) fill_entries(a);
        return a.objects;
    }
};

template <>
struct AdapterEntries<DoubleElements> {
    using Elements = DoubleElements;
    static const ListEntriesOf<DoubleElements>& of(PyObject* self) {
        ListAdapterRuntime& a = adapter_of(self);
        if (!a.entries_filled) fill_entries(a);
        return a.numbers;
    }
};

// ---- iteration --------------------------------------------------------------------

// A new enumerator of the collection in the element type's iterator type.
PyObject* adapter_iter(PyObject* self) {
    return iterate_elements(*adapter_of(self).record->element, self);
}

// ---- the type's rows, one set per element family ---------------------------------------

template <class El>
struct AdapterRows {
    using S = ListSlotsOf<AdapterEntries<El>>;

    // One static table per element family, shared by the classes that use it. The type keeps the
    // pointer, so the table must outlive the call and must not be changed for a single class.
    static PySequenceMethods* sequence() {
        static PySequenceMethods methods = S::sequence_rows(true);
        return &methods;
    }

    static PyMappingMethods* mapping() {
        static PyMappingMethods methods = S::mapping_rows();
        return &methods;
    }

    static PyMethodDef* methods() {
        // sort takes keywords, so its function has a third parameter. The cast through void
        // (*)(void) only fits it into the table; METH_KEYWORDS is what makes Python pass the third
        // argument.
        static PyMethodDef defs[] = {
            {"extend", S::extend, METH_O, nullptr},
            {"insert", S::insert, METH_VARARGS, nullptr},
            {"pop", S::pop, METH_VARARGS, nullptr},
            {"index", S::index, METH_VARARGS, nullptr},
            {"count", S::count, METH_O, nullptr},
            {"sort", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(S::sort)),
             METH_VARARGS | METH_KEYWORDS, nullptr},
            {"reverse", S::reverse, METH_NOARGS, nullptr},
            {"copy", S::copy, METH_NOARGS, nullptr},
            {"append", S::append, METH_O, nullptr},
            {"remove", S::remove, METH_O, nullptr},
            {"clear", S::clear, METH_NOARGS, nullptr},
            {"contains", S::contains_method, METH_O, nullptr},
            {nullptr, nullptr, 0, nullptr},
        };
        return defs;
    }

    // A single definition without a terminating entry, so it must not be walked like the getters
    // of the array types. It has no setter, which makes length read-only.
    static PyGetSetDef* length() {
        static PyGetSetDef def = {const_cast<char*>("length"), S::length_getter, nullptr, nullptr,
                                  nullptr};
        return &def;
    }
};

bool is_double(const ClassRuntime& runtime) {
    return runtime.record->list_adapter->element->kind == ElementKind::Double;
}

}  // namespace

// Has to run before PyType_Ready, which derives methods such as __len__ and __iter__ from the
// slots set here. No managed class is bound yet.
void install_list_adapter(ClassRuntime& runtime) {
    auto* a = new ListAdapterRuntime();
    a->record = runtime.record->list_adapter;
    runtime.list_adapter = a;
    PyTypeObject& type = runtime.type;
    type.tp_as_sequence = is_double(runtime) ? AdapterRows<DoubleElements>::sequence()
                                             : AdapterRows<HandleElements>::sequence();
    type.tp_as_mapping = is_double(runtime) ? AdapterRows<DoubleElements>::mapping()
                                            : AdapterRows<HandleElements>::mapping();
    type.tp_iter = adapter_iter;
}

PyMethodDef* list_adapter_methods(const ClassRuntime& runtime) {
    return is_double(runtime) ? AdapterRows<DoubleElements>::methods()
                              : AdapterRows<HandleElements>::methods();
}

PyGetSetDef* list_adapter_length(const ClassRuntime& runtime) {
    return is_double(runtime) ? AdapterRows<DoubleElements>::length()
                              : AdapterRows<HandleElements>::length();
}

// Binds the table asked for if that has not happened yet. True means it failed and message holds
// the reason; a value outside the three cases counts as no failure.
bool list_adapter_ready_query(ClassRuntime& runtime, AdapterTable table, std::string* message) {
    ListAdapterRuntime& a = *runtime.list_adapter;
    switch (table) {
    case AdapterTable::List: return answer_ready_query(list_table(a).outcome, message);
    case AdapterTable::Collection: return answer_ready_query(collection_table(a).outcome, message);
    case AdapterTable::Enumerable: return answer_ready_query(enumerable_table(a).outcome, message);
    default: return false;
    }
}

}  // namespace zelmio
