#include "collection_wrappers.h"

#include "../host/boundary_records.h"
#include "converters.h"
#include "iteration_wrappers.h"
#include "sequence_support.h"
#include "sibling_services.h"
#include "wrapper_get_type.h"
#include "wrapper_object.h"

namespace zelmio {

const char* const kCollectionBaseEntries[7] = {
    "CreateInstanceFromPyList", "CreateInstanceFromPySequence", "btp_IsAssignable", "btp_TypeOf",
    "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs"};
const size_t kCollectionBaseSlots[7] = {1, 2, 0, 3, 4, 5, 6};

// ---- shared pieces ---------------------------------------------------------------

void raise_entry_failure(const char* entry, long status) {
    if (!PyErr_Occurred())
        PyErr_Format(PyExc_RuntimeError, "managed %s failed (status %ld)", entry, status);
}

bool index_to_int32(Py_ssize_t value, int32_t* out) {
    if (value < INT32_MIN || value > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the index (%zi) is out of the INT32 range", value);
        return false;
    }
    *out = static_cast<int32_t>(value);
    return true;
}

Py_ssize_t managed_length(ManagedEntry<siapi::SqLengthFn> length, uint64_t handle) {
    int32_t count = length(handle);
    if (PyErr_Occurred()) return -1;
    if (count < 0) {
        raise_entry_failure("SqLength", count);
        return -1;
    }
    return count;
}

PyObject* reinterpret_through_entry(const CastingScheme& scheme, size_t entry, PyObject* object) {
    if (scheme.check_ready()) return nullptr;
    uint64_t handle = 0;
    if (!sibling_services.object_handle_of(object, &handle)) {
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError,
                     "_reinterpret_obj() expects a .Net Object argument, got a %.100s object",
                     Py_TYPE(object)->tp_name);
        return nullptr;
    }
    uint64_t result = 0;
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

const char* const collection_entries[] = {
    "SqLength", "SqContains", "CountOf", "CreateInstanceFromPyList",
    "CreateInstanceFromPyIterable", "btp_IsAssignable", "btp_TypeOf", "btp_CastTo", "btp_CastAs"};

template <class Fn>
managed_entry_t<Fn> collection_entry(C::Entry e) {
    return C::delegate_table().entry<Fn>(e);
}

// ---- the protocol of both types ------------------------------------------------------

Py_ssize_t collection_length(PyObject* self) {
    return managed_length(collection_entry<siapi::SqLengthFn>(C::SqLength), handle_of(self));
}

PyObject* collection_length_getter(PyObject* self, void*) {
    int32_t count = collection_entry<siapi::SqLengthFn>(C::SqLength)(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(count);
}

// 1 present, 0 absent, -1 with an exception.
int collection_contains(PyObject* self, PyObject* value) {
    VariantArg variant = {};
    if (!convert_object(value, &variant)) return -1;
    int32_t found = collection_entry<siapi::SqContainsFn>(C::SqContains)(handle_of(self), &variant);
    if (PyErr_Occurred()) return -1;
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

void set_not_iterable_or_sequence() {
    PyErr_SetString(PyExc_ValueError, "argument must be iterable or sequence");
}

// The collection's own iterator (its tp_iter: an enumerator of the managed
// collection), or null with an exception.
PyObject* collection_iterator(PyObject* self) {
    PyObject* iterator = PyObject_GetIter(self);
    if (!iterator && !PyErr_Occurred())
        PyErr_SetString(PyExc_ValueError, "the collection was modified during the operation");
    return iterator;
}

// Walks exactly n elements, handing each (a new reference) to store(i, item).
// More elements than n, or fewer, fail the walk: concatenation reports fewer
// always as the ValueError, repetition keeps an exception the iterator raised.
template <class Store>
bool walk(PyObject* iterator, Py_ssize_t n, bool concatenating, Store store) {
    Py_ssize_t i = 0;
    for (;;) {
        PyObject* item = PyIter_Next(iterator);
        if (!item) break;
        if (i >= n) {
            Py_DECREF(item);
            set_not_iterable_or_sequence();
            return false;
        }
        store(i, item);
        ++i;
    }
    if (i < n) {
        if (concatenating || !PyErr_Occurred()) {
            PyErr_Clear();
            set_not_iterable_or_sequence();
        }
        return false;
    }
    return !PyErr_Occurred();
}

bool walk_into_list(PyObject* self, Py_ssize_t n, PyObject* list) {
    PyObject* iterator = collection_iterator(self);
    if (!iterator) return false;
    bool walked = walk(iterator, n, true, [list](Py_ssize_t i, PyObject* item) {
        PyList_SET_ITEM(list, i, item);
    });
    Py_DECREF(iterator);
    return walked;
}

PyObject* collection_concat(PyObject* self, PyObject* other) {
    Py_ssize_t n = collection_length(self);
    if (n < 0) return nullptr;
    if (PyList_CheckExact(other) || PyTuple_CheckExact(other)) {
        // Taken before the walk, which may run Python code.
        PyObject* items = PySequence_Tuple(other);
        if (!items) return nullptr;
        Py_ssize_t size = PyTuple_GET_SIZE(items);
        PyObject* result = PyList_New(n + size);
        if (!result || !walk_into_list(self, n, result)) {
            Py_XDECREF(result);
            Py_DECREF(items);
            return nullptr;
        }
        for (Py_ssize_t k = 0; k < size; ++k) {
            PyObject* item = PyTuple_GET_ITEM(items, k);
            Py_INCREF(item);
            PyList_SET_ITEM(result, n + k, item);
        }
        Py_DECREF(items);
        return result;
    }
    PySequenceMethods* sequence = Py_TYPE(other)->tp_as_sequence;
    if (PySequence_Check(other) && sequence && sequence->sq_length) {
        Py_ssize_t size = PySequence_Size(other);
        if (size < 0) return nullptr;
        PyObject* result = PyList_New(n + size);
        if (!result || !walk_into_list(self, n, result)) {
            Py_XDECREF(result);
            return nullptr;
        }
        for (Py_ssize_t k = 0; k < size; ++k) {
            PyObject* item = PySequence_GetItem(other, k);
            if (!item) {
                Py_DECREF(result);
                return nullptr;
            }
            PyList_SET_ITEM(result, n + k, item);
        }
        return result;
    }
    if (!is_iterable_or_sequence(other)) {
        set_not_iterable_or_sequence();
        return nullptr;
    }
    PyObject* result = PyList_New(n);
    if (!result || !walk_into_list(self, n, result)) {
        Py_XDECREF(result);
        return nullptr;
    }
    if (!append_items(result, other)) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

PyObject* collection_repeat(PyObject* self, Py_ssize_t count) {
    if (count < 0) count = 0;
    Py_ssize_t n = collection_length(self);
    if (n < 0) return nullptr;
    PyObject* iterator = collection_iterator(self);
    if (!iterator) return nullptr;
    if (n && count > PY_SSIZE_T_MAX / n) {
        Py_DECREF(iterator);
        return PyErr_NoMemory();
    }
    PyObject* result = PyList_New(count * n);
    if (!result) {
        Py_DECREF(iterator);
        return nullptr;
    }
    // The same object in every repeated slot; with a count of 0 the walk
    // still runs and still tests the length.
    bool walked = walk(iterator, n, false, [result, n, count](Py_ssize_t i, PyObject* item) {
        for (Py_ssize_t j = 0; j < count; ++j) {
            Py_INCREF(item);
            PyList_SET_ITEM(result, i + j * n, item);
        }
        Py_DECREF(item);
    });
    Py_DECREF(iterator);
    if (!walked) {
        Py_DECREF(result);
        return nullptr;
    }
    return result;
}

PyObject* collection_copy(PyObject* self, PyObject*) { return collection_repeat(self, 1); }

// ---- casting ---------------------------------------------------------------------------

void* const* collection_table_entries() { return C::delegate_table().entries; }
void* const* ro_collection_table_entries() { return R::delegate_table().entries; }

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
                                                  collection_entries);
    return table;
}

const ReadinessRecord& C::readiness_record() {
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
    static OrderedRuntimeTable<EntryCount> table(
        "Zelmio.Tolmar.Interop.SiApiReadOnlyCollectionBase", kCollectionBaseEntries,
        kCollectionBaseSlots);
    return table;
}

const ReadinessRecord& R::readiness_record() {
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
