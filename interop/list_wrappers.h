// _IListWrapper (any managed list) and _ColBaseWrapper (managed collection
// bases) of zelmio.diagram._tolmar._interop: the Python list protocol over a
// managed list that stays the only store. The protocol itself is written once
// against a set of entries (ListEntries), so the array and array-list types
// run the same code over their own managed classes.
#pragma once

#include <cstdint>
#include <string>

#include "collection_wrappers.h"
#include "delegate_table.h"
#include "list_entry_shapes.h"
#include "python.h"
#include "readiness.h"

namespace zelmio {

extern PyTypeObject IListWrapperType;
extern PyTypeObject ColBaseWrapperType;

// The managed entries one list type calls.
struct ListEntries {
    siapi::SqLengthFn length;
    siapi::SqContainsFn contains;
    siapi::CountOfFn count_of;
    siapi::SqGetItemFn get_item;
    siapi::SqGetItemNoCheckFn get_item_unchecked;
    siapi::SqSetItemFn set_item;
    siapi::SqSetItemNoCheckFn set_item_unchecked;
    siapi::AddFn add;
    siapi::InsertFn insert;
    siapi::RemoveFn remove;
    siapi::RemoveAtFn remove_at;
    siapi::PopFn pop;
    siapi::ListActionFn clear;
    siapi::ListActionFn reverse;
    siapi::SqInplaceConcatFn inplace_concat;
    siapi::SqInplaceRepeatFn inplace_repeat;
    siapi::MpSetItemsFn set_items;
    siapi::MpRemoveItemsFn remove_items;
    siapi::SortFn sort;
    siapi::IndexByFn index_by;
    siapi::EnsureCapacityFn ensure_capacity;  // null: extend reserves nothing
    bool fixed_size;                          // every deletion is refused
    // A contiguous slice is removed from its lowest index with step -1.
    bool contiguous_from_lowest;
};

// The protocol, one function per slot and method; E is the calling type's entries.
namespace list_protocol {
Py_ssize_t length(const ListEntries& e, PyObject* self);
PyObject* length_getter(const ListEntries& e, PyObject* self);
PyObject* subscript(const ListEntries& e, PyObject* self, PyObject* key);
int ass_subscript(const ListEntries& e, PyObject* self, PyObject* key, PyObject* value);
PyObject* item(const ListEntries& e, PyObject* self, Py_ssize_t index);
int ass_item(const ListEntries& e, PyObject* self, Py_ssize_t index, PyObject* value);
int contains(const ListEntries& e, PyObject* self, PyObject* value);
PyObject* concat(const ListEntries& e, PyObject* self, PyObject* other);
PyObject* repeat(const ListEntries& e, PyObject* self, Py_ssize_t count);
PyObject* inplace_concat(const ListEntries& e, PyObject* self, PyObject* other);
PyObject* inplace_repeat(const ListEntries& e, PyObject* self, Py_ssize_t count);
PyObject* append(const ListEntries& e, PyObject* self, PyObject* value);
PyObject* insert(const ListEntries& e, PyObject* self, PyObject* args);
PyObject* extend(const ListEntries& e, PyObject* self, PyObject* other);
PyObject* remove(const ListEntries& e, PyObject* self, PyObject* value);
PyObject* pop(const ListEntries& e, PyObject* self, PyObject* args);
PyObject* clear(const ListEntries& e, PyObject* self);
PyObject* index(const ListEntries& e, PyObject* self, PyObject* args);
PyObject* count(const ListEntries& e, PyObject* self, PyObject* value);
PyObject* contains_method(const ListEntries& e, PyObject* self, PyObject* value);
PyObject* sort(const ListEntries& e, PyObject* self, PyObject* args, PyObject* kwargs);
PyObject* reverse(const ListEntries& e, PyObject* self);
PyObject* copy(const ListEntries& e, PyObject* self);
}  // namespace list_protocol

// Slot and method functions of one list type, bound to its entries.
template <const ListEntries& (*E)()>
struct ListSlots {
    static Py_ssize_t length(PyObject* s) { return list_protocol::length(E(), s); }
    static PyObject* length_getter(PyObject* s, void*) { return list_protocol::length_getter(E(), s); }
    static PyObject* subscript(PyObject* s, PyObject* k) { return list_protocol::subscript(E(), s, k); }
    static int ass_subscript(PyObject* s, PyObject* k, PyObject* v) {
        return list_protocol::ass_subscript(E(), s, k, v);
    }
    static PyObject* item(PyObject* s, Py_ssize_t i) { return list_protocol::item(E(), s, i); }
    static int ass_item(PyObject* s, Py_ssize_t i, PyObject* v) {
        return list_protocol::ass_item(E(), s, i, v);
    }
    static int contains(PyObject* s, PyObject* v) { return list_protocol::contains(E(), s, v); }
    static PyObject* concat(PyObject* s, PyObject* o) { return list_protocol::concat(E(), s, o); }
    static PyObject* repeat(PyObject* s, Py_ssize_t n) { return list_protocol::repeat(E(), s, n); }
    static PyObject* inplace_concat(PyObject* s, PyObject* o) {
        return list_protocol::inplace_concat(E(), s, o);
    }
    static PyObject* inplace_repeat(PyObject* s, Py_ssize_t n) {
        return list_protocol::inplace_repeat(E(), s, n);
    }
    static PyObject* append(PyObject* s, PyObject* v) { return list_protocol::append(E(), s, v); }
    static PyObject* insert(PyObject* s, PyObject* a) { return list_protocol::insert(E(), s, a); }
    static PyObject* extend(PyObject* s, PyObject* o) { return list_protocol::extend(E(), s, o); }
    static PyObject* remove(PyObject* s, PyObject* v) { return list_protocol::remove(E(), s, v); }
    static PyObject* pop(PyObject* s, PyObject* a) { return list_protocol::pop(E(), s, a); }
    static PyObject* clear(PyObject* s, PyObject*) { return list_protocol::clear(E(), s); }
    static PyObject* index(PyObject* s, PyObject* a) { return list_protocol::index(E(), s, a); }
    static PyObject* count(PyObject* s, PyObject* v) { return list_protocol::count(E(), s, v); }
    static PyObject* contains_method(PyObject* s, PyObject* v) {
        return list_protocol::contains_method(E(), s, v);
    }
    static PyObject* sort(PyObject* s, PyObject* a, PyObject* k) {
        return list_protocol::sort(E(), s, a, k);
    }
    static PyObject* reverse(PyObject* s, PyObject*) { return list_protocol::reverse(E(), s); }
    static PyObject* copy(PyObject* s, PyObject*) { return list_protocol::copy(E(), s); }
};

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
