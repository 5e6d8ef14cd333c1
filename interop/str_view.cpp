/*
 * Hands out a view that points at the str's own characters, so it can be used only while the str
 * lives.
 */
#include "str_view.h"

#include <cstdint>

#include "converters.h"
#include "raising.h"

namespace zelmio {

int fill_str_view(PyObject* text, StrView* view) {
    if (!PyUnicode_Check(text)) return refuse_build("String", text);
    if (!ensure_str_ready(text)) return 0;
    Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    // INT32_MAX itself still passes, which keeps the narrowing cast below exact.
    if (length > INT32_MAX) {
        PyErr_Format(PyExc_OverflowError, "the string length (%zd) is out of the INT32 range",
                     length);
        return 0;
    }
    view->length = static_cast<int32_t>(length);
    view->width = static_cast<int32_t>(PyUnicode_KIND(text));
    view->data = PyUnicode_DATA(text);
    return 1;
}

}  // namespace zelmio
