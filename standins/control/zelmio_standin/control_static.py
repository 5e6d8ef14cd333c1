"""The module's static callback table driven from managed code, as the interop assembly drives it."""
import ctypes

from .control import _control, _text, entry, c  # noqa: F401

# TO PORT

# which reaches Python only through the table zelmio.diagram handed over.

_static_declared = False


def _static_library():
    global _static_declared
    lib = library()
    if not _static_declared:
        c = ctypes
        obj, u64p, i64p = c.py_object, c.POINTER(c.c_uint64), c.POINTER(c.c_int64)
        _declare(lib, "standin_static_last_status", c.c_int64)
        _declare(lib, "standin_static_last_detail", c.c_int64)
        _declare(lib, "standin_static_group_size", c.c_int32, c.c_int32)
        _declare(lib, "standin_static_group_set", c.c_int32, c.c_int32)
        _declare(lib, "standin_static_roundtrip", c.c_void_p, obj)
        _declare(lib, "standin_static_read", c.c_int32, c.c_int32, obj, u64p)
        _declare(lib, "standin_static_build", c.c_void_p, c.c_int32, c.c_uint64, c.c_uint64,
                 c.c_uint64, c.c_uint64, c.c_char_p)
        _declare(lib, "standin_static_hold_buffer", c.c_int32, obj, c.c_int32, i64p,
                 c.c_char_p, c.c_int32)
        _declare(lib, "standin_static_try_wrap", c.c_void_p, c.c_uint64, c.c_uint64)
        _declare(lib, "standin_static_iterate", c.c_void_p, obj)
        _declare(lib, "standin_static_iterator_step", c.c_void_p, obj)
        _declare(lib, "standin_static_collection", c.c_int64, c.c_int32, obj, c.c_int64)
        _declare(lib, "standin_static_get_iterator", c.c_void_p, obj)
        _declare(lib, "standin_static_new_list", c.c_void_p, c.c_int32, c.c_int64, c.c_int64)
        _declare(lib, "standin_static_encode_utf16", c.c_void_p, obj)
        _declare(lib, "standin_static_get_item", c.c_void_p, c.c_int32, obj, c.c_int64)
        _declare(lib, "standin_static_item", c.c_int64, c.c_int32, c.c_int32, obj, c.c_int64, obj)
        _declare(lib, "standin_static_wrap_list", c.c_void_p, c.c_int32, c.c_uint64)
        _declare(lib, "standin_static_stream", c.c_int64, c.c_int32, obj, c.c_int64, c.c_int64,
                 c.c_char_p, c.c_int32, c.c_int32)
        _declare(lib, "standin_static_stream_read_all", c.c_void_p, obj, c.c_int32)
        _declare(lib, "standin_static_stream_write_all", c.c_int64, obj, c.c_char_p, c.c_int32,
                 c.c_int32)
        _declare(ctypes.pythonapi, "Py_DecRef", None, c.py_object)
        _static_declared = True
    return lib


def _take(address):
    """The object behind a new reference a driver returned (the reference is taken over)."""
    if not address:
        raise AssertionError("a static driver returned null without an exception")
    value = ctypes.cast(address, ctypes.py_object).value
    ctypes.pythonapi.Py_DecRef(value)
    return value


def static_last_status():
    """The status of the last table slot a driver called, also after an exception."""
    return _static_library().standin_static_last_status()


def static_last_detail():
    return _static_library().standin_static_last_detail()


def static_groups():
    """[(slots in the layout, slots set in the handed-over table)] for the nine groups."""
    lib = _static_library()
    return [(lib.standin_static_group_size(g), lib.standin_static_group_set(g)) for g in range(9)]


def static_roundtrip(value):
    """(variant code, value) after managed code read value and built it back."""
    code, back = _take(_static_library().standin_static_roundtrip(value))
    return code, back


def static_read(slot, value):
    """(result, four 64-bit words) of reader slot `slot` (group 0) on value."""
    out = (ctypes.c_uint64 * 4)()
    result = _static_library().standin_static_read(slot, value, out)
    return result, tuple(out)


def _signed64(word):
    return word - (1 << 64) if word >= (1 << 63) else word


def static_read_str(value):
    """fill_str_view: (length, width, text read from the view, data address)."""
    _, (length, width, data, _) = static_read(0, value)
    length, width = _signed64(length), _signed64(width)
    codec = {1: "latin-1", 2: "utf-16-le", 4: "utf-32-le"}[width]
    raw = ctypes.string_at(data, length * width) if length > 0 else b""
    return length, width, raw.decode(codec, "surrogatepass"), data


def static_build(slot, a=0, b=0, c=0, d=0, data=None):
    """The object built by builder slot `slot` (group 1); see standin_static_build."""
    mask = (1 << 64) - 1
    return _take(_static_library().standin_static_build(
        slot, a & mask, b & mask, c & mask, d & mask, data))


def static_build_double(value):
    import struct
    return static_build(6, struct.unpack("<Q", struct.pack("<d", value))[0])


def static_hold_buffer(value, fill=-1, capacity=4096):
    """(result, size, held, length, data is null, first bytes) of the buffer holder."""
    out = (ctypes.c_int64 * 4)()
    copy = ctypes.create_string_buffer(capacity)
    result = _static_library().standin_static_hold_buffer(value, fill, out, copy, capacity)
    length = out[2]
    return (result, out[0], out[1], length, bool(out[3]),
            copy.raw[:max(0, min(length, capacity))])


def static_try_wrap(handle, type_key):
    status, value = _take(_static_library().standin_static_try_wrap(handle, type_key))
    return status, value


def static_iterate(iterable):
    """Every item of iterable, as a managed foreach reads them back."""
    return _take(_static_library().standin_static_iterate(iterable))


def static_iterator_step(iterator):
    """(status, variant code, item) of one iterator_next."""
    return tuple(_take(_static_library().standin_static_iterator_step(iterator)))


def static_collection(slot, target, arg=0):
    """An integer slot of the collections group (0-5, 7)."""
    return _static_library().standin_static_collection(slot, target, arg)


def static_get_iterator(target):
    return _take(_static_library().standin_static_get_iterator(target))


def static_new_list(count, first=0, wide=False):
    """A list made with new_list(_int32) and filled with store_list_item."""
    return _take(_static_library().standin_static_new_list(1 if wide else 0, count, first))


def static_encode_utf16(text):
    """(text as managed code took it from encode_utf16_units, unit count)."""
    result = _take(_static_library().standin_static_encode_utf16(text))
    return result, static_last_detail()


def static_get_item(target, index, sequence=False):
    """(variant code, value read back) of list_get_item or sequence_get_item."""
    code, value = _take(_static_library().standin_static_get_item(
        1 if sequence else 0, target, index))
    return code, value


def static_item(group, slot, target, item=None, index=0):
    """A consuming item slot (group 6 slots 1-6, group 7 slots 1-2); its result."""
    return _static_library().standin_static_item(group, slot, target, index, item)


def static_wrap_list(slot, handle):
    """Group 6 slot 8, 9 or 10 on a handle the caller gives away."""
    return _take(_static_library().standin_static_wrap_list(slot, handle))


def static_stream(slot, stream, a=0, b=0, raise_first=False):
    """A stream slot (group 8) that takes no buffer; its result."""
    return _static_library().standin_static_stream(slot, stream, a, b, None, 0,
                                                   1 if raise_first else 0)


def static_stream_write(stream, data):
    """stream_write with managed bytes; the count written."""
    data = bytes(data)
    return _static_library().standin_static_stream(0, stream, 0, 0, data, len(data), 0)


def static_stream_readinto(stream, size):
    """stream_readinto into managed memory of size bytes: (count, the bytes read)."""
    buffer = ctypes.create_string_buffer(max(size, 1))
    count = _static_library().standin_static_stream(2, stream, 0, 0, buffer, size, 0)
    return count, buffer.raw[:max(count, 0)]


def static_stream_read_all(stream, chunk=4096):
    """Everything left in the stream, read in chunks as Stream.CopyTo does (a bytearray)."""
    return _take(_static_library().standin_static_stream_read_all(stream, chunk))


def static_stream_write_all(stream, data, chunk=4096):
    data = bytes(data)
    return _static_library().standin_static_stream_write_all(stream, data, len(data), chunk)

