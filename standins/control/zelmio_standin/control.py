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
