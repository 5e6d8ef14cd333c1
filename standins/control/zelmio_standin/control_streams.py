"""Managed streams, enumerables, enumerators and disposables for tests (the SiApi* classes)."""
import ctypes

from .control import _control, _text, entry, c  # noqa: F401

# TO PORT: the C++ runtime's version follows; rewrite over managed control entries.
# ---- store objects served by the runtime's own interop classes (SiApi*) ----

class StoreObject:
    """An enumerable item: each step over it makes a new store object of this type."""

    def __init__(self, type_full_name):
        self.type_full_name = type_full_name


STREAM_READ, STREAM_WRITE, STREAM_SEEK = 1, 2, 4


def _stream_flags(readable, writable, seekable):
    return ((STREAM_READ if readable else 0) | (STREAM_WRITE if writable else 0)
            | (STREAM_SEEK if seekable else 0))


def new_stream(data=b"", readable=True, writable=True, seekable=True, type_full_name=None):
    """A new stream over a copy of data at position 0; returns its handle."""
    data = bytes(data)
    return library().standin_new_stream(data, len(data),
                                        _stream_flags(readable, writable, seekable),
                                        _text(type_full_name))


def stream_bytes(handle):
    lib = library()
    size = lib.standin_stream_bytes(handle, None, 0)
    if size < 0:
        raise ValueError("%d is no stream" % handle)
    out = ctypes.create_string_buffer(max(size, 1))
    lib.standin_stream_bytes(handle, out, size)
    return out.raw[:size]


def stream_position(handle):
    return library().standin_stream_position(handle)


def stream_closed(handle):
    return library().standin_stream_closed(handle) == 1


def set_stream_flags(handle, readable=True, writable=True, seekable=True):
    if not library().standin_stream_set_flags(handle, _stream_flags(readable, writable, seekable)):
        raise ValueError("%d is no stream" % handle)


def new_enumerable(items=(), type_full_name=None):
    """A new enumerable; items are str, bytes, int, None or StoreObject."""
    lib = library()
    handle = lib.standin_new_enumerable(_text(type_full_name))
    for item in items:
        if isinstance(item, str):
            lib.standin_enumerable_add_text(handle, item.encode("utf-8"))
        elif isinstance(item, (bytes, bytearray)):
            lib.standin_enumerable_add_bytes(handle, bytes(item), len(item))
        elif item is None:
            lib.standin_enumerable_add_none(handle)
        elif isinstance(item, int) and not isinstance(item, bool):
            lib.standin_enumerable_add_integer(handle, item)
        elif isinstance(item, StoreObject):
            lib.standin_enumerable_add_object(handle, _text(item.type_full_name))
        else:
            raise TypeError("unsupported enumerable item %r" % (item,))
    return handle


def new_enumerator(enumerable):
    """A new enumerator over an enumerable's items, as GetEnumerator makes."""
    return library().standin_new_enumerator(enumerable)


def new_disposable(type_full_name=None):
    return library().standin_new_disposable(_text(type_full_name))


def alias_handle(handle):
    """A new handle to the same object, as a cast gives."""
    return library().standin_alias_handle(handle)


# ---- PyStaticCallbacks, driven as the managed side drives it ----------------
# Each function below calls one driver of standins/runtime/static_drivers.cpp,