#include "generic_types.h"

#include "bindings/classes/template/class_binding.h"
#include "bindings/records/records.h"
#include "interop/array_wrappers.h"
#include "interop/wrapper_get_type.h"
#include "interop/wrapper_object.h"

namespace zelmio {
namespace {

PyObject* plain_wrapper_new(PyTypeObject* type, PyObject*, PyObject*) {
    return PyType_GenericAlloc(type, 0);
}

PyMethodDef generic_methods[] = {
    {"__enter__", wrapper_return_self, METH_NOARGS, nullptr},
    {"__exit__", wrapper_exit, METH_VARARGS, nullptr},
    {"get_type", wrapper_get_type, METH_NOARGS, nullptr},
    {"_cast_from", wrapper_cast_from, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A static type of WrapperObject instances: the shared slots, __enter__,
// __exit__ and get_type; an array type takes its base's protocol.
PyTypeObject make_generic_type(const char* tp_name, PyTypeObject* base) {
    PyTypeObject type = {PyVarObject_HEAD_INIT(nullptr, 0)};
    type.tp_name = tp_name;
    type.tp_basicsize = sizeof(WrapperObject);
    type.tp_dealloc = wrapper_dealloc;
    type.tp_hash = wrapper_hash;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_richcompare = wrapper_richcompare;
    type.tp_base = base;
    type.tp_init = wrapper_init_no_constructor;
    type.tp_new = plain_wrapper_new;
    if (!base) {
        type.tp_methods = generic_methods;
        type.tp_iter = [](PyObject* self) { return wrapper_return_self(self, nullptr); };
    }
    return type;
}

struct GenericRuntime {
    PyTypeObject type;
    PyTypeObject* interfaces[4];
};

}  // namespace

const GenericType* generic_types() {
    static const GenericType* built = [] {
        auto* runtimes = new GenericRuntime[generic_record_count]();
        auto* rows = new GenericType[generic_record_count + 1]();
        for (size_t i = 0; i < generic_record_count; ++i) {
            const GenericRecord& record = generic_records[i];
            GenericRuntime& runtime = runtimes[i];
            runtime.type = make_generic_type(record.tp_name, record.array_base ? &ArrayWrapperType : nullptr);
            size_t count = 0;
            for (size_t k = 0; k < record.interface_count; ++k)
                runtime.interfaces[count++] = interface_type(record.interfaces[k]);
            runtime.interfaces[count] = nullptr;
            rows[i] = {&runtime.type, record.name, runtime.interfaces};
        }
        return rows;
    }();
    return built;
}

}  // namespace zelmio
