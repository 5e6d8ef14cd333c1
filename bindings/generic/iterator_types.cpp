// The typed iterator template: an _IterWrapper_<HASH> object holds the handle
// of a managed enumerator of one element type; each next() advances it and
// builds the element.
#include "generic_types.h"
#include "interop/casting.h"
#include "interop/wrapper_object.h"

namespace zelmio {
namespace {

// An element that is not returned is never built.
void discard(const ElementRecord& record, uint64_t raw) {
    if (record.kind == ElementKind::Class)
        release_handle(raw);
    else if (record.kind == ElementKind::String)
        Py_XDECREF(reinterpret_cast<PyObject*>(raw));
}

PyObject* iterator_next(PyObject* self) {
    GenericRuntime& runtime = generic_runtime_of(Py_TYPE(self));
    const ElementRecord& record = *runtime.element->record;
    uint64_t element = 0;
    int32_t status = enumerator_entry<generic_entry::MoveNextFn>(
        *runtime.element, EnumeratorMoveNext)(handle_of(self), &element);
    switch (entry_outcome("MoveNext", runtime.type.tp_name, status, step_status,
                          [&] { discard(record, element); })) {
        case EntryOutcome::Value: return element_from_managed(record, element);
        case EntryOutcome::End: PyErr_SetNone(PyExc_StopIteration); break;
        case EntryOutcome::Failed: break;
    }
    return nullptr;
}

PyObject* return_self(PyObject* self) { return wrapper_return_self(self); }

}  // namespace

GenericMethod iterator_methods[] = {
    {{"__enter__", wrapper_return_self, METH_NOARGS, nullptr}, false},
    {{"__exit__", wrapper_exit, METH_VARARGS, nullptr}, false},
    {{nullptr, nullptr, 0, nullptr}, false},
};

void build_iterator_type(PyTypeObject& type) {
    type.tp_iter = return_self;
    type.tp_iternext = iterator_next;
}

}  // namespace zelmio
