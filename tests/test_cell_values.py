"""String, unit-formula-error and value cells and the enum-valued cells: which
overload a call takes, what the derived classes reach of their bases, and the
readiness of the two base classes."""
import pytest

import zelmio.diagram as diagram
from zelmio_standin import control

from member_helpers import (PRELUDE, NOT_INITIALIZED, calls, entry, managed, member_calls,  # noqa: F401
                            nothing_leaks, single_error, texts, interop_of, NS)
from startup_helpers import MISSING_METHOD, bind_error, run_scenario

CM = diagram.MeasureConst.CM
StrValue, Str2Value = diagram.StrValue, diagram.Str2Value
UnitFormulaErr, UnitFormulaErrV = diagram.UnitFormulaErr, diagram.UnitFormulaErrV


def record():
    return UnitFormulaErr()


def record_v():
    return UnitFormulaErrV(CM, "=1", "", "1")


# ---- overload choice -------------------------------------------------------------

# (make the arguments from a UnitFormulaErr u and a UnitFormulaErrV v, the entry reached)
STR_VALUE_CALLS = [
    (lambda u, v: StrValue(None), "ctor_000_StrValue(None)"),
    (lambda u, v: StrValue(""), 'ctor_000_StrValue("")'),
    (lambda u, v: StrValue(value="x"), 'ctor_000_StrValue("x")'),
    (lambda u, v: StrValue("x", None), 'ctor_001_StrValue("x", 0)'),
    (lambda u, v: StrValue("x", u), 'ctor_001_StrValue("x", u)'),
    (lambda u, v: StrValue("x", v), 'ctor_001_StrValue("x", v)'),
    (lambda u, v: StrValue("x", ufe=None), 'ctor_001_StrValue("x", 0)'),
    (lambda u, v: StrValue("x", CM), 'ctor_002_StrValue("x", %d)' % CM),
    (lambda u, v: StrValue(value="x", unit=CM), 'ctor_002_StrValue("x", %d)' % CM),
    (lambda u, v: Str2Value("x"), 'ctor_000_Str2Value("x")'),
    (lambda u, v: Str2Value("x", None), 'ctor_001_Str2Value("x", 0)'),
    (lambda u, v: Str2Value(value=None, ufev=v), "ctor_001_Str2Value(None, v)"),
    (lambda u, v: UnitFormulaErr(), "ctor_001_UnitFormulaErr()"),
    (lambda u, v: UnitFormulaErr(CM, None, None), "ctor_000_UnitFormulaErr(%d, None, None)" % CM),
    (lambda u, v: UnitFormulaErr(unit=CM, f="=2", err="e"), 'ctor_000_UnitFormulaErr(%d, "=2", "e")' % CM),
    (lambda u, v: UnitFormulaErrV(CM, "f", None, "v"), 'ctor_000_UnitFormulaErrV(%d, "f", None, "v")' % CM),
]


@pytest.mark.parametrize("make, logged", STR_VALUE_CALLS, ids=[row[1] for row in STR_VALUE_CALLS])
def test_constructor_overloads(make, logged):
    u, v = record(), record_v()
    control.clear_call_log()
    cell = make(u, v)
    named = {"u": u, "v": v}
    log = [line for line in calls(type(cell), **named) if line.startswith("ctor_")]
    assert log == [logged]
    # A subclass object passes the base's converter by its handle alone.
    assert not [line for line in calls(UnitFormulaErr) + calls(UnitFormulaErrV) if line.startswith("btp_")]


FAILED_OVERLOADS = [
    (lambda: StrValue("x", 5), ["function takes at most 1 argument (2 given)",
                                "can't build UnitFormulaErr value from 'int'",
                                "can't build MeasureConst value from 'int'"]),
    (lambda: StrValue(), ["function missing required argument 'value' (pos 1)"] * 3),
    (lambda: StrValue("x", diagram.BOOL.TRUE), ["function takes at most 1 argument (2 given)",
                                                "can't build UnitFormulaErr value from 'BOOL'",
                                                "can't build MeasureConst value from 'BOOL'"]),
    (lambda: StrValue(b"x"), ["can't build String from 'bytes'"] * 3),
    (lambda: Str2Value(), ["function missing required argument 'value' (pos 1)"] * 2),
    (lambda: Str2Value("x", ufe=None), ["function takes at most 1 argument (2 given)",
                                        "function missing required argument 'ufev' (pos 2)"]),
    (lambda: UnitFormulaErr(CM, "=1"), ["function missing required argument 'err' (pos 3)",
                                        "function takes at most 0 arguments (2 given)"]),
    (lambda: UnitFormulaErr(3, "f", "e"), ["can't build MeasureConst value from 'int'",
                                           "function takes at most 0 arguments (3 given)"]),
]


@pytest.mark.parametrize("call, expected", FAILED_OVERLOADS)
def test_failed_overloads_list_every_error(call, expected):
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        call()
    assert texts(caught) == expected
    assert not any("ctor_" in line for line in control.call_log())


@pytest.mark.parametrize("call, text", [
    (lambda: UnitFormulaErrV(), "function missing required argument 'unit' (pos 1)"),
    (lambda: UnitFormulaErrV(3, "f", "e", "v"), "can't build MeasureConst value from 'int'"),
    (lambda: diagram.Style(int(diagram.StyleValue.BOLD)), "can't build StyleValue value from 'int'"),
])
def test_single_overload_lets_its_error_stand(call, text):
    with pytest.raises(TypeError) as caught:
        call()
    assert single_error(caught) == text


def test_value_has_no_constructor():
    with pytest.raises(TypeError) as caught:
        diagram.Value()
    assert str(caught.value) == "type has no available constructor"


def test_str2value_refuses_a_plain_record_the_managed_side_refuses():
    u = record()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        Str2Value("x", u)
    assert texts(caught) == ["function takes at most 1 argument (2 given)",
                             "can't build UnitFormulaErrV value from 'zelmio.diagram.UnitFormulaErr'"]
    # The derived class's converter asks its own assignability entry.
    assert calls(UnitFormulaErrV, u=u) == ["btp_IsAssignable(u)"]


# ---- derived classes and their bases -----------------------------------------------

def test_str2value_reads_and_writes_through_str_value():
    cell, u, v = Str2Value("x"), record(), record_v()
    assert isinstance(cell, StrValue)
    control.clear_call_log()
    assert cell.value is None
    cell.value = None
    cell.value = "y"
    cell.ufe = v
    assert type(cell.ufe) is UnitFormulaErr
    assert cell.clone() is None
    cell.ufev = v
    assert type(cell.ufev) is UnitFormulaErrV
    assert calls(StrValue, cell=cell, v=v) == [
        "get_Value(cell)", "set_Value(cell, None)", 'set_Value(cell, "y")', "set_Ufe(cell, v)",
        "get_Ufe(cell)", "call_000_Clone(cell)"]
    assert calls(Str2Value, cell=cell, v=v) == ["set_Ufev(cell, v)", "get_Ufev(cell)"]
    for name in ("value", "ufe", "clone"):
        assert name not in vars(Str2Value)


def test_unit_formula_err_v_has_its_own_clone():
    cell = record_v()
    control.clear_call_log()
    assert cell.clone() is None
    cell.unit = diagram.MeasureConst.MM
    assert cell.unit is diagram.MeasureConst.MM
    cell.f, cell.err, cell.v = "=2", None, "2"
    assert cell.v == "2"
    assert calls(UnitFormulaErrV, cell=cell) == ["call_000_Clone(cell)", 'set_V(cell, "2")', "get_V(cell)"]
    assert calls(UnitFormulaErr, cell=cell) == [
        "set_Unit(cell, %d)" % diagram.MeasureConst.MM, "get_Unit(cell)", 'set_F(cell, "=2")',
        "set_Err(cell, None)"]
    assert "clone" in vars(UnitFormulaErrV) and "unit" not in vars(UnitFormulaErrV)


def test_derived_objects_pass_where_the_base_is_taken():
    tab, cell = managed(diagram.Tab), Str2Value("x")
    text, v = StrValue("t"), record_v()
    control.clear_call_log()
    tab.leader = cell
    text.ufe = v
    assert calls(diagram.Tab, tab=tab, cell=cell) == ["set_Leader(tab, cell)"]
    assert calls(StrValue, text=text, v=v) == ["set_Ufe(text, v)"]
    assert calls(Str2Value) == [] and calls(UnitFormulaErr) == []


def test_base_objects_pass_where_the_derived_is_taken_only_when_assignable():
    cell, plain = Str2Value("x"), record()
    really_v = managed(UnitFormulaErr, "UnitFormulaErrV")
    control.clear_call_log()
    cell.ufev = really_v
    with pytest.raises(TypeError) as caught:
        cell.ufev = plain
    assert str(caught.value) == "can't build UnitFormulaErrV value from 'zelmio.diagram.UnitFormulaErr'"
    assert calls(Str2Value, cell=cell, r=really_v) == ["set_Ufev(cell, r)"]
    assert calls(UnitFormulaErrV, r=really_v, p=plain) == ["btp_IsAssignable(r)", "btp_IsAssignable(p)"]


def test_getters_wrap_into_the_declared_class():
    cell = StrValue("x")
    control.script_result(entry(StrValue, "get_Ufe"), control.new_object("Zelmio.Diagram.UnitFormulaErrV"))
    ufe = cell.ufe
    assert type(ufe) is UnitFormulaErr
    cast = UnitFormulaErrV._cast_as(ufe)
    assert cast.status == 1 and type(cast.value) is UnitFormulaErrV and cast.value == ufe
    control.script_result(entry(StrValue, "get_Ufe"), 0)
    assert cell.ufe is None


def test_value_cell():
    cell, v = managed(diagram.Value), record_v()
    xml = managed(diagram.SolutionXML)
    control.clear_call_log()
    cell.val = "7"
    assert cell.val == "7"
    cell.ufev = v
    cell.ufev = None
    cell.solution_xml = xml
    cell.solution_xml = None
    assert cell.ufev is None and cell.solution_xml is None
    assert cell.clone() is None
    for name, value, text in (("ufev", record(), "can't build UnitFormulaErrV value from "
                                                 "'zelmio.diagram.UnitFormulaErr'"),
                              ("solution_xml", "<x/>", "can't build SolutionXML value from 'str'"),
                              ("val", 7, "can't build String from 'int'")):
        with pytest.raises(TypeError) as caught:
            setattr(cell, name, value)
        assert str(caught.value) == text
    with pytest.raises(TypeError):
        del cell.val
    assert member_calls(diagram.Value, cell=cell, v=v, xml=xml) == [
        'set_Val(cell, "7")', "get_Val(cell)", "set_Ufev(cell, v)", "set_Ufev(cell, 0)",
        "set_SolutionXML(cell, xml)", "set_SolutionXML(cell, 0)", "get_Ufev(cell)", "get_SolutionXML(cell)",
        "call_000_Clone(cell)"]


# ---- enum-valued cells ---------------------------------------------------------------

# (class, enum of value, ufe writable, has clone)
ENUM_CELLS = [
    ("Style", "StyleValue", True, True),
    ("TextDirection", "TextDirectionValue", True, True),
    ("TypeConnection", "TypeConnectionValue", False, True),
    ("TypeField", "TypeFieldValue", False, True),
    ("TypeProp", "TypePropValue", True, False),
    ("UIVisibility", "UIVisibilityValue", False, True),
    ("VerticalAlign", "VerticalAlignValue", True, True),
    ("WalkPreference", "WalkPreferenceValue", False, False),
    ("XJustify", "XJustifyValue", False, False),
    ("YJustify", "YJustifyValue", False, False),
]


@pytest.mark.parametrize("name, enum_name, ufe_writable, has_clone", ENUM_CELLS, ids=[r[0] for r in ENUM_CELLS])
def test_enum_cells(name, enum_name, ufe_writable, has_clone):
    cls, enum = getattr(diagram, name), getattr(diagram, enum_name)
    first, last = list(enum)[0], list(enum)[-1]
    ufe = record()
    control.clear_call_log()
    cell = cls(last)
    cell.value = first
    assert cell.value is first
    assert type(cell.ufe) is UnitFormulaErr
    expected = ["ctor_000_%s(%d)" % (name, last), "set_Value(cell, %d)" % first, "get_Value(cell)",
                "get_Ufe(cell)"]
    if has_clone:
        assert cell.clone() is None
        expected.append("call_000_Clone(cell)")
    else:
        assert not hasattr(cell, "clone")
    if ufe_writable:
        cell.ufe = ufe
        cell.ufe = None
        expected += ["set_Ufe(cell, ufe)", "set_Ufe(cell, 0)"]
    else:
        with pytest.raises(AttributeError):
            cell.ufe = ufe
    assert calls(cls, cell=cell, ufe=ufe) == expected
    control.clear_call_log()
    cls(value=first)
    assert calls(cls) == ["ctor_000_%s(%d)" % (name, first)]


@pytest.mark.parametrize("name, enum_name", [row[:2] for row in ENUM_CELLS], ids=[r[0] for r in ENUM_CELLS])
def test_enum_cells_refuse_what_is_no_member(name, enum_name):
    cls, enum = getattr(diagram, name), getattr(diagram, enum_name)
    cell = cls(list(enum)[0])
    # a member of another enum class with the same number is no member either
    other = diagram.BOOL(int(list(enum)[0])) if int(list(enum)[0]) in (0, 1, 2) else diagram.BOOL.TRUE
    control.clear_call_log()
    for bad in (int(list(enum)[0]), other, None):
        with pytest.raises(TypeError) as caught:
            cls(bad)
        assert str(caught.value) == "can't build %s value from '%s'" % (enum_name, type(bad).__name__)
        with pytest.raises(TypeError):
            cell.value = bad
    with pytest.raises(TypeError):
        del cell.value
    assert member_calls(cls) == []


def test_style_takes_a_flag_combination():
    combined = diagram.StyleValue.BOLD | diagram.StyleValue.ITALIC
    control.clear_call_log()
    cell = diagram.Style(combined)
    assert calls(diagram.Style) == ["ctor_000_Style(%d)" % int(combined)]
    control.script_result(entry(diagram.Style, "get_Value"), int(combined))
    assert cell.value == combined and isinstance(cell.value, diagram.StyleValue)


def test_an_unknown_value_from_the_managed_side_fails_the_read():
    cell = diagram.VerticalAlign(diagram.VerticalAlignValue.TOP)
    control.script_result(entry(diagram.VerticalAlign, "get_Value"), 7)
    with pytest.raises(ValueError):
        cell.value


# ---- readiness -------------------------------------------------------------------------

def test_str_value_not_ready(run_python):
    missing = NS + interop_of(StrValue) + ".get_Ufe"
    text = bind_error(NS + interop_of(StrValue), "get_Ufe", MISSING_METHOD)
    out = run_scenario(run_python, PRELUDE, missing, r"""
control.clear_call_log()
out["str2"] = [attempt(diagram.Str2Value, "x"), attempt(diagram.Str2Value._cast_to, None)]
out["str"] = [attempt(diagram.StrValue, "x"), attempt(diagram.StrValue, "x")]
out["others"] = [attempt(diagram.UnitFormulaErr), attempt(diagram.Value._cast_as, 1)]
out["calls"] = [line for line in control.call_log() if "StrValue_" in line or "Str2Valu_" in line]
""")
    assert out["str2"] == [[["TypeError", NOT_INITIALIZED, True], ["TypeError", text, True]]] * 2
    assert out["str"] == [[["TypeError", text, True]]] * 2
    assert out["others"] == ["UnitFormulaErr", "CastResult"]
    assert out["calls"] == []


def test_unit_formula_err_not_ready(run_python):
    missing = NS + interop_of(UnitFormulaErr) + ".btp_IsAssignable"
    text = bind_error(NS + interop_of(UnitFormulaErr), "btp_IsAssignable", MISSING_METHOD)
    out = run_scenario(run_python, PRELUDE, missing, r"""
cell = diagram.StrValue("x")
out["v"] = attempt(diagram.UnitFormulaErrV, diagram.MeasureConst.CM, "f", "e", "v")
# the handle get_Ufe returned is released when the wrap fails
out["ufe"] = attempt(lambda: cell.ufe)
out["cell"] = [attempt(diagram.Str2Value, "x"), attempt(lambda: cell.value)]
del cell
""")
    assert out["v"] == [["TypeError", NOT_INITIALIZED, True], ["TypeError", text, True]]
    assert out["ufe"] == [["TypeError", text, True]]
    assert out["cell"] == ["Str2Value", "NoneType"]
