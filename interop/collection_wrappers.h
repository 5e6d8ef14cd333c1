// _IColWrapper (any managed collection) and _RoColBaseWrapper (managed
// read-only collection bases) of zelmio.diagram._tolmar._interop: read-only,
// unindexed sequences whose elements are reached by enumeration only. Also the
// pieces that the list and array wrapper types share with them: tables whose
// storage order differs from their bind order, the managed road of
// _reinterpret_obj, and the 32-bit range test of indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "casting.h"
#include "delegate_table.h"
#include "list_entry_shapes.h"
#include "python.h"
#include "readiness.h"

namespace zelmio {

extern PyTypeObject IColWrapperType;
extern PyTypeObject RoColBaseWrapperType;

// A runtime table (entries first, then the outcome) bound in one order and
// stored in another: the i-th bound entry lands in entries[slot_of[i]]. An
// entry that failed to bind leaves its slot and those bound after it null.
template <size_t N>
struct OrderedRuntimeTable {
    void* entries[N] = {};
    BindOutcome outcome;

    OrderedRuntimeTable(const char* class_name, const char* const (&bind_names)[N],
                        const size_t (&slot_of)[N]) {
        void* bound[N] = {};
        bind_table_entries(class_name, bind_names, N, bound, outcome);
        for (size_t i = 0; i < N; ++i) entries[slot_of[i]] = bound[i];
    }

    template <class Fn>
    managed_entry_t<Fn> entry(size_t k) const { return managed_entry<Fn>(entries[k]); }
};

struct IColWrapperBinding {
    // Zelmio.Tolmar.Interop.SiApiCntCollection, stored in bind order.
    enum Entry {
        SqLength, SqContains, CountOf, CreateInstanceFromPyList, CreateInstanceFromPyIterable,
        IsAssignable, TypeOf, CastTo, CastAs, EntryCount
    };
    static RuntimeDelegateTable<EntryCount>& delegate_table();
    static const ReadinessRecord& readiness_record();
    static bool check_ready();
    // Reports the SiApiCntCollection table only.
    static bool ready_query(std::string* message);
    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
    static PyObject* wrap(uint64_t handle);
};

struct RoColBaseWrapperBinding {
    // Zelmio.Tolmar.Interop.SiApiReadOnlyCollectionBase, in storage order.
    enum Entry {
        IsAssignable, CreateInstanceFromPyList, CreateInstanceFromPySequence, TypeOf, CastTo,
        ReInterpretObj, CastAs, EntryCount
    };
    static OrderedRuntimeTable<EntryCount>& delegate_table();
    static const ReadinessRecord& readiness_record();
    static bool check_ready();
    static PyObject* tp_new(PyTypeObject* type, PyObject* args, PyObject* kwargs);
    static PyObject* wrap(uint64_t handle);
};

// The storage slots of the bind order shared by SiApiReadOnlyCollectionBase
// and SiApiCollectionBase: btp_IsAssignable is bound third and stored first.
extern const size_t kCollectionBaseSlots[7];
extern const char* const kCollectionBaseEntries[7];
// SiApiCntCollection's entries in bind order (the list wrappers read its SqLength).
extern const char* const kCntCollectionEntries[IColWrapperBinding::EntryCount];

// ---- shared by the collection, list and array wrapper types -----------------------

// The sequence length of the managed collection of self through its SqLength
// entry: the count, or -1 with an exception.
Py_ssize_t managed_length(ManagedEntry<siapi::SqLengthFn> length, PyObject* self);

// False after raising OverflowError "the index (%zi) is out of the INT32 range".
bool index_to_int32(Py_ssize_t value, int32_t* out);

// What GetEnumerator of an object of type_name reported: true with the
// enumerator; else false with the exception (a pending one wins over the
// status) and whatever handle it wrote released.
bool enumerator_obtained(int32_t status, const TypedHandle& enumerator, const char* type_name);

// _reinterpret_obj of the types whose managed class has btp_ReInterpretObj
// (the stream wrapper's too):
// the readiness check, the managed handle of obj (TypeError "_reinterpret_obj()
// expects a .Net Object argument, got a %.100s object" when it has none), the
// entry, and the result wrapped by the scheme's wrap.
PyObject* reinterpret_through_entry(const CastingScheme& scheme, size_t entry, PyObject* object);

template <const CastingScheme& S, size_t ReInterpretEntry>
struct ReinterpretingCastingStatics : CastingStatics<S> {
    static PyObject* reinterpret_obj(PyObject*, PyObject* object) {
        return reinterpret_through_entry(S, ReInterpretEntry, object);
    }
};

// The last rows of every collection wrapper type's method table.
#define ZELMIO_COLLECTION_CASTING_METHODS(statics)                                          \
    {"get_type", ::zelmio::wrapper_get_type, METH_NOARGS, nullptr},                         \
    {"_type_of", statics::type_of, METH_NOARGS | METH_STATIC, nullptr},                     \
    {"_cast_to", statics::cast_to, METH_O | METH_STATIC, nullptr},                          \
    {"_cast_from", ::zelmio::wrapper_cast_from, METH_O, nullptr},                           \
    {"_is_assignable", statics::is_assignable, METH_O | METH_STATIC, nullptr},              \
    {"_reinterpret_obj", statics::reinterpret_obj, METH_O | METH_STATIC, nullptr},          \
    {"_cast_as", statics::cast_as, METH_O | METH_STATIC, nullptr},

// A collection wrapper type object: WrapperObject instances, the shared
// deallocation, hash, comparison, no constructor, enumeration through
// SiApiEnumerable; default flags, so Python code cannot subclass it.
PyTypeObject collection_wrapper_type(const char* name, newfunc tp_new, PySequenceMethods* sequence,
                                     PyMappingMethods* mapping, PyMethodDef* methods,
                                     PyGetSetDef* getset);

}  // namespace zelmio
