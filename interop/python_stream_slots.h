// The stream group of the static callback table: managed code drives a Python
// byte stream (io.RawIOBase, io.BufferedIOBase, BytesAsStream) as a Stream by
// calling its file methods by name. Bytes are lent to Python, never copied.
#pragma once

#include <cstdint>

#include "python.h"

namespace zelmio {

int32_t stream_write(PyObject* stream, const uint8_t* bytes, int32_t count);
int32_t stream_write_byte(PyObject* stream, uint8_t byte);
int32_t stream_readinto(PyObject* stream, uint8_t* buffer, int32_t size);
int32_t stream_read_byte(PyObject* stream);  // 0 to 255, -1 at the end, -2 on error
int64_t stream_seek(PyObject* stream, int64_t offset, int32_t whence);
int32_t stream_set_length(PyObject* stream, int64_t length);
int32_t stream_flush(PyObject* stream);
void stream_close(PyObject* stream);
int32_t stream_readable(PyObject* stream);
int32_t stream_writable(PyObject* stream);
int32_t stream_seekable(PyObject* stream);
int64_t stream_tell(PyObject* stream);
int64_t stream_length(PyObject* stream);  // -3 closed, -2 not seekable, -1 error

// 1 closed, 0 open, -1 with an exception.
int check_stream_closed(PyObject* stream);

}  // namespace zelmio
