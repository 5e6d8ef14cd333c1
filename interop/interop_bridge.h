// Start-up's hand-over of native callbacks to the managed exchange host.
#pragma once

#include <cstdint>

#include "../host/boundary_records.h"
#include "python.h"

namespace zelmio {

// 0, or -1 with an exception pending. The generic fetcher table comes from the
// caller because it belongs to the bindings, which sit above this layer.
int bind_interop_assembly(const char* assembly_name, const char16_t* host_suffix,
                          const void* generic_callbacks);

void raise_proxy_error(PyObject* type_text, PyObject* message);
int32_t catch_and_clear_error(PyObject** text_slot, StrView* view);
int format_error_text(PyObject* type, PyObject* value, PyObject* traceback, PyObject** text);
WideString* build_u16_str(const char16_t* units, int32_t count);
PyObject* build_py_str(const char16_t* units, int32_t count);
PyObject* build_py_unraisable_str(const char16_t* units, int32_t count);
PyObject* build_py_bytes(const uint8_t* bytes, int32_t count);

}  // namespace zelmio
