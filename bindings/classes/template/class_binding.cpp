/*
 * Builds a Python type for each class record and carries its casts, item access and argument
 * conversion to managed entries. build_class_runtimes fills in all types first, then ready_class
 * readies a type after its base and installs its members. The delegate table and the readiness
 * result are made on first use and kept in the ClassRuntime. Since the type object is that
 * struct's first member, a function called on a type gets its runtime by a plain cast. Most entry
 * points check readiness before they call into managed code.
 */
#include "class_binding.h"

#include <cstring>
#include <new>

#include "bindings/generic/list_adapters.h"
#include "class_members.h"
#include "interop/array_wrappers.h"
#include "interop/casting.h"
#include "interop/collection_wrappers.h"
#include "interop/descriptors.h"
#include "interop/iteration_wrappers.h"
#include "interop/list_wrappers.h"
#include "interop/raising.h"
#include "interop/sibling_services.h"
#include "interop/wrapper_get_type.h"

namespace zelmio {

// Null means the id has no wrapper type; build_runtime leaves such an interface out of the class's
// set.
PyTypeObject* interface_type(InterfaceId id) {
    switch (id) {
        case InterfaceId::IDisposable: return &IDisposableWrapperType;
        case InterfaceId::Iter: return &IterWrapperType;
        case InterfaceId::Iterable: return &IterableWrapperType;
        case InterfaceId::ICol: return &IColWrapperType;
        case InterfaceId::IList: return &IListWrapperType;
        case InterfaceId::ColBase: return &ColBaseWrapperType;
        case InterfaceId::ArrList: return &ArrListWrapperType;
        default: return nullptr;
    }
}

// Iter has a wrapper type but no query here. class_readiness calls the returned pointer directly,
// so a record's ready list may name only ids with a case below.
ReadyQuery interface_ready_query(InterfaceId id) {
    switch (id) {
        case InterfaceId::IDisposable: return IDisposableWrapperBinding::ready_query;
        case InterfaceId::Iterable: return IterableWrapperBinding::ready_query;
        case InterfaceId::ICol: return IColWrapperBinding::ready_query;
        case InterfaceId::IList: return IListWrapperBinding::ready_query;
        case InterfaceId::ColBase: return ColBaseWrapperBinding::ready_query;
        case InterfaceId::ArrList: return ArrListWrapperBinding::ready_query;
        default: return nullptr;
    }
}

namespace {

// The order is that of the entries in the class's table, because casting_index uses the values as
// offsets.
enum CastingEntry { TypeOf, CastTo, ReInterpretObj, CastAs, IsAssignable };

bool is_interface(const ClassRecord& record) { return (record.flags & CLASS_INTERFACE) != 0; }

// Position of a casting entry in the class's table; interface classes have no
// reinterpret entry, so the two after it move up.
size_t casting_index(const ClassRecord& record, CastingEntry entry) {
    size_t offset = entry;
    // With casting_entries at 10, CastAs (3) is entry 13 for an ordinary class and 12 for an
    // interface, and IsAssignable (4) is 14 or 13.
    if (is_interface(record) && entry > ReInterpretObj) --offset;
    return record.casting_entries + offset;
}

// The entry is an untyped pointer cast to the signature given by R and Args, so each caller must
// spell out the managed signature exactly. class_entries binds the table if this is its first use.
template <class R, class... Args>
R invoke_casting(ClassRuntime& runtime, CastingEntry entry, Args... args) {
    void* function = class_entries(runtime)[casting_index(*runtime.record, entry)];
    return reinterpret_cast<R (*)(Args...)>(function)(args...);
}

// The answer for an object that yields no handle or ref; the managed entry is not called for it.
PyObject* failed_cast() { return sibling_services.make_cast_result(0, nullptr); }

// The shared rule of interop/casting.h, with the class's own wrapper.
PyObject* cast_result(ClassRuntime& runtime, const char* entry, int32_t status, uint64_t handle) {
    // Wrapping is passed as a callback, so the shared rule decides from the status whether a
    // wrapper is made at all.
    return zelmio::cast_result(entry, runtime.type.tp_name, status, handle,
                               [&] { return wrap_handle(handle, &runtime.type); });
}

// ---- the casting statics: built-in functions whose self is the class -----------

ClassRuntime& runtime_of_self(PyObject* type) {
    return class_runtime_of(reinterpret_cast<PyTypeObject*>(type));
}

PyObject* class_type_of(PyObject* type, PyObject*) {
    ClassRuntime& runtime = runtime_of_self(type);
    return type_of_entry([&] { return class_check_ready(runtime); }, [&](uint64_t* slot) {
        return invoke_casting<int32_t, uint64_t*>(runtime, TypeOf, slot);
    });
}

// CastTo takes an ObjectRef for ordinary and interface classes alike, so unlike class_cast_as this
// needs no branch.
PyObject* class_cast_to(PyObject* type, PyObject* object) {
    ClassRuntime& runtime = runtime_of_self(type);
    if (class_check_ready(runtime)) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    if (!unwrap_object_ref_or_none(object, &ref)) return failed_cast();
    uint64_t handle = 0;
    int32_t status = invoke_casting<int32_t, const ObjectRef*, uint64_t*>(runtime, CastTo, &ref, &handle);
    return cast_result(runtime, "btp_CastTo", status, handle);
}

PyObject* class_cast_as(PyObject* type, PyObject* object) {
    ClassRuntime& runtime = runtime_of_self(type);
    if (class_check_ready(runtime)) return nullptr;
    uint64_t handle = 0;
    int32_t status;
    // The CastAs entry of an interface class takes an ObjectRef pointer, that of an ordinary class
    // a bare handle. The branch keeps the cast in invoke_casting in line with the entry.
    if (is_interface(*runtime.record)) {
        ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
        if (!unwrap_object_ref(object, &ref)) return failed_cast();
        status = invoke_casting<int32_t, const ObjectRef*, uint64_t*>(runtime, CastAs, &ref, &handle);
    } else {
        uint64_t source = 0;
        if (!unwrap_handle(object, &source)) return failed_cast();
        status = invoke_casting<int32_t, uint64_t, uint64_t*>(runtime, CastAs, source, &handle);
    }
    return cast_result(runtime, "btp_CastAs", status, handle);
}

// An object that cannot be unwrapped is answered with False instead of an error. The entry's
// parameter differs between interface and ordinary classes as in class_cast_as.
PyObject* class_is_assignable(PyObject* type, PyObject* object) {
    ClassRuntime& runtime = runtime_of_self(type);
    if (class_check_ready(runtime)) return nullptr;
    int32_t answer;
    if (is_interface(*runtime.record)) {
        ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
        if (!unwrap_object_ref(object, &ref)) Py_RETURN_FALSE;
        answer = invoke_casting<int32_t, const ObjectRef*>(runtime, IsAssignable, &ref);
    } else {
        uint64_t handle = 0;
        if (!unwrap_handle(object, &handle)) Py_RETURN_FALSE;
        answer = invoke_casting<int32_t, uint64_t>(runtime, IsAssignable, handle);
    }
    // The answer means nothing if the managed call left an exception, so this comes before it is
    // read.
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* class_reinterpret_obj(PyObject* type, PyObject* object) {
    ClassRuntime& runtime = runtime_of_self(type);
    // This must come before any use of the entry: an interface's table has none for it, and offset
    // 2 would reach its CastAs entry.
    if (is_interface(*runtime.record)) return refuse_reinterpret(&runtime.type, object);
    if (class_check_ready(runtime)) return nullptr;
    uint64_t source = 0;
    if (!sibling_services.object_handle_of(object, &source)) return refuse_non_net_object(object);
    uint64_t handle = 0;
    int32_t status =
        invoke_casting<int32_t, uint64_t, uint64_t*>(runtime, ReInterpretObj, source, &handle);
    return handle_result(status, handle, [&] { return wrap_handle(handle, &runtime.type); });
}

// The rows every class's method table has besides its members.
PyMethodDef disposable_defs[] = {
    {"__enter__", wrapper_return_self, METH_NOARGS, nullptr},
    {"__exit__", wrapper_exit, METH_VARARGS, nullptr},
};
PyMethodDef get_type_def = {"get_type", wrapper_get_type, METH_NOARGS, nullptr};
// The statics are functions bound to the class (no METH_STATIC, which would
// hide their self) inside a staticmethod.
struct CastingDef {
    PyMethodDef def;
    // True binds the function to the class, which it needs to find its runtime; false makes an
    // ordinary method called on an instance.
    bool is_static;
};
CastingDef casting_defs[] = {
    {{"_type_of", class_type_of, METH_NOARGS, nullptr}, true},
    {{"_cast_to", class_cast_to, METH_O, nullptr}, true},
    {{"_cast_from", wrapper_cast_from, METH_O, nullptr}, false},
    {{"_reinterpret_obj", class_reinterpret_obj, METH_O, nullptr}, true},
    {{"_cast_as", class_cast_as, METH_O, nullptr}, true},
    {{"_is_assignable", class_is_assignable, METH_O, nullptr}, true},
};

// ---- the own item slot of a collection without list protocol ----------------------

// Status 0: the element, 2: out of range; any other status is a failure the
// managed side must have raised, and one it did not raise is raised here.
PyObject* class_item(PyObject* self, Py_ssize_t index) {
    ClassRuntime& runtime = class_runtime_of(Py_TYPE(self));
    int32_t position;
    // Managed indexes are 32 bits wide, so an index that does not fit fails here, before the
    // managed call.
    if (!index_to_int32(index, &position)) return nullptr;
    using GetItem = int32_t (*)(uint64_t, int32_t, uint64_t*);
    // The item getter sits directly before the casting entries: with casting_entries at 10 it is
    // entry 9.
    auto get_item = managed_entry<GetItem>(class_entries(runtime)[runtime.record->casting_entries - 1]);
    uint64_t element = 0;
    int32_t status = get_item(handle_of(self), position, &element);
    // Status 0 alone is not enough, as an exception may be pending even then; in that case the
    // element is released below.
    if (status == 0 && !PyErr_Occurred())
        return wrap_handle(element, class_type(*runtime.record->item));
    // No wrapper takes the element on this path, so its handle is given back here.
    release_handle(element);
    // An exception that is already pending is kept, since it says more than the status.
    if (!PyErr_Occurred()) {
        if (status == 2)
            raise_index_out_of_range();
        else
            raise_undefined_status("btp_SqGetItem", Py_TYPE(self)->tp_name, status);
    }
    return nullptr;
}

// ---- building -------------------------------------------------------------------

PyTypeObject* base_type_of(const ClassRecord& record) {
    // A wrapped base class wins over an interface wrapper. With neither, the null tp_base makes
    // PyType_Ready use object. Only the base's address is needed, so the base may still be
    // unfilled.
    if (record.base) return class_type(*record.base);
    if (record.base_wrapper != InterfaceId::None) return interface_type(record.base_wrapper);
    return nullptr;
}

// A MemberFunction takes a context before self, which the interpreter's own calling conventions do
// not pass. The pointer is therefore only for defs installed through store_member, which supplies
// the context.
PyCFunction as_method(MemberFunction function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(function));
}

// Fills a zeroed runtime from its record without readying the type. Pointers not set here stay
// null, which later code reads as absent or not yet bound.
void build_runtime(ClassRuntime& runtime, const ClassRecord& record) {
    runtime.record = &record;
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = record.tp_name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_repr = wrapper_repr;
    type.tp_hash = wrapper_hash;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_base = base_type_of(record);
    type.tp_new = class_tp_new;
    // Both choices fill the slot, so a class without constructors does not inherit the
    // constructing tp_init of its base.
    type.tp_init = (record.flags & CLASS_CONSTRUCTIBLE) ? class_tp_init : wrapper_init_no_constructor;
    if (record.flags & CLASS_ITERABLE) type.tp_iter = iterable_wrapper_iter;
    if (record.flags & CLASS_ITEM_SLOT) {
        // The sequence table lives in the runtime, not in this function, because the type keeps
        // pointing to it.
        runtime.sequence = PySequenceMethods();
        runtime.sequence.sq_item = class_item;
        type.tp_as_sequence = &runtime.sequence;
    }
    // The copy comes before the vectorcall and list adapter steps, which work on the runtime;
    // copying afterwards would overwrite what they put into runtime.type.
    runtime.type = type;
    install_class_vectorcall(runtime);
    if (record.list_adapter) install_list_adapter(runtime);

    size_t count = 0;
    // Ids without a wrapper type are skipped and the rest packed together. The array has eight
    // places including the null, so a record may contribute at most seven types.
    for (size_t i = 0; i < record.interface_count; ++i) {
        PyTypeObject* interface = interface_type(record.interfaces[i]);
        if (interface) runtime.interfaces[count++] = interface;
    }
    runtime.interfaces[count] = nullptr;

    size_t setters = 0;
    for (size_t i = 0; i < record.static_field_count; ++i)
        if (record.static_fields[i].setter_name) ++setters;
    // Three methods and two settable static fields give 3 + 2 + 1 = 6 rows. The trailing
    // parentheses zero them, so the last one ends the table.
    runtime.member_defs = new PyMethodDef[record.method_count + setters + 1]();
    for (size_t i = 0; i < record.method_count; ++i) {
        const MethodRecord& method = record.methods[i];
        // A method without arguments uses METH_NOARGS, so the interpreter itself refuses
        // arguments; call_member_method then skips overload resolution.
        int flags = (method.flags & METHOD_NO_ARGS) ? METH_NOARGS : METH_FASTCALL | METH_KEYWORDS;
        if (method.flags & METHOD_STATIC) flags |= METH_STATIC;
        runtime.member_defs[i] = {method.name, as_method(call_member_method), flags, nullptr};
    }
    PyMethodDef* setter_def = runtime.member_defs + record.method_count;
    for (size_t i = 0; i < record.static_field_count; ++i) {
        const PropertyRecord& field = record.static_fields[i];
        // Fields without a setter take no row. install_members walks the fields by the same rule,
        // and the two must agree for each setter to get its own field.
        if (field.setter_name)
            *setter_def++ = {field.setter_name, as_method(call_static_setter), METH_O | METH_STATIC,
                             nullptr};
    }

    if (record.property_count) {
        runtime.getset = new PyGetSetDef[record.property_count + 1]();
        for (size_t i = 0; i < record.property_count; ++i) {
            const PropertyRecord& property = record.properties[i];
            // A null setter makes the attribute read-only. The record travels as the closure,
            // through which property_get and property_set find the entries to call.
            runtime.getset[i] = {const_cast<char*>(property.name), property_get,
                                 property.set_call ? property_set : nullptr, nullptr,
                                 const_cast<PropertyRecord*>(&property)};
        }
    }
    if (record.static_field_count) {
        runtime.static_fields = new PyGetSetDef[record.static_field_count + 1]();
        for (size_t i = 0; i < record.static_field_count; ++i) {
            const PropertyRecord& field = record.static_fields[i];
            // The setter is null here because static fields are written through the setter methods
            // in member_defs.
            runtime.static_fields[i] = {const_cast<char*>(field.name), property_get, nullptr,
                                        nullptr, const_cast<PropertyRecord*>(&field)};
        }
    }
}

int store(PyTypeObject* type, const char* name, PyObject* descriptor) {
    return store_type_attribute(type, name, descriptor);
}

// The descriptor keeps the pointer to def, so def must live as long as the type; the tables used
// here are static or held by the runtime.
int store_builtin(PyTypeObject* type, PyMethodDef* def, bool is_static = false) {
    return store_type_function(type, def, is_static);
}

// The context must be the record that def was built from, as the called function learns from it
// which entry to use. A descriptor that could not be made is null, which store turns into -1.
int store_member(ClassRuntime& runtime, PyMethodDef* def, const void* context) {
    PyTypeObject* type = &runtime.type;
    PyObject* descriptor = (def->ml_flags & METH_STATIC) ? new_static_member(type, def, context)
                                                        : new_member_descr(type, def, context);
    return store(type, def->ml_name, descriptor);
}

// The members in the order of the method table (a collection's list
// methods, disposable pair, methods, get_type, static setters, casting
// methods), then the properties (a collection's length first).
int install_members(ClassRuntime& runtime) {
    const ClassRecord& record = *runtime.record;
    PyTypeObject* type = &runtime.type;
    // Order also settles name clashes: the first descriptor stored under a name stays, so a list
    // adapter method wins over a record's method of the same name.
    if (record.list_adapter) {
        for (PyMethodDef* def = list_adapter_methods(runtime); def->ml_name; ++def)
            if (store_builtin(type, def) < 0) return -1;
    }
    if (record.flags & CLASS_DISPOSABLE) {
        for (PyMethodDef& def : disposable_defs)
            if (store_builtin(type, &def) < 0) return -1;
    }
    for (size_t i = 0; i < record.method_count; ++i)
        if (store_member(runtime, &runtime.member_defs[i], &record.methods[i]) < 0) return -1;
    if (store_builtin(type, &get_type_def) < 0) return -1;
    PyMethodDef* setter_def = runtime.member_defs + record.method_count;
    for (size_t i = 0; i < record.static_field_count; ++i) {
        // The && moves setter_def on only for fields with a setter. If the first and third of
        // three fields have one, they take the first and second setter rows.
        if (record.static_fields[i].setter_name &&
            store_member(runtime, setter_def++, &record.static_fields[i]) < 0)
            return -1;
    }
    for (CastingDef& casting : casting_defs)
        if (store_builtin(type, &casting.def, casting.is_static) < 0) return -1;
    if (record.list_adapter) {
        PyGetSetDef* length = list_adapter_length(runtime);
        if (store(type, length->name, PyDescr_NewGetSet(type, length)) < 0) return -1;
    }
    for (size_t i = 0; i < record.property_count; ++i)
        if (store(type, runtime.getset[i].name, PyDescr_NewGetSet(type, &runtime.getset[i])) < 0)
            return -1;
    // The dictionary was changed directly, behind the interpreter's attribute cache, which would
    // otherwise go on giving old lookups.
    PyType_Modified(type);
    return 0;
}

}  // namespace

int store_type_attribute(PyTypeObject* type, const char* name, PyObject* descriptor) {
    // Lets callers pass the result of a descriptor constructor unchecked; the constructor's
    // exception is still pending.
    if (!descriptor) return -1;
    PyObject* key = PyUnicode_InternFromString(name);
    // PyDict_SetDefault returns the existing value when the name is taken, which counts as
    // success. The dictionary holds its own reference to what it stores, so ours is dropped in
    // every case.
    int result = key && PyDict_SetDefault(type->tp_dict, key, descriptor) ? 0 : -1;
    Py_XDECREF(key);
    Py_DECREF(descriptor);
    return result;
}

int store_type_function(PyTypeObject* type, PyMethodDef* def, bool is_static) {
    if (is_static) {
        // The type becomes the function's self, from which runtime_of_self gets the runtime.
        PyObject* function = PyCFunction_NewEx(def, reinterpret_cast<PyObject*>(type), nullptr);
        if (!function) return -1;
        PyObject* descriptor = PyStaticMethod_New(function);
        // The staticmethod has its own reference to the function, so ours goes whether or not
        // creating it succeeded.
        Py_DECREF(function);
        return store_type_attribute(type, def->ml_name, descriptor);
    }
    return store_type_attribute(type, def->ml_name, PyDescr_NewMethod(type, def));
}

// Null until build_class_runtimes runs. The array must stay in place afterwards, since types,
// bases and descriptors point into it.
ClassRuntime* class_runtime_table = nullptr;

ClassRuntime* build_class_runtimes() {
    if (!class_runtime_table) {
        // Published before the types are filled in: a type names its base's by address.
        class_runtime_table = new ClassRuntime[class_record_count]();
        // Filling in a type with a wrapped base calls class_runtimes() again; with the pointer
        // still null, that would start another build from within this one.
        for (size_t i = 0; i < class_record_count; ++i)
            build_runtime(class_runtime_table[i], *class_records[i]);
    }
    return class_runtime_table;
}

DelegateTable& class_table(ClassRuntime& runtime) {
    if (!runtime.table) {
        const ClassRecord& record = *runtime.record;
        runtime.table = new DelegateTable(record.interop_class, record.entry_names, record.entry_count);
        // A copy of the table's own array pointer, which lets class_entries skip this function
        // from then on; the table must therefore outlive it.
        runtime.entries = runtime.table->entries.get();
    }
    return *runtime.table;
}

// The result is computed once and kept, also when it is a failure, so a class found not ready
// stays so and reports the same failure.
const ReadinessRecord& class_readiness(ClassRuntime& runtime) {
    if (!runtime.readiness) {
        // Own table first, then the referenced types in their fixed order.
        auto* built = new ReadinessRecord(class_table(runtime).outcome, nullptr, 0);
        const ClassRecord& record = *runtime.record;
        // Stops at the first failure, so one cause is reported. The runtime's readiness is still
        // null during the walk, so base references must not form a cycle, which would recurse
        // without end.
        for (size_t i = 0; !built->failed && i < record.ready_count; ++i) {
            const ReadyRef& ref = record.ready[i];
            std::string text;
            // A ref names an adapter table, a class or an interface, tested in that order. The
            // class case recurses into that class's own readiness. True means not ready, with the
            // reason in text.
            bool failed = ref.adapter_table != AdapterTable::None
                              ? list_adapter_ready_query(runtime, ref.adapter_table, &text)
                          : ref.base ? class_ready_query(class_runtime(*ref.base), &text)
                                     : interface_ready_query(ref.interface_id)(&text);
            if (failed) built->fail_referenced(std::move(text));
        }
        runtime.readiness = built;
    }
    return *runtime.readiness;
}

bool class_ready_query(ClassRuntime& runtime, std::string* message) {
    return answer_ready_query(class_readiness(runtime), message);
}

PyTypeObject* ready_class(ClassRuntime& runtime) {
    if (runtime.members_installed) return nullptr;
    const ClassRecord& record = *runtime.record;
    // PyType_Ready copies inherited slots from the base, so the whole chain of wrapped bases is
    // finished first, from the root down. A failure in a base is returned as that base's type.
    if (record.base) {
        if (PyTypeObject* failed = ready_class(class_runtime(*record.base))) return failed;
    }
    PyTypeObject* type = &runtime.type;
    if (PyType_Ready(type) < 0 || install_members(runtime) < 0) return type;
    // Set only after both steps succeed; later calls, such as those from other derived classes,
    // then return at once.
    runtime.members_installed = true;
    return nullptr;
}

int install_class_static_fields(ClassRuntime& runtime) {
    if (!runtime.static_fields) return 0;
    return install_static_fields(&runtime.type, runtime.static_fields);
}

// Tries the cheap answers first: None, then an instance of the type or of a subtype, and only then
// a managed call for other wrappers. The first two need no readiness check, as they call nothing
// managed.
int class_convert(ClassRuntime& runtime, PyObject* object, uint64_t* handle) {
    if (object == Py_None) {
        *handle = 0;
        return 1;
    }
    if (PyObject_TypeCheck(object, &runtime.type)) {
        *handle = handle_of(object);
        return 1;
    }
    uint64_t candidate = 0;
    if (unwrap_handle(object, &candidate)) {
        if (class_check_ready(runtime)) return 0;
        int32_t answer = invoke_casting<int32_t, uint64_t>(runtime, IsAssignable, candidate);
        // An exception from the managed check voids its answer, so the object is then treated as
        // refused.
        if (answer != 0 && !PyErr_Occurred()) {
            *handle = candidate;
            return 1;
        }
    }
    // An interrupt such as Ctrl-C stays pending and ends the conversion. Other errors from the
    // attempts are cleared, so the caller sees the plain refusal naming the expected class.
    if (clear_unless_interrupt()) return 0;
    return refuse_value(runtime.record->name, object);
}

// The callbacks capture nothing and get the runtime back through the owner pointer, so the runtime
// must outlive the context. The const_cast only undoes the const that this pointer adds.
HandleElements::Context class_elements(ClassRuntime& runtime) {
    auto convert = [](const void* owner, PyObject* object, uint64_t* handle) {
        return class_convert(*static_cast<ClassRuntime*>(const_cast<void*>(owner)), object, handle);
    };
    auto wrap = [](const void* owner, uint64_t handle) {
        return wrap_handle(handle, &static_cast<ClassRuntime*>(const_cast<void*>(owner))->type);
    };
    return {&runtime, convert, wrap};
}

// Must stay in step with class_convert: overload resolution relies on true meaning certain
// refusal, decided without a managed call. False promises nothing, as a foreign wrapper may still
// fail the assignability check.
bool class_refuses_by_type(ClassRuntime& runtime, PyObject* object) {
    return object != Py_None && !PyObject_TypeCheck(object, &runtime.type) &&
           !(has_wrapper_layout(object) && is_clr_object(object));
}

int interface_convert(ClassRuntime& runtime, PyObject* object, ObjectRef* ref) {
    if (object == Py_None) {
        *ref = {OBJECT_KIND_REF, 0, 0};
        return 1;
    }
    // Only the exact type is taken with the plain reference kind; other wrappers go on to the next
    // step, which asks for their own kind.
    if (Py_TYPE(object) == &runtime.type) {
        *ref = {OBJECT_KIND_REF, 0, handle_of(object)};
        return 1;
    }
    int32_t kind;
    // A wrapper known to implement this interface is accepted without a managed call, and the ref
    // carries the kind reported for it.
    if (get_wrapper_kind(object, &kind) && has_additional_interface(object, &runtime.type)) {
        *ref = {kind, 0, handle_of(object)};
        return 1;
    }
    ObjectRef candidate = {OBJECT_KIND_REF, 0, 0};
    // The last resort asks the managed side, as class_convert does, but with the whole ref, since
    // an interface's IsAssignable entry takes kind and handle together.
    if (unwrap_object_ref(object, &candidate)) {
        if (class_check_ready(runtime)) return 0;
        int32_t answer =
            invoke_casting<int32_t, const ObjectRef*>(runtime, IsAssignable, &candidate);
        if (answer != 0 && !PyErr_Occurred()) {
            *ref = candidate;
            return 1;
        }
    }
    if (clear_unless_interrupt()) return 0;
    return refuse_value(runtime.record->name, object);
}

}  // namespace zelmio
