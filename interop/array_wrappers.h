// _ArrayWrapper (managed arrays: fixed size) and _ArrListWrapper (managed
// array lists) of zelmio.diagram._tolmar._interop: the list protocol of
// list_wrappers.h over their own managed classes, SiApiArray and
// SiApiArrayList. _ArrayWrapper is also the base type of the typed array
// types of _tolmar._generic.
#pragma once

#include <cstdint>
#include <string>

#include "collection_wrappers.h"
#include "list_wrappers.h"
#include "python.h"
#include "readiness.h"

namespace zelmio {

extern PyTypeObject ArrayWrapperType;
extern PyTypeObject ArrListWrapperType;

struct ArrayWrapperBinding {
    // Zelmio.Tolmar.Interop.SiApiArray, in storage order (btp_IsAssignable is
    // bound after the two CreateInstance entries and stored before them).
    enum Entry {
        SqLength, SqContains, SqGetItem, SqGetItemNoCheck, SqSetItem, SqSetItemNoChek, MpSetItems,
        Reverse, Sort, IndexBy, CountOf, IsAssignable, CreateInstanceFromPyList,
        CreateInstanceFromPySequence, TypeOf, CastTo, ReInterpretObj, CastAs, EntryCount
    };
    static OrderedRuntimeTable<EntryCount>& delegate_table();
    static const ReadinessRecord& readiness_record();
    static bool check_ready();
    // Reports the whole readiness record (asked by the typed array types).
    static bool ready_query(std::string* message);
    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
    static PyObject* wrap(uint64_t handle);
    // The static callback table's wrap slot: None for 0, else a new
    // _ArrayWrapper owning the handle (released when none can be made).
    static PyObject* callback_wrap(uint64_t handle);
    static const ListEntries& entries();
};

struct ArrListWrapperBinding {
    // Zelmio.Tolmar.Interop.SiApiArrayList, in storage order.
    enum Entry {
        SqLength, Add, Remove, Clear, SqContains, SqGetItem, SqGetItemNoCheck, SqSetItem,
        SqSetItemNoChek, Insert, RemoveAt, Pop, SqInplaceConcat, SqInplaceRepeat, MpSetItems,
        MpRemoveItems, Reverse, Sort, IndexBy, CountOf, EnsureCapacity, IsAssignable,
        CreateInstanceFromPyList, CreateInstanceFromPySequence, TypeOf, CastTo, ReInterpretObj,
        CastAs, EntryCount
    };
    static OrderedRuntimeTable<EntryCount>& delegate_table();
    static const ReadinessRecord& readiness_record();
    // Also run by convert_array_list before it asks btp_IsAssignable.
    static bool check_ready();
    // Reports the whole readiness record.
    static bool ready_query(std::string* message);
    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
    static PyObject* wrap(uint64_t handle);
    static PyObject* callback_wrap(uint64_t handle);
    static const ListEntries& entries();
};

}  // namespace zelmio
