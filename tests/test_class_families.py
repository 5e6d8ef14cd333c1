"""One class of each family end to end, from construction to the entries its
members reach: the collections, geometry rows and sections, the enum cells, the
shape-sheet sections, the font sources and the font configuration."""
import re

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

from member_helpers import PRELUDE, nothing_leaks  # noqa: F401
from startup_helpers import MISSING_METHOD, bind_error, run_scenario

from repo_root import REPO

from bindings.generator.class_data import load_classes  # noqa: E402

CLASSES = {c["name"]: c for c in load_classes(REPO) if not c["module"]}

NS = "TlmNs_Zelmio.TlmNs_Diagram."
COORDINATE = "TlmCs_Coordina_1966A762"
DOUBLE_VALUE = "TlmCs_DoubleVa_ADAC8F44"
FONT_CONFIGS = "TlmCs_FontConf_7169B890"
INDIVIDUAL_FONT_CONFIGS = "TlmCs_Individu_38698ADC"
FONT_SOURCE_BASE = "TlmCs_FontSour_487D88D9"
UNIT = diagram.MeasureConst.MM


def calls(interop, **named):
    """The calls of one interop class since the log was cleared, the handles of
    the named objects written as their names."""
    names = {str(probe.handle_of(obj)): name for name, obj in named.items()}
    return [re.sub(r"\b\d+\b", lambda m: names.get(m.group(), m.group()), line[len(interop) + 1:])
            for line in control.call_log() if line.startswith(interop + ".")]


def interop_of(cls):
    return CLASSES[cls.__name__]["interop"].rpartition(".")[2]


def managed(cls):
    """An object of a class without public constructor, as a member would return it."""
    return probe.wrap(cls, control.new_object("Zelmio.Diagram." + cls.__name__))


def texts(error):
    value = error.value.args[0]
    assert isinstance(value, list), value
    return value


# ---- collections ----------------------------------------------------------------

COLLECTION_CONSTRUCTORS = [
    ("EllipseCollection", False), ("EllipticalArcToCollection", False), ("EventItemCollection", True),
    ("FieldCollection", False), ("FloatPointNumCollection", True), ("FontCollection", True),
    ("FormatTxtCollection", False), ("GeomCollection", False), ("GradientStopCollection", False),
    ("HyperlinkCollection", False), ("InfiniteLineCollection", False), ("IssueCollection", False),
    ("LayerCollection", False), ("LineToCollection", False), ("MasterCollection", False),
    ("MasterShortcutCollection", False), ("MoveToCollection", False), ("NURBSToCollection", False),
    ("PageCollection", False),
]


@pytest.mark.parametrize("name, constructible", COLLECTION_CONSTRUCTORS)
def test_collection_constructors(name, constructible):
    cls = getattr(diagram, name)
    control.clear_call_log()
    if constructible:
        coll = cls()
        assert calls(interop_of(cls), coll=coll) == ["ctor_000_%s()" % name]
        with pytest.raises(TypeError):
            cls(1)
    else:
        with pytest.raises(TypeError) as caught:
            cls()
        assert str(caught.value) == "type has no available constructor"


def test_ellipse_collection_end_to_end():
    rows = diagram.Geom().coordinate_col
    coll = rows.ellipse_col
    assert type(coll) is diagram.EllipseCollection
    ellipse = diagram.Ellipse()
    control.clear_call_log()
    assert coll.index_of(ellipse, 1) == 0
    assert coll.index_of(item=None, index=1, count=2) == 0
    assert coll.last_index_of(ellipse) == 0
    assert coll.last_index_of(ellipse, 1) == 0
    assert coll.last_index_of(ellipse, 1, -2) == 0
    assert coll.binary_search(ellipse) == 0
    coll.capacity = 8
    assert coll.capacity == 8
    assert calls(interop_of(diagram.EllipseCollection), coll=coll, e=ellipse) == [
        "call_000_IndexOf(coll, e, 1)", "call_001_IndexOf(coll, 0, 1, 2)", "call_000_LastIndexOf(coll, e)",
        "call_001_LastIndexOf(coll, e, 1)", "call_002_LastIndexOf(coll, e, 1, -2)",
        "call_000_BinarySearch(coll, e)", "set_Capacity(coll, 8)", "get_Capacity(coll)"]
    assert not hasattr(coll, "add")
    control.script_result(NS + interop_of(diagram.EllipseCollection) + ".call_000_BinarySearch", -5)
    assert coll.binary_search(None) == -5


def test_ellipse_collection_errors():
    coll = diagram.Geom().coordinate_col.ellipse_col
    line = diagram.LineTo()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        coll.index_of(diagram.Ellipse())
    assert len(texts(caught)) == 2
    with pytest.raises(TypeError) as caught:
        coll.last_index_of(line)
    assert texts(caught) == ["can't build Ellipse value from 'zelmio.diagram.LineTo'"] * 3
    with pytest.raises(TypeError) as caught:
        coll.binary_search(1)
    assert str(caught.value) == "can't build Ellipse value from 'int'"
    with pytest.raises(TypeError) as caught:
        coll.capacity = True
    assert str(caught.value) == "integer argument expected, got 'bool'"
    with pytest.raises(TypeError):
        del coll.capacity
    assert [entry for entry in calls(interop_of(diagram.EllipseCollection)) if "btp_" not in entry] == []


# Collections with add: the keyword names the element, the element goes by its handle.
ADDS = [
    ("EventItemCollection", "event_item", diagram.EventItem),
    ("FieldCollection", "item", diagram.Field),
    ("FontCollection", "font", diagram.Font),
    ("FormatTxtCollection", "item", lambda: managed(diagram.FormatTxt)),
    ("GeomCollection", "item", diagram.Geom),
    ("HyperlinkCollection", "item", diagram.Hyperlink),
    ("IssueCollection", "issue", diagram.Issue),
    ("LayerCollection", "item", diagram.Layer),
    ("MasterCollection", "master", diagram.Master),
    ("MasterShortcutCollection", "master_shortcut", diagram.MasterShortcut),
    ("PageCollection", "page", diagram.Page),
]


@pytest.mark.parametrize("name, keyword, element", ADDS, ids=[row[0] for row in ADDS])
def test_collection_add(name, keyword, element):
    cls = getattr(diagram, name)
    coll, item = managed(cls), element()
    interop = interop_of(cls)
    control.clear_call_log()
    assert coll.add(item) == 0
    assert coll.add(**{keyword: None}) == 0
    control.script_result(NS + interop + ".call_000_Add", 12)
    assert coll.add(item) == 12
    assert calls(interop, coll=coll, item=item) == ["call_000_Add(coll, item)", "call_000_Add(coll, 0)",
                                                    "call_000_Add(coll, item)"]
    with pytest.raises(TypeError) as caught:
        coll.add(coll)
    assert str(caught.value) == "can't build %s value from 'zelmio.diagram.%s'" % (type(item).__name__, name)
    with pytest.raises(TypeError):
        coll.add(element=None)


@pytest.mark.parametrize("name", ["EllipseCollection", "EllipticalArcToCollection", "InfiniteLineCollection",
                                  "LineToCollection", "MoveToCollection", "NURBSToCollection"])
def test_geometry_row_collections_have_no_add(name):
    coll = managed(getattr(diagram, name))
    with pytest.raises(AttributeError):
        coll.add


def test_further_collection_members():
    fonts, texts_ = diagram.FontCollection(), managed(diagram.FormatTxtCollection)
    stops = managed(diagram.GradientStopCollection)
    position, color = diagram.DoubleValue(0.5, UNIT), diagram.ColorValue("#FF0000", UNIT)
    control.clear_call_log()
    assert type(fonts.get_font(3)) is diagram.Font
    control.script_result(NS + interop_of(diagram.FontCollection) + ".call_000_GetFont", 0)
    assert fonts.get_font(id=4) is None
    assert texts_.set_whole_text("whole") is None
    assert texts_.text is None
    with pytest.raises(AttributeError):
        texts_.text = "x"
    assert stops.add(position, color) is None
    assert stops.add(position=None, color=None) is None
    with pytest.raises(TypeError) as caught:
        stops.add(color, position)
    assert str(caught.value) == "can't build DoubleValue value from 'zelmio.diagram.ColorValue'"
    assert calls(interop_of(diagram.FontCollection), coll=fonts) == ["call_000_GetFont(coll, 3)",
                                                                     "call_000_GetFont(coll, 4)"]
    assert calls(interop_of(diagram.FormatTxtCollection), coll=texts_) == [
        'call_000_SetWholeText(coll, "whole")', "get_Text(coll)"]
    assert [line for line in calls(interop_of(diagram.GradientStopCollection), coll=stops, p=position, c=color)
            if "btp_" not in line] == ["call_000_Add(coll, p, c)", "call_000_Add(coll, 0, 0)"]


def test_float_collection():
    coll = diagram.FloatPointNumCollection()
    control.clear_call_log()
    assert coll.add(15.0) == 0
    assert coll.last_index_of(1.5) == 0
    assert coll.index_of(item=1.5, index=0, count=1) == 0
    assert coll.binary_search(-0.0) == 0
    for call in (lambda: coll.add(15), lambda: coll.add(True), lambda: coll.binary_search("1.5")):
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value).startswith("numeric argument expected, got '")
    with pytest.raises(TypeError) as caught:
        coll.index_of(1.0)
    assert len(texts(caught)) == 2
    assert calls(interop_of(diagram.FloatPointNumCollection), coll=coll) == [
        'call_000_Add(coll, "15")', 'call_000_LastIndexOf(coll, "1.5")', 'call_001_IndexOf(coll, "1.5", 0, 1)',
        'call_000_BinarySearch(coll, "-0")']


def test_float_collection_as_a_setting():
    settings = diagram.Diagram().document_settings
    coll = diagram.FloatPointNumCollection()
    control.clear_call_log()
    settings.snap_angles = coll
    settings.snap_angles = None
    with pytest.raises(TypeError) as caught:
        settings.snap_angles = [15.0, 30.0]
    assert str(caught.value) == "can't build FloatPointNumCollection value from 'list'"
    with pytest.raises(TypeError) as caught:
        settings.snap_angles = diagram.FontCollection()
    assert str(caught.value) == "can't build FloatPointNumCollection value from 'zelmio.diagram.FontCollection'"
    assert [line for line in calls("TlmCs_Document_49781AC4", coll=coll) if "SnapAngles" in line] == [
        "set_SnapAngles(%d, coll)" % probe.handle_of(settings), "set_SnapAngles(%d, 0)" % probe.handle_of(settings)]


@pytest.mark.parametrize("call, logged", [
    (lambda c: c.copy_to([]), 'call_000_CopyTo(coll, "python-object:2")'),
    (lambda c: c.copy_to(None), "call_000_CopyTo(coll, 0)"),
    (lambda c: c.copy_to([diagram.MoveTo()]), 'call_000_CopyTo(coll, "python-object:2")'),
    (lambda c: c.copy_to(0, (), 0, 0), 'call_001_CopyTo(coll, 0, "python-object:3", 0, 0)'),
])
def test_row_collection_copy_to(call, logged):
    coll = diagram.Geom().coordinate_col.move_to_col
    control.clear_call_log()
    assert call(coll) is None
    assert calls(interop_of(diagram.MoveToCollection), coll=coll) == [logged]


def test_copy_to_refuses_what_is_no_array():
    coll = diagram.FloatPointNumCollection()
    with pytest.raises(TypeError) as caught:
        coll.copy_to(5)
    assert texts(caught)[0] == "can't build Array value from 'int'"
    with pytest.raises(TypeError) as caught:
        coll.copy_to(diagram.FloatPointNumCollection())
    assert texts(caught)[0] == "can't build Array value from 'zelmio.diagram.FloatPointNumCollection'"


# ---- geometry rows and sections -------------------------------------------------

ROWS = [
    ("EllipticalArcTo", "xyabcd"),
    ("InfiniteLine", "xyab"),
    ("LineTo", "xy"),
    ("MoveTo", "xy"),
    ("NURBSTo", "xyabcd"),
]


@pytest.mark.parametrize("name, letters", ROWS, ids=[row[0] for row in ROWS])
def test_geometry_rows(name, letters):
    cls = getattr(diagram, name)
    row, cell = cls(), diagram.DoubleValue()
    interop = interop_of(cls)
    assert isinstance(row, diagram.Coordinate)
    control.clear_call_log()
    row.ix = 3
    assert row.ix == 3
    expected = ["set_IX(row, 3)", "get_IX(row)"]
    for letter in letters:
        assert type(getattr(row, letter)) is diagram.DoubleValue
        setattr(row, letter, cell)
        setattr(row, letter, None)
        assert getattr(row, letter) is None
        big = letter.upper()
        expected += ["get_%s(row)" % big, "set_%s(row, cell)" % big, "set_%s(row, 0)" % big, "get_%s(row)" % big]
    assert calls(interop, row=row, cell=cell) == expected
    for letter in set("abcde") - set(letters) - ({"e"} if name == "NURBSTo" else set()):
        with pytest.raises(AttributeError):
            getattr(row, letter)


@pytest.mark.parametrize("name", [row[0] for row in ROWS])
def test_geometry_row_refusals(name):
    row = getattr(diagram, name)()
    number = diagram.IntValue(1, UNIT)
    control.clear_call_log()
    for value, type_name in ((1.0, "float"), (number, "zelmio.diagram.IntValue"), ("1", "str")):
        with pytest.raises(TypeError) as caught:
            row.x = value
        assert str(caught.value) == "can't build DoubleValue value from '%s'" % type_name
    with pytest.raises(TypeError):
        del row.y
    with pytest.raises(TypeError) as caught:
        row.ix = 1.0
    assert str(caught.value) == "integer argument expected, got 'float'"
    assert [line for line in calls(interop_of(type(row))) if "btp_" not in line] == []
    # A wrapped object of another class is put to the managed side first.
    assert calls(DOUBLE_VALUE, number=number) == ["btp_IsAssignable(number)"]


def test_nurbs_knot_cell_and_inherited_clone():
    row, text = diagram.NURBSTo(), managed(diagram.StrValue)
    control.clear_call_log()
    assert type(row.e) is diagram.StrValue
    row.e = text
    row.e = None
    with pytest.raises(TypeError) as caught:
        row.e = "knots"
    assert str(caught.value) == "can't build StrValue value from 'str'"
    assert row.clone() is None
    assert calls(interop_of(diagram.NURBSTo), row=row, text=text) == [
        "get_E(row)", "set_E(row, text)", "set_E(row, 0)"]
    # clone is Coordinate's: it goes through Coordinate's table.
    assert calls(COORDINATE, row=row) == ["call_000_Clone(row)"]


def test_geometry_row_casts():
    row = diagram.MoveTo()
    as_coordinate = diagram.Coordinate._cast_to(row)
    assert as_coordinate.status == 1 and type(as_coordinate.value) is diagram.Coordinate
    back = diagram.MoveTo._cast_as(as_coordinate.value)
    assert back.status == 1 and type(back.value) is diagram.MoveTo and back.value == row
    assert diagram.LineTo._cast_to(row).status == 0
    assert diagram.LineTo._is_assignable(row) is False


def test_geom_section():
    geom, flag = diagram.Geom(), diagram.BoolValue(diagram.BOOL.TRUE, UNIT)
    control.clear_call_log()
    first, second = geom.coordinate_col, geom.coordinate_col
    assert type(first) is diagram.CoordinateCollection and first is not second
    assert [type(getattr(first, name)) for name in ("move_to_col", "line_to_col", "infinite_line_col",
                                                     "elliptical_arc_to_col", "nurbs_to_col")] == [
        diagram.MoveToCollection, diagram.LineToCollection, diagram.InfiniteLineCollection,
        diagram.EllipticalArcToCollection, diagram.NURBSToCollection]
    assert geom.next_coordinate_ix == 0
    for name in ("coordinate_col", "next_coordinate_ix"):
        with pytest.raises(AttributeError):
            setattr(geom, name, None)
    expected = ["get_CoordinateCol(geom)", "get_CoordinateCol(geom)", "get_NextCoordinateIX(geom)"]
    for name, managed_name in (("no_fill", "NoFill"), ("no_line", "NoLine"), ("no_show", "NoShow"),
                               ("no_snap", "NoSnap"), ("no_quick_drag", "NoQuickDrag")):
        assert type(getattr(geom, name)) is diagram.BoolValue
        setattr(geom, name, flag)
        setattr(geom, name, None)
        with pytest.raises(TypeError) as caught:
            setattr(geom, name, True)
        assert str(caught.value) == "can't build BoolValue value from 'bool'"
        expected += ["get_%s(geom)" % managed_name, "set_%s(geom, flag)" % managed_name,
                     "set_%s(geom, 0)" % managed_name]
    assert geom.clone() is None
    assert calls(interop_of(diagram.Geom), geom=geom, flag=flag) == expected + ["call_000_Clone(geom)"]
    with pytest.raises(TypeError):
        diagram.Geom(1)


# ---- enum cells ------------------------------------------------------------------

ENUM_CELLS = [
    ("GlueType", "GlueTypeValue"), ("GridDensity", "GridDensityValue"), ("HorzAlign", "HorzAlignValue"),
    ("LineAdjustFrom", "LineAdjustFromValue"), ("LineAdjustTo", "LineAdjustToValue"),
    ("LineJumpCode", "LineJumpCodeValue"), ("LineJumpStyle", "LineJumpStyleValue"),
    ("LinePattern", "LinePatternValue"), ("LineRouteExt", "LineRouteExtValue"),
    ("LocalizeFont", "LocalizeFontValue"), ("ObjType", "ObjTypeValue"), ("ObjectKind", "ObjectKindValue"),
    ("OutputFormat", "OutputFormatValue"),
]
# Entry shapes: B and D have clone, C is_themed, D a writable ufe.
WITH_CLONE = {"GridDensity", "LocalizeFont", "ObjectKind", "OutputFormat"}


@pytest.mark.parametrize("name, enum_name", ENUM_CELLS, ids=[row[0] for row in ENUM_CELLS])
def test_enum_cells(name, enum_name):
    cls, enum = getattr(diagram, name), getattr(diagram, enum_name)
    first, last = list(enum)[0], list(enum)[-1]
    control.clear_call_log()
    cell = cls(last)
    cell.value = first
    assert cell.value is first
    assert type(cell.ufe) is diagram.UnitFormulaErr
    assert calls(interop_of(cls), cell=cell) == [
        "ctor_000_%s(%d)" % (name, last), "set_Value(cell, %d)" % first, "get_Value(cell)", "get_Ufe(cell)"]
    assert cls(value=first).value is first
    for bad in (int(first), diagram.BOOL.TRUE, None):
        with pytest.raises(TypeError) as caught:
            cls(bad)
        assert str(caught.value) == "can't build %s value from '%s'" % (enum_name, type(bad).__name__)
        with pytest.raises(TypeError):
            cell.value = bad
    with pytest.raises(TypeError):
        del cell.value
    assert hasattr(cell, "clone") == (name in WITH_CLONE)
    assert hasattr(cell, "is_themed") == (name == "LinePattern")
    if name != "LocalizeFont":
        with pytest.raises(AttributeError):
            cell.ufe = None


def test_line_section_takes_a_line_pattern_cell():
    line, pattern = managed(diagram.Line), diagram.LinePattern(list(diagram.LinePatternValue)[0])
    glue = diagram.GlueType(list(diagram.GlueTypeValue)[0])
    control.clear_call_log()
    line.line_pattern = pattern
    line.line_pattern = None
    assert line.line_pattern is None
    with pytest.raises(TypeError) as caught:
        line.line_pattern = glue
    assert str(caught.value) == "can't build LinePattern value from 'zelmio.diagram.GlueType'"
    assert calls(interop_of(diagram.Line), line=line, pattern=pattern) == [
        "set_LinePattern(line, pattern)", "set_LinePattern(line, 0)", "get_LinePattern(line)"]
    assert calls(interop_of(diagram.LinePattern), glue=glue) == ["btp_IsAssignable(glue)"]


def test_line_pattern_is_themed_and_localize_font_ufe():
    pattern = diagram.LinePattern(list(diagram.LinePatternValue)[0])
    font = diagram.LocalizeFont(diagram.LocalizeFontValue.ALWAYS_LOCALIZE_FONT)
    ufe = font.ufe
    control.clear_call_log()
    pattern.is_themed = True
    assert pattern.is_themed is True
    with pytest.raises(TypeError) as caught:
        pattern.is_themed = 1
    assert str(caught.value) == "can't build bool from 'int'"
    font.ufe = None
    font.ufe = ufe
    with pytest.raises(TypeError) as caught:
        font.ufe = pattern
    assert str(caught.value) == "can't build UnitFormulaErr value from 'zelmio.diagram.LinePattern'"
    assert font.clone() is None
    assert calls(interop_of(diagram.LinePattern), cell=pattern) == ["set_IsThemed(cell, true)", "get_IsThemed(cell)"]
    assert calls(interop_of(diagram.LocalizeFont), cell=font, ufe=ufe) == [
        "set_Ufe(cell, 0)", "set_Ufe(cell, ufe)", "call_000_Clone(cell)"]


# ---- shape-sheet sections ------------------------------------------------------

SECTIONS = ["Event", "Fill", "Foreign", "ForeignData", "Group", "HeaderFooter", "HeaderFooterFont", "Help",
            "Image", "Layout", "Line", "Misc"]


@pytest.mark.parametrize("name", SECTIONS)
def test_sections_have_no_constructor(name):
    with pytest.raises(TypeError) as caught:
        getattr(diagram, name)()
    assert str(caught.value) == "type has no available constructor"


EVENT_CELLS = [("the_data", "TheData"), ("the_text", "TheText"), ("event_dbl_click", "EventDblClick"),
               ("event_xf_mod", "EventXFMod"), ("event_drop", "EventDrop"), ("event_multi_drop", "EventMultiDrop")]


@pytest.mark.parametrize("name, managed_name", EVENT_CELLS)
def test_event_section_cells(name, managed_name):
    event, cell, number = managed(diagram.Event), diagram.DoubleValue(1.0, UNIT), diagram.IntValue(1, UNIT)
    control.clear_call_log()
    first, second = getattr(event, name), getattr(event, name)
    assert type(first) is diagram.DoubleValue and first is not second
    setattr(event, name, cell)
    assert getattr(event, name) == cell
    setattr(event, name, None)
    for value, type_name in ((1.0, "float"), (number, "zelmio.diagram.IntValue")):
        with pytest.raises(TypeError) as caught:
            setattr(event, name, value)
        assert str(caught.value) == "can't build DoubleValue value from '%s'" % type_name
    with pytest.raises(TypeError):
        delattr(event, name)
    assert calls(interop_of(diagram.Event), event=event, cell=cell) == [
        "get_%s(event)" % managed_name, "get_%s(event)" % managed_name, "set_%s(event, cell)" % managed_name,
        "get_%s(event)" % managed_name, "set_%s(event, 0)" % managed_name]


def test_event_section_clone_and_casts():
    event = managed(diagram.Event)
    control.clear_call_log()
    assert event.clone() is None
    with pytest.raises(TypeError):
        event.clone(1)
    cast = diagram.Event._cast_to(event)
    assert cast.status == 1 and type(cast.value) is diagram.Event
    assert diagram.Fill._cast_to(event).status == 0
    assert calls(interop_of(diagram.Event), event=event)[0] == "call_000_Clone(event)"


def test_fill_section_cells_of_several_classes():
    fill = managed(diagram.Fill)
    background = fill.fill_bkgnd
    control.clear_call_log()
    fill.fill_foregnd = background
    assert type(fill.fill_pattern) is diagram.IntValue
    assert type(fill.shape_shdw_type) is diagram.ShapeShdwType
    first, second = fill.gradient_fill, fill.gradient_fill
    assert type(first) is diagram.GradientFill and first is not second
    with pytest.raises(AttributeError):
        fill.gradient_fill = None
    for name, value, text in (("fill_pattern", 1, "can't build IntValue value from 'int'"),
                              ("fill_foregnd", "#FF0000", "can't build ColorValue value from 'str'"),
                              ("shape_shdw_show", diagram.BOOL.TRUE, "can't build ShapeShdwShow value from 'BOOL'")):
        with pytest.raises(TypeError) as caught:
            setattr(fill, name, value)
        assert str(caught.value) == text
    entries = calls(interop_of(diagram.Fill), fill=fill, background=background)
    assert entries[0] == "set_FillForegnd(fill, background)"
    assert not any(line.startswith(("set_FillPattern", "set_ShapeShdwShow")) for line in entries)


# ---- font sources ------------------------------------------------------------------

def test_font_source_constructors():
    control.clear_call_log()
    sources = [diagram.FileFontSource("/fonts/a.ttf"), diagram.FileFontSource(file_path=None),
               diagram.FolderFontSource("/fonts", True),
               diagram.FolderFontSource(folder_path="/fonts", scan_subfolders=False),
               diagram.MemoryFontSource(b"font"), diagram.MemoryFontSource(bytearray(b"fo")),
               diagram.MemoryFontSource(memoryview(b"f")), diagram.MemoryFontSource(None)]
    assert all(isinstance(source, diagram.FontSourceBase) for source in sources)
    assert [line.partition(".")[2] for line in control.call_log() if "ctor_" in line] == [
        'ctor_000_FileFontSource("/fonts/a.ttf")', "ctor_000_FileFontSource(None)",
        'ctor_000_FolderFontSource("/fonts", true)', 'ctor_000_FolderFontSource("/fonts", false)',
        'ctor_000_MemoryFontSource("bytes:4")', 'ctor_000_MemoryFontSource("bytes:2")',
        'ctor_000_MemoryFontSource("bytes:1")', 'ctor_000_MemoryFontSource("bytes:None")']


@pytest.mark.parametrize("call, error, text", [
    (lambda: diagram.FileFontSource(5), TypeError, "can't build String from 'int'"),
    (lambda: diagram.FileFontSource(), TypeError, None),
    (lambda: diagram.FolderFontSource("/fonts", 1), TypeError, "can't build bool from 'int'"),
    (lambda: diagram.FolderFontSource("/fonts"), TypeError, None),
    (lambda: diagram.FolderFontSource(folder_path="/fonts", scan_sub_folders=True), TypeError, None),
    (lambda: diagram.MemoryFontSource("font"), TypeError, "can't build byte[] from 'str'"),
    (lambda: diagram.MemoryFontSource(memoryview(b"abcd")[::2]), BufferError, None),
    (lambda: diagram.FontSourceBase(), TypeError, "type has no available constructor"),
])
def test_font_source_constructors_refused(call, error, text):
    control.clear_call_log()
    with pytest.raises(error) as caught:
        call()
    assert not isinstance(caught.value.args[0], list)
    assert text is None or str(caught.value) == text
    assert not any("ctor_" in line for line in control.call_log())


def test_memory_font_source_releases_its_buffer():
    data = bytearray(b"font data")
    diagram.MemoryFontSource(data)
    data.extend(b"+")  # refused while a buffer export is still held
    control.script_exception(NS + interop_of(diagram.MemoryFontSource) + ".ctor_000_MemoryFontSource",
                             "System.ArgumentException", "not a font")
    with pytest.raises(RuntimeError):
        diagram.MemoryFontSource(data)
    data.extend(b"+")


FONT_FILE = diagram.FontSourceType.FONT_FILE


@pytest.mark.parametrize("make, members", [
    (lambda: diagram.FileFontSource("a.ttf"), [("file_path", "FilePath", None), ("type", "Type", FONT_FILE)]),
    (lambda: diagram.FolderFontSource("/f", True),
     [("folder_path", "FolderPath", None), ("scan_sub_folders", "ScanSubFolders", False), ("type", "Type", FONT_FILE)]),
    (lambda: diagram.MemoryFontSource(b"x"), [("font_data", "FontData", None), ("type", "Type", FONT_FILE)]),
], ids=["FileFontSource", "FolderFontSource", "MemoryFontSource"])
def test_font_source_properties_read_their_own_entries(make, members):
    source = make()
    cls = type(source)
    control.clear_call_log()
    for name, _, default in members:
        assert getattr(source, name) == default
        with pytest.raises(AttributeError):
            setattr(source, name, default)
    assert calls(interop_of(cls), src=source) == ["get_%s(src)" % managed_name for _, managed_name, _ in members]
    assert calls(FONT_SOURCE_BASE) == []
    control.script_result(NS + interop_of(cls) + ".get_Type", 2)
    assert source.type is diagram.FontSourceType.MEMORY_FONT


def test_font_source_casts():
    folder = diagram.FolderFontSource("/fonts", True)
    as_base = diagram.FontSourceBase._cast_to(folder)
    assert as_base.status == 1 and type(as_base.value) is diagram.FontSourceBase
    control.clear_call_log()
    assert as_base.value.type is diagram.FontSourceType.FONT_FILE
    assert calls(FONT_SOURCE_BASE, base=as_base.value) == ["get_Type(base)"]
    back = diagram.FolderFontSource._cast_to(as_base.value)
    assert back.status == 1 and type(back.value) is diagram.FolderFontSource
    assert diagram.MemoryFontSource._cast_to(as_base.value).status == 0


# ---- font configuration -----------------------------------------------------------

def test_font_config_static_fields():
    configs = diagram.FontConfigs()
    diagram.FontConfigs.set_default_font_name("Arial")
    diagram.FontConfigs.set_prefer_system_font_substitutes(False)
    control.clear_call_log()
    assert diagram.FontConfigs.default_font_name == "Arial"
    assert configs.default_font_name == "Arial"
    assert diagram.FontConfigs.prefer_system_font_substitutes is False
    assert configs.set_prefer_system_font_substitutes(True) is None
    assert configs.prefer_system_font_substitutes is True
    assert diagram.FontConfigs.set_default_font_name(None) is None
    assert diagram.FontConfigs.default_font_name is None
    # Static: no handle goes with them, read through the class or an instance.
    assert calls(FONT_CONFIGS) == [
        "getsa_DefaultFontName()", "getsa_DefaultFontName()", "getsa_PreferSystemFontSubstitutes()",
        "setsa_PreferSystemFontSubstitutes(true)", "getsa_PreferSystemFontSubstitutes()",
        "setsa_DefaultFontName(None)", "getsa_DefaultFontName()"]


@pytest.mark.parametrize("call, text", [
    (lambda c: c.set_prefer_system_font_substitutes(1), "can't build bool from 'int'"),
    (lambda c: c.set_default_font_name(5), "can't build String from 'int'"),
    (lambda c: c.set_default_font_name(value="Arial"), None),
    (lambda c: c.set_default_font_name(), None),
    (lambda c: c.set_default_font_name("Arial", "Courier"), None),
    (lambda c: c.set_font_folder("/fonts"), None),
    (lambda c: c.set_font_folder("/fonts", 1), "can't build bool from 'int'"),
    (lambda c: c.get_font_sources(None), None),
])
def test_font_config_refusals(call, text):
    diagram.FontConfigs.set_default_font_name("Arial")
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        call(diagram.FontConfigs)
    assert not isinstance(caught.value.args[0], list)
    assert text is None or str(caught.value) == text
    assert [line for line in calls(FONT_CONFIGS) if not line.startswith("btp_")] == []
    assert diagram.FontConfigs.default_font_name == "Arial"


def test_font_config_fields_cannot_be_assigned():
    diagram.FontConfigs.set_default_font_name("Arial")
    with pytest.raises((TypeError, AttributeError)):
        diagram.FontConfigs.default_font_name = "Courier"
    with pytest.raises((TypeError, AttributeError)):
        diagram.FontConfigs().default_font_name = "Courier"
    assert diagram.FontConfigs.default_font_name == "Arial"
    assert type(vars(diagram.FontConfigs)["default_font_name"]).__name__ == "_FieldDescrType"


def test_font_folders():
    individual = diagram.LoadOptions().font_configs
    assert type(individual) is diagram.IndividualFontConfigs
    control.clear_call_log()
    assert diagram.FontConfigs.set_font_folder("/fonts", True) is None
    assert diagram.FontConfigs().set_font_folder(font_folder=None, recursive=False) is None
    assert individual.set_font_folder("/mine", False) is None
    with pytest.raises(TypeError):
        individual.set_font_folder("/mine")
    assert [line for line in calls(FONT_CONFIGS) if "ctor_" not in line] == [
        'call_000_SetFontFolder("/fonts", true)', "call_000_SetFontFolder(None, false)"]
    assert calls(INDIVIDUAL_FONT_CONFIGS, configs=individual) == ['call_000_SetFontFolder(configs, "/mine", false)']


def test_font_substitutes_and_sources():
    folder, memory = diagram.FolderFontSource("/fonts", True), diagram.MemoryFontSource(b"font")
    individual = diagram.IndividualFontConfigs()
    control.clear_call_log()
    diagram.FontConfigs.set_font_substitutes("Arial", ["Liberation Sans"])
    diagram.FontConfigs.set_font_substitutes("Arial", ("Liberation Sans",))
    diagram.FontConfigs.set_font_substitutes("Arial", None)
    diagram.FontConfigs.set_font_folders(["/a", "/b"], True)
    diagram.FontConfigs.set_font_sources([folder, memory])
    individual.set_font_sources(None)
    assert diagram.FontConfigs.get_font_substitutes("Arial") is None
    assert diagram.FontConfigs.get_font_sources() is None
    assert calls(FONT_CONFIGS) == [
        'call_000_SetFontSubstitutes("Arial", "python-object:2")',
        'call_000_SetFontSubstitutes("Arial", "python-object:3")', 'call_000_SetFontSubstitutes("Arial", 0)',
        'call_000_SetFontFolders("python-object:2", true)', 'call_000_SetFontSources("python-object:2")',
        'call_000_GetFontSubstitutes("Arial")', "call_000_GetFontSources()"]
    assert calls(INDIVIDUAL_FONT_CONFIGS, configs=individual) == ["call_000_SetFontSources(configs, 0)"]


# ---- readiness ----------------------------------------------------------------------


def run_case(run_python, missing, body):
    return run_scenario(run_python, PRELUDE, missing, body)


def test_font_source_base_not_ready(run_python):
    text = bind_error(NS + FONT_SOURCE_BASE, "get_Type", MISSING_METHOD)
    out = run_case(run_python, NS + FONT_SOURCE_BASE + ".get_Type", r"""
out["sources"] = [attempt(diagram.FileFontSource, "a.ttf"), attempt(diagram.FolderFontSource, "/f", True),
                  attempt(diagram.MemoryFontSource, b"x"), attempt(diagram.FolderFontSource._type_of)]
out["base"] = attempt(diagram.FontSourceBase._cast_to, None)
out["configs"] = attempt(diagram.IndividualFontConfigs)
""")
    cause = [["TypeError", "one or more refereced type is not initialized", True], ["TypeError", text, True]]
    assert out["sources"] == [cause] * 4
    assert out["base"] == [["TypeError", text, True]]
    assert out["configs"] == "IndividualFontConfigs"


def test_font_configs_not_ready(run_python):
    text = bind_error(NS + FONT_CONFIGS, "btp_IsAssignable", MISSING_METHOD)
    out = run_case(run_python, NS + FONT_CONFIGS + ".btp_IsAssignable", r"""
control.clear_call_log()
out["fields"] = [attempt(lambda: diagram.FontConfigs.default_font_name),
                 attempt(lambda: diagram.FontConfigs.prefer_system_font_substitutes)]
out["statics"] = [attempt(diagram.FontConfigs.set_default_font_name, "Arial"),
                  attempt(diagram.FontConfigs.set_prefer_system_font_substitutes, 1),
                  attempt(diagram.FontConfigs.set_font_folder, "/f", True),
                  attempt(diagram.FontConfigs._type_of)]
out["new"] = attempt(diagram.FontConfigs)
out["individual"] = attempt(lambda: diagram.IndividualFontConfigs().set_font_folder("/f", True))
out["calls"] = [line for line in control.call_log() if "FontConf_" in line]
""")
    failure = [["TypeError", text, True]]
    assert out["fields"] == [failure] * 2
    assert out["statics"] == [failure] * 4
    assert out["new"] == failure
    assert out["individual"] == "NoneType"
    assert out["calls"] == []
