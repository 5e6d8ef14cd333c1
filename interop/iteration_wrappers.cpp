/*
 * Builds three Python wrapper types around managed handles: one for disposables, one for
 * enumerators and one for enumerables. Each type rests on a delegate table, bound by entry name on
 * first use, whose outcome decides whether check_ready lets the type be used. Iteration joins two
 * of them: iter() on an enumerable calls GetEnumerator and puts the handle it gets into an
 * enumerator wrapper, whose next() then calls MoveNext. Casting is shared code, steered by a small
 * scheme per type that names its table and entry positions.
 */
#include "iteration_wrappers.h"

#include "../host/boundary_records.h"
#include "casting.h"
#include "collection_wrappers.h"
#include "readiness.h"
#include "type_registry.h"
#include "wrapper_get_type.h"
#include "wrapper_object.h"

namespace zelmio {
namespace {

// The position of a name here is its value in the binding's Entry enum: btp_CastTo stands at 2, as
// CastTo does. Entries are called by enum value, so reordering one side alone would call an
// address through the wrong function type. The two arrays below follow the same rule.
const char* const disposable_entries[] = {"btp_IsAssignable", "btp_TypeOf", "btp_CastTo",
                                          "btp_CastAs"};
const char* const enumerator_entries[] = {"MoveNext", "btp_IsAssignable", "btp_TypeOf",
                                          "btp_CastTo", "btp_CastAs"};
const char* const enumerable_entries[] = {"GetEnumerator", "CreateInstanceFromPyIterable",
                                          "btp_IsAssignable", "btp_TypeOf", "btp_CastTo",
                                          "btp_CastAs"};

// tp_iter takes one argument, while wrapper_return_self also has to fit a method table as a
// two-argument function, so the slot needs this adapter.
PyObject* return_self(PyObject* self) { return wrapper_return_self(self); }

// MoveNext advances and hands over the element in a single call; the status tells a value, the end
// and a failure apart, since a null element is a legal value.
PyObject* iter_next(PyObject* self) {
    PyObject* element = nullptr;
    int32_t status = IterWrapperBinding::delegate_table().entry<siapi::MoveNextFn>(
        IterWrapperBinding::MoveNext)(handle_of(self), reinterpret_cast<PyObj*>(&element));
    // The lambda lets entry_outcome drop a reference that MoveNext has already written; the End
    // and Failed branches do not release it themselves.
    switch (entry_outcome("MoveNext", Py_TYPE(self)->tp_name, status, step_status,
                          [&] { Py_XDECREF(element); })) {
        case EntryOutcome::Value:
            if (!element) Py_RETURN_NONE;  // a null element is None
            return element;
        case EntryOutcome::End: PyErr_SetNone(PyExc_StopIteration); break;
        // The interpreter reads a null from tp_iternext with no exception set as a normal end, so
        // this branch relies on entry_outcome having raised.
        case EntryOutcome::Failed: break;
    }
    return nullptr;
}

// The schemes store these functions instead of the entries themselves, so that filling in a scheme
// does not bind a table during static initialisation.
void* const* disposable_table_entries() { return IDisposableWrapperBinding::delegate_table().entries; }
void* const* enumerator_table_entries() { return IterWrapperBinding::delegate_table().entries; }
void* const* enumerable_table_entries() { return IterableWrapperBinding::delegate_table().entries; }

using D = IDisposableWrapperBinding;
using E = IterWrapperBinding;
using I = IterableWrapperBinding;

const CastingScheme disposable_casting = {
    &IDisposableWrapperType, &D::check_ready, disposable_table_entries,
    D::IsAssignable, D::TypeOf, D::CastTo, D::CastAs, &D::wrap};
const CastingScheme enumerator_casting = {
    &IterWrapperType, &E::check_ready, enumerator_table_entries,
    E::IsAssignable, E::TypeOf, E::CastTo, E::CastAs, &E::wrap};
const CastingScheme enumerable_casting = {
    &IterableWrapperType, &I::check_ready, enumerable_table_entries,
    I::IsAssignable, I::TypeOf, I::CastTo, I::CastAs, &I::wrap};

// METH_STATIC functions get a null self, so the type they serve is compiled in through the statics
// argument. get_type and _cast_from receive an instance and can be shared by the three types.
#define ZELMIO_CASTING_METHODS(statics)                                                     \
    {"get_type", wrapper_get_type, METH_NOARGS, nullptr},                                   \
    {"_type_of", statics::type_of, METH_NOARGS | METH_STATIC, nullptr},                     \
    {"_cast_to", statics::cast_to, METH_O | METH_STATIC, nullptr},                          \
    {"_cast_from", wrapper_cast_from, METH_O, nullptr},                                     \
    {"_is_assignable", statics::is_assignable, METH_O | METH_STATIC, nullptr},              \
    {"_reinterpret_obj", statics::reinterpret_obj, METH_O | METH_STATIC, nullptr},          \
    {"_cast_as", statics::cast_as, METH_O | METH_STATIC, nullptr},

using DisposableStatics = CastingStatics<disposable_casting>;
using EnumeratorStatics = CastingStatics<enumerator_casting>;
using EnumerableStatics = CastingStatics<enumerable_casting>;

PyMethodDef disposable_methods[] = {
    {"__enter__", wrapper_return_self, METH_NOARGS, nullptr},
    {"__exit__", wrapper_exit, METH_VARARGS, nullptr},
    ZELMIO_CASTING_METHODS(DisposableStatics)
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef enumerator_methods[] = {
    ZELMIO_CASTING_METHODS(EnumeratorStatics)
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef enumerable_methods[] = {
    ZELMIO_CASTING_METHODS(EnumerableStatics)
    {nullptr, nullptr, 0, nullptr},
};

#undef ZELMIO_CASTING_METHODS

// Fields not set here stay zero. Without Py_TPFLAGS_BASETYPE in the flags, Python code cannot
// subclass these types.
PyTypeObject interface_type(const char* name, newfunc new_function, PyMethodDef* methods) {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    // Set together with tp_richcompare: a type that defines comparison alone does not inherit a
    // hash and its objects become unhashable.
    type.tp_hash = wrapper_hash;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_methods = methods;
    type.tp_init = wrapper_init_no_constructor;
    type.tp_new = new_function;
    return type;
}

}  // namespace

PyTypeObject IDisposableWrapperType =
    interface_type("zelmio.diagram._tolmar._interop._IDisposableWrapper",
                   checked_wrapper_new<&D::check_ready>, disposable_methods);

PyTypeObject IterWrapperType = [] {
    PyTypeObject type = interface_type("zelmio.diagram._tolmar._interop._IterWrapper",
                                       checked_wrapper_new<&E::check_ready>, enumerator_methods);
    type.tp_iter = return_self;
    type.tp_iternext = iter_next;
    return type;
}();

// There is no tp_iternext here: an enumerable is not its own iterator, and each iter() asks for a
// new enumerator.
PyTypeObject IterableWrapperType = [] {
    PyTypeObject type = interface_type("zelmio.diagram._tolmar._interop._IterableWrapper",
                                       checked_wrapper_new<&I::check_ready>, enumerable_methods);
    type.tp_iter = iterable_wrapper_iter;
    return type;
}();

// ---- bindings ------------------------------------------------------------------

RuntimeDelegateTable<D::EntryCount>& D::delegate_table() {
    // A function-local static is built once, on the first call, so use from another file does not
    // depend on the order of static initialisation.
    static RuntimeDelegateTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiDisposable",
                                                  disposable_entries);
    return table;
}

bool D::check_ready() {
    static const ReadinessRecord record(delegate_table().outcome, nullptr, 0);
    return raise_if_not_ready(record);
}

bool D::ready_query(std::string* message) { return answer_ready_query(delegate_table().outcome, message); }

PyObject* D::wrap(uint64_t handle) { return wrap_handle(handle, &IDisposableWrapperType); }

RuntimeDelegateTable<E::EntryCount>& E::delegate_table() {
    static RuntimeDelegateTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiEnumerator",
                                                  enumerator_entries);
    return table;
}

bool E::check_ready() {
    static const ReadinessRecord record(delegate_table().outcome, nullptr, 0);
    return raise_if_not_ready(record);
}

PyObject* E::wrap(uint64_t handle) { return wrap_handle(handle, &IterWrapperType); }

RuntimeDelegateTable<I::EntryCount>& I::delegate_table() {
    static RuntimeDelegateTable<EntryCount> table("Zelmio.Tolmar.Interop.SiApiEnumerable",
                                                  enumerable_entries);
    return table;
}

bool I::check_ready() {
    static const ReadinessRecord record(delegate_table().outcome, nullptr, 0);
    return raise_if_not_ready(record);
}

bool I::ready_query(std::string* message) { return answer_ready_query(delegate_table().outcome, message); }

PyObject* I::wrap(uint64_t handle) { return wrap_handle(handle, &IterableWrapperType); }

// self may be a collection wrapper too; only its handle is used. Once GetEnumerator succeeds, the
// new handle is owned here until a wrapper takes it.
PyObject* iterable_wrapper_iter(PyObject* self) {
    TypedHandle enumerator = {0, 0};
    int32_t status = I::delegate_table().entry<siapi::GetEnumeratorFn>(I::GetEnumerator)(
        handle_of(self), &enumerator);
    if (!enumerator_obtained(status, enumerator, Py_TYPE(self)->tp_name)) return nullptr;
    if (enumerator.handle == 0) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object: the managed GetEnumerator returned null",
                     Py_TYPE(self)->tp_name);
        return nullptr;
    }
    // A null result means either no registered type or a failed lookup. Only the pending exception
    // tells them apart, and on failure the handle must be released because no wrapper owns it yet.
    PyTypeObject* found = lookup_runtime_type(&enumerator);
    if (PyErr_Occurred()) {
        release_handle(enumerator.handle);
        return nullptr;
    }
    PyTypeObject* type = found && has_implicit_interface(found, &IterWrapperType) ? found
                                                                                   : &IterWrapperType;
    return new_wrapper_owning(type, enumerator.handle);
}

}  // namespace zelmio
