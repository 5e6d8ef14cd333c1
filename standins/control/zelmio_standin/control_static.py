"""The module's static callback table driven from managed code, as the interop assembly drives it.

The managed control entries (Control.Static*) reach Python only through the
table zelmio.diagram handed over.
"""
import struct

from .control import _control, c

_obj, _u64, _i64, _i32 = c.py_object, c.c_uint64, c.c_int64, c.c_int32
_char_p = c.c_char_p


def static_last_status():
    """The status of the last table slot a driver called, also after an exception."""
    return _control("StaticLastStatus", _i64)()


def static_last_detail():
    return _control("StaticLastDetail", _i64)()


def static_groups():
    """[(slots in the layout, slots set in the handed-over table)] for the nine groups."""
    size = _control("StaticGroupSize", _i32, _i32)
    set_ = _control("StaticGroupSet", _i32, _i32)
    return [(size(g), set_(g)) for g in range(9)]


def static_roundtrip(value):
    """(variant code, value) after managed code read value and built it back."""
    code, back = _control("StaticRoundtrip", _obj, _obj)(value)
    return code, back


def static_read(slot, value):
    """(result, four 64-bit words) of reader slot `slot` (group 0) on value."""
    out = (_u64 * 4)()
    result = _control("StaticRead", _i32, _i32, _obj, c.POINTER(_u64))(slot, value, out)
    return result, tuple(out)


def _signed64(word):
    return word - (1 << 64) if word >= (1 << 63) else word


def static_read_str(value):
    """fill_str_view: (length, width, text read from the view, data address)."""
    _, (length, width, data, _) = static_read(0, value)
    length, width = _signed64(length), _signed64(width)
    codec = {1: "latin-1", 2: "utf-16-le", 4: "utf-32-le"}[width]
    raw = c.string_at(data, length * width) if length > 0 else b""
    return length, width, raw.decode(codec, "surrogatepass"), data


def static_build(slot, a=0, b=0, c=0, d=0, data=None):
    """The object built by builder slot `slot` (group 1) from raw arguments:
    0 (handle a, type key b); 1-6 (a); 7 (lo a, mid b, hi c, flags d);
    8, 9 (value a, offset b); 10 (ticks a); 11 (UTF-16 name data, length a,
    offset b); 12 (16 bytes data); 13 (unit a)."""
    mask = (1 << 64) - 1
    return _control("StaticBuild", _obj, _i32, _u64, _u64, _u64, _u64, _char_p)(
        slot, a & mask, b & mask, c & mask, d & mask, data)


def static_build_double(value):
    return static_build(6, struct.unpack("<Q", struct.pack("<d", value))[0])


def static_hold_buffer(value, fill=-1, capacity=4096):
    """(result, size, held, length, data is null, first bytes) of the buffer holder."""
    out = (_i64 * 4)()
    copy = c.create_string_buffer(max(capacity, 1))
    result = _control("StaticHoldBuffer", _i32, _obj, _i32, c.POINTER(_i64), c.c_char_p, _i32)(
        value, fill, out, copy, capacity)
    length = out[2]
    return (result, out[0], out[1], length, bool(out[3]),
            copy.raw[:max(0, min(length, capacity))])


def static_try_wrap(handle, type_key):
    status, value = _control("StaticTryWrap", _obj, _u64, _u64)(handle, type_key)
    return status, value


def static_iterate(iterable):
    """Every item of iterable, as a managed foreach reads them back."""
    return _control("StaticIterate", _obj, _obj)(iterable)


def static_iterator_step(iterator):
    """(status, variant code, item) of one iterator_next."""
    return tuple(_control("StaticIteratorStep", _obj, _obj)(iterator))


def static_collection(slot, target, arg=0):
    """An integer slot of the collections group (0-5, 7)."""
    return _control("StaticCollection", _i64, _i32, _obj, _i64)(slot, target, arg)


def static_get_iterator(target):
    return _control("StaticGetIterator", _obj, _obj)(target)


def static_new_list(count, first=0, wide=False):
    """A list made with new_list(_int32) and filled with store_list_item."""
    return _control("StaticNewList", _obj, _i32, _i64, _i64)(1 if wide else 0, count, first)


def static_encode_utf16(text):
    """(text as managed code took it from encode_utf16_units, unit count)."""
    result = _control("StaticEncodeUtf16", _obj, _obj)(text)
    return result, static_last_detail()


def static_get_item(target, index, sequence=False):
    """(variant code, value read back) of list_get_item or sequence_get_item."""
    code, value = _control("StaticGetItem", _obj, _i32, _obj, _i64)(
        1 if sequence else 0, target, index)
    return code, value


def static_item(group, slot, target, item=None, index=0):
    """A consuming item slot (group 6 slots 1-6, group 7 slots 1-2); its result."""
    return _control("StaticItem", _i64, _i32, _i32, _obj, _i64, _obj)(
        group, slot, target, index, item)


def static_wrap_list(slot, handle):
    """Group 6 slot 8, 9 or 10 on a handle the caller gives away."""
    return _control("StaticWrapList", _obj, _i32, _u64)(slot, handle)


def _stream_slot(slot, stream, a, b, buffer, count, raise_first):
    return _control("StaticStream", _i64, _i32, _obj, _i64, _i64, c.c_char_p, _i32, _i32)(
        slot, stream, a, b, buffer, count, 1 if raise_first else 0)


def static_stream(slot, stream, a=0, b=0, raise_first=False):
    """A stream slot (group 8) that takes no buffer; its result."""
    return _stream_slot(slot, stream, a, b, None, 0, raise_first)


def static_stream_write(stream, data, count=None):
    """stream_write with managed bytes (count of them, all by default); the count written."""
    data = bytes(data)
    return _stream_slot(0, stream, 0, 0, data, len(data) if count is None else count, False)


def static_stream_readinto(stream, size):
    """stream_readinto into managed memory of size bytes: (count, the bytes read)."""
    buffer = c.create_string_buffer(max(size, 1))
    count = _stream_slot(2, stream, 0, 0, buffer, size, False)
    return count, buffer.raw[:max(count, 0)]


def static_stream_read_all(stream, chunk=4096):
    """Everything left in the stream, read in chunks as Stream.CopyTo does (a bytearray)."""
    return _control("StaticStreamReadAll", _obj, _obj, _i32)(stream, chunk)


def static_stream_write_all(stream, data, chunk=4096):
    data = bytes(data)
    return _control("StaticStreamWriteAll", _i64, _obj, c.c_char_p, _i32, _i32)(
        stream, data, len(data), chunk)
