"""In-process control of the stand-in runtime (the managed side), over ctypes.

The runtime library is the one the wrapper loaded into this process, so import
zelmio.diagram before using these functions.
"""
import ctypes
import os

_lib = None


def _runtime_path():
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if path.endswith("/libcoreclr.so"):
                return path
    build = os.environ.get("ZELMIO_BUILD_DIR")
    if build:
        return os.path.join(build, "runtime", "netcore8.0", "libcoreclr.so")
    raise RuntimeError("the stand-in runtime is not loaded")


def _declare(lib, name, restype, *argtypes):
    fn = getattr(lib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)


def library():
    """The runtime library; PyDLL so calls keep the interpreter lock."""
    global _lib
    if _lib is None:
        lib = ctypes.PyDLL(_runtime_path())
        c = ctypes
        _declare(lib, "standin_live_handles", c.c_int64)
        _declare(lib, "standin_double_free_count", c.c_int64)
        _declare(lib, "standin_new_object", c.c_uint64, c.c_char_p, c.c_char_p)
        _declare(lib, "standin_is_disposed", c.c_int32, c.c_uint64)
        _declare(lib, "standin_set_call_logging", None, c.c_int32)
        _declare(lib, "standin_call_log_size", c.c_int64)
        _declare(lib, "standin_call_log_entry", c.c_char_p, c.c_int64)
        _declare(lib, "standin_call_log_clear", None)
        _declare(lib, "standin_script_exception", None, c.c_char_p, c.c_char_p, c.c_char_p)
        _declare(lib, "standin_script_result", None, c.c_char_p, c.c_int64)
        _declare(lib, "standin_domain_property_count", c.c_int32)
        _declare(lib, "standin_domain_property_key", c.c_char_p, c.c_int32)
        _declare(lib, "standin_domain_property_value", c.c_char_p, c.c_int32)
        _declare(lib, "standin_domain_name", c.c_char_p)
        _declare(lib, "standin_host_exe_path", c.c_char_p)
        _declare(lib, "standin_services_started", c.c_int32)
        _declare(lib, "standin_callback", c.c_void_p, c.c_char_p)
        _declare(lib, "standin_shutdown_count", c.c_int32)
        _declare(lib, "standin_object_to_string", c.py_object, c.c_uint64)
        _declare(lib, "standin_object_exists", c.c_int32, c.c_uint64)
        _declare(lib, "standin_object_type_name", c.c_char_p, c.c_uint64)
        _declare(lib, "standin_object_type_key", c.c_uint64, c.c_uint64)
        _declare(lib, "standin_type_key", c.c_uint64, c.c_char_p)
        _declare(lib, "standin_script_pending", c.c_int32, c.c_char_p)
        _declare(lib, "standin_script_clear", None)
        _declare(lib, "standin_new_stream", c.c_uint64, c.c_char_p, c.c_int64, c.c_int32,
                 c.c_char_p)
        _declare(lib, "standin_stream_bytes", c.c_int64, c.c_uint64, c.c_char_p, c.c_int64)
        _declare(lib, "standin_stream_position", c.c_int64, c.c_uint64)
        _declare(lib, "standin_stream_closed", c.c_int32, c.c_uint64)
        _declare(lib, "standin_stream_set_flags", c.c_int32, c.c_uint64, c.c_int32)
        _declare(lib, "standin_new_enumerable", c.c_uint64, c.c_char_p)
        _declare(lib, "standin_enumerable_add_text", c.c_int32, c.c_uint64, c.c_char_p)
        _declare(lib, "standin_enumerable_add_bytes", c.c_int32, c.c_uint64, c.c_char_p,
                 c.c_int64)
        _declare(lib, "standin_enumerable_add_none", c.c_int32, c.c_uint64)
        _declare(lib, "standin_enumerable_add_integer", c.c_int32, c.c_uint64, c.c_int64)
        _declare(lib, "standin_enumerable_add_object", c.c_int32, c.c_uint64, c.c_char_p)
        _declare(lib, "standin_new_enumerator", c.c_uint64, c.c_uint64)
        _declare(lib, "standin_new_disposable", c.c_uint64, c.c_char_p)
        _declare(lib, "standin_alias_handle", c.c_uint64, c.c_uint64)
        _lib = lib
    return _lib


def _text(value):
    return None if value is None else value.encode("utf-8")


def live_handles():
    return library().standin_live_handles()


def double_free_count():
    return library().standin_double_free_count()


def new_object(type_full_name, string_value=None):
    """A new store object; returns its handle (owned by the caller until wrapped)."""
    return library().standin_new_object(_text(type_full_name), _text(string_value))


def is_disposed(handle):
    return bool(library().standin_is_disposed(handle))


def set_call_logging(on):
    library().standin_set_call_logging(1 if on else 0)


def call_log():
    lib = library()
    return [lib.standin_call_log_entry(i).decode("utf-8")
            for i in range(lib.standin_call_log_size())]


def clear_call_log():
    library().standin_call_log_clear()


def script_exception(entry, type_text, message):
    """The next call of entry ("Class.Full.Name.Method") raises a managed exception."""
    library().standin_script_exception(_text(entry), _text(type_text), _text(message))


def script_result(entry, value):
    library().standin_script_result(_text(entry), value)


def domain_properties():
    lib = library()
    return [(lib.standin_domain_property_key(i).decode("utf-8"),
             lib.standin_domain_property_value(i).decode("utf-8"))
            for i in range(lib.standin_domain_property_count())]


def domain_name():
    name = library().standin_domain_name()
    return None if name is None else name.decode("utf-8")


def host_exe_path():
    path = library().standin_host_exe_path()
    return None if path is None else path.decode("utf-8")


def services_started():
    return bool(library().standin_services_started())


def callback(set_method):
    """The address handed to ExchangeHost.<set_method>, or None."""
    return library().standin_callback(_text(set_method))


def shutdown_count():
    return library().standin_shutdown_count()


def object_to_string(handle):
    """The managed string form of a store object, built through the module's callbacks."""
    return library().standin_object_to_string(handle)


def object_exists(handle):
    return bool(library().standin_object_exists(handle))


def object_type_name(handle):
    name = library().standin_object_type_name(handle)
    return None if name is None else name.decode("utf-8")


def object_type_key(handle):
    """The runtime type key of an object (0 for an unknown handle)."""
    return library().standin_object_type_key(handle)


def type_key(type_full_name):
    return library().standin_type_key(_text(type_full_name))


def script_pending(entry):
    return library().standin_script_pending(_text(entry))


def clear_scripts():
    library().standin_script_clear()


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
