"""The wrapper stand-in driven over ctypes in an interpreter of its own.

The real runtime starts once per process and never again after a shutdown, so
scenarios that load, initialize or shut it down run a test file as a script in
a child interpreter (run_scenario) and hand their findings back as JSON.
"""
import ctypes
import json
import os
import subprocess
import sys

BUILD = os.environ.get("ZELMIO_BUILD_DIR", "")
WRAPPER_FILE = "libzelmio.embed.brindle.so"
ASSEMBLY = b"TlmInterop.Zelmio.Diagram"
CONTROL = b"Zelmio.Standin.Control"
EXCHANGE = b"Zelmio.Tolmar.Interop.ExchangeHost"
OBJECT = b"Zelmio.Tolmar.Interop.ObjectHost"

EXPORTS = ["brindle_load", "brindle_initialize", "brindle_create_delegate", "brindle_shutdown",
           "brindle_is_domain_initialized"]

UNTOUCHED = 0xBAD  # what an entry slot holds before a call that must not write it


def signed(status):
    return ctypes.c_int32(status & 0xFFFFFFFF).value


E_FAIL = signed(0x80004005)
E_POINTER = signed(0x80004003)
E_INVALIDARG = signed(0x80070057)
NO_ASSEMBLY = signed(0x80070002)
NO_CLASS = signed(0x80131522)
NO_METHOD = signed(0x80131513)
ALREADY_STARTED = signed(0x80131022)


def netcore_folder():
    """netcore<major>.<minor> of the runtime the build linked (the newest one there)."""
    names = [n for n in os.listdir(os.path.join(BUILD, "runtime")) if n.startswith("netcore")]
    return max(names, key=lambda n: tuple(int(part) for part in n[len("netcore"):].split(".")))


def runtime_dir():
    return os.path.join(BUILD, "runtime", netcore_folder())


def variant_dir(missing):
    return os.path.join(BUILD, "standins", "variants", "without_" + missing, netcore_folder())


def u16z(text):
    """A NUL-terminated UTF-16 path (ctypes' c_wchar is 32-bit here)."""
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


STR_BUILDER = ctypes.CFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_int32)


def _build_str(units, count):
    return ctypes.string_at(units, count * 2).decode("utf-16-le", "surrogatepass") if count else ""


class Wrapper:
    """One wrapper library, each present export typed; absent ones are left out."""

    def __init__(self, folder=None):
        self.folder = folder or runtime_dir()
        lib = ctypes.CDLL(os.path.join(self.folder, WRAPPER_FILE))
        charpp = ctypes.POINTER(ctypes.c_char_p)
        shapes = {
            "brindle_load": [ctypes.c_void_p],
            "brindle_initialize": [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32, charpp, charpp],
            "brindle_create_delegate": [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                        ctypes.POINTER(ctypes.c_void_p)],
            "brindle_shutdown": [],
            "brindle_is_domain_initialized": [],
        }
        self.exports = {}
        for name, argtypes in shapes.items():
            if hasattr(lib, name):
                fn = getattr(lib, name)
                fn.restype = ctypes.c_int32
                fn.argtypes = argtypes
                self.exports[name] = fn
        self._keep = []

    def load(self, path=None):
        return self.exports["brindle_load"](u16z(path or os.path.join(self.folder, "libcoreclr.so")))

    def initialize(self, properties=None, exe=b"/usr/bin/python3", domain=b"StandinDomain"):
        """Properties default to what lets the runtime find the interop assembly."""
        if properties is None:
            folder = runtime_dir().encode()
            properties = [(b"TRUSTED_PLATFORM_ASSEMBLIES", b""), (b"APP_PATHS", folder)]
        n = len(properties)
        keys = (ctypes.c_char_p * max(n, 1))(*[k for k, _ in properties])
        values = (ctypes.c_char_p * max(n, 1))(*[v for _, v in properties])
        return self.exports["brindle_initialize"](exe, domain, n, keys, values)

    def create(self, cls, method, assembly=ASSEMBLY):
        """(status, slot) where slot starts as UNTOUCHED."""
        slot = ctypes.c_void_p(UNTOUCHED)
        status = self.exports["brindle_create_delegate"](assembly, cls, method, ctypes.byref(slot))
        return status, slot.value

    def shutdown(self):
        return self.exports["brindle_shutdown"]()

    def is_initialized(self):
        return self.exports["brindle_is_domain_initialized"]()

    def entry(self, cls, method, restype, *argtypes):
        status, address = self.create(cls, method)
        if status != 0:
            raise OSError("cannot bind %s.%s (0x%08x)" % (cls.decode(), method.decode(),
                                                          status & 0xFFFFFFFF))
        return ctypes.PYFUNCTYPE(restype, *argtypes)(address)

    def hand_over_str_builder(self):
        """Lets control entries that return strs work without zelmio.diagram."""
        builder = STR_BUILDER(_build_str)
        self._keep.append(builder)
        self.entry(EXCHANGE, b"SetPyStrBuilderCallback", None, ctypes.c_void_p)(
            ctypes.cast(builder, ctypes.c_void_p).value)

    def control(self, method, restype, *argtypes):
        return self.entry(CONTROL, method.encode(), restype, *argtypes)


def run_scenario(script, name, *args, env=None, unset=()):
    """Runs script's scenario_<name>(*args) in a fresh interpreter; its JSON result."""
    full_env = {k: v for k, v in os.environ.items()
                if not k.startswith("ZELMIO_STANDIN_") and k not in unset}
    full_env.update(env or {})
    proc = subprocess.run([sys.executable, script, name] + [str(a) for a in args], env=full_env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert proc.returncode == 0, proc.stderr.decode("utf-8", "replace")[-4000:]
    return json.loads(proc.stdout.decode().strip().splitlines()[-1])


def scenario_main(namespace):
    """The __main__ of a test file that holds scenario_* functions."""
    result = namespace["scenario_" + sys.argv[1]](*sys.argv[2:])
    print(json.dumps(result))
