"""Managed typed arrays, and single calls of the module's item fetchers."""
from .control import _control, _text, c


def new_element_array(element, values=()):
    """A new managed E[] of the element type ("Page", "Double", "String", "Int64", ...)
    holding the values, read through the element's list-item fetcher; its handle."""
    handle = _control("GenericArray", c.c_uint64, c.c_char_p, c.py_object)(_text(element), list(values))
    if not handle:
        raise ValueError("no managed array was made")
    return handle


KEEP_UNTOUCHED = 0x5EED


def generic_fetch(slot, container, index):
    """(status, (word0, word1), kept) of fetcher slot `slot` on container[index].

    The two 64-bit words hold what the fetcher wrote (0xAA.. where it wrote
    nothing); kept is the item a sequence-item fetcher handed over (its
    reference now released), KEEP_UNTOUCHED when the slot was left alone, or
    None when it held null. A pending error is raised; static_last_status()
    then tells the status."""
    words = (c.c_uint64 * 2)()
    keep = c.c_void_p(KEEP_UNTOUCHED)
    status = _control("GenericFetch", c.c_int32, c.c_int32, c.py_object, c.c_int32,
                      c.POINTER(c.c_uint64), c.POINTER(c.c_void_p))(slot, container, index, words,
                                                                  c.byref(keep))
    kept = keep.value
    if kept == KEEP_UNTOUCHED:
        item = KEEP_UNTOUCHED
    elif not kept:
        item = None
    else:
        item = c.cast(kept, c.py_object).value
        c.pythonapi.Py_DecRef(c.py_object(item))
    return status, (words[0], words[1]), item
