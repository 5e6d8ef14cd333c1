#include "str_view.h"

#include <cstdint>

namespace zelmio {

int fill_str_view(PyObject* text, StrView* view) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_READY(text) < 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "unicode object is not ready");
        return 0;
    }
#endif
    Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    if (length > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the string length (%zd) is out of the INT32 range", length);
        return 0;
    }
    view->length = static_cast<int32_t>(length);
    view->width = static_cast<int32_t>(PyUnicode_KIND(text));
    view->data = PyUnicode_DATA(text);
    return 1;
}

}  // namespace zelmio
