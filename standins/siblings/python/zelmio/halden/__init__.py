"""Stand-in for zelmio.halden: BytesAsStream, a binary stream over bytes."""

import operator

from zelmio_standin import env as _env

_env.require_present(__name__)

from . import _native  # noqa: E402

_env.install_versions(globals(), __name__, _native.make_version)

_SEEK_SET, _SEEK_CUR, _SEEK_END = 0, 1, 2


class BytesAsStream(object):
    """A binary file over an internal bytearray.

    Deliberately not an io class: the converters of zelmio.diagram must
    recognise it by this type, not through io's base classes.
    """

    def __init__(self, data=b""):
        self._buffer = bytearray(memoryview(b"" if data is None else data))
        self._position = 0
        self._closed = False

    def _check_open(self):
        if self._closed:
            raise ValueError("I/O operation on closed file.")

    @property
    def closed(self):
        return self._closed

    def close(self):
        self._closed = True

    def flush(self):
        self._check_open()

    def readable(self):
        self._check_open()
        return True

    def writable(self):
        self._check_open()
        return True

    def seekable(self):
        self._check_open()
        return True

    def read(self, n=-1):
        self._check_open()
        n = -1 if n is None else operator.index(n)
        start = min(self._position, len(self._buffer))
        end = len(self._buffer) if n < 0 else min(start + n, len(self._buffer))
        self._position = max(self._position, end)
        return bytes(self._buffer[start:end])

    def readall(self):
        return self.read(-1)

    def readinto(self, b):
        self._check_open()
        target = memoryview(b).cast("B")
        start = min(self._position, len(self._buffer))
        count = min(len(target), len(self._buffer) - start)
        target[:count] = self._buffer[start:start + count]
        self._position = start + count
        return count

    def write(self, b):
        self._check_open()
        data = memoryview(b).tobytes()
        if self._position > len(self._buffer):
            self._buffer.extend(bytes(self._position - len(self._buffer)))
        self._buffer[self._position:self._position + len(data)] = data
        self._position += len(data)
        return len(data)

    def seek(self, offset, whence=_SEEK_SET):
        self._check_open()
        offset = operator.index(offset)
        if whence == _SEEK_SET:
            if offset < 0:
                raise ValueError("negative seek value %d" % offset)
            self._position = offset
        elif whence == _SEEK_CUR:
            self._position = max(0, self._position + offset)
        elif whence == _SEEK_END:
            self._position = max(0, len(self._buffer) + offset)
        else:
            raise ValueError("invalid whence (%r, should be 0, 1 or 2)" % (whence,))
        return self._position

    def tell(self):
        self._check_open()
        return self._position

    def truncate(self, size=None):
        self._check_open()
        size = self._position if size is None else operator.index(size)
        if size < 0:
            raise ValueError("negative size value %d" % size)
        del self._buffer[size:]
        return size

    def getvalue(self):
        self._check_open()
        return bytes(self._buffer)

    def __enter__(self):
        self._check_open()
        return self

    def __exit__(self, *exc_info):
        self.close()

    def __repr__(self):
        return "<zelmio.halden.BytesAsStream size=%d position=%d%s>" % (
            len(self._buffer), self._position, " closed" if self._closed else "")
