"""Managed collections, lists, arrays and array lists for tests."""
import ctypes

from .control import _control, _text, entry, c  # noqa: F401

# TO PORT

# ---- managed collections, lists, arrays and array lists (siapi_lists.cpp) ---

LIST_KINDS = {"collection": 0, "ro_collection": 1, "list": 2, "collection_base": 3, "array": 4,
              "array_list": 5}

_lists_declared = False


def _list_library():
    global _lists_declared
    lib = _static_library()
    if not _lists_declared:
        c = ctypes
        _declare(lib, "standin_new_list", c.c_uint64, c.c_int32, c.c_char_p)
        _declare(lib, "standin_list_append_values", c.c_int32, c.c_uint64, c.py_object)
        _declare(lib, "standin_list_append_object", c.c_int32, c.c_uint64, c.c_uint64)
        _declare(lib, "standin_list_values", c.c_void_p, c.c_uint64)
        _declare(lib, "standin_list_set_bulk", None, c.c_int32, c.c_int32)
        _declare(lib, "standin_list_set_length_bias", c.c_int32, c.c_uint64, c.c_int32)
        _declare(lib, "standin_list_capacity", c.c_int64, c.c_uint64)
        _declare(lib, "standin_registered_entry", c.c_void_p, c.c_char_p, c.c_char_p)
        _lists_declared = True
    return lib


class StoreHandle:
    """A list item that is the store object behind a handle (a copy of it is kept)."""

    def __init__(self, handle):
        self.handle = handle


def new_list(values=(), kind="list", type_full_name=None):
    """A new managed collection of the kind (see LIST_KINDS) holding the values; its handle.

    Values are read as managed code reads a list argument: None, bool, int,
    float, str, bytes-like and wrapped objects; a StoreHandle adds the object
    behind a handle.
    """
    lib = _list_library()
    handle = lib.standin_new_list(LIST_KINDS[kind], _text(type_full_name))
    run = []
    for value in values:
        if not isinstance(value, StoreHandle):
            run.append(value)
            continue
        if run:
            lib.standin_list_append_values(handle, run)
            run = []
        if not lib.standin_list_append_object(handle, value.handle):
            raise ValueError("%d is no store object" % value.handle)
    if run:
        lib.standin_list_append_values(handle, run)
    return handle


def list_values(handle):
    """The managed collection's values as a new Python list."""
    return _take(_list_library().standin_list_values(handle))


def set_list_bulk(accept=True, decline_result=0):
    """SqInplaceConcat and MpSetItems do the whole operation, or hand it back with decline_result."""
    _list_library().standin_list_set_bulk(1 if accept else 0, decline_result)


def set_list_length_bias(handle, bias):
    """SqLength of the collection then reports bias more (or fewer) elements than it holds."""
    if not _list_library().standin_list_set_length_bias(handle, bias):
        raise ValueError("%d is no managed collection" % handle)


def list_capacity(handle):
    """What EnsureCapacity reserved (0 when it was never called)."""
    return _list_library().standin_list_capacity(handle)


def registered_entry(class_full_name, method):
    """The address the runtime resolves (class, method) to, or None."""
    return _list_library().standin_registered_entry(_text(class_full_name), _text(method))
