/*
 * Keeps one runtime for each element record and uses it to carry elements, array arguments and
 * iterators between Python and managed code. The runtimes are created together on the first call
 * of element_runtime, and each delegate table is added when first asked for, then kept. Converters
 * to managed code return 1, or 0 with an exception; functions that build Python objects return a
 * new reference or null. Array arguments go to the typed array's converter if the element has an
 * array type, and otherwise through a one-entry table that asks managed code about wrapped
 * objects.
 */
#include "element_runtime.h"

#include <cstring>

#include "bindings/classes/template/class_binding.h"
#include "generic_types.h"
#include "interop/collection_wrappers.h"
#include "interop/converters.h"
#include "interop/raising.h"
#include "interop/sequence_support.h"
#include "interop/sibling_services.h"
#include "interop/type_registry.h"
#include "interop/wrapper_object.h"

namespace zelmio {

// The order is a contract: callers pick entries by ArrayEntry position and cast them to a
// signature, so a name out of place would be called with the wrong arguments.
const char* const kArrayTypeEntries[ArrayEntryCount] = {
    "SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek",
    "MpSetItems", "Reverse", "Sort", "IndexBy", "CountOf", "btp_TypeOf", "btp_CastTo",
    "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"};

namespace {

// Here btp_IsAssignable is entry 0, while it comes last in the full array table. A table built
// from this list must therefore not be read with ArrayEntry positions.
const char* const array_argument_entries[] = {"btp_IsAssignable"};
const char* const enumerable_entries[] = {"GetEnumerator"};
const char* const enumerator_entries[] = {"MoveNext", "btp_TypeOf", "btp_CastTo", "btp_CastAs",
                                          "btp_IsAssignable"};
static_assert(sizeof(enumerator_entries) / sizeof(enumerator_entries[0]) == EnumeratorEntryCount,
              "SiApiEnumerator_<HASH> entries");

// Indexed by ElementRecord::index. It stays allocated once built, so references to its runtimes
// remain valid.
ElementRuntime* element_runtime_table = nullptr;

bool has_array_argument(const ElementRecord& record) {
    return (record.flags & ELEMENT_ARRAY_ARGUMENT) != 0;
}

// Built from the outcome of the array table, so asking for it creates that table as well.
const ReadinessRecord& converter_readiness(ElementRuntime& runtime) {
    if (!runtime.converter_readiness)
        runtime.converter_readiness =
            new ReadinessRecord(element_array_table(runtime).outcome, nullptr, 0);
    return *runtime.converter_readiness;
}

}  // namespace

int classify_python_array(PyObject* object, HandleArg* arg) {
    // Lists are tested first to get a kind of their own, ahead of the general sequence test. List
    // subclasses count as lists here.
    if (PyList_Check(object)) {
        arg->kind = HANDLE_ARG_PYTHON_OBJECT;
        // No reference is taken: the caller must keep the object alive for as long as it uses arg.
        arg->object = reinterpret_cast<PyObj>(object);
        return 1;
    }
    if (sized_sequence(object)) {
        arg->kind = HANDLE_ARG_PYTHON_SEQUENCE;
        arg->object = reinterpret_cast<PyObj>(object);
        return 1;
    }
    return refuse_value("Array", object);
}

namespace {

// The array-argument converter: its own one-entry table decides about
// wrapped objects, which are never read as sequences.
int convert_with_argument_table(const ElementRecord& record, PyObject* object, HandleArg* arg) {
    // None passes as a null managed array, with no table created or bound.
    if (object == Py_None) {
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = 0;
        return 1;
    }
    uint64_t handle = 0;
    if (unwrap_handle(object, &handle)) {
        arg->handle = handle;
        ElementRuntime& runtime = element_runtime(record);
        // Must precede the call below, which goes through an entry that is usable only once the
        // table has been bound.
        if (raise_if_not_ready(converter_readiness(runtime))) return 0;
        auto assignable = managed_entry<generic_entry::HandleAssignableFn>(
            element_array_table(runtime).entries[0]);
        // A nonzero answer counts only without a pending exception. kind is set on acceptance
        // alone, so arg means nothing after a return of 0.
        if (assignable(handle) != 0 && !PyErr_Occurred()) {
            arg->kind = HANDLE_ARG_MANAGED;
            return 1;
        }
        // An interrupt raised during the call is passed on; other errors give way to the ordinary
        // refusal of the value.
        if (clear_unless_interrupt()) return 0;
        return refuse_value("Array", object);
    }
    return classify_python_array(object, arg);
}

}  // namespace

ElementRuntime& element_runtime(const ElementRecord& record) {
    if (!element_runtime_table) {
        // The trailing parentheses zero every runtime, and the functions below rely on those null
        // pointers to see what has not been built. The record at position i must have index i.
        element_runtime_table = new ElementRuntime[element_record_count]();
        for (size_t i = 0; i < element_record_count; ++i)
            element_runtime_table[i].record = &element_records[i];
    }
    return element_runtime_table[record.index];
}

DelegateTable& element_array_table(ElementRuntime& runtime) {
    if (!runtime.array_table) {
        bool argument = has_array_argument(*runtime.record);
        // Names and count follow the same flag and have to change together; a count of
        // ArrayEntryCount with the one-name list would read past its end.
        runtime.array_table = new DelegateTable(
            runtime.record->array_class, argument ? array_argument_entries : kArrayTypeEntries,
            argument ? 1 : ArrayEntryCount);
    }
    return *runtime.array_table;
}

DelegateTable& element_enumerable_table(ElementRuntime& runtime) {
    if (!runtime.enumerable_table)
        runtime.enumerable_table =
            new DelegateTable(runtime.record->enumerable_class, enumerable_entries, 1);
    return *runtime.enumerable_table;
}

DelegateTable& element_enumerator_table(ElementRuntime& runtime) {
    if (!runtime.enumerator_table)
        runtime.enumerator_table = new DelegateTable(runtime.record->enumerator_class,
                                                     enumerator_entries, EnumeratorEntryCount);
    return *runtime.enumerator_table;
}

// out must point to storage that fits the record's kind, such as a uint64_t for a class element;
// nothing here can check that.
int element_to_native(const ElementRecord& record, PyObject* object, void* out) {
    switch (record.kind) {
        case ElementKind::Class:
            return class_convert(class_runtime(*record.element_class), object,
                                 static_cast<uint64_t*>(out));
        case ElementKind::Double: return convert_double(object, out);
        case ElementKind::String: return convert_string(object, out);
        case ElementKind::Int64: return convert_int64(object, out);
        case ElementKind::PointF:
            // Only 1 counts as success, whatever else the sibling service returns.
            if (sibling_services.pointf_from_object(object, out) == 1) return 1;
            // A refusal must not reach managed code without its error.
            if (!PyErr_Occurred()) refuse_value("PointF", object);
            return 0;
    }
    // Reached only for a kind outside the cases above, since each of them returns.
    PyErr_SetString(PyExc_SystemError, "unknown element kind");
    return 0;
}

// Takes over what raw carries: for a string it is already an owned reference and is returned
// without another increment, so raw must not be used again.
PyObject* element_from_managed(const ElementRecord& record, uint64_t raw) {
    switch (record.kind) {
        case ElementKind::Class: return wrap_handle(raw, class_type(*record.element_class));
        case ElementKind::Double: {
            double value;
            static_assert(sizeof value == sizeof raw, "a double travels in 64 bits");
            // Copies the bits; a cast would convert the number instead. Raw 0x3FF0000000000000
            // becomes 1.0.
            std::memcpy(&value, &raw, sizeof value);
            return PyFloat_FromDouble(value);
        }
        // The cast brings the sign back: raw with all 64 bits set becomes -1.
        case ElementKind::Int64: return PyLong_FromLongLong(static_cast<int64_t>(raw));
        case ElementKind::String: {
            // Whatever managed code built, unchanged; a null element is None.
            PyObject* built = reinterpret_cast<PyObject*>(raw);
            if (built) return built;
            Py_RETURN_NONE;
        }
        case ElementKind::PointF: break;
    }
    PyErr_SetString(PyExc_SystemError, "no element of this kind comes back from managed code");
    return nullptr;
}

PyObject* iterate_elements(const ElementRecord& record, PyObject* enumerable) {
    // A negative iterator_type marks an element without an iterator type, and must be caught
    // before it is cast to size_t below.
    if (record.iterator_type < 0) {
        PyErr_Format(PyExc_TypeError, "%s has no typed iterator", record.name);
        return nullptr;
    }
    DelegateTable& table = element_enumerable_table(element_runtime(record));
    // The readiness checks of the owning types keep this from happening; a
    // null entry is never called.
    if (table.bind_failed()) {
        PyErr_SetString(PyExc_TypeError, table.outcome.error_text.c_str());
        return nullptr;
    }
    TypedHandle enumerator = {0, 0};
    int32_t status = managed_entry<generic_entry::GetEnumeratorFn>(table.entries[0])(
        handle_of(enumerable), &enumerator);
    if (!enumerator_obtained(status, enumerator, Py_TYPE(enumerable)->tp_name)) return nullptr;
    // The new iterator gets the Python type registered for this element, found by its position
    // among the generic types.
    return wrap_interface_handle(&enumerator,
                                 &generic_runtime(static_cast<size_t>(record.iterator_type)).type);
}

int convert_array_argument(const ElementRecord& record, PyObject* object, HandleArg* arg) {
    // A negative array_type means that the element has no typed array class in Python, which
    // leaves only the argument table to decide.
    if (record.array_type >= 0)
        return array_type_convert(generic_runtime(static_cast<size_t>(record.array_type)), object,
                                  arg);
    return convert_with_argument_table(record, object, arg);
}

// Answers from the Python object alone, without calling managed code. The integer 5 is refused;
// None, lists and sized sequences are not. A wrapped object also gives false, though the converter
// may still refuse it once managed code has judged its type.
bool array_argument_refuses_by_type(PyObject* object) {
    uint64_t handle;
    return object != Py_None && !unwrap_handle(object, &handle) && !PyList_Check(object) &&
           !sized_sequence(object);
}

}  // namespace zelmio
