"""Managed collections, lists, arrays and array lists for tests."""
from .control import _control, _text, c, entry_address, object_exists

LIST_KINDS = {"collection": 0, "ro_collection": 1, "list": 2, "collection_base": 3, "array": 4,
              "array_list": 5}


class StoreHandle:
    """A list item that is the managed object behind a handle (the list refers to it)."""

    def __init__(self, handle):
        self.handle = handle


def new_list(values=(), kind="list", type_full_name=None):
    """A new managed collection of the kind (see LIST_KINDS) holding the values; its handle.

    Values are read as managed code reads a list argument: None, bool, int,
    float, str, bytes-like and wrapped objects; a StoreHandle adds the object
    behind a handle. type_full_name names the collection's type (a type of
    that name deriving from the kind's own is made when none is loaded; an
    array must name an array type).
    """
    values = list(values)
    objects = (c.c_uint64 * max(len(values), 1))()
    for i, value in enumerate(values):
        if isinstance(value, StoreHandle):
            if not value.handle or not object_exists(value.handle):
                raise ValueError("%d is no store object" % value.handle)
            objects[i] = value.handle
            values[i] = None
    handle = _control("NewList", c.c_uint64, c.c_int32, c.c_char_p, c.py_object,
                      c.POINTER(c.c_uint64))(LIST_KINDS[kind], _text(type_full_name), values,
                                             objects)
    if not handle:
        raise ValueError("no managed collection was made")
    return handle


def new_collection(type_full_name, elements=()):
    """A new object of a typed collection class (Zelmio.Diagram.ShapeCollection) holding the
    elements, in order: handles of managed objects (0 for a null element) or, in a collection
    of numbers, floats. Its handle."""
    elements = list(elements)
    size = max(len(elements), 1)
    numbers = (c.c_double * size)(*[e if isinstance(e, float) else 0.0 for e in elements])
    objects = (c.c_uint64 * size)(*[0 if isinstance(e, float) else e for e in elements])
    handle = _control("NewCollection", c.c_uint64, c.c_char_p, c.POINTER(c.c_uint64),
                      c.POINTER(c.c_double), c.c_int32)(_text(type_full_name), objects, numbers,
                                                          len(elements))
    if not handle:
        raise ValueError("no %s was made" % type_full_name)
    return handle


def list_values(handle):
    """The managed collection's values as a new Python list."""
    return _control("ListValuesOf", c.py_object, c.c_uint64)(handle)


def set_list_bulk(accept=True, decline_result=0):
    """SqInplaceConcat and MpSetItems do the whole operation, or hand it back with decline_result."""
    _control("ListSetBulk", None, c.c_int32, c.c_int32)(1 if accept else 0, decline_result)


def set_list_length_bias(handle, bias):
    """SqLength of the collection then reports bias more (or fewer) elements than it holds."""
    if not _control("ListSetLengthBias", c.c_int32, c.c_uint64, c.c_int32)(handle, bias):
        raise ValueError("%d is no managed collection" % handle)


def list_capacity(handle):
    """What EnsureCapacity reserved (0 when it was never called)."""
    return _control("ListCapacity", c.c_int64, c.c_uint64)(handle)


def registered_entry(class_full_name, method):
    """The address the runtime binds (class, method) to, or None."""
    try:
        return entry_address(class_full_name, method)
    except OSError:
        return None
