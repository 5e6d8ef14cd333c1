"""Style sheets, the text of a shape (text, runs, text block and transform) and
tab stops, driven through the stand-in and checked in its call log."""
import pytest

import zelmio.diagram as diagram
from zelmio_standin import control

from member_helpers import (PRELUDE, NOT_INITIALIZED, NS, calls, entry, interop_of, managed,  # noqa: F401
                            member_calls, nothing_leaks, single_error, texts)
from startup_helpers import MISSING_METHOD, bind_error, run_scenario

UNIT = diagram.MeasureConst.MM

NO_CONSTRUCTOR = ["StyleProp", "StyleSheetCollection", "TextBlock", "TextXForm", "TextCollection", "Tab",
                  "TabCollection", "TabsCollection"]


@pytest.mark.parametrize("name", NO_CONSTRUCTOR)
def test_classes_without_constructor(name):
    with pytest.raises(TypeError) as caught:
        getattr(diagram, name)()
    assert str(caught.value) == "type has no available constructor"


@pytest.mark.parametrize("call", [lambda: diagram.StyleSheet(1), lambda: diagram.Text(1),
                                  lambda: diagram.Text(x=1), lambda: diagram.StyleSheet(name="s")])
def test_constructors_without_arguments_refuse_any(call):
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        call()
    single_error(caught)
    assert not any("ctor_" in line for line in control.call_log())


# ---- style sheets ----------------------------------------------------------------

def test_style_sheet_values():
    sheet, other = diagram.StyleSheet(), diagram.StyleSheet()
    control.clear_call_log()
    sheet.id = -4
    assert sheet.id == -4
    sheet.name, sheet.name_u = None, "Normal"
    assert sheet.name is None and sheet.name_u == "Normal"
    sheet.line_style = sheet
    sheet.fill_style = other
    sheet.text_style = None
    assert sheet.text_style is None
    assert type(sheet.fill_style) is diagram.StyleSheet
    assert sheet.clone() is None
    assert calls(diagram.StyleSheet, s=sheet, o=other) == [
        "set_ID(s, -4)", "get_ID(s)", "set_Name(s, None)", 'set_NameU(s, "Normal")', "get_Name(s)",
        "get_NameU(s)", "set_LineStyle(s, s)", "set_FillStyle(s, o)", "set_TextStyle(s, 0)",
        "get_TextStyle(s)", "get_FillStyle(s)", "call_000_Clone(s)"]


@pytest.mark.parametrize("name, value, error, text", [
    ("id", True, TypeError, "integer argument expected, got 'bool'"),
    ("id", 1.5, TypeError, "integer argument expected, got 'float'"),
    ("id", 1 << 31, OverflowError, None),
    ("name", b"x", TypeError, "can't build String from 'bytes'"),
    ("name_u", 5, TypeError, "can't build String from 'int'"),
    ("line_style", "Normal", TypeError, "can't build StyleSheet value from 'str'"),
    ("text_style", diagram.StyleProp, TypeError, "can't build StyleSheet value from 'type'"),
])
def test_style_sheet_refusals(name, value, error, text):
    sheet = diagram.StyleSheet()
    control.clear_call_log()
    with pytest.raises(error) as caught:
        setattr(sheet, name, value)
    assert text is None or str(caught.value) == text
    assert member_calls(diagram.StyleSheet) == []


def test_style_sheet_takes_a_shape_only_when_the_managed_side_finds_it_assignable():
    sheet, shape = diagram.StyleSheet(), managed(diagram.Shape)
    styled = managed(diagram.Shape, "StyleSheet")
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        sheet.line_style = shape
    assert str(caught.value) == "can't build StyleSheet value from 'zelmio.diagram.Shape'"
    sheet.line_style = styled
    assert calls(diagram.StyleSheet, s=sheet, shape=shape, styled=styled) == [
        "btp_IsAssignable(shape)", "btp_IsAssignable(styled)", "set_LineStyle(s, styled)"]


SECTIONS = [
    ("line", "Line", "Line"), ("fill", "Fill", "Fill"), ("event", "Event", "Event"),
    ("style_prop", "StyleProp", "StyleProp"), ("text_block", "TextBlock", "TextBlock"),
    ("protection", "Protection", "Protection"), ("help", "Help", "Help"), ("misc", "Misc", "Misc"),
    ("ruler_grid", "RulerGrid", "RulerGrid"), ("image", "Image", "Image"), ("group", "Group", "Group"),
    ("layout", "Layout", "Layout"), ("page_layout", "PageLayout", "PageLayout"),
    ("chars", "Chars", "CharCollection"), ("paras", "Paras", "ParaCollection"),
    ("tabs_collection", "TabsCollection", "TabsCollection"),
    ("connections", "Connections", "ConnectionCollection"),
    ("connection_abc_ds", "ConnectionABCDs", "ConnectionABCDCollection"),
    ("foreign", "Foreign", "Foreign"), ("foreign_data", "ForeignData", "ForeignData"),
]


@pytest.mark.parametrize("name, managed_name, kind", SECTIONS, ids=[row[0] for row in SECTIONS])
def test_style_sheet_sections(name, managed_name, kind):
    sheet = diagram.StyleSheet()
    control.clear_call_log()
    first, second = getattr(sheet, name), getattr(sheet, name)
    assert type(first) is getattr(diagram, kind) and first is not second
    with pytest.raises(AttributeError):
        setattr(sheet, name, None)
    with pytest.raises(AttributeError):
        delattr(sheet, name)
    control.script_result(entry(diagram.StyleSheet, "get_" + managed_name), 0)
    assert getattr(sheet, name) is None
    assert calls(diagram.StyleSheet, s=sheet) == ["get_%s(s)" % managed_name] * 3


def test_style_prop_cells():
    props = diagram.StyleSheet().style_prop
    control.clear_call_log()
    for name in ("enable_line_props", "enable_fill_props", "enable_text_props", "hide_for_apply"):
        assert type(getattr(props, name)) is diagram.BoolValue
        with pytest.raises(AttributeError):
            setattr(props, name, None)
    assert calls(diagram.StyleProp, p=props) == [
        "get_EnableLineProps(p)", "get_EnableFillProps(p)", "get_EnableTextProps(p)", "get_HideForApply(p)"]


def test_style_sheet_collection():
    sheets, sheet = managed(diagram.StyleSheetCollection), diagram.StyleSheet()
    control.clear_call_log()
    assert type(sheets.get_style_sheet(3)) is diagram.StyleSheet
    control.script_result(entry(diagram.StyleSheetCollection, "call_000_GetStyleSheet"), 0)
    assert sheets.get_style_sheet(id=5) is None
    assert sheets.add(item=sheet) == 0
    assert sheets.index_of(sheet, 1) == 0
    assert sheets.last_index_of(None, 2, 3) == 0
    assert sheets.binary_search(sheet) == 0
    sheets.capacity = 4
    assert calls(diagram.StyleSheetCollection, c=sheets, s=sheet) == [
        "call_000_GetStyleSheet(c, 3)", "call_000_GetStyleSheet(c, 5)", "call_000_Add(c, s)",
        "call_000_IndexOf(c, s, 1)", "call_002_LastIndexOf(c, 0, 2, 3)", "call_000_BinarySearch(c, s)",
        "set_Capacity(c, 4)"]


@pytest.mark.parametrize("call, text", [
    (lambda c: c.get_style_sheet("3"), "integer argument expected, got 'str'"),
    (lambda c: c.get_style_sheet(), "function missing required argument 'id' (pos 1)"),
    (lambda c: c.get_style_sheet(True), "integer argument expected, got 'bool'"),
    (lambda c: c.add(diagram.Text()), "can't build StyleSheet value from 'zelmio.diagram.Text'"),
])
def test_style_sheet_collection_refusals(call, text):
    sheets = managed(diagram.StyleSheetCollection)
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        call(sheets)
    assert text is None or single_error(caught) == text
    assert member_calls(diagram.StyleSheetCollection) == []


# ---- text --------------------------------------------------------------------------

def test_text_and_its_runs():
    text = diagram.Text()
    control.clear_call_log()
    runs = text.value
    assert type(runs) is diagram.FormatTxtCollection
    with pytest.raises(AttributeError):
        text.value = runs
    run, item = diagram.Txt("abc"), diagram.Tp(ix=0)
    assert isinstance(run, diagram.FormatTxt) and isinstance(item, diagram.FormatTxt)
    run.text = None
    run.text = "xyz"
    assert run.text == "xyz"
    # Runs pass where a FormatTxt is taken, by their handle alone.
    runs.add(run)
    runs.add(item)
    assert text.clone() is None
    assert calls(diagram.Text, t=text) == ["get_Value(t)", "call_000_Clone(t)"]
    assert calls(diagram.Txt, r=run) == ['ctor_000_Txt("abc")', "set_Text(r, None)", 'set_Text(r, "xyz")',
                                         "get_Text(r)"]
    assert calls(diagram.Tp) == ["ctor_000_Tp(0)"]
    assert calls(diagram.FormatTxtCollection, c=runs, r=run, i=item) == ["call_000_Add(c, r)", "call_000_Add(c, i)"]
    assert calls(diagram.FormatTxt) == []


def test_runs_read_value_through_their_own_entries():
    run, item = diagram.Txt(None), diagram.Tp(7)
    plain = managed(diagram.FormatTxt)
    control.clear_call_log()
    assert run.value is None and item.value is None and plain.value is None
    assert calls(diagram.Txt, r=run) == ["get_Value(r)"]
    assert calls(diagram.Tp, i=item) == ["get_Value(i)"]
    assert calls(diagram.FormatTxt, p=plain) == ["get_Value(p)"]
    assert "value" in vars(diagram.Txt) and "value" in vars(diagram.Tp)


@pytest.mark.parametrize("call, error, text", [
    (lambda: diagram.Tp(True), TypeError, "integer argument expected, got 'bool'"),
    (lambda: diagram.Tp(1.0), TypeError, "integer argument expected, got 'float'"),
    (lambda: diagram.Tp(1 << 31), OverflowError, None),
    (lambda: diagram.Tp(), TypeError, "function missing required argument 'ix' (pos 1)"),
    (lambda: diagram.Txt(b"abc"), TypeError, "can't build String from 'bytes'"),
    (lambda: diagram.Txt(text="abc"), TypeError, None),
])
def test_run_constructors_refused(call, error, text):
    control.clear_call_log()
    with pytest.raises(error) as caught:
        call()
    assert text is None or single_error(caught) == text
    assert not any("ctor_" in line for line in control.call_log())


def test_run_text_refuses_bytes():
    run = diagram.Txt("a")
    with pytest.raises(TypeError) as caught:
        run.text = b"b"
    assert str(caught.value) == "can't build String from 'bytes'"
    with pytest.raises(AttributeError):
        run.value = "b"


def test_casting_an_item_to_a_run():
    item = managed(diagram.FormatTxt, "Txt")
    other = managed(diagram.FormatTxt, "Tp")
    control.clear_call_log()
    cast = diagram.Txt._cast_as(item)
    assert cast.status == 1 and type(cast.value) is diagram.Txt and cast.value == item
    assert diagram.Txt._cast_as(other).status == 0
    for value in (5, "text"):
        failed = diagram.Txt._cast_as(value)
        assert failed.status == 0 and failed.value is None
    assert diagram.Txt._is_assignable(5) is False
    assert [line.split("(")[0] for line in calls(diagram.Txt)] == ["btp_CastAs", "btp_CastAs"]


TEXT_BLOCK = [
    ("left_margin", "LeftMargin", "DoubleValue"), ("right_margin", "RightMargin", "DoubleValue"),
    ("top_margin", "TopMargin", "DoubleValue"), ("bottom_margin", "BottomMargin", "DoubleValue"),
    ("vertical_align", "VerticalAlign", "VerticalAlign"), ("text_bkgnd", "TextBkgnd", "ColorValue"),
    ("default_tab_stop", "DefaultTabStop", "DoubleValue"), ("text_direction", "TextDirection", "TextDirection"),
    ("text_bkgnd_trans", "TextBkgndTrans", "DoubleValue"),
]
TEXT_X_FORM = [(name, managed_name, "DoubleValue") for name, managed_name in [
    ("txt_pin_x", "TxtPinX"), ("txt_pin_y", "TxtPinY"), ("txt_width", "TxtWidth"), ("txt_height", "TxtHeight"),
    ("txt_loc_pin_x", "TxtLocPinX"), ("txt_loc_pin_y", "TxtLocPinY"), ("txt_angle", "TxtAngle")]]
CELL_VALUES = {
    "DoubleValue": lambda: diagram.DoubleValue(1.0, UNIT),
    "ColorValue": lambda: diagram.ColorValue("#FF0000", UNIT),
    "VerticalAlign": lambda: diagram.VerticalAlign(diagram.VerticalAlignValue.MIDDLE),
    "TextDirection": lambda: diagram.TextDirection(list(diagram.TextDirectionValue)[0]),
}


@pytest.mark.parametrize("cls, cells", [(diagram.TextBlock, TEXT_BLOCK), (diagram.TextXForm, TEXT_X_FORM)],
                         ids=["TextBlock", "TextXForm"])
def test_text_sections(cls, cells):
    section = managed(cls)
    values = {kind: make() for kind, make in CELL_VALUES.items()}
    control.clear_call_log()
    expected = []
    for name, managed_name, kind in cells:
        assert type(getattr(section, name)) is getattr(diagram, kind)
        setattr(section, name, values[kind])
        setattr(section, name, None)
        for bad, type_name in ((1.0, "float"), ("1", "str")):
            with pytest.raises(TypeError) as caught:
                setattr(section, name, bad)
            assert str(caught.value) == "can't build %s value from '%s'" % (kind, type_name)
        with pytest.raises(TypeError):
            delattr(section, name)
        expected += ["get_%s(s)" % managed_name, "set_%s(s, %s)" % (managed_name, kind), "set_%s(s, 0)" % managed_name]
    assert section.clone() is None
    assert calls(cls, s=section, **values) == expected + ["call_000_Clone(s)"]


def test_text_collection():
    texts_, text = managed(diagram.TextCollection), diagram.Text()
    control.clear_call_log()
    assert texts_.add(text) == 0
    assert texts_.last_index_of(text) == 0
    assert texts_.binary_search(item=None) == 0
    with pytest.raises(TypeError) as caught:
        texts_.add(diagram.Txt("x"))
    assert str(caught.value) == "can't build Text value from 'zelmio.diagram.Txt'"
    assert member_calls(diagram.TextCollection, c=texts_, t=text) == [
        "call_000_Add(c, t)", "call_000_LastIndexOf(c, t)", "call_000_BinarySearch(c, 0)"]


def test_format_txt_not_ready(run_python):
    interop = NS + interop_of(diagram.FormatTxt)
    text = bind_error(interop, "get_Value", MISSING_METHOD)
    out = run_scenario(run_python, PRELUDE, interop + ".get_Value", r"""
out["runs"] = [attempt(diagram.Txt, "a"), attempt(diagram.Tp, 0), attempt(diagram.Txt._cast_as, None),
               attempt(diagram.Tp._is_assignable, 1)]
out["others"] = [attempt(diagram.Text), attempt(lambda: diagram.Text().value), attempt(diagram.TextBlock._cast_as, 1)]
""")
    assert out["runs"] == [[["TypeError", NOT_INITIALIZED, True], ["TypeError", text, True]]] * 4
    assert out["others"] == ["Text", "FormatTxtCollection", "CastResult"]


# ---- tabs ------------------------------------------------------------------------------

def test_tab_cells():
    tab = managed(diagram.Tab)
    position = diagram.DoubleValue(2.0, UNIT)
    leader = diagram.Str2Value(".")
    control.clear_call_log()
    tab.ix = 2
    assert tab.ix == 2
    tab.position = position
    tab.position = None
    tab.leader = leader
    assert type(tab.leader) is diagram.StrValue
    assert type(tab.alignment) is diagram.Alignment
    tab.alignment = None
    assert tab.clone() is None
    assert calls(diagram.Tab, t=tab, p=position, l=leader) == [
        "set_IX(t, 2)", "get_IX(t)", "set_Position(t, p)", "set_Position(t, 0)", "set_Leader(t, l)",
        "get_Leader(t)", "get_Alignment(t)", "set_Alignment(t, 0)", "call_000_Clone(t)"]


@pytest.mark.parametrize("name, value, error, text", [
    ("ix", True, TypeError, "integer argument expected, got 'bool'"),
    ("ix", -(1 << 31) - 1, OverflowError, None),
    ("position", 1.0, TypeError, "can't build DoubleValue value from 'float'"),
    ("alignment", 0, TypeError, "can't build Alignment value from 'int'"),
    ("leader", ".", TypeError, "can't build StrValue value from 'str'"),
])
def test_tab_refusals(name, value, error, text):
    tab = managed(diagram.Tab)
    control.clear_call_log()
    with pytest.raises(error) as caught:
        setattr(tab, name, value)
    assert text is None or str(caught.value) == text
    with pytest.raises(TypeError):
        delattr(tab, name)
    assert member_calls(diagram.Tab) == []


def test_tab_collections_take_their_own_elements():
    tabs, row, tab = managed(diagram.TabsCollection), managed(diagram.TabCollection), managed(diagram.Tab)
    control.clear_call_log()
    assert tabs.add(row) == 0
    assert row.add(item=tab) == 0
    with pytest.raises(TypeError) as caught:
        tabs.add(tab)
    assert str(caught.value) == "can't build TabCollection value from 'zelmio.diagram.Tab'"
    with pytest.raises(TypeError) as caught:
        row.add(row)
    assert str(caught.value) == "can't build Tab value from 'zelmio.diagram.TabCollection'"
    row.ix = 1
    assert row.ix == 1
    row.capacity = 3
    tabs.capacity = 5
    assert not hasattr(tabs, "ix")
    assert member_calls(diagram.TabsCollection, c=tabs, r=row) == ["call_000_Add(c, r)", "set_Capacity(c, 5)"]
    assert member_calls(diagram.TabCollection, r=row, t=tab) == [
        "call_000_Add(r, t)", "set_IX(r, 1)", "get_IX(r)", "set_Capacity(r, 3)"]
    assert [line for line in calls(diagram.TabCollection, t=tab) if line.startswith("btp_")] == [
        "btp_IsAssignable(t)"]


@pytest.mark.parametrize("cls, element", [(diagram.TabsCollection, diagram.TabCollection),
                                          (diagram.TabCollection, diagram.Tab)], ids=["tabs", "tab"])
def test_tab_collection_methods(cls, element):
    coll, item = managed(cls), managed(element)
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        coll.index_of(item)
    assert texts(caught) == ["function missing required argument 'index' (pos 2)"] * 2
    assert coll.index_of(item, 0, 1) == 0
    assert coll.last_index_of(item=item, index=3) == 0
    assert coll.binary_search(None) == 0
    assert member_calls(cls, c=coll, i=item) == [
        "call_001_IndexOf(c, i, 0, 1)", "call_001_LastIndexOf(c, i, 3)", "call_000_BinarySearch(c, 0)"]
