/*
 * Defines the Python types for managed arrays and managed array lists by plugging two bindings
 * into shared list and casting templates. For each type, a list of managed entry names and a list
 * of slot numbers feed a delegate table, which is created on first use. The readiness record, the
 * casting scheme and the list entries are built from that table. Python calls arrive through the
 * sequence, mapping and method rows, whose ListSlots templates obtain their entries from the
 * binding's entries(). New wrappers are made either by tp_new, which is tied to the readiness
 * check, or by wrap from a managed handle.
 */
#include "array_wrappers.h"

#include "casting.h"
#include "iteration_wrappers.h"
#include "wrapper_get_type.h"
#include "wrapper_object.h"

namespace zelmio {
namespace {

using A = ArrayWrapperBinding;
using AL = ArrListWrapperBinding;

// Names are in binding order, which differs from the storage order of the Entry enum. The name at
// position i belongs to the slot at position i of array_slots, so the two lists must be edited
// together.
const char* const array_entries[] = {
    "SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek",
    "MpSetItems", "Reverse", "Sort", "IndexBy", "CountOf", "CreateInstanceFromPyList",
    "CreateInstanceFromPySequence", "btp_IsAssignable", "btp_TypeOf", "btp_CastTo",
    "btp_ReInterpretObj", "btp_CastAs"};
// Maps binding position to Entry value. Position 11, CreateInstanceFromPyList, goes to slot 12,
// position 12 to slot 13, and position 13, btp_IsAssignable, back to slot 11; the other positions
// map to themselves.
const size_t array_slots[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 11, 14, 15, 16, 17};

const char* const array_list_entries[] = {
    "SqLength", "Add", "Remove", "Clear", "SqContains", "SqGetItem", "SqGetItemNoCheck",
    "SqSetItem", "SqSetItemNoChek", "Insert", "RemoveAt", "Pop", "SqInplaceConcat",
    "SqInplaceRepeat", "MpSetItems", "MpRemoveItems", "Reverse", "Sort", "IndexBy", "CountOf",
    "EnsureCapacity", "CreateInstanceFromPyList", "CreateInstanceFromPySequence",
    "btp_IsAssignable", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs"};
// The same rotation as for arrays, further along: positions 21, 22 and 23 go to slots 22, 23 and
// 21, which puts btp_IsAssignable at AL::IsAssignable.
const size_t array_list_slots[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                   14, 15, 16, 17, 18, 19, 20, 22, 23, 21, 24, 25, 26, 27};

// These asserts compare the length of the slot lists with the enums. Two swapped numbers still
// compile and would send calls to the wrong managed entry, with the wrong signature.
static_assert(sizeof(array_slots) / sizeof(array_slots[0]) == A::EntryCount, "SiApiArray");
static_assert(sizeof(array_list_slots) / sizeof(array_list_slots[0]) == AL::EntryCount,
              "SiApiArrayList");

using ArraySlots = ListSlots<&A::entries>;
using ArrayListSlots = ListSlots<&AL::entries>;

// The casting schemes hold these functions rather than the entry pointers, so building a scheme
// does not force the delegate table into existence during static initialisation.
void* const* array_table_entries() { return A::delegate_table().entries; }
void* const* array_list_table_entries() { return AL::delegate_table().entries; }

// The four enum values are slots in storage order, used with the table accessor beside them;
// mixing A's indexes with AL's table would pick unrelated entries.
const CastingScheme array_casting = {&ArrayWrapperType, &A::check_ready, array_table_entries,
                                     A::IsAssignable, A::TypeOf, A::CastTo, A::CastAs, &A::wrap};
const CastingScheme array_list_casting = {
    &ArrListWrapperType, &AL::check_ready, array_list_table_entries,
    AL::IsAssignable, AL::TypeOf, AL::CastTo, AL::CastAs, &AL::wrap};

using ArrayStatics = ReinterpretingCastingStatics<array_casting, A::ReInterpretObj>;
using ArrayListStatics = ReinterpretingCastingStatics<array_list_casting, AL::ReInterpretObj>;

PySequenceMethods array_sequence = ArraySlots::sequence_rows(false);
PyMappingMethods array_mapping = ArraySlots::mapping_rows();

// No append, extend, insert, remove, pop or clear here: a managed array has a fixed size and its
// name list has no entries for them.
PyMethodDef array_methods[] = {
    {"index", ArraySlots::index, METH_VARARGS, nullptr},
    {"count", ArraySlots::count, METH_O, nullptr},
    {"sort", reinterpret_cast<PyCFunction>(ArraySlots::sort), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"reverse", ArraySlots::reverse, METH_NOARGS, nullptr},
    {"copy", ArraySlots::copy, METH_NOARGS, nullptr},
    {"contains", ArraySlots::contains_method, METH_O, nullptr},
    ZELMIO_COLLECTION_CASTING_METHODS(ArrayStatics)
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef array_getset[] = {
    {const_cast<char*>("length"), ArraySlots::length_getter, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Passes true where the array passes false; this is the type whose name list includes
// SqInplaceConcat and SqInplaceRepeat.
PySequenceMethods array_list_sequence = ArrayListSlots::sequence_rows(true);
PyMappingMethods array_list_mapping = ArrayListSlots::mapping_rows();

// sort takes a third argument for keywords, hence the cast. METH_KEYWORDS tells Python to call it
// that way, so the cast and the flag must stay together. The null row ends the table and must
// remain last.
PyMethodDef array_list_methods[] = {
    {"extend", ArrayListSlots::extend, METH_O, nullptr},
    {"append", ArrayListSlots::append, METH_O, nullptr},
    {"insert", ArrayListSlots::insert, METH_VARARGS, nullptr},
    {"remove", ArrayListSlots::remove, METH_O, nullptr},
    {"pop", ArrayListSlots::pop, METH_VARARGS, nullptr},
    {"clear", ArrayListSlots::clear, METH_NOARGS, nullptr},
    {"index", ArrayListSlots::index, METH_VARARGS, nullptr},
    {"count", ArrayListSlots::count, METH_O, nullptr},
    {"sort", reinterpret_cast<PyCFunction>(ArrayListSlots::sort), METH_VARARGS | METH_KEYWORDS,
     nullptr},
    {"reverse", ArrayListSlots::reverse, METH_NOARGS, nullptr},
    {"copy", ArrayListSlots::copy, METH_NOARGS, nullptr},
    {"contains", ArrayListSlots::contains_method, METH_O, nullptr},
    ZELMIO_COLLECTION_CASTING_METHODS(ArrayListStatics)
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef array_list_getset[] = {
    {const_cast<char*>("length"), ArrayListSlots::length_getter, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The type keeps pointers to the rows above, which have static storage and so live as long as the
// type does.
PyTypeObject ArrayWrapperType = collection_wrapper_type(
    "zelmio.diagram._tolmar._interop._ArrayWrapper", A::tp_new, &array_sequence, &array_mapping,
    array_methods, array_getset);

PyTypeObject ArrListWrapperType = collection_wrapper_type(
    "zelmio.diagram._tolmar._interop._ArrListWrapper", AL::tp_new, &array_list_sequence,
    &array_list_mapping, array_list_methods, array_list_getset);

// ---- _ArrayWrapper -------------------------------------------------------------------------

OrderedRuntimeTable<A::EntryCount>& A::delegate_table() {
    // A function-local static: the table is built once, on the first call, and later callers share
    // it.
    static OrderedRuntimeTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiArray", array_entries,
                                                 array_slots);
    return table;
}

const ReadinessRecord& A::readiness_record() {
    // The record combines this table's outcome with the query of the iterable wrapper. The count
    // passed with the list must equal its length, so change both when adding a dependency.
    static const ReadyQuery referenced[] = {&IterableWrapperBinding::ready_query};
    static const ReadinessRecord record(delegate_table().outcome, referenced, 1);
    return record;
}

// check_ready and ready_query consult the same record; this one raises a Python error, the other
// reports through a message.
bool A::check_ready() { return raise_if_not_ready(readiness_record()); }

bool A::ready_query(std::string* message) { return answer_ready_query(readiness_record(), message); }

PyObject* A::tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    // The check is a template argument, which leaves tp_new with the plain signature a type slot
    // requires.
    return checked_wrapper_new<&A::check_ready>(type, args, kwargs);
}

// The type is fixed to the base _ArrayWrapper, so typed array types are not chosen here.
PyObject* A::wrap(uint64_t handle) { return wrap_handle(handle, &ArrayWrapperType); }

PyObject* A::callback_wrap(uint64_t handle) { return wrap_handle(handle, &ArrayWrapperType); }

const ListEntries& A::entries() {
    // Nothing can grow or shrink an array: those entries stay null and every
    // road to them is refused before.
    static const ListEntries bound = bind_list_entries<VariantElements>(
        {{array_entries, delegate_table().entries, &array_slots}}, kFixedSizeList);
    return bound;
}

// ---- _ArrListWrapper -----------------------------------------------------------------------

OrderedRuntimeTable<AL::EntryCount>& AL::delegate_table() {
    // Same arrangement as the array's table, with its own names and slots; the three arguments
    // must describe the same managed class.
    static OrderedRuntimeTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiArrayList",
                                                 array_list_entries, array_list_slots);
    return table;
}

const ReadinessRecord& AL::readiness_record() {
    static const ReadyQuery referenced[] = {&IterableWrapperBinding::ready_query};
    static const ReadinessRecord record(delegate_table().outcome, referenced, 1);
    return record;
}

bool AL::check_ready() { return raise_if_not_ready(readiness_record()); }

bool AL::ready_query(std::string* message) {
    return answer_ready_query(readiness_record(), message);
}

PyObject* AL::tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return checked_wrapper_new<&AL::check_ready>(type, args, kwargs);
}

PyObject* AL::wrap(uint64_t handle) { return wrap_handle(handle, &ArrListWrapperType); }

PyObject* AL::callback_wrap(uint64_t handle) { return wrap_handle(handle, &ArrListWrapperType); }

// The name list, table and slots are handed over as one group, so a list operation is matched to
// its entry by name and then by storage slot. The growth and removal names exist in this list,
// unlike the array's.
const ListEntries& AL::entries() {
    // A contiguous slice goes from its lowest index.
    static const ListEntries bound = bind_list_entries<VariantElements>(
        {{array_list_entries, delegate_table().entries, &array_list_slots}},
        ListRules{false, true});
    return bound;
}

}  // namespace zelmio
