/*
 * Builds the typed array and iterator types and serves the calls both kinds share.
 * generic_runtimes fills one GenericRuntime per generic record; ready_generic_type then readies
 * its type object and stores the casting methods, followed by the kind's own. The slots and static
 * methods get back to the runtime from the type they are called on. A managed entry may be called
 * once generic_check_ready has passed: the first check binds the managed class through the
 * element's runtime and keeps the outcome, failures included.
 */
#include "generic_types.h"

#include <string>

#include "bindings/classes/template/class_binding.h"
#include "interop/array_wrappers.h"
#include "interop/casting.h"
#include "interop/iteration_wrappers.h"
#include "interop/raising.h"
#include "interop/sibling_services.h"
#include "interop/wrapper_get_type.h"
#include "interop/wrapper_object.h"

namespace zelmio {
namespace {

GenericRuntime* generic_runtime_table = nullptr;

bool is_array(const GenericRuntime& runtime) { return runtime.record->kind == GenericKind::Array; }

GenericRuntime& runtime_of_self(PyObject* type) {
    return generic_runtime_of(reinterpret_cast<PyTypeObject*>(type));
}

// The casting entries of either kind: the iterator's in its enumerator's
// table, the array's in its array table.
template <class Fn>
managed_entry_t<Fn> casting_entry(GenericRuntime& runtime, ArrayEntry array, EnumeratorEntry iterator) {
    // Both branches need the same entry shape Fn. TypeOf and CastTo have that; CastAs and
    // IsAssignable take a plain handle for arrays and a reference for iterators, so their callers
    // pick the table themselves.
    return is_array(runtime) ? array_entry<Fn>(*runtime.element, array)
                             : enumerator_entry<Fn>(*runtime.element, iterator);
}

// The answer for an object that cannot be unwrapped: a cast result of 0 with no object, given
// without a managed call.
PyObject* failed_cast() { return sibling_services.make_cast_result(0, nullptr); }

PyObject* cast_result(GenericRuntime& runtime, const char* entry, int32_t status, uint64_t handle) {
    return zelmio::cast_result(entry, runtime.type.tp_name, status, handle,
                               [&] { return wrap_handle(handle, &runtime.type); });
}

void build_runtime(GenericRuntime& runtime, const GenericRecord& record) {
    runtime.record = &record;
    runtime.element = &element_runtime(*record.element);
    // Filled as a local and copied into the runtime below, which has to happen before
    // PyType_Ready: from then on other objects point at the type's address.
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = record.tp_name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_hash = wrapper_hash;
    // These flags leave out Py_TPFLAGS_BASETYPE, so Python code cannot subclass the type. A
    // subclass's type object would not sit at the head of a GenericRuntime, and generic_runtime_of
    // would read past it.
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_init = wrapper_init_no_constructor;
    type.tp_new = generic_tp_new;
    type.tp_alloc = PyType_GenericAlloc;
    if (record.kind == GenericKind::Array)
        build_array_type(type, *record.element);
    else
        build_iterator_type(type);
    runtime.type = type;
    size_t count = 0;
    // At most three interfaces fit before the terminator in interfaces[4], and those without a
    // type are skipped without leaving a gap: with a null in the middle of three, slots 0 and 1
    // are filled and slot 2 ends the set.
    for (size_t i = 0; i < record.interface_count && count < 3; ++i) {
        PyTypeObject* interface = interface_type(record.interfaces[i]);
        if (interface) runtime.interfaces[count++] = interface;
    }
    runtime.interfaces[count] = nullptr;
}

// Every typed type's casting methods, ahead of its kind's own.
GenericMethod casting_methods[] = {
    {{"_type_of", generic_type_of, METH_NOARGS, nullptr}, true},
    {{"_cast_to", generic_cast_to, METH_O, nullptr}, true},
    {{"_cast_from", wrapper_cast_from, METH_O, nullptr}, false},
    {{"_reinterpret_obj", generic_reinterpret_obj, METH_O, nullptr}, true},
    {{"_cast_as", generic_cast_as, METH_O, nullptr}, true},
    {{"_is_assignable", generic_is_assignable, METH_O, nullptr}, true},
    {{"get_type", wrapper_get_type, METH_NOARGS, nullptr}, false},
    {{nullptr, nullptr, 0, nullptr}, false},
};

int store_methods(PyTypeObject* type, GenericMethod* method) {
    for (; method->def.ml_name; ++method)
        if (store_type_function(type, &method->def, method->is_static) < 0) return -1;
    return 0;
}

int install_members(GenericRuntime& runtime) {
    PyTypeObject* type = &runtime.type;
    const ElementRecord& element = *runtime.record->element;
    if (store_methods(type, casting_methods) < 0 ||
        store_methods(type, is_array(runtime) ? array_methods(element) : iterator_methods) < 0)
        return -1;
    if (is_array(runtime)) {
        for (PyGetSetDef* getter = array_getset(element); getter->name; ++getter)
            if (store_type_attribute(type, getter->name, PyDescr_NewGetSet(type, getter)) < 0)
                return -1;
    }
    // The attributes were added after PyType_Ready, so the type's cached lookups have to be
    // dropped, or a new name could go unseen.
    PyType_Modified(type);
    return 0;
}

}  // namespace

GenericRuntime* generic_runtimes() {
    if (!generic_runtime_table) {
        // The trailing parentheses zero the elements. build_runtime relies on it: it does not set
        // readiness, array_entries or members_installed, which must start null and false.
        generic_runtime_table = new GenericRuntime[generic_record_count]();
        for (size_t i = 0; i < generic_record_count; ++i)
            build_runtime(generic_runtime_table[i], generic_records[i]);
    }
    return generic_runtime_table;
}

PyTypeObject* ready_generic_type(GenericRuntime& runtime) {
    // Null here means nothing is left to do. After a failure the flag stays false, so a later call
    // goes through both steps again.
    if (runtime.members_installed) return nullptr;
    PyTypeObject* type = &runtime.type;
    if (PyType_Ready(type) < 0 || install_members(runtime) < 0) return type;
    runtime.members_installed = true;
    return nullptr;
}

// The record is built on the first call and kept for good, so a failed bind is reported again and
// not retried. The type's own table is judged first; the types it refers to are asked only if that
// bound, and the first of them to fail ends the search and supplies the message.
const ReadinessRecord& generic_readiness(GenericRuntime& runtime) {
    if (!runtime.readiness) {
        ElementRuntime& element = *runtime.element;
        const BindOutcome& own = is_array(runtime) ? element_array_table(element).outcome
                                                   : element_enumerator_table(element).outcome;
        auto* built = new ReadinessRecord(own, nullptr, 0);
        // Then the types it refers to, in their fixed order.
        std::string text;
        bool failed = false;
        if (!built->failed) {
            if (is_array(runtime)) {
                failed = ArrayWrapperBinding::ready_query(&text) ||
                         answer_ready_query(element_enumerable_table(element).outcome, &text);
            } else {
                failed = IDisposableWrapperBinding::ready_query(&text);
            }
        }
        if (failed) built->fail_referenced(std::move(text));
        runtime.readiness = built;
    }
    return *runtime.readiness;
}

bool generic_check_ready(GenericRuntime& runtime) {
    // The quick path for a type already found usable. Otherwise the record is built if needed, and
    // a failure is raised anew on each call.
    if (runtime.readiness && !runtime.readiness->failed) return false;
    return raise_if_not_ready(generic_readiness(runtime));
}

PyObject* generic_tp_new(PyTypeObject* type, PyObject*, PyObject*) {
    // Checked before allocating, so an unusable type gives its readiness error and no object.
    if (generic_check_ready(generic_runtime_of(type))) return nullptr;
    return PyType_GenericAlloc(type, 0);
}

PyObject* generic_type_of(PyObject* type, PyObject*) {
    GenericRuntime& runtime = runtime_of_self(type);
    return type_of_entry([&] { return generic_check_ready(runtime); }, [&](uint64_t* slot) {
        return casting_entry<generic_entry::TypeOfFn>(runtime, ArrayTypeOf, EnumeratorTypeOf)(slot);
    });
}

PyObject* generic_cast_to(PyObject* type, PyObject* object) {
    GenericRuntime& runtime = runtime_of_self(type);
    if (generic_check_ready(runtime)) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    if (!unwrap_object_ref_or_none(object, &ref)) return failed_cast();
    uint64_t handle = 0;
    int32_t status = casting_entry<generic_entry::RefCastFn>(runtime, ArrayCastTo,
                                                             EnumeratorCastTo)(&ref, &handle);
    return cast_result(runtime, "btp_CastTo", status, handle);
}

// Iterators take the object by reference, arrays by its plain handle.
PyObject* generic_cast_as(PyObject* type, PyObject* object) {
    GenericRuntime& runtime = runtime_of_self(type);
    if (generic_check_ready(runtime)) return nullptr;
    uint64_t handle = 0;
    int32_t status;
    if (is_array(runtime)) {
        uint64_t source = 0;
        if (!unwrap_handle(object, &source)) return failed_cast();
        status = array_entry<generic_entry::HandleCastFn>(*runtime.element, ArrayCastAs)(source,
                                                                                        &handle);
    } else {
        ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
        if (!unwrap_object_ref(object, &ref)) return failed_cast();
        status = enumerator_entry<generic_entry::RefCastFn>(*runtime.element, EnumeratorCastAs)(
            &ref, &handle);
    }
    return cast_result(runtime, "btp_CastAs", status, handle);
}

PyObject* generic_is_assignable(PyObject* type, PyObject* object) {
    GenericRuntime& runtime = runtime_of_self(type);
    if (generic_check_ready(runtime)) return nullptr;
    int32_t answer;
    if (is_array(runtime)) {
        uint64_t source = 0;
        // An object that yields no handle is simply not assignable: False, with no managed call.
        if (!unwrap_handle(object, &source)) Py_RETURN_FALSE;
        answer = array_entry<generic_entry::HandleAssignableFn>(*runtime.element,
                                                                ArrayIsAssignable)(source);
    } else {
        ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
        if (!unwrap_object_ref(object, &ref)) Py_RETURN_FALSE;
        answer = enumerator_entry<generic_entry::RefAssignableFn>(*runtime.element,
                                                                  EnumeratorIsAssignable)(&ref);
    }
    // The entry returns its answer and no status, so a managed failure shows as a pending
    // exception, which has to be looked for before the number is used.
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

// Iterators have no reinterpret entry; arrays reinterpret a reflection Object.
PyObject* generic_reinterpret_obj(PyObject* type, PyObject* object) {
    GenericRuntime& runtime = runtime_of_self(type);
    // Iterators are refused ahead of the readiness check, so the refusal does not depend on
    // whether their class binds.
    if (!is_array(runtime)) return refuse_reinterpret(&runtime.type, object);
    if (generic_check_ready(runtime)) return nullptr;
    uint64_t source = 0;
    if (!sibling_services.object_handle_of(object, &source)) return refuse_non_net_object(object);
    uint64_t handle = 0;
    // Its status adds nothing: a failure leaves the managed side's error pending.
    array_entry<generic_entry::HandleCastFn>(*runtime.element, ArrayReInterpretObj)(source, &handle);
    if (PyErr_Occurred()) {
        // A handle may have been written before the error; no wrapper will own it, so it is given
        // back here.
        release_handle(handle);
        return nullptr;
    }
    return wrap_handle(handle, &runtime.type);
}

}  // namespace zelmio
