// The typed array template: an _ArrayWrapper_<HASH> object holds the handle
// of one managed array; it derives from _ArrayWrapper, overrides every slot,
// method and getter of it, iterates with its element's typed iterator and
// converts String[] and FontSourceBase[] arguments. Its list protocol is the
// shared one of interop/list_wrappers.h, fixed in size, over the entries of
// its SiApiArray_<HASH> in its element's family.
#include "bindings/classes/template/class_binding.h"
#include "generic_types.h"
#include "interop/array_wrappers.h"
#include "interop/raising.h"
#include "interop/wrapper_object.h"

namespace zelmio {

// One set of entries per array type, of its element's family.
struct TypedArrayEntries {
    ListEntriesOf<StringElements> strings;
    ListEntriesOf<HandleElements> objects;
    ListEntriesOf<Int64Elements> integers;
};

namespace {

template <class El>
ListEntriesOf<El>& family(TypedArrayEntries& all);
template <>
ListEntriesOf<StringElements>& family(TypedArrayEntries& all) { return all.strings; }
template <>
ListEntriesOf<HandleElements>& family(TypedArrayEntries& all) { return all.objects; }
template <>
ListEntriesOf<Int64Elements>& family(TypedArrayEntries& all) { return all.integers; }

template <class El>
typename El::Context element_context(const ElementRecord&) { return {}; }
template <>
HandleElements::Context element_context<HandleElements>(const ElementRecord& element) {
    return class_elements(class_runtime(*element.element_class));
}

// The array table's entries (bound: an instance exists only after its type's
// readiness check); nothing can grow or shrink an array, so those stay null.
template <class El>
void fill(ListEntriesOf<El>& e, ElementRuntime& element) {
    e = bind_list_entries<El>({{kArrayTypeEntries, element_array_table(element).entries.get()}},
                              kFixedSizeList, element_context<El>(*element.record));
}

template <class El>
struct ArrayEntriesOf {
    using Elements = El;
    static const ListEntriesOf<El>& of(PyObject* self) {
        GenericRuntime& runtime = generic_runtime_of(Py_TYPE(self));
        if (!runtime.array_entries) {
            runtime.array_entries = new TypedArrayEntries();
            fill(family<El>(*runtime.array_entries), *runtime.element);
        }
        return family<El>(*runtime.array_entries);
    }
};

// The rows of the array types of one element family.
template <class El>
struct ArrayRows {
    using S = ListSlotsOf<ArrayEntriesOf<El>>;

    static PySequenceMethods sequence;  // no in-place slots
    static PyMappingMethods mapping;
    static GenericMethod methods[];
    static PyGetSetDef getset[];
};

template <class El>
PySequenceMethods ArrayRows<El>::sequence = S::sequence_rows(false);

template <class El>
PyMappingMethods ArrayRows<El>::mapping = S::mapping_rows();

template <class El>
GenericMethod ArrayRows<El>::methods[] = {
    {{"index", S::index, METH_VARARGS, nullptr}, false},
    {{"count", S::count, METH_O, nullptr}, false},
    {{"sort", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(S::sort)),
      METH_VARARGS | METH_KEYWORDS, nullptr},
     false},
    {{"reverse", S::reverse, METH_NOARGS, nullptr}, false},
    {{"copy", S::copy, METH_NOARGS, nullptr}, false},
    {{"contains", S::contains_method, METH_O, nullptr}, false},
    {{nullptr, nullptr, 0, nullptr}, false},
};

template <class El>
PyGetSetDef ArrayRows<El>::getset[] = {
    {const_cast<char*>("length"), S::length_getter, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

template <class El>
void point_at_rows(PyTypeObject& type) {
    type.tp_as_sequence = &ArrayRows<El>::sequence;
    type.tp_as_mapping = &ArrayRows<El>::mapping;
}

PyObject* array_iter(PyObject* self) { return iterate_elements(element_of(self), self); }

}  // namespace

void build_array_type(PyTypeObject& type, const ElementRecord& element) {
    type.tp_base = &ArrayWrapperType;
    type.tp_iter = array_iter;
    switch (element.kind) {
        case ElementKind::String: point_at_rows<StringElements>(type); break;
        case ElementKind::Int64: point_at_rows<Int64Elements>(type); break;
        default: point_at_rows<HandleElements>(type); break;
    }
}

GenericMethod* array_methods(const ElementRecord& element) {
    switch (element.kind) {
        case ElementKind::String: return ArrayRows<StringElements>::methods;
        case ElementKind::Int64: return ArrayRows<Int64Elements>::methods;
        default: return ArrayRows<HandleElements>::methods;
    }
}

PyGetSetDef* array_getset(const ElementRecord& element) {
    switch (element.kind) {
        case ElementKind::String: return ArrayRows<StringElements>::getset;
        case ElementKind::Int64: return ArrayRows<Int64Elements>::getset;
        default: return ArrayRows<HandleElements>::getset;
    }
}

int array_type_convert(GenericRuntime& runtime, PyObject* object, HandleArg* arg) {
    if (object == Py_None) {
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = 0;
        return 1;
    }
    if (PyObject_TypeCheck(object, &runtime.type)) {
        arg->kind = HANDLE_ARG_MANAGED;
        arg->handle = handle_of(object);
        return 1;
    }
    uint64_t handle = 0;
    if (unwrap_handle(object, &handle)) {
        arg->handle = handle;
        if (generic_check_ready(runtime)) return 0;
        int32_t answer = array_entry<generic_entry::HandleAssignableFn>(*runtime.element,
                                                                        ArrayIsAssignable)(handle);
        if (answer != 0 && !PyErr_Occurred()) {
            arg->kind = HANDLE_ARG_MANAGED;
            return 1;
        }
        if (clear_unless_interrupt()) return 0;
        return refuse_value("Array", object);
    }
    return classify_python_array(object, arg);
}

}  // namespace zelmio
