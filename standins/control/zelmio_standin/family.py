"""Plays "another module of the product family" for the sibling stand-ins.

With ZELMIO_STANDIN_PRELOAD_WRAPPER set to the path of the wrapper library, the
first sibling that calls on_sibling_import loads the wrapper and the runtime and
creates the domain itself, before zelmio.diagram starts its host, so that
zelmio.diagram finds the wrapper already loaded and adopts the domain.
"""
import os
import sys

_loaded = {}


def _utf16z(text):
    import ctypes
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def on_sibling_import(package):
    path = os.environ.get("ZELMIO_STANDIN_PRELOAD_WRAPPER")
    if not path or "wrapper" in _loaded:
        return
    import ctypes  # only a family module that starts the runtime needs it
    wrapper = ctypes.CDLL(path)
    runtime = os.path.join(os.path.dirname(path), "libcoreclr.so")
    if not wrapper.brindle_load(_utf16z(runtime)):
        raise ImportError("stand-in family module: cannot load " + runtime)
    if os.environ.get("ZELMIO_STANDIN_PRELOAD_DOMAIN", "1") != "0":
        # Like any family module, it lets the runtime find the assemblies beside the wrapper.
        folder = os.path.dirname(path).encode()
        keys = (ctypes.c_char_p * 2)(b"TRUSTED_PLATFORM_ASSEMBLIES", b"APP_PATHS")
        values = (ctypes.c_char_p * 2)(b"", folder)
        status = wrapper.brindle_initialize(sys.executable.encode(), b"FamilyDomain", 2, keys, values)
        if status != 0:
            raise ImportError("stand-in family module: domain creation failed (%d)" % status)
    _loaded["wrapper"] = wrapper
