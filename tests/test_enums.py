"""The enum classes: one template over the enum records."""
import enum
import json
import os
import pickle

import pytest

import zelmio.diagram as diagram
from zelmio import morvik, vondrel
from zelmio_standin import control
from zelmio_test import _enum_probe as probe

from startup_helpers import IMPORT_CHAIN, import_chain

DATA = os.path.join(os.path.dirname(__file__), "..", "bindings", "enums", "root_enums.json")
with open(DATA) as stream:
    RECORDS = json.load(stream)
BY_NAME = {record["name"]: record for record in RECORDS}
INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1
METHODS = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum",
           "_cast_as", "_is_assignable", "get_type"]


@pytest.mark.parametrize("record", RECORDS, ids=[r["name"] for r in RECORDS])
def test_class_matches_its_record(record):
    cls = getattr(diagram, record["name"])
    assert issubclass(cls, getattr(enum, record["base"]))
    assert cls.__name__ == record["name"]
    assert cls.__module__ == "zelmio.diagram"
    assert [(name, int(member)) for name, member in cls.__members__.items()] == \
        [tuple(m) for m in record["members"]]
    own = list(vars(cls))
    assert own[-9:] == ["_zelmio_clr_castable_obj"] + METHODS
    assert vars(cls)["_zelmio_clr_castable_obj"] is Ellipsis
    assert "_zelmio_clr_host" not in vars(cls)


def test_enum_classes_follow_module_order():
    names = [name for name in vars(diagram) if name in BY_NAME]
    assert names == sorted(BY_NAME)


def test_root_members_pickle():
    for member in (diagram.BOOL.TRUE, diagram.AlignNameValue.UNDEFINED):
        assert pickle.loads(pickle.dumps(member)) is member


@pytest.mark.parametrize("name, value, member", [
    ("AlignNameValue", 2, "ALIGN_TEXT_CENTER"),
    ("AlignNameValue", INT32_MIN, "UNDEFINED"),
    ("BOOL", 0, "UNDEFINED"),
    ("LoadDataFilterOptions", INT32_MAX, "ALL"),
])
def test_from_int_gives_the_member(name, value, member):
    assert probe.from_int(name, value) is getattr(probe.enum_class(name), member)


def test_from_int_of_no_member_raises_the_class_error():
    with pytest.raises(ValueError):
        probe.from_int("AlignNameValue", 99)


FLAGS = [r["name"] for r in RECORDS if r["base"] == "IntFlag"]
FLAG_VALUES = [0, 1, 2, 3, 0x40000000, INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MIN + 2,
               -2147483646, -1, -2]


@pytest.mark.parametrize("name", FLAGS)
def test_flag_values_keep_every_bit(name):
    cls = probe.enum_class(name)
    for value in FLAG_VALUES:
        member = probe.from_int(name, value)
        assert isinstance(member, cls)
        assert int(member) == value
        assert probe.to_int(name, member) == value


@pytest.mark.parametrize("argument, type_name", [
    (2, "int"), (True, "bool"), (None, "NoneType"), ("2", "str"), (2.0, "float"),
    (diagram.BOOL.TRUE, "BOOL"),
])
def test_to_int_refuses_anything_but_its_members(argument, type_name):
    with pytest.raises(TypeError) as caught:
        probe.to_int("AlignNameValue", argument)
    assert str(caught.value) == "can't build AlignNameValue value from '%s'" % type_name


def test_to_int_of_members():
    cls = probe.enum_class("AlignNameValue")
    assert probe.to_int("AlignNameValue", cls.ALIGN_TEXT_CENTER) == 2
    assert probe.to_int("AlignNameValue", cls.UNDEFINED) == INT32_MIN
    flags = probe.enum_class("SnapSettings")
    combined = flags.GRID | flags.GUIDES
    assert probe.to_int("SnapSettings", combined) == int(combined)


def test_to_int_exists_where_the_data_says():
    for record in RECORDS[:10]:
        assert probe.has_to_int(record["name"]) is record["to_int"]


# ---- the casting methods, through the stand-in's entries ----------------------

def test_type_of_and_get_type():
    assert diagram.BOOL._type_of().full_name == "Zelmio.Diagram.BOOL"
    assert diagram.BOOL.TRUE.get_type().full_name == "Zelmio.Diagram.BOOL"


def test_as_uni_enum_round_trips_through_reinterpret_obj():
    boxed = diagram.AlignNameValue.ALIGN_TEXT_RIGHT._as_uni_enum()
    assert isinstance(boxed, vondrel.Enum)
    assert diagram.AlignNameValue._reinterpret_obj(boxed) is diagram.AlignNameValue.ALIGN_TEXT_RIGHT


@pytest.mark.parametrize("method", ["_cast_to", "_cast_as"])
@pytest.mark.parametrize("argument", [5, "text", 2.5])
def test_casts_of_non_managed_objects_fail_quietly(method, argument):
    result = getattr(diagram.AlignNameValue, method)(argument)
    assert isinstance(result, morvik.CastResult)
    assert (result.status, result.value) == (0, None)


def test_cast_as_of_none_is_a_failed_cast():
    control.clear_call_log()
    result = diagram.AlignNameValue._cast_as(None)
    assert (result.status, result.value) == (0, None)
    assert not any("btp_CastAs" in line for line in control.call_log())


def test_cast_to_none_asks_the_managed_side():
    control.clear_call_log()
    result = diagram.AlignNameValue._cast_to(None)
    assert result.status == 0
    log = [line for line in control.call_log() if "btp_CastTo" in line]
    assert log == ["TlmCs_AlignNam_9259BBCC.btp_CastTo(ref:0, out)"]  # object kind, handle 0


def test_cast_from_is_always_the_failed_cast():
    result = diagram.AlignNameValue.ALIGN_TEXT_LEFT._cast_from(object())
    assert (result.status, result.value) == (0, None)


def test_is_assignable_of_non_managed_objects():
    assert diagram.AlignNameValue._is_assignable(5) is False
    assert diagram.AlignNameValue._is_assignable(None) is False


def test_reinterpret_obj_refuses_non_managed_objects():
    with pytest.raises(TypeError) as caught:
        diagram.AlignNameValue._reinterpret_obj(5)
    assert str(caught.value) == \
        "_reinterpret_obj() expects a .Net Object argument, got a int object"


def test_managed_exception_surfaces():
    interop = BY_NAME["CaseValue"]["interop"]
    control.script_exception(interop + ".btp_TypeOf", "System.InvalidOperationException", "nope")
    with pytest.raises(RuntimeError) as caught:
        diagram.CaseValue._type_of()
    assert str(caught.value) == "Proxy error(System.InvalidOperationException): nope"


def test_a_missing_entry_makes_every_casting_method_fail(run_python):
    interop = BY_NAME["AlignNameValue"]["interop"]
    code = IMPORT_CHAIN + r"""
import zelmio.diagram as d
from zelmio import vondrel
cls = d.AlignNameValue
texts = []
calls = [lambda: cls._type_of(), lambda: cls._cast_to(None), lambda: cls._reinterpret_obj(vondrel.Object(1)),
         lambda: cls.ALIGN_TEXT_LEFT._as_uni_enum(),
         lambda: cls._cast_as(None), lambda: cls._is_assignable(None), lambda: cls.ALIGN_TEXT_LEFT.get_type()]
for call in calls:
    for attempt in range(2):
        try:
            call()
            texts.append(None)
        except TypeError as error:
            texts.append(str(error))
print("TEXTS:" + json.dumps(texts))
print("STILL:" + json.dumps([int(cls.ALIGN_TEXT_CENTER), len(list(cls)), cls(2) is cls.ALIGN_TEXT_CENTER]))
"""
    result = run_python(code, {"ZELMIO_STANDIN_MISSING": interop + ".btp_AsUniEnum"})
    assert result.returncode == 0, result.stderr
    lines = dict(line.split(":", 1) for line in result.stdout.splitlines() if ":" in line)
    texts = json.loads(lines["TEXTS"])
    expected = ("While initializing the host for the '%s (Assembly=TlmInterop.Zelmio.Diagram)' "
                "type, an error occurred - Method 'btp_AsUniEnum' not found (error=-2146233069)"
                % interop)
    assert texts == [expected] * 14
    assert json.loads(lines["STILL"]) == [2, 4, True]
