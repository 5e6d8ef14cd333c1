"""The stand-in sibling packages: capsule entries (called through ctypes the
way zelmio.diagram calls them), version objects, BytesAsStream, and the faults
taken from the environment (each in a fresh interpreter).

Needs ZELMIO_BUILD_DIR (the build folder holding python/). Environment faults
run under sys.executable, or under every interpreter listed in
ZELMIO_TEST_PYTHONS (separated by os.pathsep).
"""

import ctypes
import importlib
import importlib.machinery
import io
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

BUILD_DIR = os.environ.get("ZELMIO_BUILD_DIR", "")
PYTHON_DIR = os.path.join(BUILD_DIR, "python")

pytestmark = pytest.mark.skipif(not BUILD_DIR, reason="ZELMIO_BUILD_DIR is not set")

PACKAGES = ["zelmio.morvik", "zelmio.tessaly", "zelmio.vondrel", "zelmio.halden"]
ALL_MODULES = PACKAGES[:2] + ["zelmio.tessaly.printing"] + PACKAGES[2:]

CAPSULES = {
    "zelmio.morvik": ["_C_APIF"],
    "zelmio.tessaly": ["_C_APITV1_Color", "_C_APITV1_PointF", "_C_APITV1_RectangleF"],
    "zelmio.tessaly.printing": ["_C_APIT_PrinterSettings"],
    "zelmio.vondrel": ["_C_APIT_Enum", "_C_APIT_Object", "_C_APIT_Type"],
    "zelmio.halden": [],
}
CAPSULE_NAMES = ["%s.%s" % (package, attr) for package, attrs in CAPSULES.items() for attr in attrs]

DEFAULT_VERSION = [24, 5, 3, 0]


def _native_built_for_this_interpreter():
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
    return os.path.exists(os.path.join(PYTHON_DIR, "zelmio", "morvik", "_native" + suffix))


# ---- in-process access ---------------------------------------------------------


@pytest.fixture(scope="module")
def pkgs():
    """The packages imported into this process with no fault set."""
    if not _native_built_for_this_interpreter():
        pytest.skip("stand-ins not built for this interpreter")
    if PYTHON_DIR not in sys.path:
        sys.path.insert(0, PYTHON_DIR)
    saved = {k: os.environ.pop(k) for k in list(os.environ) if k.startswith("ZELMIO_STANDIN_")}
    try:
        modules = {name: importlib.import_module(name) for name in ALL_MODULES}
    finally:
        os.environ.update(saved)
    return modules


_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_get_pointer.restype = ctypes.c_void_p
_get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]

_capsule_import = ctypes.pythonapi.PyCapsule_Import
_capsule_import.restype = ctypes.c_void_p
_capsule_import.argtypes = [ctypes.c_char_p, ctypes.c_int]

_capsule_is_valid = ctypes.pythonapi.PyCapsule_IsValid
_capsule_is_valid.restype = ctypes.c_int
_capsule_is_valid.argtypes = [ctypes.py_object, ctypes.c_char_p]


def table_of(full_name):
    return _capsule_import(full_name.encode(), 0)


def entry_address(full_name, index):
    return ctypes.c_void_p.from_address(table_of(full_name) + index * ctypes.sizeof(ctypes.c_void_p)).value


def entry(full_name, index, restype, *argtypes):
    """Entry `index` of a capsule as a callable that keeps the interpreter lock
    and raises the error an entry leaves pending."""
    address = entry_address(full_name, index)
    assert address, "entry %d of %s is null" % (index, full_name)
    return ctypes.PYFUNCTYPE(restype, *argtypes)(address)


def converter(full_name):
    return entry(full_name, 0, ctypes.c_int, ctypes.py_object, ctypes.c_void_p)


def builder(full_name):
    return entry(full_name, 1, ctypes.py_object, ctypes.c_void_p)


class PointFRecord(ctypes.Structure):
    _fields_ = [("x", ctypes.c_float), ("y", ctypes.c_float)]


class ColorRecord(ctypes.Structure):
    _fields_ = [("argb", ctypes.c_uint32), ("reserved", ctypes.c_uint32)]


class RectangleFRecord(ctypes.Structure):
    _fields_ = [("x", ctypes.c_float), ("y", ctypes.c_float), ("width", ctypes.c_float),
                ("height", ctypes.c_float), ("unused", ctypes.c_uint8 * 16)]


class VersionLayout(ctypes.Structure):
    """What zelmio.diagram reads from a version object."""
    _fields_ = [("ob_refcnt", ctypes.c_ssize_t), ("ob_type", ctypes.c_void_p),
                ("major", ctypes.c_int32), ("minor", ctypes.c_int32), ("patch", ctypes.c_int32),
                ("sub", ctypes.c_int32), ("view", ctypes.c_void_p)]


def sentinel_filled(record_type):
    record = record_type()
    ctypes.memset(ctypes.addressof(record), 0xAA, ctypes.sizeof(record))
    return record


# ---- capsules ------------------------------------------------------------------------


@pytest.mark.parametrize("full_name", CAPSULE_NAMES)
def test_capsule_is_named_by_its_full_dotted_name(pkgs, full_name):
    package, attr = full_name.rsplit(".", 1)
    capsule = getattr(pkgs[package], attr)
    assert _capsule_is_valid(capsule, full_name.encode()) == 1
    assert table_of(full_name) == _get_pointer(capsule, full_name.encode())


@pytest.mark.parametrize("full_name, null_entries", [
    ("zelmio.vondrel._C_APIT_Object", [0, 1]),
    ("zelmio.vondrel._C_APIT_Type", [0]),
    ("zelmio.vondrel._C_APIT_Enum", [0]),
])
def test_unused_vondrel_entries_are_null(pkgs, full_name, null_entries):
    assert [entry_address(full_name, i) for i in null_entries] == [None] * len(null_entries)


@pytest.mark.parametrize("status, make_value", [
    (1, lambda: ["a", "list"]),
    (-7, lambda: "".join(["te", "xt"])),
    (0, lambda: None),
    (0, lambda: int("7" * 30)),
    (2 ** 31 - 1, lambda: object()),
])
def test_make_cast_result(pkgs, status, make_value):
    make = entry("zelmio.morvik._C_APIF", 0, ctypes.py_object, ctypes.c_int32, ctypes.c_void_p)
    value = make_value()
    before = sys.getrefcount(value)
    result = make(status, None if value is None else id(value))
    assert type(result) is pkgs["zelmio.morvik"].CastResult
    assert result.status == status
    assert result.value is value
    assert bool(result) is (status != 0)
    assert "status=%d" % status in repr(result)
    if value is not None:
        assert sys.getrefcount(value) == before + 1  # the entry took its own reference
        del result
        assert sys.getrefcount(value) == before
    with pytest.raises(AttributeError):
        make(1, None).status = 0


def _tessaly_value(pkgs, class_name, *args):
    return getattr(pkgs["zelmio.tessaly"], class_name)(*args)


VALUE_CASES = [
    ("zelmio.tessaly._C_APITV1_PointF", "PointF", (1.5, -2.25), PointFRecord,
     {"x": 1.5, "y": -2.25}),
    ("zelmio.tessaly._C_APITV1_Color", "Color", (0x80FF0010,), ColorRecord,
     {"argb": 0x80FF0010, "reserved": 0}),
    ("zelmio.tessaly._C_APITV1_Color", "Color", (-1,), ColorRecord,
     {"argb": 0xFFFFFFFF, "reserved": 0}),
    ("zelmio.tessaly._C_APITV1_RectangleF", "RectangleF", (1, 2, 3.5, -4.25), RectangleFRecord,
     {"x": 1.0, "y": 2.0, "width": 3.5, "height": -4.25}),
]


@pytest.mark.parametrize("capsule, class_name, args, record_type, fields", VALUE_CASES)
def test_value_converter_writes_its_record(pkgs, capsule, class_name, args, record_type, fields):
    record = sentinel_filled(record_type)
    assert converter(capsule)(_tessaly_value(pkgs, class_name, *args), ctypes.addressof(record)) == 1
    assert {name: getattr(record, name) for name in fields} == fields
    if record_type is RectangleFRecord:
        assert list(record.unused) == [0xAA] * 16  # only the first 16 of 32 bytes are used


@pytest.mark.parametrize("capsule, class_name, args, record_type, fields", VALUE_CASES)
def test_value_builder_reads_its_record(pkgs, capsule, class_name, args, record_type, fields):
    record = record_type(**fields)
    built = builder(capsule)(ctypes.addressof(record))
    assert type(built) is getattr(pkgs["zelmio.tessaly"], class_name)
    assert built == _tessaly_value(pkgs, class_name, *args)
    for name, value in fields.items():
        if name != "reserved":
            assert getattr(built, name) == value


@pytest.mark.parametrize("capsule, what", [
    ("zelmio.tessaly._C_APITV1_PointF", "PointF"),
    ("zelmio.tessaly._C_APITV1_Color", "Color"),
    ("zelmio.tessaly._C_APITV1_RectangleF", "RectangleF"),
])
@pytest.mark.parametrize("bad, type_name", [
    (lambda p: 42, "int"),
    (lambda p: None, "NoneType"),
    (lambda p: (1.0, 2.0), "tuple"),
    (lambda p: p["zelmio.tessaly.printing"].PrinterSettings(1), "PrinterSettings"),
])
def test_value_converter_refuses_other_objects(pkgs, capsule, what, bad, type_name):
    record = sentinel_filled(RectangleFRecord)
    with pytest.raises(TypeError, match="^can't build %s from '%s'$" % (what, type_name)):
        converter(capsule)(bad(pkgs), ctypes.addressof(record))
    assert bytes(record) == b"\xaa" * 32


def test_value_converters_do_not_mix_value_types(pkgs):
    point = pkgs["zelmio.tessaly"].PointF(1, 2)
    with pytest.raises(TypeError, match="can't build RectangleF from 'PointF'"):
        converter("zelmio.tessaly._C_APITV1_RectangleF")(point, ctypes.addressof(RectangleFRecord()))


@pytest.mark.parametrize("handle", [0, 1, 2 ** 63, 2 ** 64 - 1])
def test_printer_settings_converter_gives_the_handle(pkgs, handle):
    settings = pkgs["zelmio.tessaly.printing"].PrinterSettings(handle)
    out = ctypes.c_uint64(12345)
    convert = entry("zelmio.tessaly.printing._C_APIT_PrinterSettings", 0,
                    ctypes.c_int, ctypes.py_object, ctypes.POINTER(ctypes.c_uint64))
    assert convert(settings, ctypes.byref(out)) != 0
    assert out.value == handle


@pytest.mark.parametrize("bad, type_name", [(7, "int"), (None, "NoneType"), ("settings", "str")])
def test_printer_settings_converter_refuses_other_objects(pkgs, bad, type_name):
    out = ctypes.c_uint64(12345)
    convert = entry("zelmio.tessaly.printing._C_APIT_PrinterSettings", 0,
                    ctypes.c_int, ctypes.py_object, ctypes.POINTER(ctypes.c_uint64))
    with pytest.raises(TypeError, match="^can't build PrinterSettings from '%s'$" % type_name):
        convert(bad, ctypes.byref(out))
    assert out.value == 12345


@pytest.mark.parametrize("make, expected", [
    (lambda v: v.Object(5), (1, 5)),
    (lambda v: v.Object(2 ** 64 - 1), (1, 2 ** 64 - 1)),
    (lambda v: v.Type(9), (1, 9)),  # a Type is an Object too
    (lambda v: 5, (0, 77)),
    (lambda v: None, (0, 77)),
    (lambda v: v, (0, 77)),
])
def test_object_entry_reports_whether_it_is_an_object(pkgs, make, expected):
    is_object = entry("zelmio.vondrel._C_APIT_Object", 2, ctypes.c_int,
                      ctypes.py_object, ctypes.POINTER(ctypes.c_uint64))
    out = ctypes.c_uint64(77)
    status = is_object(make(pkgs["zelmio.vondrel"]), ctypes.byref(out))  # no error either way
    assert (int(status != 0), out.value) == expected


@pytest.mark.parametrize("capsule, class_name", [
    ("zelmio.vondrel._C_APIT_Type", "Type"),
    ("zelmio.vondrel._C_APIT_Enum", "Enum"),
])
@pytest.mark.parametrize("handle", [0, 42, 2 ** 64 - 1])
def test_handle_builders(pkgs, capsule, class_name, handle):
    make = entry(capsule, 1, ctypes.py_object, ctypes.c_uint64)
    built = make(handle)
    cls = getattr(pkgs["zelmio.vondrel"], class_name)
    assert type(built) is cls
    assert built.handle == handle
    assert built == cls(handle) and built != cls(handle ^ 1)
    assert hash(built) == hash(cls(handle))
    with pytest.raises(AttributeError):
        built.handle = 1


# ---- value classes ----------------------------------------------------------------------


@pytest.mark.parametrize("make, text", [
    (lambda p: p["zelmio.tessaly"].PointF(), "PointF(x=0.0, y=0.0)"),
    (lambda p: p["zelmio.tessaly"].PointF(y=2.5), "PointF(x=0.0, y=2.5)"),
    (lambda p: p["zelmio.tessaly"].Color(), "Color(argb=0x00000000)"),
    (lambda p: p["zelmio.tessaly"].Color.from_argb(0x7F, 1, 2, 3), "Color(argb=0x7F010203)"),
    (lambda p: p["zelmio.tessaly"].Color.from_argb(1, 2, 3), "Color(argb=0xFF010203)"),
    (lambda p: p["zelmio.tessaly"].RectangleF(width=3, height=4),
     "RectangleF(x=0.0, y=0.0, width=3.0, height=4.0)"),
    (lambda p: p["zelmio.tessaly.printing"].PrinterSettings(),
     "<zelmio.tessaly.printing.PrinterSettings handle=0>"),
    (lambda p: p["zelmio.vondrel"].Object(3), "<zelmio.vondrel.Object handle=3>"),
    (lambda p: p["zelmio.vondrel"].Enum(4), "<zelmio.vondrel.Enum handle=4>"),
    (lambda p: p["zelmio.morvik"].CastResult(0), "<zelmio.morvik.CastResult status=0 value=None>"),
])
def test_reprs(pkgs, make, text):
    assert repr(make(pkgs)) == text


def test_color_components(pkgs):
    color = pkgs["zelmio.tessaly"].Color.from_argb(0x80FF1020)
    assert (color.argb, color.a, color.r, color.g, color.b) == (0x80FF1020, 0x80, 0xFF, 0x10, 0x20)
    assert type(color) is pkgs["zelmio.tessaly"].Color


@pytest.mark.parametrize("call, error", [
    (lambda t: t.Color(2 ** 32), OverflowError),
    (lambda t: t.Color(-2 ** 31 - 1), OverflowError),
    (lambda t: t.Color("red"), TypeError),
    (lambda t: t.Color.from_argb(1, 2), TypeError),
    (lambda t: t.Color.from_argb(256, 0, 0), ValueError),
    (lambda t: t.PointF("x"), TypeError),
    (lambda t: t.PointF(1, 2, 3), TypeError),
    (lambda t: t.RectangleF(z=1), TypeError),
])
def test_value_classes_refuse_bad_arguments(pkgs, call, error):
    with pytest.raises(error):
        call(pkgs["zelmio.tessaly"])


@pytest.mark.parametrize("make", [
    lambda p: p["zelmio.tessaly"].PointF(1, 2),
    lambda p: p["zelmio.tessaly"].Color(5),
    lambda p: p["zelmio.tessaly"].RectangleF(1, 2, 3, 4),
    lambda p: p["zelmio.tessaly.printing"].PrinterSettings(8),
    lambda p: p["zelmio.vondrel"].Object(8),
])
def test_values_compare_by_content_and_are_read_only(pkgs, make):
    a, b = make(pkgs), make(pkgs)
    assert a == b and not a != b and hash(a) == hash(b)
    assert a != object()
    name = next(n for n in ("x", "argb", "handle") if hasattr(a, n))
    with pytest.raises(AttributeError):
        setattr(a, name, 0)


def test_single_precision_survives_the_round_trip(pkgs):
    tessaly = pkgs["zelmio.tessaly"]
    point = tessaly.PointF(0.1, 1e30)
    record = PointFRecord()
    converter("zelmio.tessaly._C_APITV1_PointF")(point, ctypes.addressof(record))
    assert builder("zelmio.tessaly._C_APITV1_PointF")(ctypes.addressof(record)) == point
    assert point.x == ctypes.c_float(0.1).value


# ---- version objects ------------------------------------------------------------------------


def fnv1a_hash(components):
    h = 2166136261
    for part in components:
        for byte in (part & 0xFFFFFFFF).to_bytes(4, "little"):
            h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
    return h - 2 ** 32 if h >= 2 ** 31 else h


@pytest.mark.parametrize("package", PACKAGES)
@pytest.mark.parametrize("attr", ["VERSION", "_BACKWARD_COMPATIBILITY_THRESHOLD"])
def test_default_version_objects(pkgs, package, attr):
    version = getattr(pkgs[package], attr)
    cls = type(version)
    assert "%s.%s" % (cls.__module__, cls.__name__) == package + "._ModuleVersionType"
    assert cls.__basicsize__ == ctypes.sizeof(VersionLayout)
    layout = VersionLayout.from_address(id(version))
    assert layout.ob_type == id(cls)
    assert [layout.major, layout.minor, layout.patch, layout.sub] == DEFAULT_VERSION
    assert layout.view == id(version.view)
    assert [version.major, version.minor, version.patch, version.sub] == DEFAULT_VERSION
    assert version.view == "24.5.3.0" and str(version) is version.view
    assert repr(version) == "<%s._ModuleVersionType: 24.5.3.0>" % package
    assert hash(version) == fnv1a_hash(DEFAULT_VERSION)


@pytest.mark.parametrize("package", PACKAGES)
def test_version_type_is_closed(pkgs, package):
    version = pkgs[package].VERSION
    with pytest.raises(TypeError):
        type(version)()
    for name in ("major", "minor", "patch", "sub", "view"):
        with pytest.raises(AttributeError):
            setattr(version, name, 1)
    with pytest.raises(TypeError):
        class Derived(type(version)):
            pass


@pytest.mark.parametrize("left, right, sign", [
    ((24, 5, 3, 0), (24, 5, 3, 0), 0),
    ((25, 0, 0, 0), (24, 9, 9, 9), 1),
    ((24, 5, 2, 9), (24, 5, 3, 0), -1),
    ((24, 5, 3, 1), (24, 5, 3, 0), 1),
    ((24, 6, 0, 0), (24, 5, 99, 99), 1),
    ((-1, 0, 0, 0), (0, 0, 0, 0), -1),
    ((2 ** 31 - 1, 0, 0, 0), (-2 ** 31, 0, 0, 0), 1),
])
def test_version_ordering(pkgs, left, right, sign):
    make = pkgs["zelmio.vondrel"]._native.make_version
    a, b = make(*(left + ("a",))), make(*(right + ("b",)))  # the view takes no part
    assert (a < b, a <= b, a == b, a != b, a > b, a >= b) == (
        sign < 0, sign <= 0, sign == 0, sign != 0, sign > 0, sign >= 0)
    assert hash(a) == fnv1a_hash(left)


def test_version_compares_only_with_its_own_type(pkgs):
    version = pkgs["zelmio.morvik"].VERSION
    assert version != "24.5.3.0" and not version == (24, 5, 3, 0)
    assert version != pkgs["zelmio.tessaly"].VERSION  # another package's type
    with pytest.raises(TypeError):
        version < (25,)


@pytest.mark.parametrize("args, error", [
    ((2 ** 31, 0, 0, 0, "x"), OverflowError),
    ((1, 2, 3, 4, b"1.2.3.4"), TypeError),
    ((1, 2, 3, "1.2.3"), TypeError),
])
def test_make_version_refuses_bad_arguments(pkgs, args, error):
    with pytest.raises(error):
        pkgs["zelmio.halden"]._native.make_version(*args)


# ---- BytesAsStream -------------------------------------------------------------------------


@pytest.fixture
def stream_class(pkgs):
    return pkgs["zelmio.halden"].BytesAsStream


def test_stream_is_a_plain_class(stream_class):
    assert not issubclass(stream_class, io.IOBase)
    stream = stream_class(b"abc")
    assert (stream.readable(), stream.writable(), stream.seekable(), stream.closed) == (True, True, True, False)


def test_stream_reads_writes_and_seeks_like_a_binary_file(stream_class):
    stream = stream_class(bytearray(b"hello world"))
    assert stream.read(5) == b"hello" and stream.tell() == 5
    assert stream.read() == b" world" and stream.read(3) == b""
    assert stream.seek(-5, 2) == 6
    assert stream.write(b"W") == 1 and stream.tell() == 7
    assert stream.seek(2, 1) == 9 and stream.read(None) == b"ld"
    assert stream.seek(13) == 13
    assert stream.write(memoryview(b"!")) == 1
    assert stream.getvalue() == b"hello World\x00\x00!"
    assert stream.seek(-100, 1) == 0
    with pytest.raises(ValueError):
        stream.seek(-1)
    with pytest.raises(ValueError):
        stream.seek(0, 3)


def test_stream_readinto_and_truncate(stream_class):
    stream = stream_class(b"0123456789")
    target = bytearray(4)
    assert stream.readinto(target) == 4 and target == bytearray(b"0123")
    assert stream.truncate() == 4 and stream.getvalue() == b"0123" and stream.tell() == 4
    assert stream.readinto(target) == 0
    assert stream.truncate(2) == 2 and stream.getvalue() == b"01"
    stream.seek(0)
    assert stream.readinto(memoryview(target)[1:]) == 2 and target == bytearray(b"0013")
    with pytest.raises(ValueError):
        stream.truncate(-1)


def test_stream_copies_its_initial_data(stream_class):
    data = bytearray(b"abc")
    stream = stream_class(data)
    data[0:1] = b"z"
    assert stream.getvalue() == b"abc"
    assert stream_class().getvalue() == b""
    with pytest.raises(TypeError):
        stream_class("text")


@pytest.mark.parametrize("call", [
    lambda s: s.read(), lambda s: s.readinto(bytearray(1)), lambda s: s.write(b"x"),
    lambda s: s.seek(0), lambda s: s.tell(), lambda s: s.truncate(), lambda s: s.flush(),
    lambda s: s.readable(), lambda s: s.writable(), lambda s: s.seekable(), lambda s: s.getvalue(),
])
def test_closed_stream_refuses_operations(stream_class, call):
    with stream_class(b"abc") as stream:
        pass
    assert stream.closed
    stream.close()  # closing twice is fine
    with pytest.raises(ValueError, match="closed file"):
        call(stream)


# ---- environment faults (fresh interpreters) ----------------------------------------------


def interpreters():
    listed = os.environ.get("ZELMIO_TEST_PYTHONS", "")
    return [p for p in listed.split(os.pathsep) if p] or [sys.executable]


PROBE = textwrap.dedent(r"""
    import importlib, json
    result = {}
    for name in %r:
        try:
            module = importlib.import_module(name)
        except Exception as error:
            result[name] = {"error": type(error).__name__, "message": str(error),
                            "name": getattr(error, "name", None)}
            continue
        state = {"capsules": sorted(k for k in vars(module) if k.startswith("_C_API"))}
        for attr in ("VERSION", "_BACKWARD_COMPATIBILITY_THRESHOLD"):
            value = getattr(module, attr, None)
            if value is None or isinstance(value, str):
                state[attr] = value
            else:
                state[attr] = [type(value).__name__, value.view,
                               [value.major, value.minor, value.patch, value.sub]]
        if name == "zelmio.tessaly":
            state["has_printing"] = hasattr(module, "printing")
        result[name] = state
    print(json.dumps(result))
""") % (ALL_MODULES,)


def run_python(python, code, **variables):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZELMIO_STANDIN_")}
    env["PYTHONPATH"] = PYTHON_DIR
    env.update(variables)
    done = subprocess.run([python, "-c", code], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.strip().splitlines()[-1])


def default_state():
    version = ["_ModuleVersionType", "24.5.3.0", DEFAULT_VERSION]
    state = {}
    for name in ALL_MODULES:
        has_version = name != "zelmio.tessaly.printing"
        state[name] = {"capsules": list(CAPSULES[name]),
                       "VERSION": version if has_version else None,
                       "_BACKWARD_COMPATIBILITY_THRESHOLD": version if has_version else None}
    state["zelmio.tessaly"]["has_printing"] = True
    return state


def not_found(name):
    return {"error": "ModuleNotFoundError", "message": "No module named '%s'" % name, "name": name}


@pytest.fixture(params=interpreters())
def python(request):
    return request.param


def test_no_fault_by_default(python):
    assert run_python(python, PROBE) == default_state()


@pytest.mark.parametrize("missing, broken", [
    ("zelmio.morvik", {"zelmio.morvik": "zelmio.morvik"}),
    ("zelmio.tessaly", {"zelmio.tessaly": "zelmio.tessaly", "zelmio.tessaly.printing": "zelmio.tessaly"}),
    ("zelmio.tessaly.printing", {"zelmio.tessaly.printing": "zelmio.tessaly.printing"}),
    ("zelmio.vondrel", {"zelmio.vondrel": "zelmio.vondrel"}),
    ("zelmio.halden", {"zelmio.halden": "zelmio.halden"}),
    (" zelmio.halden , Other.Managed.Entry,,zelmio.morvik ",
     {"zelmio.halden": "zelmio.halden", "zelmio.morvik": "zelmio.morvik"}),
])
def test_missing_package(python, missing, broken):
    expected = default_state()
    for module, error_name in broken.items():
        expected[module] = not_found(error_name)
    if "zelmio.tessaly.printing" in broken and "zelmio.tessaly" not in broken:
        expected["zelmio.tessaly"]["has_printing"] = False
    assert run_python(python, PROBE, ZELMIO_STANDIN_MISSING=missing) == expected


@pytest.mark.parametrize("full_name", CAPSULE_NAMES)
def test_missing_capsule(python, full_name):
    package, attr = full_name.rsplit(".", 1)
    expected = default_state()
    expected[package]["capsules"].remove(attr)
    state = run_python(python, PROBE, ZELMIO_STANDIN_MISSING="Unrelated.Name," + full_name)
    assert state == expected


def test_capsule_import_of_a_missing_printing_package(python):
    code = textwrap.dedent("""
        import ctypes, json
        import zelmio.tessaly  # zelmio.diagram imports the package first too
        capsule_import = ctypes.pythonapi.PyCapsule_Import
        capsule_import.restype = ctypes.c_void_p
        capsule_import.argtypes = [ctypes.c_char_p, ctypes.c_int]
        result = {}
        for name in %r:
            try:
                result[name] = bool(capsule_import(name.encode(), 0))
            except Exception as error:
                result[name] = type(error).__name__
        print(json.dumps(result))
    """) % (["zelmio.tessaly._C_APITV1_PointF", "zelmio.tessaly._C_APITV1_Color",
             "zelmio.tessaly.printing._C_APIT_PrinterSettings", "zelmio.tessaly._C_APITV1_RectangleF"],)
    state = run_python(python, code, ZELMIO_STANDIN_MISSING="zelmio.tessaly.printing")
    failed = state.pop("zelmio.tessaly.printing._C_APIT_PrinterSettings")
    assert failed in ("AttributeError", "ModuleNotFoundError", "ImportError")
    assert set(state.values()) == {True}


VERSION_CASES = [
    ("VERSION", "25.0.1.2", ["_ModuleVersionType", "25.0.1.2", [25, 0, 1, 2]]),
    ("VERSION", "-1.2.3.2147483647", ["_ModuleVersionType", "-1.2.3.2147483647", [-1, 2, 3, 2 ** 31 - 1]]),
    ("VERSION", "none", None),
    ("VERSION", "str", "24.5.3.0"),
    ("THRESHOLD", "24.5.3.1", ["_ModuleVersionType", "24.5.3.1", [24, 5, 3, 1]]),
    ("THRESHOLD", "none", None),
    ("THRESHOLD", "str", "24.5.3.0"),
]


@pytest.mark.parametrize("package", PACKAGES)
@pytest.mark.parametrize("which, value, expected", VERSION_CASES)
def test_version_from_environment(python, package, which, value, expected):
    key = package.rsplit(".", 1)[1].upper()
    attr = "VERSION" if which == "VERSION" else "_BACKWARD_COMPATIBILITY_THRESHOLD"
    state = run_python(python, PROBE, **{"ZELMIO_STANDIN_%s_%s" % (which, key): value})
    want = default_state()
    want[package][attr] = expected
    assert state == want


@pytest.mark.parametrize("value", ["1.2.3", "1.2.3.4.5", "a.b.c.d", "2147483648.0.0.0", "1..2.3"])
def test_malformed_version_fails_the_import(python, value):
    state = run_python(python, PROBE, ZELMIO_STANDIN_THRESHOLD_MORVIK=value)
    assert state["zelmio.morvik"]["error"] == "ValueError"
    assert "ZELMIO_STANDIN_THRESHOLD_MORVIK" in state["zelmio.morvik"]["message"]


def test_vondrel_calls_the_family_last(python):
    code = textwrap.dedent("""
        import json, sys, types
        import zelmio_standin
        calls = []
        def on_sibling_import(name):
            module = sys.modules[name]
            calls.append([name, hasattr(module, "VERSION"), hasattr(module, "_C_APIT_Enum")])
        family = types.ModuleType("zelmio_standin.family")
        family.on_sibling_import = on_sibling_import
        sys.modules["zelmio_standin.family"] = family
        zelmio_standin.family = family
        import zelmio.morvik, zelmio.tessaly, zelmio.halden
        import zelmio.vondrel
        print(json.dumps(calls))
    """)
    assert run_python(python, code) == [["zelmio.vondrel", True, True]]


# ---- Type.full_name from the stand-in runtime -------------------------------------------

FULL_NAME_PROBE = textwrap.dedent("""
    import json
    from zelmio.vondrel import Type
    seen = [[Type(7).full_name, repr(Type(7))]]
    import zelmio.diagram
    from zelmio_standin import control
    for handle in (control.type_handle("Zelmio.Diagram.Diagram"), control.type_handle("Caf\u00e9")):
        seen.append([Type(handle).full_name, repr(Type(handle))])
    plain = control.new_object("System.Object")
    seen.append([Type(plain).full_name, repr(Type(plain)) == "<zelmio.vondrel.Type handle=%d>" % plain])
    print(json.dumps(seen))
""")


def test_type_full_name_asks_the_loaded_runtime(python):
    seen = run_python(python, FULL_NAME_PROBE,
                      NETCORE_WRAPPER_NETCORE_DIR_zelmio=os.path.join(BUILD_DIR, "runtime"))
    assert seen == [
        [None, "<zelmio.vondrel.Type handle=7>"],  # no runtime yet
        ["Zelmio.Diagram.Diagram", "<zelmio.vondrel.Type 'Zelmio.Diagram.Diagram'>"],
        ["Caf\u00e9", "<zelmio.vondrel.Type 'Caf\u00e9'>"],
        [None, True],  # a handle that names no type
    ]
