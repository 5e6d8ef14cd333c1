/*
 * Implements what Python objects owning one managed handle have in common: creation, release,
 * comparison, hashing, text, and the markers kept in type dictionaries. A handle enters an
 * instance through new_wrapper_owning and is given back by one of two deallocators, which differ
 * only in the release entry they call. Comparison, hashing and disposal on exit check for a
 * pending Python error after the managed call, since the returned value alone does not show a
 * failure. The unwrap functions read a handle only after both the memory layout and the type's
 * marker have been checked.
 */
#include "wrapper_object.h"

#include "../host/host_tables.h"
#include "interned_names.h"
#include "managed_call.h"
#include "raising.h"
#include "sibling_services.h"

namespace zelmio {

void release_handle(uint64_t handle) {
    if (handle) get_exchange_host().free_instance(handle);
}

namespace {
// The release entry is a template argument, so both deallocators share this body and each still
// has an address of its own, by which has_wrapper_layout and get_wrapper_kind recognise them.
template <void (ExchangeHostTable::*release)(uint64_t) const>
void release_and_free(PyObject* self) {
    auto* wrapper = reinterpret_cast<WrapperObject*>(self);
    if (wrapper->handle) {
        (get_exchange_host().*release)(wrapper->handle);
        wrapper->handle = 0;
    }
    Py_TYPE(self)->tp_free(self);
}
}  // namespace

void wrapper_dealloc(PyObject* self) { release_and_free<&ExchangeHostTable::free_instance>(self); }

void struct_wrapper_dealloc(PyObject* self) {
    release_and_free<&ExchangeHostTable::free_struct_instance>(self);
}

bool has_wrapper_layout(PyObject* object) {
    // A subclass written in Python gets a deallocator of its own, so the walk climbs the bases
    // until it meets a shared one.
    for (PyTypeObject* type = Py_TYPE(object); type; type = type->tp_base) {
        if (type->tp_dealloc == wrapper_dealloc || type->tp_dealloc == struct_wrapper_dealloc)
            return true;
    }
    return false;
}

PyObject* wrapper_richcompare(PyObject* self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
    if (other == self) return PyBool_FromLong(op == Py_EQ);
    ObjectRef ref;
    // None passes as a null reference and is compared by managed code. For a foreign object
    // NotImplemented lets Python try the other operand's comparison.
    if (!unwrap_object_ref_or_none(other, &ref)) Py_RETURN_NOTIMPLEMENTED;
    bool equal =
        through_gate(false, [&] { return get_object_host().is_equal(handle_of(self), &ref); });
    if (PyErr_Occurred()) return nullptr;
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

Py_hash_t wrapper_hash(PyObject* self) {
    int32_t hash = through_gate<int32_t>(0, [&] { return get_object_host().get_hash(handle_of(self)); });
    if (PyErr_Occurred()) return -1;
    // Python reserves -1 for a failed hash, so a managed hash of -1 becomes -2. Equal objects
    // still hash alike, as both are mapped the same way.
    return hash == -1 ? -2 : static_cast<Py_hash_t>(hash);
}

PyObject* wrapper_repr(PyObject* self) {
    PyObject* held = take_error();  // repr may be asked while an error is reported

    PyObject* text = nullptr;
    int32_t status = through_gate<int32_t>(0, [&] {
        return get_object_host().to_string(handle_of(self), reinterpret_cast<PyObj*>(&text));
    });
    PyObject* result = nullptr;
    // A text written under a pending error is dropped with the failure.
    if (status == 1 && !PyErr_Occurred()) {
        result = text;
    } else {
        // Reached when no text was produced or an error is pending. The plain fallback with type
        // name and address is built only when there is no error to pass on.
        Py_XDECREF(text);
        if (!PyErr_Occurred())
            result = PyUnicode_FromFormat("<%s object at %p>", Py_TYPE(self)->tp_name, self);
    }
    if (!held) return result;
    // Only one error can be pending, so with an earlier one held, a failure of this call is
    // written out instead of raised. An interrupt is exempt.
    if (PyErr_Occurred() && !interrupt_pending())
        PyErr_WriteUnraisable(names.FormatCallbackException);
    // A Ctrl-C or exit from a callback takes the held error's place.
    if (restore_unless_interrupted(held)) {
        Py_XDECREF(result);
        return nullptr;
    }
    return result;
}

// Stops construction from Python only: new_wrapper_owning calls tp_new directly, which does not
// run tp_init.
int wrapper_init_no_constructor(PyObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "type has no available constructor");
    return -1;
}

PyObject* wrapper_return_self(PyObject* self, PyObject*) {
    Py_INCREF(self);
    return self;
}

void dispose_managed_object(uint64_t handle) {
    ManagedCall call;
    // The call object lives until this function returns, so wrapper_exit looks for an error only
    // after it has been destroyed.
    if (call.entered()) get_object_host().dispose(handle);
}

// Returns None, which is false, so an exception raised in the with block carries on. The handle is
// not released here but stays with the object until it is deallocated.
PyObject* wrapper_exit(PyObject* self, PyObject*) {
    dispose_managed_object(handle_of(self));
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject* wrapper_cast_from(PyObject*, PyObject*) {
    return sibling_services.make_cast_result(0, nullptr);
}

PyObject* new_wrapper_owning(PyTypeObject* type, uint64_t handle) {
    // Both argument pointers are null, so the tp_new of a type wrapped this way must cope with
    // that.
    PyObject* instance = type->tp_new(type, nullptr, nullptr);
    if (!instance) {
        release_handle(handle);
        return nullptr;
    }
    reinterpret_cast<WrapperObject*>(instance)->handle = handle;
    return instance;
}

PyObject* wrap_handle(uint64_t handle, PyTypeObject* type) {
    if (handle == 0) Py_RETURN_NONE;
    return new_wrapper_owning(type, handle);
}

namespace {

// The marker's value in the type's own dictionary (borrowed), or null.
PyObject* own_marker(PyTypeObject* type, PyObject* key) {
    // Only this type's dictionary is searched, so a subclass without markers of its own counts as
    // unmarked even when its base has them.
    PyObject* dict = type->tp_dict;
    if (!dict) return nullptr;
    PyObject* value = PyDict_GetItemWithError(dict, key);
    // A failed lookup is treated like a missing marker, which lets the readers answer without
    // raising.
    if (!value && PyErr_Occurred()) PyErr_Clear();
    return value;
}

bool store_marker(PyTypeObject* type, PyObject* key, PyObject* value) {
    if (!type->tp_dict || PyDict_SetItem(type->tp_dict, key, value) < 0) return false;
    // The dictionary is changed without going through setattr, so Python must be told to drop its
    // cached attribute lookups for the type. The dictionary exists only once the type is readied,
    // hence the null check above.
    PyType_Modified(type);
    return true;
}

bool store_interface_set(PyTypeObject* type, PyObject* key, int count,
                         PyTypeObject* const* interfaces) {
    PyObject* set = PySet_New(nullptr);
    if (!set) return false;
    for (int i = 0; i < count; ++i) {
        if (PySet_Add(set, reinterpret_cast<PyObject*>(interfaces[i])) < 0) {
            Py_DECREF(set);
            return false;
        }
    }
    bool stored = store_marker(type, key, set);
    // The type's dictionary holds its own reference after a successful store, so this one is
    // dropped in either case.
    Py_DECREF(set);
    return stored;
}

bool set_contains(PyObject* set, PyTypeObject* member) {
    // A type without the marker arrives here as null and simply has no such interface.
    if (!set || !PyAnySet_Check(set)) return false;
    int found = PySet_Contains(set, reinterpret_cast<PyObject*>(member));
    if (found < 0) {
        PyErr_Clear();
        return false;
    }
    return found == 1;
}

}  // namespace

bool set_clr_host_marker(PyTypeObject* type) {
    return store_marker(type, names._zelmio_clr_host, Py_None);
}

bool set_castable_marker(PyTypeObject* type, PyObject* value) {
    return store_marker(type, names._zelmio_clr_castable_obj, value);
}

bool set_additional_interfaces(PyTypeObject* type, int count, PyTypeObject* const* interfaces) {
    return store_interface_set(type, names._additional_interfaces, count, interfaces);
}

bool set_implicit_interfaces(PyTypeObject* type, int count, PyTypeObject* const* interfaces) {
    return store_interface_set(type, names._implicit_interfaces, count, interfaces);
}

bool get_clr_host_kind(PyObject* object, int32_t* kind) {
    // None marks a reference object and Ellipsis a struct. With any other value, or no marker,
    // kind is left unwritten.
    PyObject* marker = own_marker(Py_TYPE(object), names._zelmio_clr_host);
    if (marker == Py_None) {
        *kind = OBJECT_KIND_REF;
        return true;
    }
    if (marker == Py_Ellipsis) {
        *kind = OBJECT_KIND_STRUCT;
        return true;
    }
    return false;
}

bool is_clr_object(PyObject* object) {
    return own_marker(Py_TYPE(object), names._zelmio_clr_host) == Py_None;
}

bool has_additional_interface(PyObject* object, PyTypeObject* interface_type) {
    return set_contains(own_marker(Py_TYPE(object), names._additional_interfaces), interface_type);
}

bool has_implicit_interface(PyTypeObject* type, PyTypeObject* interface_type) {
    return set_contains(own_marker(type, names._implicit_interfaces), interface_type);
}

int unwrap_object_ref_or_none(PyObject* object, ObjectRef* ref) {
    if (object == Py_None) {
        ref->kind = OBJECT_KIND_REF;
        ref->handle = 0;
        return 1;
    }
    return unwrap_object_ref(object, ref);
}

int unwrap_object_ref(PyObject* object, ObjectRef* ref) {
    int32_t kind;
    // Both checks are needed: a marker alone does not prove that a handle field exists, and
    // reading one from another layout would read unrelated memory.
    if (!has_wrapper_layout(object) || !get_clr_host_kind(object, &kind)) return 0;
    ref->kind = kind;
    ref->handle = handle_of(object);
    return 1;
}

int unwrap_handle(PyObject* object, uint64_t* handle) {
    // Narrower than unwrap_object_ref: is_clr_object accepts only the None marker, so struct
    // wrappers are refused.
    if (!has_wrapper_layout(object) || !is_clr_object(object)) return 0;
    *handle = handle_of(object);
    return 1;
}

bool get_wrapper_kind(PyObject* object, int32_t* kind) {
    // Looks at the exact type's deallocator, without climbing to bases or reading markers, so an
    // instance of a Python subclass gives false.
    destructor dealloc = Py_TYPE(object)->tp_dealloc;
    if (dealloc == wrapper_dealloc) {
        *kind = OBJECT_KIND_REF;
        return true;
    }
    if (dealloc == struct_wrapper_dealloc) {
        *kind = OBJECT_KIND_STRUCT;
        return true;
    }
    return false;
}

}  // namespace zelmio
