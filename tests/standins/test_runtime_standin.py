"""The wrapper and runtime stand-ins, driven directly through ctypes.

Needs ZELMIO_BUILD_DIR (the CMake build folder). State of the stand-in
runtime is per process, so scenarios that need a fresh runtime (load and
lifecycle order, the variants) run this file as a script in a subprocess.
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

BUILD = os.environ.get("ZELMIO_BUILD_DIR")
pytestmark = pytest.mark.skipif(not BUILD, reason="ZELMIO_BUILD_DIR is not set")

ASSEMBLY = b"TlmInterop.Zelmio.Diagram"
EXCHANGE = b"Zelmio.Tolmar.Interop.ExchangeHost"
OBJECT = b"Zelmio.Tolmar.Interop.ObjectHost"
E_FAIL = -2147467259  # 0x80004005
NO_ASSEMBLY = -2147024894  # 0x80070002
NO_CLASS = -2146233054  # 0x80131522
NO_METHOD = -2146233069  # 0x80131513
NRE = ("System.NullReferenceException", "Object reference not set to an instance of an object.")

WRAPPER_EXPORTS = [
    "brindle_load",
    "brindle_initialize",
    "brindle_create_delegate",
    "brindle_shutdown",
    "brindle_is_domain_initialized",
]
SETTERS = [
    "SetExceptionCallback",
    "SetCatchAndClearErrorCallback",
    "SetU16StrBuilderCallback",
    "SetPyStrBuilderCallback",
    "SetPyUnraisableStrBuilderCallback",
    "SetPyBytesBuilderCallback",
    "SetPyObjApiCallbacks",
    "SetPyStaticCallbacks",
    "SetPyGenericCallbacks",
]
EXCHANGE_METHODS = ["GetTypeName"] + SETTERS + [
    "FreePendingArgs",
    "FreeInstance",
    "InitServices",
    "BoxStcTarget",
]
OBJECT_METHODS = [
    "ToStringOfObj",
    "ToStringOfStc",
    "GetHashOfObj",
    "GetHashOfStc",
    "IsEqualsOfObj",
    "IsEqualsOfStc",
    "IsTypeOf",
    "GetTypeName",
    "GetObjType",
    "GetStcType",
    "Dispose",
]
STATUS_ENV = {
    "brindle_load": "ZELMIO_STANDIN_STATUS_BRINDLE_LOAD",
    "brindle_initialize": "ZELMIO_STANDIN_STATUS_BRINDLE_INITIALIZE",
    "brindle_create_delegate": "ZELMIO_STANDIN_STATUS_BRINDLE_CREATE_DELEGATE",
    "brindle_shutdown": "ZELMIO_STANDIN_STATUS_BRINDLE_SHUTDOWN",
    "brindle_is_domain_initialized": "ZELMIO_STANDIN_STATUS_BRINDLE_IS_DOMAIN_INITIALIZED",
}


def runtime_dir():
    return Path(BUILD) / "runtime" / "netcore8.0"


def variant_dir(missing):
    return Path(BUILD) / "standins" / "variants" / ("without_" + missing) / "netcore8.0"


def u16z(text):
    """A NUL-terminated UTF-16 buffer (ctypes' c_wchar_p is 32-bit here)."""
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0", len(text) * 2 + 2)


class ObjectRef(ctypes.Structure):
    _fields_ = [("kind", ctypes.c_int32), ("padding", ctypes.c_int32), ("handle", ctypes.c_uint64)]


class PyObjApiCallbacks(ctypes.Structure):
    _fields_ = [("return_none", ctypes.c_void_p), ("incref_object", ctypes.c_void_p),
                ("decref_object", ctypes.c_void_p)]


RAISE_FN = ctypes.CFUNCTYPE(None, ctypes.py_object, ctypes.py_object)
CATCH_FN = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)
BUILD_STR_FN = ctypes.CFUNCTYPE(ctypes.py_object, ctypes.c_void_p, ctypes.c_int32)

VOID_FN = ctypes.CFUNCTYPE(None)
SET_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
HANDLE_FN = ctypes.CFUNCTYPE(None, ctypes.c_uint64)
TYPE_NAME_FN = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_uint64)
TO_STRING_FN = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_uint64, ctypes.POINTER(ctypes.py_object))
HASH_FN = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_uint64)
EQUALS_FN = ctypes.CFUNCTYPE(ctypes.c_uint8, ctypes.c_uint64, ctypes.POINTER(ObjectRef))
IS_TYPE_FN = ctypes.CFUNCTYPE(ctypes.c_uint8, ctypes.c_uint64, ctypes.c_uint64)
GET_TYPE_FN = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_uint64, ctypes.POINTER(ctypes.c_uint64))

ENTRY_SHAPES = {
    (EXCHANGE, "GetTypeName"): TYPE_NAME_FN,
    (EXCHANGE, "FreePendingArgs"): VOID_FN,
    (EXCHANGE, "FreeInstance"): HANDLE_FN,
    (EXCHANGE, "InitServices"): VOID_FN,
    (EXCHANGE, "BoxStcTarget"): VOID_FN,
    (OBJECT, "ToStringOfObj"): TO_STRING_FN,
    (OBJECT, "ToStringOfStc"): TO_STRING_FN,
    (OBJECT, "GetHashOfObj"): HASH_FN,
    (OBJECT, "GetHashOfStc"): HASH_FN,
    (OBJECT, "IsEqualsOfObj"): EQUALS_FN,
    (OBJECT, "IsEqualsOfStc"): EQUALS_FN,
    (OBJECT, "IsTypeOf"): IS_TYPE_FN,
    (OBJECT, "GetTypeName"): TYPE_NAME_FN,
    (OBJECT, "GetObjType"): GET_TYPE_FN,
    (OBJECT, "GetStcType"): GET_TYPE_FN,
    (OBJECT, "Dispose"): HANDLE_FN,
}
for _setter in SETTERS:
    ENTRY_SHAPES[(EXCHANGE, _setter)] = SET_FN


def _sig(lib, name, restype, *argtypes):
    fn = getattr(lib, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)
    return fn


class Stand:
    """The wrapper, the runtime's control exports and test callbacks."""

    def __init__(self, folder=None):
        folder = Path(folder) if folder else runtime_dir()
        self.folder = folder
        self.wrapper = ctypes.CDLL(str(folder / "libzelmio.embed.brindle.so"))
        self.runtime_path = str(folder / "libcoreclr.so")
        w = self.wrapper
        c_char_pp = ctypes.POINTER(ctypes.c_char_p)
        self.exports = {}
        for name, restype, args in [
            ("brindle_load", ctypes.c_int32, [ctypes.c_char_p]),
            ("brindle_initialize", ctypes.c_int32,
             [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32, c_char_pp, c_char_pp]),
            ("brindle_create_delegate", ctypes.c_int32,
             [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]),
            ("brindle_shutdown", ctypes.c_int32, []),
            ("brindle_is_domain_initialized", ctypes.c_int32, []),
        ]:
            if hasattr(w, name):
                self.exports[name] = _sig(w, name, restype, *args)
        self.clr = ctypes.CDLL(self.runtime_path)
        self.py = ctypes.PyDLL(self.runtime_path)
        c = self.clr
        i32, i64, u64, s = ctypes.c_int32, ctypes.c_int64, ctypes.c_uint64, ctypes.c_char_p
        _sig(c, "standin_live_handles", i64)
        _sig(c, "standin_double_free_count", i64)
        _sig(c, "standin_new_object", u64, s, s)
        _sig(c, "standin_new_object_u16", u64, s, ctypes.c_void_p, i32)
        _sig(c, "standin_object_exists", i32, u64)
        _sig(c, "standin_is_disposed", i32, u64)
        _sig(c, "standin_object_type_name", s, u64)
        _sig(c, "standin_object_type_key", u64, u64)
        _sig(c, "standin_type_handle", u64, s)
        _sig(c, "standin_type_key", u64, s)
        _sig(c, "standin_set_base_type", None, s, s)
        _sig(c, "zelmio_standin_type_full_name", s, u64)
        _sig(c, "standin_set_call_logging", None, i32)
        _sig(c, "standin_call_logging", i32)
        _sig(c, "standin_call_log_size", i64)
        _sig(c, "standin_call_log_entry", s, i64)
        _sig(c, "standin_call_log_clear", None)
        _sig(c, "standin_script_exception", None, s, s, s)
        _sig(c, "standin_script_result", None, s, i64)
        _sig(c, "standin_script_pending", i32, s)
        _sig(c, "standin_script_clear", None)
        _sig(c, "standin_domain_property_count", i32)
        _sig(c, "standin_domain_property_key", s, i32)
        _sig(c, "standin_domain_property_value", s, i32)
        _sig(c, "standin_domain_name", s)
        _sig(c, "standin_host_exe_path", s)
        _sig(c, "standin_domain_initialized", i32)
        _sig(c, "standin_services_started", i32)
        _sig(c, "standin_init_services_count", i32)
        _sig(c, "standin_callback", ctypes.c_void_p, s)
        _sig(c, "standin_callback_was_set", i32, s)
        _sig(c, "standin_shutdown_count", i32)
        _sig(c, "standin_initialize_count", i32)
        _sig(c, "standin_fault_count", i64)
        _sig(c, "standin_fault_entry", s, i64)
        _sig(c, "standin_registered_entry", ctypes.c_void_p, s, s)
        _sig(c, "standin_reset", None)
        _sig(c, "standin_u16_builder", ctypes.c_void_p)
        _sig(c, "standin_u16_string_length", i32, ctypes.c_void_p)
        _sig(c, "standin_u16_string_data", ctypes.c_void_p, ctypes.c_void_p)
        _sig(c, "standin_u16_string_free", None, ctypes.c_void_p)
        _sig(self.py, "standin_object_to_string", ctypes.py_object, u64)
        # ctypes crashes on a NULL py_object result unless a Python error is
        # pending; the test callbacks set none, so failures are read as a pointer.
        _sig(c, "standin_object_to_string", ctypes.c_void_p, u64)

        self.raised = []
        self.keep = []
        self.entries = {}

    # ---- wrapper --------------------------------------------------------
    def load(self, path=None):
        return self.exports["brindle_load"](ctypes.cast(u16z(path or self.runtime_path), ctypes.c_char_p))

    def initialize(self, exe=b"/usr/bin/python3", domain=b"zelmio", props=()):
        keys = (ctypes.c_char_p * max(1, len(props)))(*[k for k, _ in props])
        values = (ctypes.c_char_p * max(1, len(props)))(*[v for _, v in props])
        return self.exports["brindle_initialize"](exe, domain, len(props), keys, values)

    def create(self, cls, method, assembly=ASSEMBLY):
        slot = ctypes.c_void_p(0xBAD)
        status = self.exports["brindle_create_delegate"](assembly, cls, method.encode(), ctypes.byref(slot))
        return status, slot.value

    def shutdown(self):
        return self.exports["brindle_shutdown"]()

    def is_initialized(self):
        return self.exports["brindle_is_domain_initialized"]()

    # ---- entries ----------------------------------------------------------
    def entry(self, cls, method):
        key = (cls, method)
        if key not in self.entries:
            status, address = self.create(cls, method)
            assert status == 0, (cls, method, status)
            self.entries[key] = ENTRY_SHAPES[key](address)
        return self.entries[key]

    def ex(self, method):
        return self.entry(EXCHANGE, method)

    def oh(self, method):
        return self.entry(OBJECT, method)

    def hand_over_callbacks(self, setters=SETTERS):
        def raise_proxy_error(type_text, message):
            self.raised.append((type_text, message))

        def catch_and_clear(slot, view):
            return 0

        def build_py_str(units, count):
            if count == 0:
                return ""
            return ctypes.string_at(units, count * 2).decode("utf-16-le", "surrogatepass")

        def build_py_bytes(data, count):
            return ctypes.string_at(data, count) if count else b""

        raise_cb = RAISE_FN(raise_proxy_error)
        catch_cb = CATCH_FN(catch_and_clear)
        str_cb = BUILD_STR_FN(build_py_str)
        bytes_cb = BUILD_STR_FN(build_py_bytes)
        api = PyObjApiCallbacks(None, None, None)
        static_table = ctypes.create_string_buffer(64)
        generic_table = ctypes.create_string_buffer(64)
        self.keep += [raise_cb, catch_cb, str_cb, bytes_cb, api, static_table, generic_table]
        values = {
            "SetExceptionCallback": ctypes.cast(raise_cb, ctypes.c_void_p).value,
            "SetCatchAndClearErrorCallback": ctypes.cast(catch_cb, ctypes.c_void_p).value,
            "SetU16StrBuilderCallback": self.clr.standin_u16_builder(),
            "SetPyStrBuilderCallback": ctypes.cast(str_cb, ctypes.c_void_p).value,
            "SetPyUnraisableStrBuilderCallback": ctypes.cast(str_cb, ctypes.c_void_p).value,
            "SetPyBytesBuilderCallback": ctypes.cast(bytes_cb, ctypes.c_void_p).value,
            "SetPyObjApiCallbacks": ctypes.addressof(api),
            "SetPyStaticCallbacks": ctypes.addressof(static_table),
            "SetPyGenericCallbacks": ctypes.addressof(generic_table),
        }
        for name in setters:
            self.ex(name)(values[name])
        return values

    def wide(self, pointer):
        """Reads and frees a native wide-string object."""
        if not pointer:
            return None
        n = self.clr.standin_u16_string_length(pointer)
        data = self.clr.standin_u16_string_data(pointer)
        text = ctypes.string_at(data, n * 2).decode("utf-16-le", "surrogatepass")
        self.clr.standin_u16_string_free(pointer)
        return text

    def log(self):
        c = self.clr
        return [c.standin_call_log_entry(i).decode() for i in range(c.standin_call_log_size())]

    def faults(self):
        c = self.clr
        return [c.standin_fault_entry(i).decode() for i in range(c.standin_fault_count())]

    def to_string(self, method, handle):
        slot = ctypes.py_object()
        status = self.oh(method)(handle, ctypes.byref(slot))
        return status, (slot.value if status else None)


# ---- fresh-process scenarios ---------------------------------------------------


def run_fresh(scenario, *args, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    proc = subprocess.run([sys.executable, __file__, scenario] + list(args), env=full_env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert proc.returncode == 0, proc.stderr.decode()
    return json.loads(proc.stdout.decode().strip().splitlines()[-1])


def scenario_lifecycle():
    st = Stand()
    seen = {
        "initialized_before_load": st.is_initialized(),
        "initialize_before_load": st.initialize(),
        "create_before_load": st.create(OBJECT, "GetHashOfObj")[0],
        "shutdown_before_load": st.shutdown(),
        "load_missing_file": st.load("/nonexistent/libcoreclr.so"),
        "load_not_a_runtime": st.load(str(st.folder / "libzelmio.embed.brindle.so")),
        "load": st.load(),
        "create_before_initialize": st.create(OBJECT, "GetHashOfObj"),
        "initialized_before_initialize": st.is_initialized(),
        "initialize": st.initialize(b"/opt/host/python3", b"zelmio-domain",
                                    [(b"APP_PATHS", b"/a:/b"), (b"EMPTY", b""), (b"UNI", "\u00e9\u4e2d".encode())]),
        "initialized": st.is_initialized(),
        "domain_name": st.clr.standin_domain_name().decode(),
        "host_exe": st.clr.standin_host_exe_path().decode(),
        "properties": [[st.clr.standin_domain_property_key(i).decode(),
                        st.clr.standin_domain_property_value(i).decode()]
                       for i in range(st.clr.standin_domain_property_count())],
        "property_out_of_range": st.clr.standin_domain_property_key(99),
        "initialize_again": st.initialize(b"/x", b"other"),
        "name_after_second_initialize": st.clr.standin_domain_name().decode(),
    }
    status, address = st.create(OBJECT, "GetHashOfObj")
    seen["create"] = [status, bool(address)]
    seen["shutdown"] = st.shutdown()
    seen["shutdown_count"] = st.clr.standin_shutdown_count()
    seen["initialized_after_shutdown"] = st.is_initialized()
    seen["create_after_shutdown"] = st.create(OBJECT, "GetHashOfObj")
    seen["properties_after_shutdown"] = st.clr.standin_domain_property_count()
    # an entry bound before the shutdown, called after it, is a fault of the module
    HASH_FN(address)(0)
    seen["faults_after_shutdown_call"] = st.faults()
    seen["reinitialize"] = st.initialize()
    seen["initialized_again"] = st.is_initialized()
    seen["shutdown_twice"] = [st.shutdown(), st.shutdown(), st.clr.standin_shutdown_count()]
    return seen


def scenario_load_override(value):
    st = Stand()
    os.environ["ZELMIO_STANDIN_STATUS_BRINDLE_LOAD"] = value
    seen = {"load": st.load()}
    del os.environ["ZELMIO_STANDIN_STATUS_BRINDLE_LOAD"]
    seen["initialize"] = st.initialize()
    return seen


def scenario_services_order():
    st = Stand()
    assert st.load() == 1 and st.initialize() == 0
    st.hand_over_callbacks(SETTERS[:-1])
    st.ex("InitServices")()
    seen = {"early": st.clr.standin_services_started(), "faults": st.faults()}
    st.hand_over_callbacks(SETTERS[-1:])
    seen["before_second"] = st.clr.standin_services_started()
    st.ex("InitServices")()
    seen["late"] = st.clr.standin_services_started()
    seen["init_services_count"] = st.clr.standin_init_services_count()
    return seen


def scenario_noload():
    """Siblings find the runtime by its SONAME after the wrapper loaded it RTLD_LOCAL."""
    wrapper = ctypes.CDLL(str(runtime_dir() / "libzelmio.embed.brindle.so"))
    seen = {}
    try:
        ctypes.CDLL("libcoreclr.so", mode=os.RTLD_NOLOAD | os.RTLD_NOW)
        seen["before_load"] = True
    except OSError:
        seen["before_load"] = False
    wrapper.brindle_load.argtypes = [ctypes.c_char_p]
    seen["load"] = wrapper.brindle_load(u16z(str(runtime_dir() / "libcoreclr.so")))
    found = ctypes.CDLL("libcoreclr.so", mode=os.RTLD_NOLOAD | os.RTLD_NOW)
    name_of = found.zelmio_standin_type_full_name
    name_of.restype = ctypes.c_char_p
    name_of.argtypes = [ctypes.c_uint64]
    type_handle = found.standin_type_handle
    type_handle.restype = ctypes.c_uint64
    type_handle.argtypes = [ctypes.c_char_p]
    seen["type_name"] = name_of(type_handle(b"Zelmio.Tolmar.Found")).decode()
    return seen


def scenario_variant(missing):
    st = Stand(variant_dir(missing))
    seen = {"exports": sorted(st.exports)}
    if "brindle_load" in st.exports:
        seen["load"] = st.load()
    if "brindle_initialize" in st.exports:
        seen["initialize"] = st.initialize()
    if "brindle_create_delegate" in st.exports:
        seen["create"] = st.create(OBJECT, "GetHashOfObj")[0]
    if "brindle_is_domain_initialized" in st.exports:
        seen["initialized"] = st.is_initialized()
    if "brindle_shutdown" in st.exports:
        seen["shutdown"] = st.shutdown()
    return seen


# ---- library files -------------------------------------------------------------


def _dynamic_info(path):
    if not shutil.which("readelf"):
        pytest.skip("readelf is not installed")
    dyn = subprocess.run(["readelf", "-dW", str(path)], stdout=subprocess.PIPE, check=True).stdout.decode()
    soname = [line.split("[")[1].split("]")[0] for line in dyn.splitlines() if "(SONAME)" in line]
    syms = subprocess.run(["readelf", "--dyn-syms", "-W", str(path)], stdout=subprocess.PIPE,
                          check=True).stdout.decode()
    defined = set()
    for line in syms.splitlines():
        parts = line.split()
        if len(parts) >= 8 and parts[3] in ("FUNC", "OBJECT") and parts[6] != "UND" and parts[4] != "LOCAL":
            defined.add(parts[7].split("@")[0])
    return soname, defined


@pytest.mark.parametrize("folder_of,missing", [(lambda: runtime_dir(), None)] + [
    (lambda m=m: variant_dir(m), m) for m in WRAPPER_EXPORTS])
def test_wrapper_exports_exactly_the_five_less_the_compiled_out_one(folder_of, missing):
    folder = folder_of()
    soname, defined = _dynamic_info(folder / "libzelmio.embed.brindle.so")
    assert soname == ["libzelmio.embed.brindle.so"]
    assert defined == set(WRAPPER_EXPORTS) - {missing}
    if missing:
        link = folder / "libcoreclr.so"
        assert link.is_symlink()
        assert link.resolve() == (runtime_dir() / "libcoreclr.so").resolve()


def test_runtime_library_identity():
    soname, defined = _dynamic_info(runtime_dir() / "libcoreclr.so")
    assert soname == ["libcoreclr.so"]
    assert {"standin_clr_initialize", "standin_clr_create_delegate", "standin_clr_shutdown",
            "standin_clr_is_initialized", "zelmio_standin_type_full_name",
            "zelmio_register_managed_class"} <= defined
    # nothing of the C++ runtime or Python leaks out
    assert all(name.startswith(("standin_", "zelmio_")) for name in defined), defined
    needed = subprocess.run(["readelf", "-dW", str(runtime_dir() / "libcoreclr.so")],
                            stdout=subprocess.PIPE, check=True).stdout.decode()
    assert "libpython" not in needed


@pytest.mark.parametrize("missing", WRAPPER_EXPORTS)
def test_variant_keeps_the_other_exports_working(missing):
    seen = run_fresh("variant", missing)
    assert seen["exports"] == sorted(set(WRAPPER_EXPORTS) - {missing})
    loaded = missing != "brindle_load"
    domain = loaded and missing != "brindle_initialize"
    expected = {
        "brindle_load": ("load", 1),
        "brindle_initialize": ("initialize", 0 if loaded else E_FAIL),
        "brindle_create_delegate": ("create", 0 if domain else E_FAIL),
        "brindle_is_domain_initialized": ("initialized", 1 if domain else 0),
        "brindle_shutdown": ("shutdown", 0),
    }
    del expected[missing]
    seen.pop("exports")
    assert seen == dict(expected.values())


# ---- lifecycle (fresh processes) -----------------------------------------------


def test_lifecycle_in_a_fresh_process():
    seen = run_fresh("lifecycle")
    assert seen["initialized_before_load"] == 0
    assert seen["initialize_before_load"] == E_FAIL
    assert seen["create_before_load"] == E_FAIL
    assert seen["shutdown_before_load"] == 0
    assert seen["load_missing_file"] == 0
    assert seen["load_not_a_runtime"] == 0
    assert seen["load"] == 1
    assert seen["create_before_initialize"] == [E_FAIL, None]
    assert seen["initialized_before_initialize"] == 0
    assert seen["initialize"] == 0
    assert seen["initialized"] != 0
    assert seen["domain_name"] == "zelmio-domain"
    assert seen["host_exe"] == "/opt/host/python3"
    assert seen["properties"] == [["APP_PATHS", "/a:/b"], ["EMPTY", ""], ["UNI", "\u00e9\u4e2d"]]
    assert seen["property_out_of_range"] is None
    assert seen["initialize_again"] != 0
    assert seen["name_after_second_initialize"] == "zelmio-domain"
    assert seen["create"] == [0, True]
    assert seen["shutdown"] == 0
    assert seen["shutdown_count"] == 1
    assert seen["initialized_after_shutdown"] == 0
    assert seen["create_after_shutdown"] == [E_FAIL, None]
    assert seen["properties_after_shutdown"] == 3
    assert any("call after shutdown: Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj" in f
               for f in seen["faults_after_shutdown_call"])
    assert seen["reinitialize"] == 0
    assert seen["initialized_again"] != 0
    assert seen["shutdown_twice"] == [0, 0, 3]


@pytest.mark.parametrize("value,load_result,initialize_result", [
    ("0", 0, E_FAIL),          # loads nothing
    ("1", 1, 0),
    ("7", 7, 0),               # still loads, reports the override
    ("-5", -5, 0),
    ("not-a-number", 1, 0),    # ignored
])
def test_load_status_override(value, load_result, initialize_result):
    seen = run_fresh("load_override", value)
    assert seen == {"load": load_result, "initialize": initialize_result}


def test_runtime_is_found_by_soname_once_loaded():
    assert run_fresh("noload") == {"before_load": False, "load": 1, "type_name": "Zelmio.Tolmar.Found"}


def test_init_services_needs_every_setter_first():
    seen = run_fresh("services_order")
    assert seen["early"] == 0
    assert any("InitServices before every Set* call" in f for f in seen["faults"])
    assert seen["before_second"] == 0
    assert seen["late"] == 1
    assert seen["init_services_count"] == 2


# ---- in-process: one domain for the rest ----------------------------------------


@pytest.fixture(scope="module")
def stand():
    st = Stand()
    assert st.load() == 1
    if not st.is_initialized():
        assert st.initialize() == 0
    st.callbacks = st.hand_over_callbacks()
    st.ex("InitServices")()
    return st


@pytest.fixture
def rt(stand, monkeypatch):
    for var in list(STATUS_ENV.values()) + ["ZELMIO_STANDIN_MISSING"]:
        monkeypatch.delenv(var, raising=False)
    stand.clr.standin_reset()
    stand.clr.standin_set_call_logging(1)
    del stand.raised[:]
    yield stand
    stand.clr.standin_script_clear()


def test_services_started_and_callbacks_kept(rt):
    assert rt.clr.standin_services_started() == 1
    for name in SETTERS:
        assert rt.clr.standin_callback(name.encode()) == rt.callbacks[name], name
        assert rt.clr.standin_callback_was_set(name.encode()) == 1
    assert rt.clr.standin_callback(b"SetNothing") is None


@pytest.mark.parametrize("cls,method", [(EXCHANGE, m) for m in EXCHANGE_METHODS] +
                         [(OBJECT, m) for m in OBJECT_METHODS])
def test_every_entry_resolves(rt, cls, method):
    status, address = rt.create(cls, method)
    assert status == 0
    assert address and address == rt.clr.standin_registered_entry(cls, method.encode())


@pytest.mark.parametrize("assembly,cls,method,missing,expected", [
    (b"Other.Assembly", OBJECT, "GetHashOfObj", None, NO_ASSEMBLY),
    (b"TlmInterop.Zelmio.Diagram, Version=1.0.0.0", OBJECT, "GetHashOfObj", None, 0),
    (ASSEMBLY, b"Zelmio.Tolmar.Interop.NoSuchHost", "GetHashOfObj", None, NO_CLASS),
    (ASSEMBLY, b"Zelmio.Tolmar.Interop.ObjectHost, TlmInterop.Zelmio.Diagram", "GetHashOfObj", None, 0),
    (ASSEMBLY, b"Zelmio.Tolmar.Interop.ObjectHost, Other.Assembly", "GetHashOfObj", None, NO_ASSEMBLY),
    (ASSEMBLY, OBJECT, "NoSuchMethod", None, NO_METHOD),
    (ASSEMBLY, b"zelmio.tolmar.interop.objecthost", "GetHashOfObj", None, NO_CLASS),
    (ASSEMBLY, OBJECT, "gethashofobj", None, NO_METHOD),
    (ASSEMBLY, OBJECT, "GetHashOfObj", "Zelmio.Tolmar.Interop.ObjectHost", NO_CLASS),
    (ASSEMBLY, OBJECT, "GetHashOfObj", "Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj", NO_METHOD),
    (ASSEMBLY, OBJECT, "GetHashOfStc", "Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj", 0),
    (ASSEMBLY, OBJECT, "GetHashOfObj", " Other.Sibling.Thing , Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj ",
     NO_METHOD),
    (ASSEMBLY, OBJECT, "GetHashOfObj", "Other.Sibling.Thing,Zelmio.Tolmar.Interop.ObjectHostX", 0),
    (ASSEMBLY, EXCHANGE, "FreeInstance", "Zelmio.Tolmar.Interop.ObjectHost", 0),
])
def test_create_delegate_statuses(rt, monkeypatch, assembly, cls, method, missing, expected):
    if missing is not None:
        monkeypatch.setenv("ZELMIO_STANDIN_MISSING", missing)
    status, address = rt.create(cls, method, assembly)
    assert status == expected
    assert bool(address) == (expected == 0)


def test_missing_list_is_read_at_each_resolution(rt, monkeypatch):
    monkeypatch.setenv("ZELMIO_STANDIN_MISSING", "Zelmio.Tolmar.Interop.ObjectHost.Dispose")
    assert rt.create(OBJECT, "Dispose")[0] == NO_METHOD
    monkeypatch.delenv("ZELMIO_STANDIN_MISSING")
    assert rt.create(OBJECT, "Dispose")[0] == 0


@pytest.mark.parametrize("text", ["-2147467259", "2147500037", "0x80004005", "0", "42"])
@pytest.mark.parametrize("export", ["brindle_initialize", "brindle_create_delegate",
                                    "brindle_shutdown", "brindle_is_domain_initialized"])
def test_status_overrides_replace_the_work(rt, monkeypatch, export, text):
    expected = ctypes.c_int32(int(text, 0) & 0xFFFFFFFF).value
    monkeypatch.setenv(STATUS_ENV[export], text)
    init_calls = rt.clr.standin_initialize_count()
    shutdowns = rt.clr.standin_shutdown_count()
    if export == "brindle_initialize":
        assert rt.initialize(b"/other", b"other") == expected
    elif export == "brindle_create_delegate":
        assert rt.create(OBJECT, "GetHashOfObj") == (expected, 0xBAD)  # slot untouched
        assert rt.create(b"No.Such.Class", "Nothing") == (expected, 0xBAD)
    elif export == "brindle_shutdown":
        assert rt.shutdown() == expected
    else:
        assert rt.is_initialized() == expected
    monkeypatch.delenv(STATUS_ENV[export])
    assert rt.clr.standin_initialize_count() == init_calls
    assert rt.clr.standin_shutdown_count() == shutdowns
    assert rt.is_initialized() == 1
    assert rt.clr.standin_domain_name() == b"zelmio"


# ---- object store and ExchangeHost ------------------------------------------------


def test_handles_are_fresh_and_counted(rt):
    live = rt.clr.standin_live_handles()
    a = rt.clr.standin_new_object(b"Zelmio.Tolmar.Shape", None)
    b = rt.clr.standin_new_object(b"Zelmio.Tolmar.Shape", b"text")
    assert a and b and b > a
    assert rt.clr.standin_live_handles() == live + 2
    free = rt.ex("FreeInstance")
    free(a)
    assert rt.clr.standin_live_handles() == live + 1
    assert rt.clr.standin_object_exists(a) == 0
    c = rt.clr.standin_new_object(b"Zelmio.Tolmar.Shape", None)
    assert c > b  # a freed handle is never handed out again
    free(b)
    free(c)
    assert rt.clr.standin_live_handles() == live
    assert rt.clr.standin_double_free_count() == 0


@pytest.mark.parametrize("case", ["twice", "unknown", "zero"])
def test_bad_free_is_recorded_not_fatal(rt, case):
    live_before = rt.clr.standin_live_handles()
    handle = rt.clr.standin_new_object(b"T", None)
    free = rt.ex("FreeInstance")
    if case == "twice":
        free(handle)
        free(handle)
    elif case == "unknown":
        free(handle + 100000)
        free(handle)
    else:
        free(0)
        free(handle)
    assert rt.clr.standin_double_free_count() == 1
    assert rt.clr.standin_live_handles() == live_before
    assert len(rt.faults()) == 1


def test_type_handles_are_permanent_and_not_live(rt):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Sheet", None)
    live = rt.clr.standin_live_handles()
    out = ctypes.c_uint64()
    assert rt.oh("GetObjType")(h, ctypes.byref(out)) == 0
    th = out.value
    assert th and th != h
    assert rt.clr.zelmio_standin_type_full_name(th) == b"Zelmio.Tolmar.Sheet"
    assert rt.clr.standin_type_handle(b"Zelmio.Tolmar.Sheet") == th
    assert rt.clr.standin_live_handles() == live
    rt.ex("FreeInstance")(th)  # harmless, the type stays
    assert rt.clr.zelmio_standin_type_full_name(th) == b"Zelmio.Tolmar.Sheet"
    assert rt.clr.standin_double_free_count() == 0
    rt.clr.standin_reset()
    assert rt.clr.zelmio_standin_type_full_name(th) == b"Zelmio.Tolmar.Sheet"
    assert rt.clr.zelmio_standin_type_full_name(h) is None
    assert rt.clr.zelmio_standin_type_full_name(0) is None


def test_type_keys_one_per_type_name(rt):
    a = rt.clr.standin_new_object(b"Zelmio.Tolmar.KeyA", None)
    b = rt.clr.standin_new_object(b"Zelmio.Tolmar.KeyA", b"x")
    c = rt.clr.standin_new_object(b"Zelmio.Tolmar.KeyB", None)
    ka, kb, kc = (rt.clr.standin_object_type_key(h) for h in (a, b, c))
    assert ka == kb != kc
    assert ka and kc
    assert rt.clr.standin_type_key(b"Zelmio.Tolmar.KeyA") == ka


@pytest.mark.parametrize("cls", [EXCHANGE, OBJECT])
def test_get_type_name_builds_a_wide_string(rt, cls):
    h = rt.clr.standin_new_object("Zelmio.Tolmar.Ünïcode\u4e2d".encode(), b"value")
    get = rt.entry(cls, "GetTypeName")
    assert rt.wide(get(h)) == "Zelmio.Tolmar.Ünïcode\u4e2d"
    assert get(h + 999999) is None
    assert rt.raised == []


@pytest.mark.parametrize("method", ["FreePendingArgs", "BoxStcTarget"])
def test_plain_exchange_entries_only_log(rt, method):
    rt.ex(method)()
    assert rt.log() == ["ExchangeHost.%s()" % method]
    assert rt.faults() == []


# ---- ObjectHost ------------------------------------------------------------------


@pytest.mark.parametrize("method", ["ToStringOfObj", "ToStringOfStc"])
@pytest.mark.parametrize("value,expected", [
    (b"hello", "hello"),
    ("\u00e9t\u00e9 \U0001F600".encode(), "\u00e9t\u00e9 \U0001F600"),
    (b"", ""),
    (None, "Zelmio.Tolmar.Circle"),
])
def test_to_string(rt, method, value, expected):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Circle", value)
    assert rt.to_string(method, h) == (1, expected)
    assert rt.raised == []


def test_to_string_keeps_lone_surrogates(rt):
    units = "a\ud800b".encode("utf-16-le", "surrogatepass")
    h = rt.clr.standin_new_object_u16(b"System.String", units, 3)
    assert rt.to_string("ToStringOfObj", h) == (1, "a\ud800b")
    assert rt.py.standin_object_to_string(h) == "a\ud800b"


@pytest.mark.parametrize("method,call", [
    ("ToStringOfObj", lambda rt, f, h: f(h, ctypes.byref(ctypes.py_object()))),
    ("ToStringOfStc", lambda rt, f, h: f(h, ctypes.byref(ctypes.py_object()))),
    ("GetHashOfObj", lambda rt, f, h: f(h)),
    ("GetHashOfStc", lambda rt, f, h: f(h)),
    ("IsEqualsOfObj", lambda rt, f, h: f(h, ctypes.byref(ObjectRef(0, 0, h)))),
    ("IsEqualsOfStc", lambda rt, f, h: f(h, ctypes.byref(ObjectRef(1, 0, h)))),
    ("IsTypeOf", lambda rt, f, h: f(h, rt.clr.standin_type_handle(b"System.Object"))),
    ("GetObjType", lambda rt, f, h: f(h, ctypes.byref(ctypes.c_uint64(77)))),
    ("GetStcType", lambda rt, f, h: f(h, ctypes.byref(ctypes.c_uint64(77)))),
    ("Dispose", lambda rt, f, h: f(h)),
])
def test_unknown_handle_raises_null_reference(rt, method, call):
    h = rt.clr.standin_new_object(b"T", None)
    rt.ex("FreeInstance")(h)
    result = call(rt, rt.oh(method), h)
    assert result in (None, 0)
    assert rt.raised == [NRE]


def test_get_type_of_unknown_handle_clears_the_slot(rt):
    out = ctypes.c_uint64(77)
    assert rt.oh("GetObjType")(123456789, ctypes.byref(out)) == 0
    assert out.value == 0
    assert rt.raised == [NRE]


@pytest.mark.parametrize("method", ["GetHashOfObj", "GetHashOfStc"])
def test_hash_is_stable_and_follows_equality(rt, method):
    get = rt.oh(method)
    a = rt.clr.standin_new_object(b"System.String", b"same")
    b = rt.clr.standin_new_object(b"System.String", b"same")
    c = rt.clr.standin_new_object(b"Zelmio.Tolmar.Plain", None)
    d = rt.clr.standin_new_object(b"Zelmio.Tolmar.Plain", None)
    assert get(a) == get(a) == get(b)
    assert get(c) == get(c)
    assert get(c) != get(d)


@pytest.mark.parametrize("method,kind", [("IsEqualsOfObj", 0), ("IsEqualsOfStc", 1)])
@pytest.mark.parametrize("left,right,expected", [
    ("a", "self", 1),
    ("a", "a", 1),
    ("a", "b", 0),
    (None, None, 0),      # two objects without string values differ
    (None, "self", 1),
    ("a", None, 0),
    ("a", "null", 0),
    ("a", "zero", 0),
    ("a", "freed", 0),
])
def test_is_equals(rt, method, kind, left, right, expected):
    mk = lambda v: rt.clr.standin_new_object(b"Zelmio.Tolmar.Eq", v.encode() if v else None)
    h = mk(left)
    if right == "self":
        other = ctypes.byref(ObjectRef(kind, 0, h))
    elif right == "null":
        other = None
    elif right == "zero":
        other = ctypes.byref(ObjectRef(kind, 0, 0))
    elif right == "freed":
        gone = mk(left)
        rt.ex("FreeInstance")(gone)
        other = ctypes.byref(ObjectRef(kind, 0, gone))
    else:
        other = ctypes.byref(ObjectRef(kind, 0, mk(right)))
    assert rt.oh(method)(h, other) == expected
    assert rt.raised == []


def test_is_type_of_follows_bases(rt):
    rt.clr.standin_set_base_type(b"Zelmio.Tolmar.Square", b"Zelmio.Tolmar.Rect")
    rt.clr.standin_set_base_type(b"Zelmio.Tolmar.Rect", b"Zelmio.Tolmar.Shape")
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Square", None)
    is_type = rt.oh("IsTypeOf")
    th = rt.clr.standin_type_handle
    for name, expected in [(b"Zelmio.Tolmar.Square", 1), (b"Zelmio.Tolmar.Rect", 1),
                           (b"Zelmio.Tolmar.Shape", 1), (b"System.Object", 1),
                           (b"Zelmio.Tolmar.Circle", 0)]:
        assert is_type(h, th(name)) == expected, name
    assert is_type(h, 0) == 0
    assert is_type(h, h) == 0  # an object handle is no type handle
    rt.clr.standin_set_base_type(b"Zelmio.Tolmar.Rect", b"Zelmio.Tolmar.Square")  # a cycle ends
    assert is_type(h, th(b"Zelmio.Tolmar.Circle")) == 0
    rt.clr.standin_set_base_type(b"Zelmio.Tolmar.Square", None)
    rt.clr.standin_set_base_type(b"Zelmio.Tolmar.Rect", None)
    assert is_type(h, th(b"Zelmio.Tolmar.Rect")) == 0


@pytest.mark.parametrize("method", ["GetObjType", "GetStcType"])
def test_get_type_same_handle_per_type(rt, method):
    get = rt.oh(method)
    handles = [rt.clr.standin_new_object(name, None)
               for name in (b"Zelmio.Tolmar.One", b"Zelmio.Tolmar.One", b"Zelmio.Tolmar.Two")]
    types = []
    for h in handles:
        out = ctypes.c_uint64()
        assert get(h, ctypes.byref(out)) == 0
        types.append(out.value)
    assert types[0] == types[1] != types[2]
    # a type handle is itself an object of System.RuntimeType whose ToString is the name
    assert rt.to_string("ToStringOfObj", types[2]) == (1, "Zelmio.Tolmar.Two")
    assert rt.clr.standin_object_type_name(types[2]) == b"System.RuntimeType"


def test_dispose_marks_and_keeps(rt):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Pen", b"pen")
    live = rt.clr.standin_live_handles()
    assert rt.clr.standin_is_disposed(h) == 0
    rt.oh("Dispose")(h)
    rt.oh("Dispose")(h)
    assert rt.clr.standin_is_disposed(h) == 1
    assert rt.clr.standin_live_handles() == live
    assert rt.to_string("ToStringOfObj", h) == (1, "pen")
    assert rt.log()[-3:] == ["ObjectHost.Dispose(%d)" % h] * 2 + ["ObjectHost.ToStringOfObj(%d, out)" % h]
    assert rt.clr.standin_is_disposed(123456789) == -1


def test_object_to_string_control(rt):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Text", b"via control")
    rt.clr.standin_call_log_clear()
    assert rt.py.standin_object_to_string(h) == "via control"
    assert rt.log() == []  # not a managed call of the module
    assert rt.clr.standin_object_to_string(h + 123456) is None
    assert rt.raised == [NRE]


# ---- scripting --------------------------------------------------------------------


@pytest.mark.parametrize("method,call,default", [
    ("GetHashOfObj", lambda rt, h: rt.oh("GetHashOfObj")(h), 0),
    ("ToStringOfObj", lambda rt, h: rt.to_string("ToStringOfObj", h)[0], 0),
    ("IsTypeOf", lambda rt, h: rt.oh("IsTypeOf")(h, rt.clr.standin_type_handle(b"System.Object")), 0),
    ("GetObjType", lambda rt, h: rt.oh("GetObjType")(h, ctypes.byref(ctypes.c_uint64())), 0),
    ("GetTypeName", lambda rt, h: rt.oh("GetTypeName")(h), None),
])
def test_scripted_exception_then_normal(rt, method, call, default):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Script", b"s")
    entry = b"Zelmio.Tolmar.Interop.ObjectHost." + method.encode()
    rt.clr.standin_script_exception(entry, b"System.InvalidOperationException", "b\u00e4d".encode())
    assert rt.clr.standin_script_pending(entry) == 1
    assert call(rt, h) == default
    assert rt.raised == [("System.InvalidOperationException", "b\u00e4d")]
    assert rt.clr.standin_script_pending(entry) == 0
    normal = call(rt, h)
    if method == "GetTypeName":
        assert rt.wide(normal) == "Zelmio.Tolmar.Script"
    else:
        assert normal != default or method == "GetObjType"
    assert len(rt.raised) == 1


@pytest.mark.parametrize("value,expected", [(-1, -1), (12345, 12345), (2 ** 32 + 7, 7)])
def test_scripted_result(rt, value, expected):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Script", None)
    get = rt.oh("GetHashOfObj")
    normal = get(h)
    rt.clr.standin_script_result(b"Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj", value)
    assert rt.oh("GetHashOfStc")(h) == normal  # only the named entry is scripted
    assert get(h) == expected
    assert get(h) == normal


def test_scripts_queue_in_order_and_can_skip_work(rt):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Script", None)
    entry = b"Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj"
    rt.clr.standin_script_result(entry, 1)
    rt.clr.standin_script_exception(entry, b"System.Exception", b"second")
    rt.clr.standin_script_result(entry, 3)
    get = rt.oh("GetHashOfObj")
    assert [get(h), get(h), get(h)] == [1, 0, 3]
    assert rt.raised == [("System.Exception", "second")]
    # a scripted outcome of a void entry replaces its work: this free does not happen
    rt.clr.standin_script_result(b"Zelmio.Tolmar.Interop.ExchangeHost.FreeInstance", 0)
    rt.ex("FreeInstance")(h)
    assert rt.clr.standin_object_exists(h) == 1
    rt.ex("FreeInstance")(h)
    assert rt.clr.standin_object_exists(h) == 0


# ---- call log --------------------------------------------------------------------


def test_call_log_records_decoded_calls(rt):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Log", b"x")
    th = rt.clr.standin_type_handle(b"System.Object")
    rt.clr.standin_call_log_clear()
    rt.oh("GetHashOfObj")(h)
    rt.to_string("ToStringOfStc", h)
    rt.oh("IsEqualsOfObj")(h, ctypes.byref(ObjectRef(0, 0, h)))
    rt.oh("IsEqualsOfStc")(h, ctypes.byref(ObjectRef(1, 0, 5)))
    rt.oh("IsEqualsOfObj")(h, None)
    rt.oh("IsTypeOf")(h, th)
    rt.ex("SetPyGenericCallbacks")(rt.callbacks["SetPyGenericCallbacks"])
    rt.ex("FreeInstance")(h)
    assert rt.log() == [
        "ObjectHost.GetHashOfObj(%d)" % h,
        "ObjectHost.ToStringOfStc(%d, out)" % h,
        "ObjectHost.IsEqualsOfObj(%d, ref:%d)" % (h, h),
        "ObjectHost.IsEqualsOfStc(%d, struct:5)" % h,
        "ObjectHost.IsEqualsOfObj(%d, null)" % h,
        "ObjectHost.IsTypeOf(%d, %d)" % (h, th),
        "ExchangeHost.SetPyGenericCallbacks(ptr)",
        "ExchangeHost.FreeInstance(%d)" % h,
    ]
    rt.clr.standin_call_log_clear()
    assert rt.clr.standin_call_log_size() == 0
    assert rt.clr.standin_call_log_entry(0) is None


def test_call_log_can_be_switched_off(rt):
    h = rt.clr.standin_new_object(b"Zelmio.Tolmar.Log", None)
    rt.clr.standin_call_log_clear()
    rt.clr.standin_set_call_logging(0)
    assert rt.clr.standin_call_logging() == 0
    rt.oh("GetHashOfObj")(h)
    assert rt.clr.standin_call_log_size() == 0
    rt.clr.standin_set_call_logging(1)
    rt.oh("GetHashOfObj")(h)
    assert rt.log() == ["ObjectHost.GetHashOfObj(%d)" % h]


def test_call_log_can_start_off(rt):
    code = ("import ctypes, sys; lib = ctypes.CDLL(sys.argv[1]); "
            "print(lib.standin_call_logging())")
    for value, expected in [("0", "0"), ("1", "1")]:
        out = subprocess.run([sys.executable, "-c", code, str(runtime_dir() / "libcoreclr.so")],
                             env=dict(os.environ, ZELMIO_STANDIN_CALL_LOG=value),
                             stdout=subprocess.PIPE, check=True).stdout.decode().strip()
        assert out == expected


# ---- entry point for fresh-process scenarios ---------------------------------------

if __name__ == "__main__":
    result = globals()["scenario_" + sys.argv[1]](*sys.argv[2:])
    print(json.dumps(result))
