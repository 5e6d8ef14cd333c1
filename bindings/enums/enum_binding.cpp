/*
 * Builds a Python IntEnum or IntFlag class from each static enum record and gives it eight methods
 * that call native entry points. A per-enum runtime ties the parts together: it holds the record,
 * the created class, and an entry table and readiness record that are both made on first use. The
 * methods receive that runtime as their context, check readiness, unwrap the argument, call an
 * entry and turn its status and output into a Python result. The runtimes must be built before a
 * class is created, and the class must exist before integers can be converted into its members.
 */
#include "enum_binding.h"

#include "interop/casting.h"
#include "interop/descriptors.h"
#include "interop/interned_names.h"
#include "interop/raising.h"
#include "interop/sibling_services.h"
#include "interop/wrapper_object.h"

namespace zelmio {

const char* const enum_entry_names[7] = {"btp_TypeOf",    "btp_CastTo", "btp_ReInterpretObj",
                                         "btp_AsUniEnum", "btp_CastAs", "btp_IsAssignable",
                                         "btp_GetType"};

namespace {

// Each enumerator is an index into enum_entry_names, so both lists must keep the same order:
// CastTo is 1 and selects "btp_CastTo". Adding an entry also means changing the count 7 passed in
// table_of.
enum Entry { TypeOf, CastTo, ReInterpretObj, AsUniEnum, CastAs, IsAssignable, GetType };

// Returns a new tuple of (name, value) pairs in record order, the form the enum module's
// functional call accepts.
PyObject* members_tuple(const EnumRecord& record) {
    PyObject* members = PyTuple_New(record.member_count);
    if (!members) return nullptr;
    for (int i = 0; i < record.member_count; ++i) {
        const EnumMemberRecord& member = record.members[i];
        // The N format hands both new references to the pair, so neither is released here, even on
        // failure.
        PyObject* pair = Py_BuildValue("(NN)", PyUnicode_FromString(member.name),
                                       PyLong_FromLong(member.value));
        if (!pair) {
            Py_DECREF(members);
            return nullptr;
        }
        // Steals the reference to pair; slots not yet filled are null, which the tuple's
        // deallocation on the error path tolerates.
        PyTuple_SET_ITEM(members, i, pair);
    }
    return members;
}

bool is_static(const PyMethodDef& method) { return (method.ml_flags & METH_STATIC) != 0; }

bool is_flag(const EnumRecord& record) { return (record.flags & ENUM_FLAG) != 0; }

// The member's signed 32-bit value; -1 with an exception on overflow.
bool member_value(PyObject* member, int32_t* value) {
    // Where long is 32 bits wide this call itself raises OverflowError; where it is 64 bits, the
    // range test below does the work. As -1 is also a valid value, only a pending exception marks
    // failure.
    long number = PyLong_AsLong(member);
    if (number == -1 && PyErr_Occurred()) return false;
    if (number < INT32_MIN || number > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "signed integer is greater than maximum");
        return false;
    }
    *value = static_cast<int32_t>(number);
    return true;
}

// From 3.11 on a flag class maps a value with bit 31 and other bits set onto
// its defined bits; such a value is made as a pseudo-member that keeps every bit.
PyObject* flag_keeping_all_bits(PyObject* cls, PyObject* number, long value) {
    PyObject* args = PyTuple_Pack(1, number);
    if (!args) return nullptr;
    // Calling int's constructor slot directly with the enum class skips the enum's own value
    // lookup, which would drop the bits again. The new object is not registered with the class, so
    // two calls with the same number give equal but distinct objects.
    PyObject* member = PyLong_Type.tp_new(reinterpret_cast<PyTypeObject*>(cls), args, nullptr);
    Py_DECREF(args);
    if (!member) return nullptr;
    // The enum machinery reads these two attributes, which int's constructor does not set; the
    // name is None because no defined member matches.
    if (PyObject_SetAttrString(member, "_value_", number) < 0 ||
        PyObject_SetAttrString(member, "_name_", Py_None) < 0) {
        Py_DECREF(member);
        return nullptr;
    }
    (void)value;
    return member;
}

// Gives a cast result with status 0 and no value, so a cast whose argument cannot be unwrapped
// reports failure as a result, where reinterpret_obj refuses the object.
PyObject* failed_cast() { return sibling_services.make_cast_result(0, nullptr); }

// The shared rule of interop/casting.h; the entries write a value, no handle.
PyObject* cast_result(const EnumRuntime& runtime, const char* entry, int32_t status,
                      int32_t value) {
    // The qualified name selects the shared function, which this function's own name would
    // otherwise hide. The member is built inside the callable, so only if the shared rule asks for
    // it.
    return zelmio::cast_result(entry, runtime.record->name, status, 0,
                               [&] { return enum_from_int(runtime, value); });
}

DelegateTable& table_of(EnumRuntime& runtime) {
    if (!runtime.table)
        runtime.table = new DelegateTable(runtime.record->interop_class, enum_entry_names, 7);
    return *runtime.table;
}

// A true result means the caller must return nullptr at once. The readiness record is built from
// the table's outcome, so the table is created first, and both are kept for later calls.
bool check_ready(EnumRuntime& runtime) {
    if (!runtime.readiness) runtime.readiness = new ReadinessRecord(table_of(runtime).outcome, nullptr, 0);
    return raise_if_not_ready(*runtime.readiness);
}

// Callers spell out R and Args because these types form the signature used for the native call;
// deduction would turn a const ObjectRef* parameter into ObjectRef*.
template <class R, class... Args>
R invoke(EnumRuntime& runtime, Entry entry, Args... args) {
    return invoke_entry<R, Args...>(table_of(runtime), entry, args...);
}

EnumRuntime& runtime_of(const void* context) {
    return *static_cast<EnumRuntime*>(const_cast<void*>(context));
}

PyObject* type_of(const void* context, PyObject*, PyObject*) {
    EnumRuntime& runtime = runtime_of(context);
    return type_of_entry([&] { return check_ready(runtime); }, [&](uint64_t* slot) {
        return invoke<int32_t, uint64_t*>(runtime, TypeOf, slot);
    });
}

PyObject* cast_to(const void* context, PyObject*, PyObject* object) {
    EnumRuntime& runtime = runtime_of(context);
    if (check_ready(runtime)) return nullptr;
    ObjectRef ref = {OBJECT_KIND_REF, 0, 0};
    if (!unwrap_object_ref_or_none(object, &ref)) return failed_cast();
    int32_t value = 0;
    int32_t status = invoke<int32_t, const ObjectRef*, int32_t*>(runtime, CastTo, &ref, &value);
    return cast_result(runtime, enum_entry_names[CastTo], status, value);
}

PyObject* cast_as(const void* context, PyObject*, PyObject* object) {
    EnumRuntime& runtime = runtime_of(context);
    if (check_ready(runtime)) return nullptr;
    uint64_t handle = 0;
    if (!unwrap_handle(object, &handle)) return failed_cast();
    int32_t value = 0;
    int32_t status = invoke<int32_t, uint64_t, int32_t*>(runtime, CastAs, handle, &value);
    return cast_result(runtime, enum_entry_names[CastAs], status, value);
}

PyObject* is_assignable(const void* context, PyObject*, PyObject* object) {
    EnumRuntime& runtime = runtime_of(context);
    if (check_ready(runtime)) return nullptr;
    uint64_t handle = 0;
    if (!unwrap_handle(object, &handle)) Py_RETURN_FALSE;
    int32_t answer = invoke<int32_t, uint64_t>(runtime, IsAssignable, handle);
    // The returned integer is the answer itself and leaves no room for a status, so a failed call
    // shows only as a pending exception.
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(answer != 0);
}

PyObject* reinterpret_obj(const void* context, PyObject*, PyObject* object) {
    EnumRuntime& runtime = runtime_of(context);
    if (check_ready(runtime)) return nullptr;
    uint64_t handle = 0;
    if (!sibling_services.object_handle_of(object, &handle)) return refuse_non_net_object(object);
    int32_t value = 0;
    int32_t status = invoke<int32_t, uint64_t, int32_t*>(runtime, ReInterpretObj, handle, &value);
    return handle_result(status, 0, [&] { return enum_from_int(runtime, value); });
}

// An instance method: the member travels as its 32-bit value, and the entry writes back a handle
// that becomes the result.
PyObject* as_uni_enum(const void* context, PyObject* member, PyObject*) {
    EnumRuntime& runtime = runtime_of(context);
    if (check_ready(runtime)) return nullptr;
    int32_t value;
    if (!member_value(member, &value)) return nullptr;
    uint64_t handle = 0;
    int32_t status = invoke<int32_t, int32_t, uint64_t*>(runtime, AsUniEnum, value, &handle);
    return handle_result(status, handle, [&] { return sibling_services.enum_from_handle(handle); });
}

PyObject* get_type(const void* context, PyObject* member, PyObject*) {
    EnumRuntime& runtime = runtime_of(context);
    if (check_ready(runtime)) return nullptr;
    int32_t value;
    if (!member_value(member, &value)) return nullptr;
    uint64_t handle = 0;
    int32_t status = invoke<int32_t, int32_t, uint64_t*>(runtime, GetType, value, &handle);
    return type_result(status, handle);
}

// The intermediate void (*)(void) cast avoids compiler warnings about mismatched function types.
// The pointer must be called with its real signature, which METH_CONTEXT marks in the table.
PyCFunction as_method(ContextFunction function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(function));
}

// The eight methods of every enum class, in class-dictionary order.
PyMethodDef enum_methods[8] = {
    {"_type_of", as_method(type_of), METH_NOARGS | METH_STATIC | METH_CONTEXT, nullptr},
    {"_cast_to", as_method(cast_to), METH_O | METH_STATIC | METH_CONTEXT, nullptr},
    {"_cast_from", wrapper_cast_from, METH_O, nullptr},
    {"_reinterpret_obj", as_method(reinterpret_obj), METH_O | METH_STATIC | METH_CONTEXT, nullptr},
    {"_as_uni_enum", as_method(as_uni_enum), METH_NOARGS | METH_CONTEXT, nullptr},
    {"_cast_as", as_method(cast_as), METH_O | METH_STATIC | METH_CONTEXT, nullptr},
    {"_is_assignable", as_method(is_assignable), METH_O | METH_STATIC | METH_CONTEXT, nullptr},
    {"get_type", as_method(get_type), METH_NOARGS | METH_CONTEXT, nullptr},
};

}  // namespace

EnumRuntime* enum_runtime_table = nullptr;

// Creates the array once and returns the same one afterwards. Its elements must stay in place,
// since method descriptors are given their addresses as context.
EnumRuntime* build_enum_runtimes() {
    if (!enum_runtime_table) {
        auto* built = new EnumRuntime[enum_record_count]();
        for (size_t i = 0; i < enum_record_count; ++i) built[i].record = enum_records[i];
        enum_runtime_table = built;
    }
    return enum_runtime_table;
}

PyObject* create_enum_class(EnumRuntime& runtime) {
    const EnumRecord& record = *runtime.record;
    PyObject* base = import_module_attr("enum", is_flag(record) ? names.IntFlag : names.IntEnum);
    if (!base) return nullptr;
    PyObject* members = members_tuple(record);
    PyObject* name = members ? PyUnicode_FromString(record.name) : nullptr;
    // Equivalent to IntEnum(name, members) in Python. Each step runs only if the previous one
    // succeeded, so one null test below covers them all.
    PyObject* cls = name ? PyObject_CallFunctionObjArgs(base, name, members, nullptr) : nullptr;
    Py_XDECREF(name);
    Py_XDECREF(members);
    Py_DECREF(base);
    if (!cls) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(cls);

    // Created without a module, the class would name the import machinery's.
    PyObject* module_name = PyUnicode_FromString(record.package);
    int named = module_name ? PyObject_SetAttrString(cls, "__module__", module_name) : -1;
    Py_XDECREF(module_name);
    if (named < 0) {
        Py_DECREF(cls);
        return nullptr;
    }
    if (!set_castable_marker(type, Py_Ellipsis)) {
        report_type_init_error(CASTABLE_MARKER_FAILED, type->tp_name);
        Py_DECREF(cls);
        return nullptr;
    }
    for (PyMethodDef& method : enum_methods) {
        PyObject* descriptor = is_static(method) ? new_static_method_descr(type, &method, &runtime)
                                                 : new_instance_method_descr(type, &method, &runtime);
        if (!descriptor) {
            Py_DECREF(cls);
            return nullptr;
        }
        // The dictionary takes its own reference, hence the release after it. Writing to tp_dict
        // directly bypasses attribute assignment, so PyType_Modified must follow the loop to drop
        // stale method lookups.
        if (PyDict_SetItemString(type->tp_dict, method.ml_name, descriptor) < 0) {
            report_type_init_error2(TYPE_ATTR_FAILED, type->tp_name, method.ml_name);
            Py_DECREF(descriptor);
            Py_DECREF(cls);
            return nullptr;
        }
        Py_DECREF(descriptor);
    }
    PyType_Modified(type);
    // The runtime takes over the creation reference, and the increment below provides the
    // caller's. This happens only after every step succeeded, so a failure leaves the previous
    // class in place.
    Py_XSETREF(runtime.cls, cls);
    Py_INCREF(cls);
    return cls;
}

// Needs runtime.cls to be set. For a non-flag enum, an undefined value makes the class call raise
// ValueError, and null is returned.
PyObject* enum_from_int(const EnumRuntime& runtime, int32_t value) {
    PyObject* number = PyLong_FromLong(value);
    if (!number) return nullptr;
    PyObject* member = PyObject_CallFunctionObjArgs(runtime.cls, number, nullptr);
    if (member && is_flag(*runtime.record)) {
        long kept = PyLong_AsLong(member);
        if (kept == -1 && PyErr_Occurred()) {
            Py_CLEAR(member);
        } else if (kept != value) {
            // With flags 1 and 2 defined, Python 3.11 turns -1 into 3; 3 differs from -1, so the
            // member is replaced by one holding -1. If that fails, member becomes null and the
            // exception passes to the caller.
            Py_SETREF(member, flag_keeping_all_bits(runtime.cls, number, value));
        }
    }
    Py_DECREF(number);
    return member;
}

// Returns 1 with the value stored, or 0 with an exception set when it does not fit in 32 bits.
// Plain integers are refused, even when they equal a defined member, because only instances of
// this class pass the type check.
int enum_to_int(const EnumRuntime& runtime, PyObject* object, int32_t* value) {
    if (runtime.cls && PyObject_TypeCheck(object, reinterpret_cast<PyTypeObject*>(runtime.cls)))
        return member_value(object, value) ? 1 : 0;
    return refuse_value(runtime.record->name, object);
}

}  // namespace zelmio
