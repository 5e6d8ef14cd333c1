/*
 * Implements two read-only Python sequence types over managed collections. Both share one set of
 * length, contains, count, + and * functions, which call the SiApiCntCollection table even for
 * _RoColBaseWrapper; elements are read by iterating the wrapper itself. The two types differ in
 * their casting tables and in the tables their readiness depends on. A pending Python exception
 * decides the outcome of a managed call before its return value is considered.
 */
#include "collection_wrappers.h"

#include "../host/boundary_records.h"
#include "converters.h"
#include "iteration_wrappers.h"
#include "raising.h"
#include "sequence_support.h"
#include "sibling_services.h"
#include "wrapper_get_type.h"
#include "wrapper_object.h"

namespace zelmio {

const char* const kCollectionBaseEntries[7] = {
    "CreateInstanceFromPyList", "CreateInstanceFromPySequence", "btp_IsAssignable", "btp_TypeOf",
    "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs"};
// Bind position 0 (CreateInstanceFromPyList) goes to slot 1, position 1 to slot 2 and position 2
// (btp_IsAssignable) to slot 0; positions 3 to 6 keep their place. The result must match
// RoColBaseWrapperBinding::Entry, whose values index the stored table.
const size_t kCollectionBaseSlots[7] = {1, 2, 0, 3, 4, 5, 6};
// The order must equal that of IColWrapperBinding::Entry, since this table is stored as it is
// bound.
const char* const kCntCollectionEntries[IColWrapperBinding::EntryCount] = {
    "SqLength", "SqContains", "CountOf", "CreateInstanceFromPyList",
    "CreateInstanceFromPyIterable", "btp_IsAssignable", "btp_TypeOf", "btp_CastTo", "btp_CastAs"};

// ---- shared pieces ---------------------------------------------------------------

bool enumerator_obtained(int32_t status, const TypedHandle& enumerator, const char* type_name) {
    // Here 0 is a success too, unlike in a cast, where 0 means that the cast failed.
    auto meaning = [](int32_t s) { return s >= 0 ? EntryOutcome::Value : EntryOutcome::Failed; };
    return entry_outcome("GetEnumerator", type_name, status, meaning,
                         [&] { release_handle(enumerator.handle); }) == EntryOutcome::Value;
}

bool index_to_int32(Py_ssize_t value, int32_t* out) {
    // 2147483647 passes and 2147483648 raises. On failure *out is left untouched.
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the index (%zi) is out of the INT32 range", value);
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

Py_ssize_t managed_length(ManagedEntry<siapi::SqLengthFn> length, PyObject* self) {
    int32_t count = length(handle_of(self));
    if (PyErr_Occurred()) return -1;
    // A length slot may return a negative number only with an exception set, so a negative count
    // that came without one is turned into an error here.
    if (count < 0) {
        raise_undefined_status("SqLength", Py_TYPE(self)->tp_name, count);
        return -1;
    }
    return count;
}

PyObject* reinterpret_through_entry(const CastingScheme& scheme, size_t entry, PyObject* object) {
    if (scheme.check_ready()) return nullptr;
    uint64_t handle = 0;
    if (!sibling_services.object_handle_of(object, &handle)) return refuse_non_net_object(object);
    // Starts at 0 so that the release below has a defined value when the entry raises before
    // writing a handle.
    uint64_t result = 0;
    // The returned status is not looked at: only a pending exception means failure. A result of 0
    // without one goes on to wrap, which answers None.
    managed_entry<siapi::ReInterpretObjFn>(scheme.entries()[entry])(handle, &result);
    if (PyErr_Occurred()) {
        release_handle(result);
        return nullptr;
    }
    return scheme.wrap(result);
}

PyTypeObject collection_wrapper_type(const char* name, newfunc tp_new, PySequenceMethods* sequence,
                                     PyMappingMethods* mapping, PyMethodDef* methods,
                                     PyGetSetDef* getset) {
    // Fields not assigned below stay zero. The type is returned by value and is not readied here.
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_as_sequence = sequence;
    type.tp_as_mapping = mapping;
    type.tp_hash = wrapper_hash;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_iter = iterable_wrapper_iter;
    type.tp_methods = methods;
    type.tp_getset = getset;
    type.tp_init = wrapper_init_no_constructor;
    type.tp_new = tp_new;
    return type;
}

namespace {

using C = IColWrapperBinding;
using R = RoColBaseWrapperBinding;

template <class Fn>
managed_entry_t<Fn> collection_entry(C::Entry e) {
    return C::delegate_table().entry<Fn>(e);
}

// ---- the protocol of both types ------------------------------------------------------

Py_ssize_t collection_length(PyObject* self) {
    return managed_length(collection_entry<siapi::SqLengthFn>(C::SqLength), self);
}

PyObject* collection_length_getter(PyObject* self, void*) {
    int32_t count = collection_entry<siapi::SqLengthFn>(C::SqLength)(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(count);
}

// 1 present, 0 absent, -1 with an exception.
int collection_contains(PyObject* self, PyObject* value) {
    // Zeroed first, then filled by convert_object; if the conversion fails, the managed entry is
    // not called.
    VariantArg variant = {};
    if (!convert_object(value, &variant)) return -1;
    int32_t found = collection_entry<siapi::SqContainsFn>(C::SqContains)(handle_of(self), &variant);
    if (PyErr_Occurred()) return -1;
    // Reduced to 0 or 1 so that a negative answer without an exception cannot be taken for the
    // error value -1.
    return found != 0 ? 1 : 0;
}

PyObject* collection_contains_method(PyObject* self, PyObject* value) {
    int found = collection_contains(self, value);
    if (found < 0) return nullptr;
    return PyBool_FromLong(found);
}

PyObject* collection_count(PyObject* self, PyObject* value) {
    VariantArg variant = {};
    if (!convert_object(value, &variant)) return nullptr;
    int32_t count = collection_entry<siapi::CountOfFn>(C::CountOf)(handle_of(self), &variant);
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(count);
}

// The collection's elements as + and * read them: a walk of its own iterator
// (its tp_iter: an enumerator of the managed collection) that must yield
// exactly n. Fewer fail concatenation always with the ValueError, repetition
// with an exception the iterator raised, else the same ValueError.
class Walk {
public:
    // self_ is borrowed: the caller must keep the collection alive for as long as the walk exists.
    Walk(PyObject* self, bool concatenating) : self_(self), concatenating_(concatenating) {}
    ~Walk() { Py_XDECREF(iterator_); }

    bool begin() {
        // PyObject_GetIter can hand back null with no exception set if the managed enumerator
        // reports none, so one is set below; a null result must not reach Python without an
        // exception.
        iterator_ = PyObject_GetIter(self_);
        if (!iterator_ && !PyErr_Occurred())
            PyErr_SetString(PyExc_ValueError, "the collection was modified during the operation");
        return iterator_ != nullptr;
    }
    // The index is ignored because the iterator keeps the position itself, so elements can only be
    // read in order and once.
    PyObject* next(Py_ssize_t) {
        PyObject* item = PyIter_Next(iterator_);
        // PyIter_Next returns null both at the end and on an error. While repeating, a pending
        // error is left as it was raised; while concatenating, it is replaced by the ValueError
        // unless clear_unless_interrupt returns true. An early end has no error pending and takes
        // the same road in both cases.
        if (!item && (concatenating_ || !PyErr_Occurred()) && !clear_unless_interrupt())
            set_not_iterable_or_sequence();
        return item;
    }
    // An element after the n-th fails at once.
    bool end() {
        PyObject* item = PyIter_Next(iterator_);
        if (item) {
            Py_DECREF(item);
            set_not_iterable_or_sequence();
            return false;
        }
        // A null item is the expected end only when no exception is pending.
        return !PyErr_Occurred();
    }

private:
    PyObject* self_;
    bool concatenating_;
    // Owned; null until begin succeeds, which the destructor allows for.
    PyObject* iterator_ = nullptr;
};

PyObject* collection_concat(PyObject* self, PyObject* other) {
    Walk walk(self, true);
    // The length is passed as a callable, so concatenated_list determines when the managed
    // collection is asked for it. collection_repeat asks before its walk is created.
    return concatenated_list(walk, [self] { return collection_length(self); }, other);
}

PyObject* collection_repeat(PyObject* self, Py_ssize_t count) {
    Py_ssize_t n = collection_length(self);
    if (n < 0) return nullptr;
    Walk walk(self, false);
    return repeated_list(walk, n, count);
}

// A copy is a repetition with count 1, so it has the same length check and the same errors as *.
PyObject* collection_copy(PyObject* self, PyObject*) { return collection_repeat(self, 1); }

// ---- casting ---------------------------------------------------------------------------

void* const* collection_table_entries() { return C::delegate_table().entries; }
void* const* ro_collection_table_entries() { return R::delegate_table().entries; }

// Holds the addresses of check_ready and the entries function, not their results, so initializing
// the scheme binds no managed table. The indexes must come from the same binding as the entries
// function.
const CastingScheme collection_casting = {
    &IColWrapperType, &C::check_ready, collection_table_entries,
    C::IsAssignable, C::TypeOf, C::CastTo, C::CastAs, &C::wrap};
const CastingScheme ro_collection_casting = {
    &RoColBaseWrapperType, &R::check_ready, ro_collection_table_entries,
    R::IsAssignable, R::TypeOf, R::CastTo, R::CastAs, &R::wrap};

using CollectionStatics = CastingStatics<collection_casting>;
using RoCollectionStatics = ReinterpretingCastingStatics<ro_collection_casting, R::ReInterpretObj>;

// ---- type objects ------------------------------------------------------------------------

PySequenceMethods collection_sequence = [] {
    // sq_item stays null, and the types have no mapping methods either, so indexing a wrapper with
    // self[i] raises TypeError; iteration goes through tp_iter.
    PySequenceMethods methods = {};
    methods.sq_length = collection_length;
    methods.sq_concat = collection_concat;
    methods.sq_repeat = collection_repeat;
    methods.sq_contains = collection_contains;
    return methods;
}();

#define ZELMIO_COLLECTION_METHODS                                                   \
    {"count", collection_count, METH_O, nullptr},                                   \
    {"copy", collection_copy, METH_NOARGS, nullptr},                                \
    {"contains", collection_contains_method, METH_O, nullptr},

// In this table _reinterpret_obj always raises TypeError, while the one below calls the managed
// btp_ReInterpretObj entry.
PyMethodDef collection_methods[] = {
    ZELMIO_COLLECTION_METHODS
    ZELMIO_COLLECTION_CASTING_METHODS(CollectionStatics)
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef ro_collection_methods[] = {
    ZELMIO_COLLECTION_METHODS
    ZELMIO_COLLECTION_CASTING_METHODS(RoCollectionStatics)
    {nullptr, nullptr, 0, nullptr},
};

#undef ZELMIO_COLLECTION_METHODS

// With no setter, assigning to length raises AttributeError.
PyGetSetDef collection_getset[] = {
    {const_cast<char*>("length"), collection_length_getter, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject IColWrapperType = collection_wrapper_type(
    "zelmio.diagram._tolmar._interop._IColWrapper", C::tp_new, &collection_sequence, nullptr,
    collection_methods, collection_getset);

PyTypeObject RoColBaseWrapperType = collection_wrapper_type(
    "zelmio.diagram._tolmar._interop._RoColBaseWrapper", R::tp_new, &collection_sequence, nullptr,
    ro_collection_methods, collection_getset);

// ---- bindings ------------------------------------------------------------------------------

RuntimeDelegateTable<C::EntryCount>& C::delegate_table() {
    static RuntimeDelegateTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiCntCollection",
                                                  kCntCollectionEntries);
    return table;
}

const ReadinessRecord& C::readiness_record() {
    // The iterable binding is included because tp_iter, and with it + and *, depends on it.
    static const ReadyQuery referenced[] = {&IterableWrapperBinding::ready_query};
    static const ReadinessRecord record(delegate_table().outcome, referenced, 1);
    return record;
}

bool C::check_ready() { return raise_if_not_ready(readiness_record()); }

bool C::ready_query(std::string* message) {
    return answer_ready_query(delegate_table().outcome, message);
}

PyObject* C::tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return checked_wrapper_new<&C::check_ready>(type, args, kwargs);
}

PyObject* C::wrap(uint64_t handle) { return wrap_handle(handle, &IColWrapperType); }

OrderedRuntimeTable<R::EntryCount>& R::delegate_table() {
    // The constructor binds the entries on the first call and runs once, so a failed outcome is
    // kept and not tried again.
    static OrderedRuntimeTable<EntryCount> table(
        "Zelmio.Tolmar.Interop.SiApiReadOnlyCollectionBase", kCollectionBaseEntries,
        kCollectionBaseSlots);
    return table;
}

const ReadinessRecord& R::readiness_record() {
    // IColWrapperBinding is listed because length, contains and count of this type call its table,
    // not the one bound above. The count passed to the record must equal the length of this array.
    static const ReadyQuery referenced[] = {&IColWrapperBinding::ready_query,
                                            &IterableWrapperBinding::ready_query};
    static const ReadinessRecord record(delegate_table().outcome, referenced, 2);
    return record;
}

bool R::check_ready() { return raise_if_not_ready(readiness_record()); }

PyObject* R::tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return checked_wrapper_new<&R::check_ready>(type, args, kwargs);
}

PyObject* R::wrap(uint64_t handle) { return wrap_handle(handle, &RoColBaseWrapperType); }

}  // namespace zelmio
