// _IListWrapper (any managed list) and _ColBaseWrapper (managed collection
// bases) of zelmio.diagram._tolmar._interop: the Python list protocol over a
// managed list that stays the only store. The protocol itself is written once
// against a set of entries (ListEntriesOf), so the array and array-list types,
// the typed list adapters of the collection classes and the typed array types
// run the same code over their own managed classes and elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "collection_wrappers.h"
#include "delegate_table.h"
#include "list_entry_shapes.h"
#include "python.h"
#include "readiness.h"

namespace zelmio {

extern PyTypeObject IListWrapperType;
extern PyTypeObject ColBaseWrapperType;

// How the elements of one family of lists cross to managed code. Each names
// the form an element takes going in (Arg, converted from a Python value held
// in a Value) and coming back (Out), and what converts and builds it.
//
// The interop lists: any value as a VariantArg in, a new reference out.
struct VariantElements {
    using Value = VariantArg;
    using Arg = const VariantArg*;
    using Out = PyObj;
    struct Context {};
};

// Lists of wrapped class elements: 64-bit handles both ways, converted and
// wrapped by the element class (null handle for None and back).
struct HandleElements {
    using Value = uint64_t;
    using Arg = uint64_t;
    using Out = uint64_t;
    struct Context {
        const void* owner;  // the element class
        int (*convert)(const void* owner, PyObject* object, uint64_t* handle);  // 1, or 0 raised
        PyObject* (*wrap)(const void* owner, uint64_t handle);  // takes the handle over
    };
};

// Lists of numbers: doubles both ways, only floats accepted.
struct DoubleElements {
    using Value = double;
    using Arg = double;
    using Out = double;
    struct Context {};
};

// Lists of strings: a StrView of a str (None: length -1) in, whatever
// Python object managed code built out (null: None).
struct StringElements {
    using Value = StrView;
    using Arg = const StrView*;
    using Out = PyObj;
    struct Context {};
};

// Lists of 64-bit integers: exact ints in, ints out.
struct Int64Elements {
    using Value = int64_t;
    using Arg = int64_t;
    using Out = int64_t;
    struct Context {};
};

// The managed entries one list type calls.
template <class El>
struct ListEntriesOf {
    using Arg = typename El::Arg;
    using Out = typename El::Out;
    ManagedEntry<siapi::SqLengthFn> length;
    ManagedEntry<int32_t (*)(uint64_t list, Arg value)> contains;  // non-zero: present
    ManagedEntry<int32_t (*)(uint64_t list, Arg value)> count_of;
    ManagedEntry<int32_t (*)(uint64_t list, int32_t index, Out* element)> get_item;  // status
    ManagedEntry<Out (*)(uint64_t list, int32_t index)> get_item_unchecked;
    ManagedEntry<int32_t (*)(uint64_t list, int32_t index, Arg value)> set_item;  // status
    ManagedEntry<void (*)(uint64_t list, int32_t index, Arg value)> set_item_unchecked;
    ManagedEntry<void (*)(uint64_t list, Arg value)> add;
    ManagedEntry<void (*)(uint64_t list, int32_t index, Arg value)> insert;
    ManagedEntry<int32_t (*)(uint64_t list, Arg value)> remove;  // non-zero: removed
    ManagedEntry<siapi::RemoveAtFn> remove_at;
    // 0 popped, 1 empty, 2 index out of range.
    ManagedEntry<int32_t (*)(uint64_t list, int32_t index_given, int32_t index, Out* element)> pop;
    ManagedEntry<siapi::ListActionFn> clear;
    ManagedEntry<siapi::ListActionFn> reverse;
    ManagedEntry<siapi::SqInplaceConcatFn> inplace_concat;
    ManagedEntry<siapi::SqInplaceRepeatFn> inplace_repeat;
    ManagedEntry<siapi::MpSetItemsFn> set_items;
    ManagedEntry<siapi::MpRemoveItemsFn> remove_items;
    ManagedEntry<siapi::SortFn> sort;
    ManagedEntry<int32_t (*)(uint64_t list, int32_t start_given, int32_t start, int32_t stop_given,
                        int32_t stop, Arg value)> index_by;
    ManagedEntry<siapi::EnsureCapacityFn> ensure_capacity;  // null: extend reserves nothing
    bool fixed_size;                          // every deletion is refused
    // A contiguous slice is removed from its lowest index with step -1.
    bool contiguous_from_lowest;
    typename El::Context element;
};

using ListEntries = ListEntriesOf<VariantElements>;

// One bound table that a list type reads its entries from: the entry names
// in bind order, where each bound entry is stored (null: in bind order), and
// the entry array.
struct NamedEntries {
    const char* const* names;
    size_t count;
    const size_t* slot_of;
    void* const* entries;

    template <size_t N>
    NamedEntries(const char* const (&bind_names)[N], void* const* bound,
                 const size_t (*stored_at)[N] = nullptr)
        : names(bind_names), count(N), slot_of(stored_at ? *stored_at : nullptr), entries(bound) {}

    // The entry bound under one of the names, or null.
    void* find(const char* name, const char* other_spelling = nullptr) const;
};

// What a list type refuses or does its own way.
struct ListRules {
    bool fixed_size;              // every deletion is refused
    bool contiguous_from_lowest;  // a contiguous slice is removed from its lowest index
};
constexpr ListRules kResizableList = {false, false};
constexpr ListRules kFixedSizeList = {true, false};

// A list type's entries: each field takes the managed entry of its name from
// the first of the tables that has one, and stays null where none has;
// element is the family's context.
template <class El>
ListEntriesOf<El> bind_list_entries(std::initializer_list<NamedEntries> tables, ListRules rules,
                                    const typename El::Context& element = {});

// The protocol, one function per slot and method, written once for every
// family of elements; e is the calling type's entries.
template <class El>
struct ListProtocol {
    using Entries = ListEntriesOf<El>;
    static Py_ssize_t length(const Entries& e, PyObject* self);
    static PyObject* length_getter(const Entries& e, PyObject* self);
    static PyObject* subscript(const Entries& e, PyObject* self, PyObject* key);
    static int ass_subscript(const Entries& e, PyObject* self, PyObject* key, PyObject* value);
    static PyObject* item(const Entries& e, PyObject* self, Py_ssize_t index);
    static int ass_item(const Entries& e, PyObject* self, Py_ssize_t index, PyObject* value);
    static int contains(const Entries& e, PyObject* self, PyObject* value);
    static PyObject* concat(const Entries& e, PyObject* self, PyObject* other);
    static PyObject* repeat(const Entries& e, PyObject* self, Py_ssize_t count);
    static PyObject* inplace_concat(const Entries& e, PyObject* self, PyObject* other);
    static PyObject* inplace_repeat(const Entries& e, PyObject* self, Py_ssize_t count);
    static PyObject* append(const Entries& e, PyObject* self, PyObject* value);
    static PyObject* insert(const Entries& e, PyObject* self, PyObject* args);
    static PyObject* extend(const Entries& e, PyObject* self, PyObject* other);
    static PyObject* remove(const Entries& e, PyObject* self, PyObject* value);
    static PyObject* pop(const Entries& e, PyObject* self, PyObject* args);
    static PyObject* clear(const Entries& e, PyObject* self);
    static PyObject* index(const Entries& e, PyObject* self, PyObject* args);
    static PyObject* count(const Entries& e, PyObject* self, PyObject* value);
    static PyObject* contains_method(const Entries& e, PyObject* self, PyObject* value);
    static PyObject* sort(const Entries& e, PyObject* self, PyObject* args, PyObject* kwargs);
    static PyObject* reverse(const Entries& e, PyObject* self);
    static PyObject* copy(const Entries& e, PyObject* self);
};

extern template struct ListProtocol<VariantElements>;
extern template struct ListProtocol<HandleElements>;
extern template struct ListProtocol<DoubleElements>;
extern template struct ListProtocol<StringElements>;
extern template struct ListProtocol<Int64Elements>;

// Slot and method functions of one list type; Lookup names its Elements and
// finds the entries that serve an object (of(self)).
template <class Lookup>
struct ListSlotsOf {
    using P = ListProtocol<typename Lookup::Elements>;
    static Py_ssize_t length(PyObject* s) { return P::length(Lookup::of(s), s); }
    static PyObject* length_getter(PyObject* s, void*) { return P::length_getter(Lookup::of(s), s); }
    static PyObject* subscript(PyObject* s, PyObject* k) { return P::subscript(Lookup::of(s), s, k); }
    static int ass_subscript(PyObject* s, PyObject* k, PyObject* v) {
        return P::ass_subscript(Lookup::of(s), s, k, v);
    }
    static PyObject* item(PyObject* s, Py_ssize_t i) { return P::item(Lookup::of(s), s, i); }
    static int ass_item(PyObject* s, Py_ssize_t i, PyObject* v) {
        return P::ass_item(Lookup::of(s), s, i, v);
    }
    static int contains(PyObject* s, PyObject* v) { return P::contains(Lookup::of(s), s, v); }
    static PyObject* concat(PyObject* s, PyObject* o) { return P::concat(Lookup::of(s), s, o); }
    static PyObject* repeat(PyObject* s, Py_ssize_t n) { return P::repeat(Lookup::of(s), s, n); }
    static PyObject* inplace_concat(PyObject* s, PyObject* o) {
        return P::inplace_concat(Lookup::of(s), s, o);
    }
    static PyObject* inplace_repeat(PyObject* s, Py_ssize_t n) {
        return P::inplace_repeat(Lookup::of(s), s, n);
    }
    static PyObject* append(PyObject* s, PyObject* v) { return P::append(Lookup::of(s), s, v); }
    static PyObject* insert(PyObject* s, PyObject* a) { return P::insert(Lookup::of(s), s, a); }
    static PyObject* extend(PyObject* s, PyObject* o) { return P::extend(Lookup::of(s), s, o); }
    static PyObject* remove(PyObject* s, PyObject* v) { return P::remove(Lookup::of(s), s, v); }
    static PyObject* pop(PyObject* s, PyObject* a) { return P::pop(Lookup::of(s), s, a); }
    static PyObject* clear(PyObject* s, PyObject*) { return P::clear(Lookup::of(s), s); }
    static PyObject* index(PyObject* s, PyObject* a) { return P::index(Lookup::of(s), s, a); }
    static PyObject* count(PyObject* s, PyObject* v) { return P::count(Lookup::of(s), s, v); }
    static PyObject* contains_method(PyObject* s, PyObject* v) {
        return P::contains_method(Lookup::of(s), s, v);
    }
    static PyObject* sort(PyObject* s, PyObject* a, PyObject* k) {
        return P::sort(Lookup::of(s), s, a, k);
    }
    static PyObject* reverse(PyObject* s, PyObject*) { return P::reverse(Lookup::of(s), s); }
    static PyObject* copy(PyObject* s, PyObject*) { return P::copy(Lookup::of(s), s); }

    // The type's slot rows. A fixed-size type has no in-place slots: a += x and
    // a *= n fall back to + and * and leave the managed object as it is.
    static PySequenceMethods sequence_rows(bool in_place) {
        PySequenceMethods rows = {};
        rows.sq_length = length;
        rows.sq_concat = concat;
        rows.sq_repeat = repeat;
        rows.sq_item = item;
        rows.sq_ass_item = ass_item;
        rows.sq_contains = contains;
        if (in_place) {
            rows.sq_inplace_concat = inplace_concat;
            rows.sq_inplace_repeat = inplace_repeat;
        }
        return rows;
    }
    static PyMappingMethods mapping_rows() { return {length, subscript, ass_subscript}; }
};

// The interop list types: one set of entries per type.
template <const ListEntries& (*E)()>
struct FixedListEntries {
    using Elements = VariantElements;
    static const ListEntries& of(PyObject*) { return E(); }
};

template <const ListEntries& (*E)()>
using ListSlots = ListSlotsOf<FixedListEntries<E>>;

struct IListWrapperBinding {
    // Zelmio.Tolmar.Interop.SiApiCntList, stored in bind order.
    enum Entry {
        SqGetItem, SqGetItemNoCheck, SqSetItem, SqSetItemNoCheck, Add, Insert, Remove, RemoveAt,
        Pop, Clear, SqInplaceConcat, SqInplaceRepeat, MpSetItems, MpRemoveItems, Reverse, Sort,
        IndexBy, SqContains, CountOf, CreateInstanceFromPyList, CreateInstanceFromPySequence,
        IsAssignable, TypeOf, CastTo, CastAs, EntryCount
    };
    static RuntimeDelegateTable<EntryCount>& delegate_table();
    static const ReadinessRecord& readiness_record();
    static bool check_ready();
    // Reports the SiApiCntList table only.
    static bool ready_query(std::string* message);
    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
    static PyObject* wrap(uint64_t handle);
    // The static callback table's wrap slot: None for 0, else a new
    // _IListWrapper owning the handle (released when none can be made).
    static PyObject* callback_wrap(uint64_t handle);
    // SiApiCntList with the length of SiApiCntCollection; valid once the
    // type passed its readiness check. _ColBaseWrapper uses the same.
    static const ListEntries& entries();
};

struct ColBaseWrapperBinding {
    // Zelmio.Tolmar.Interop.SiApiCollectionBase, in storage order.
    enum Entry {
        IsAssignable, CreateInstanceFromPyList, CreateInstanceFromPySequence, TypeOf, CastTo,
        ReInterpretObj, CastAs, EntryCount
    };
    static OrderedRuntimeTable<EntryCount>& delegate_table();
    static const ReadinessRecord& readiness_record();
    static bool check_ready();
    // Reports the whole readiness record (the vba collection classes ask it).
    static bool ready_query(std::string* message);
    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
    static PyObject* wrap(uint64_t handle);
};

}  // namespace zelmio
