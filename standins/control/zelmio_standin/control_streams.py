"""Managed streams, enumerables, enumerators and disposables for tests (the SiApi* classes)."""
from .control import _control, _text, c


class StoreObject:
    """An enumerable item: each step over it makes a new managed object of this type."""

    def __init__(self, type_full_name):
        self.type_full_name = type_full_name


STREAM_READ, STREAM_WRITE, STREAM_SEEK = 1, 2, 4


def _stream_flags(readable, writable, seekable):
    return ((STREAM_READ if readable else 0) | (STREAM_WRITE if writable else 0)
            | (STREAM_SEEK if seekable else 0))


def new_stream(data=b"", readable=True, writable=True, seekable=True, type_full_name=None):
    """A new stream over a copy of data at position 0; returns its handle.

    With every capability and no type name it is a System.IO.MemoryStream;
    otherwise a stand-in stream that can refuse reading, writing or seeking
    (of the named type, made under that name when no loaded type has it)."""
    data = bytes(data)
    return _control("NewStream", c.c_uint64, c.c_char_p, c.c_int64, c.c_int32, c.c_char_p)(
        data, len(data), _stream_flags(readable, writable, seekable), _text(type_full_name))


def stream_bytes(handle):
    data = _control("StreamBytes", c.py_object, c.c_uint64)(handle)
    if data is None:
        raise ValueError("%d is no stream" % handle)
    return data


def stream_position(handle):
    """-1 for no stream (and for a closed MemoryStream, whose position is gone)."""
    return _control("StreamPosition", c.c_int64, c.c_uint64)(handle)


def stream_closed(handle):
    return _control("StreamClosed", c.c_int32, c.c_uint64)(handle) == 1


def set_stream_flags(handle, readable=True, writable=True, seekable=True):
    """Changes the capabilities of a live stand-in stream (not of a plain MemoryStream)."""
    if not _control("SetStreamFlags", c.c_int32, c.c_uint64, c.c_int32)(
            handle, _stream_flags(readable, writable, seekable)):
        raise ValueError("%d is no stream whose capabilities can change" % handle)


def new_enumerable(items=(), type_full_name=None):
    """A new enumerable; items are str, bytes, int, None or StoreObject.

    With a type name its enumerators are of the nested type "<name>+Enumerator"."""
    handle = _control("NewEnumerable", c.c_uint64, c.c_char_p)(_text(type_full_name))
    for item in items:
        if isinstance(item, str):
            units = item.encode("utf-16-le", "surrogatepass")
            _control("EnumerableAddText", c.c_int32, c.c_uint64, c.c_char_p, c.c_int32)(
                handle, units, len(units) // 2)
        elif isinstance(item, (bytes, bytearray)):
            _control("EnumerableAddBytes", c.c_int32, c.c_uint64, c.c_char_p, c.c_int64)(
                handle, bytes(item), len(item))
        elif item is None:
            _control("EnumerableAddNone", c.c_int32, c.c_uint64)(handle)
        elif isinstance(item, int) and not isinstance(item, bool):
            _control("EnumerableAddInteger", c.c_int32, c.c_uint64, c.c_int64)(handle, item)
        elif isinstance(item, StoreObject):
            _control("EnumerableAddObject", c.c_int32, c.c_uint64, c.c_char_p)(
                handle, _text(item.type_full_name))
        else:
            raise TypeError("unsupported enumerable item %r" % (item,))
    return handle


def new_enumerator(enumerable):
    """A new enumerator over an enumerable's items, as GetEnumerator makes (0 for no enumerable)."""
    return _control("NewEnumerator", c.c_uint64, c.c_uint64)(enumerable)


def new_disposable(type_full_name=None):
    return _control("NewDisposable", c.c_uint64, c.c_char_p)(_text(type_full_name))


def alias_handle(handle):
    """A new handle to the same object, as a cast gives (0 for an unknown handle)."""
    return _control("AliasHandle", c.c_uint64, c.c_uint64)(handle)


def collect_managed():
    """Runs the managed collector; releases the Python objects that managed
    objects held and returns how many."""
    return _control("CollectManaged", c.c_int32)()
