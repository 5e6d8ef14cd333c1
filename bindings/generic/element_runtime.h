// One runtime serves every element type of the typed arrays, iterators,
// array arguments and fetchers from its record (bindings/records/records.h):
// the managed generic classes it binds on first use, and how one element
// crosses the boundary in each direction.
#pragma once

#include <cstdint>

#include "bindings/records/records.h"
#include "host/boundary_records.h"
#include "interop/delegate_table.h"
#include "interop/python.h"
#include "interop/readiness.h"

namespace zelmio {

// Zelmio.Tolmar.Generic.SiApiArray_<HASH> as a typed array type binds it; an
// element with an array-argument converter binds btp_IsAssignable alone.
enum ArrayEntry {
    ArraySqLength, ArraySqContains, ArraySqGetItem, ArraySqGetItemNoCheck, ArraySqSetItem,
    ArraySqSetItemNoChek, ArrayMpSetItems, ArrayReverse, ArraySort, ArrayIndexBy, ArrayCountOf,
    ArrayTypeOf, ArrayCastTo, ArrayReInterpretObj, ArrayCastAs, ArrayIsAssignable, ArrayEntryCount
};
// Their names in bind order (the typed arrays read their list entries by name).
extern const char* const kArrayTypeEntries[ArrayEntryCount];
// Zelmio.Tolmar.Generic.SiApiEnumerator_<HASH>.
enum EnumeratorEntry {
    EnumeratorMoveNext, EnumeratorTypeOf, EnumeratorCastTo, EnumeratorCastAs,
    EnumeratorIsAssignable, EnumeratorEntryCount
};

// The shapes of the entries the templates call themselves (the list
// protocol's are those of interop/list_wrappers.h for the element's family).
namespace generic_entry {
using TypeOfFn = int32_t (*)(uint64_t* type_handle);
using RefCastFn = int32_t (*)(const ObjectRef* source, uint64_t* handle);
using HandleCastFn = int32_t (*)(uint64_t source, uint64_t* handle);
using RefAssignableFn = int32_t (*)(const ObjectRef* source);
using HandleAssignableFn = int32_t (*)(uint64_t source);
// The element: a handle (consumed), a double's bits, an int64 or a new reference.
using MoveNextFn = int32_t (*)(uint64_t enumerator, uint64_t* element);
using GetEnumeratorFn = int32_t (*)(uint64_t enumerable, TypedHandle* enumerator);
}  // namespace generic_entry

struct ElementRuntime {
    const ElementRecord* record;
    DelegateTable* array_table;
    DelegateTable* enumerable_table;  // GetEnumerator
    DelegateTable* enumerator_table;
    ReadinessRecord* converter_readiness;  // the array-argument converter's: its table alone
};

ElementRuntime& element_runtime(const ElementRecord& record);
DelegateTable& element_array_table(ElementRuntime& runtime);
DelegateTable& element_enumerable_table(ElementRuntime& runtime);
DelegateTable& element_enumerator_table(ElementRuntime& runtime);

// An entry of a typed array type's table (its readiness check passed).
template <class Fn>
inline managed_entry_t<Fn> array_entry(ElementRuntime& runtime, ArrayEntry entry) {
    return managed_entry<Fn>(element_array_table(runtime).entries[entry]);
}
template <class Fn>
inline managed_entry_t<Fn> enumerator_entry(ElementRuntime& runtime, EnumeratorEntry entry) {
    return managed_entry<Fn>(element_enumerator_table(runtime).entries[entry]);
}

// The element's native form at out, as a single argument of its type is
// converted: a handle, a double, a PointF record, a StrView or an int64.
// 1, or 0 with the converter's exception.
int element_to_native(const ElementRecord& record, PyObject* object, void* out);

// The element an enumerator handed back in 64 bits: a handle (consumed), a
// double's bits, an int64, or a new reference to a Python object. New
// reference, or null with an exception.
PyObject* element_from_managed(const ElementRecord& record, uint64_t raw);

// iter() of a wrapped managed enumerable of the element: its enumerator in
// the element's _IterWrapper_<HASH> (None for a null enumerator).
PyObject* iterate_elements(const ElementRecord& record, PyObject* enumerable);

// The "O&" converter of an E[] parameter: the array-argument converter, or
// for String and FontSourceBase that of their typed array type.
int convert_array_argument(const ElementRecord& record, PyObject* object, HandleArg* arg);
// True when the converter refuses the object for its type alone, without a
// managed call.
bool array_argument_refuses_by_type(PyObject* object);
// The steps every E[] converter shares after None and wrapped objects: a list
// (or a subclass) as kind 2, another sized sequence as kind 3, the object lent
// and never read; anything else is refused. 1, or 0 with the TypeError.
int classify_python_array(PyObject* object, HandleArg* arg);

}  // namespace zelmio
