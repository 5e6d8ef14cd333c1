// Start-up's hand-over of native callbacks to the managed exchange host.
#pragma once

#include <cstdint>

#include "../interop/boundary_records.h"
#include "../interop/python.h"

namespace zelmio {

// 0, or -1 with an exception pending.
int bind_interop_assembly(const char* assembly_name, const char16_t* host_suffix);

void raise_proxy_error(PyObject* type_text, PyObject* message);
int32_t catch_and_clear_error(PyObject** text_slot, StrView* view);
int format_error_text(PyObject* type, PyObject* value, PyObject* traceback, PyObject** text);
WideString* build_u16_str(const char16_t* units, int32_t count);
PyObject* build_py_str(const char16_t* units, int32_t count);
PyObject* build_py_unraisable_str(const char16_t* units, int32_t count);
PyObject* build_py_bytes(const uint8_t* bytes, int32_t count);

}  // namespace zelmio
