// The typed array template: an _ArrayWrapper_<HASH> object holds the handle
// of one managed array; it derives from _ArrayWrapper, overrides every slot,
// method and getter of it, iterates with its element's typed iterator and
// converts String[] and FontSourceBase[] arguments.
#include "array_protocol.h"
#include "generic_types.h"
#include "interop/array_wrappers.h"
#include "interop/wrapper_get_type.h"
#include "interop/wrapper_object.h"

namespace zelmio {
namespace {

PyObject* array_iter(PyObject* self) { return iterate_elements(element_of(self), handle_of(self)); }

// No in-place slots: a += x and a *= n fall back to + and * and leave the
// managed array as it is.
PySequenceMethods array_sequence = [] {
    PySequenceMethods methods = {};
    methods.sq_length = array_protocol::length;
    methods.sq_concat = array_protocol::concat;
    methods.sq_repeat = array_protocol::repeat;
    methods.sq_item = array_protocol::item;
    methods.sq_ass_item = array_protocol::ass_item;
    methods.sq_contains = array_protocol::contains;
    return methods;
}();

PyMappingMethods array_mapping = {array_protocol::length, array_protocol::subscript,
                                  array_protocol::ass_subscript};

}  // namespace

GenericMethod array_methods[] = {
    {{"_type_of", generic_type_of, METH_NOARGS, nullptr}, true},
    {{"_cast_to", generic_cast_to, METH_O, nullptr}, true},
    {{"_cast_from", wrapper_cast_from, METH_O, nullptr}, false},
    {{"_reinterpret_obj", generic_reinterpret_obj, METH_O, nullptr}, true},
    {{"_cast_as", generic_cast_as, METH_O, nullptr}, true},
    {{"_is_assignable", generic_is_assignable, METH_O, nullptr}, true},
    {{"get_type", wrapper_get_type, METH_NOARGS, nullptr}, false},
    {{"index", array_protocol::index, METH_VARARGS, nullptr}, false},
    {{"count", array_protocol::count, METH_O, nullptr}, false},
    {{"sort", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(array_protocol::sort)),
      METH_VARARGS | METH_KEYWORDS, nullptr},
     false},
    {{"reverse", array_protocol::reverse, METH_NOARGS, nullptr}, false},
    {{"copy", array_protocol::copy, METH_NOARGS, nullptr}, false},
    {{"contains", array_protocol::contains_method, METH_O, nullptr}, false},
    {{nullptr, nullptr, 0, nullptr}, false},
};

PyGetSetDef array_getset[] = {
    {const_cast<char*>("length"), array_protocol::length_getter, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

void build_array_type(PyTypeObject& type) {
    type.tp_base = &ArrayWrapperType;
    type.tp_iter = array_iter;
    type.tp_as_sequence = &array_sequence;
    type.tp_as_mapping = &array_mapping;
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
        PyErr_Clear();
        PyErr_Format(PyExc_TypeError, "can't build Array value from '%s'", Py_TYPE(object)->tp_name);
        return 0;
    }
    return classify_python_array(object, arg);
}

}  // namespace zelmio
