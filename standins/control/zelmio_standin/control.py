"""In-process control of the stand-in managed side, over ctypes.

Every function reaches a managed control entry (a static method of the interop
assembly) through the wrapper's brindle_create_delegate, the road the module
itself binds by. Import zelmio.diagram first: the wrapper must be loaded and
the managed side must hold the module's callbacks (control entries return
Python objects built through them).
"""
import ctypes
import os

ASSEMBLY = b"TlmInterop.Zelmio.Diagram"
CONTROL_CLASS = "Zelmio.Standin.Control"
WRAPPER_FILE = "libzelmio.embed.brindle.so"

_wrapper = None
_entries = {}


def _loaded_wrapper():
    """The copy of the wrapper this process has loaded, found by its SONAME as
    the siblings find it; its path is never parsed, so any folder name works."""
    try:
        return ctypes.CDLL(WRAPPER_FILE, mode=os.RTLD_NOLOAD | os.RTLD_NOW)
    except OSError:
        raise RuntimeError("the wrapper library is not loaded: import zelmio.diagram first") from None


def wrapper():
    """The wrapper library loaded in this process (CDLL: its exports take no Python objects)."""
    global _wrapper
    if _wrapper is None:
        lib = _loaded_wrapper()
        fn = lib.brindle_create_delegate
        fn.restype = ctypes.c_int32
        fn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                       ctypes.POINTER(ctypes.c_void_p)]
        _wrapper = lib
    return _wrapper


def entry_address(class_name, method):
    """The address of a managed static entry, or raise OSError with the status."""
    slot = ctypes.c_void_p()
    status = wrapper().brindle_create_delegate(ASSEMBLY, class_name.encode(), method.encode(),
                                               ctypes.byref(slot))
    if status != 0 or not slot.value:
        raise OSError("cannot bind %s.%s (0x%08x)" % (class_name, method, status & 0xFFFFFFFF))
    return slot.value


def entry(class_name, method, restype, *argtypes):
    """A managed entry as a ctypes function that keeps the interpreter lock
    (managed code may call back into Python) and raises a pending error."""
    key = (class_name, method, restype, argtypes)
    fn = _entries.get(key)
    if fn is None:
        fn = ctypes.PYFUNCTYPE(restype, *argtypes)(entry_address(class_name, method))
        _entries[key] = fn
    return fn


def _control(method, restype, *argtypes):
    return entry(CONTROL_CLASS, method, restype, *argtypes)


def _text(value):
    return None if value is None else value.encode("utf-8")


c = ctypes


def live_handles():
    return _control("LiveHandles", c.c_int64)()


def double_free_count():
    return _control("DoubleFreeCount", c.c_int64)()


def faults():
    count = _control("FaultCount", c.c_int64)()
    fetch = _control("FaultEntry", c.py_object, c.c_int64)
    return [fetch(i) for i in range(count)]


def new_object(type_full_name, string_value=None):
    """A new managed object; returns its handle (owned by the caller until wrapped).

    A type that exists in the managed side is made for real; any other name
    gives an object that only carries the name and the string value."""
    return _control("NewObject", c.c_uint64, c.c_char_p, c.c_char_p)(
        _text(type_full_name), _text(string_value))


def new_object_u16(type_full_name, units):
    """Like new_object, with the string value given as UTF-16 code units (lone surrogates kept)."""
    data = (c.c_uint16 * len(units))(*units)
    return _control("NewObjectU16", c.c_uint64, c.c_char_p, c.c_void_p, c.c_int32)(
        _text(type_full_name), c.cast(data, c.c_void_p), len(units))


def is_disposed(handle):
    return _control("IsDisposed", c.c_int32, c.c_uint64)(handle) == 1


def set_call_logging(on):
    _control("SetCallLogging", None, c.c_int32)(1 if on else 0)


def call_logging():
    return bool(_control("CallLogging", c.c_int32)())


def call_log():
    text = _control("CallLogText", c.py_object)()
    return text.split("\n") if text else []


def clear_call_log():
    _control("ClearCallLog", None)()


def script_exception(entry_name, type_text, message):
    """The next call of entry_name ("Class.Full.Name.Method") raises a managed exception."""
    _control("ScriptException", None, c.c_char_p, c.c_char_p, c.c_char_p)(
        _text(entry_name), _text(type_text), _text(message))


def script_result(entry_name, value):
    _control("ScriptResult", None, c.c_char_p, c.c_int64)(_text(entry_name), value)


def script_outcome(entry_name, value, exception=None, written=None):
    """The next call of entry_name returns value without working, leaving the
    exception (type text, message) pending as managed code raises it, and
    storing written in its 64-bit result slot (entries that have one)."""
    type_text, message = exception if exception else (None, None)
    if written is not None and written >= 1 << 63:
        written -= 1 << 64  # a handle or an address, as the slot holds it
    _control("ScriptOutcome", None, c.c_char_p, c.c_int64, c.c_char_p, c.c_char_p, c.c_int32,
             c.c_int64)(_text(entry_name), value, _text(type_text), _text(message),
                        written is not None, written or 0)


def script_pending(entry_name):
    return _control("ScriptPending", c.c_int32, c.c_char_p)(_text(entry_name))


def carry_on_after_stream_failure(entry_name):
    """The next call of entry_name first reads one byte of each Python stream
    argument (writes one where the stream cannot read), catches a failure there
    as managed code may, and then does its work as usual."""
    _control("CarryOnAfterStreamFailure", None, c.c_char_p)(_text(entry_name))


STREAM_TOUCHES = ("SetLength", "Close")


def touch_stream_on_next_call(entry_name, action, value=0):
    """The next call of entry_name first calls Stream.SetLength(value) or
    Stream.Close() (action) on each stream argument, catches an IOException
    there as managed code may, and then does its work as usual. Queued with
    carry_on_after_stream_failure: one touch a call, in order."""
    if action not in STREAM_TOUCHES:
        raise ValueError("no stream action %r (one of %s)" % (action, ", ".join(STREAM_TOUCHES)))
    _control("TouchStreamOnNextCall", None, c.c_char_p, c.c_char_p, c.c_int64)(
        _text(entry_name), _text(action), value)


def clear_scripts():
    _control("ClearScripts", None)()


def domain_properties():
    count = _control("DomainPropertyCount", c.c_int32)()
    key = _control("DomainPropertyKey", c.py_object, c.c_int32)
    value = _control("DomainPropertyValue", c.py_object, c.c_int32)
    return [(key(i), value(i)) for i in range(count)]


def domain_name():
    return _control("DomainName", c.py_object)()


def host_exe_path():
    return _control("HostExePath", c.py_object)()


def app_context_data(key):
    """What the runtime itself holds for a domain property (AppContext.GetData)."""
    return _control("AppContextData", c.py_object, c.c_char_p)(_text(key))


def runtime_version():
    """The version of the .NET runtime in this process."""
    return _control("RuntimeVersion", c.py_object)()


def services_started():
    return bool(_control("ServicesStarted", c.c_int32)())


def init_services_count():
    return _control("InitServicesCount", c.c_int32)()


def callback(set_method):
    """The address handed to ExchangeHost.<set_method>, or None."""
    return _control("StoredCallback", c.c_void_p, c.c_char_p)(_text(set_method))


def callback_was_set(set_method):
    return bool(_control("CallbackWasSet", c.c_int32, c.c_char_p)(_text(set_method)))


def object_to_string(handle):
    """The managed string form of an object, built through the module's callbacks."""
    return _control("ObjectToString", c.py_object, c.c_uint64)(handle)


def object_exists(handle):
    return bool(_control("ObjectExists", c.c_int32, c.c_uint64)(handle))


def object_type_name(handle):
    return _control("ObjectTypeName", c.py_object, c.c_uint64)(handle)


def object_type_key(handle):
    """The runtime type key of an object (0 for an unknown handle)."""
    return _control("ObjectTypeKey", c.c_uint64, c.c_uint64)(handle)


def type_key(type_full_name):
    return _control("TypeKey", c.c_uint64, c.c_char_p)(_text(type_full_name))


def type_handle(type_full_name):
    """The permanent handle of a type's type object."""
    return _control("TypeHandle", c.c_uint64, c.c_char_p)(_text(type_full_name))


def set_base_type(type_full_name, base_full_name):
    """Makes a name-only type derive from another (for type checks)."""
    _control("SetBaseType", None, c.c_char_p, c.c_char_p)(_text(type_full_name),
                                                         _text(base_full_name))


def record_layouts():
    """{record name: (size, {field: offset})} as the managed side lays them out."""
    layouts = {}
    for part in _control("RecordLayoutText", c.py_object)().split(";"):
        name, size, fields = part.split(" ")
        layouts[name] = (int(size), {f.split("=")[0]: int(f.split("=")[1])
                                     for f in fields.split(",") if f})
    return layouts


def reset():
    """Frees every live handle and clears the call log, scripts and faults."""
    _control("Reset", None)()



# Areas served by their own files, published here so tests see one module.
from .control_streams import *  # noqa: E402,F401,F403
from .control_static import *  # noqa: E402,F401,F403
from .control_lists import *  # noqa: E402,F401,F403
from .control_generic import *  # noqa: E402,F401,F403
