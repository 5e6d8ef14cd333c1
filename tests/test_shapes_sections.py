"""Shapes, their collection and the page sheet sections, driven through the
stand-in and checked in its call log."""
import io
import uuid

import pytest

import zelmio.diagram as diagram
from zelmio.vondrel import Object
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe

from member_helpers import (CASTING, CLASSES, calls, entry, managed,
                            nothing_leaks, own_entries, sample, texts)  # noqa: F401

SHAPE = diagram.Shape
SHAPES = diagram.ShapeCollection
SECTIONS = ["PageSheet", "PageProps", "RulerGrid", "PageLayout", "PrintProps", "Protection"]


# Objects are made in the test, not in fixtures: pytest holds fixture values
# past the leak check.
def new_shape():
    made = diagram.Shape()
    control.clear_call_log()
    return made


def new_shapes():
    made = managed(SHAPES)
    control.clear_call_log()
    return made


def saving(name):
    return managed(getattr(diagram.saving, name), "Saving." + name)


# ---- every entry of Shape ---------------------------------------------------------

def enum_result(kind):
    return kind.startswith("enum:")


def test_every_shape_entry_is_reached():
    """Each overload by its keywords, each getter, each setter with a value of
    its kind: the call log holds every own entry once, with the arguments in
    keyword order."""
    shape = new_shape()
    record = CLASSES["Shape"]
    expected = []
    for method in record["methods"]:
        if enum_result(method["result"]):
            # the default 0 is no member of every enum
            member = list(getattr(diagram, method["result"][5:]))[0]
            control.script_result(entry(SHAPE, "call_000_" + method["managed"]), int(member))
        for number, overload in enumerate(method["overloads"]):
            args = {keyword: sample(kind)[0] for keyword, kind in overload}
            logged = "".join(", " + sample(kind)[1] for _, kind in overload)
            expected.append("call_%03d_%s(shape%s)" % (number, method["managed"], logged))
            getattr(shape, method["python"])(**args)
    for prop in record["properties"]:
        getattr(shape, prop["python"])
        expected.append("get_%s(shape)" % prop["managed"])
        if prop["writable"]:
            value, logged = sample(prop["kind"])
            setattr(shape, prop["python"], value)
            expected.append("set_%s(shape, %s)" % (prop["managed"], logged))
    got = [line for line in calls(SHAPE, shape=shape) if not line.startswith("btp_")]
    assert got == expected
    assert ["ctor_000_Shape"] + [line.partition("(")[0] for line in got] == own_entries(SHAPE)


def test_shape_casting_entries():
    shape = new_shape()
    source = Object(probe.handle_of(shape))  # borrows the shape's handle
    SHAPE._type_of()
    assert SHAPE._cast_to(shape).status == 1
    assert type(SHAPE._reinterpret_obj(source)) is SHAPE
    assert SHAPE._cast_as(shape).status == 1
    assert SHAPE._is_assignable(shape) is True
    assert [line.partition("(")[0] for line in calls(SHAPE)] == list(CASTING)


def test_shape_constructor():
    control.clear_call_log()
    made = diagram.Shape()
    assert calls(SHAPE, made=made) == ["ctor_000_Shape()"]
    for args, kwargs in (((1,), {}), ((), {"x": 1})):
        with pytest.raises(TypeError):
            diagram.Shape(*args, **kwargs)
    assert calls(SHAPE, made=made) == ["ctor_000_Shape()"]


# ---- Shape's methods: overloads, arguments, results ---------------------------------

def new_options():
    return {"image": saving("ImageSaveOptions"), "html": saving("HTMLSaveOptions"),
            "svg": saving("SVGSaveOptions"), "calc": diagram.CalculateOptions()}


STYLE = list(diagram.PresetStyleMatricsValue)[1]
COLOR = list(diagram.PresetColorMatricsValue)[2]


@pytest.mark.parametrize("call, logged", [
    (lambda s, o: s.to_pdf(None), "call_000_ToPdf(shape, None)"),
    (lambda s, o: s.to_pdf("a.pdf"), 'call_000_ToPdf(shape, "a.pdf")'),
    (lambda s, o: s.to_pdf(stream=None), "call_001_ToPdf(shape, 0)"),
    (lambda s, o: s.to_pdf(io.BytesIO()), 'call_001_ToPdf(shape, "python-object:2")'),
    (lambda s, o: s.to_image("a.png", None), 'call_000_ToImage(shape, "a.png", 0)'),
    (lambda s, o: s.to_image(io.BytesIO(), o["image"]), 'call_001_ToImage(shape, "python-object:2", image)'),
    (lambda s, o: s.to_image(image_file=None, options=o["image"]), "call_000_ToImage(shape, None, image)"),
    (lambda s, o: s.to_html(None, o["html"]), "call_000_ToHTML(shape, None, html)"),
    (lambda s, o: s.to_html(stream=None, options=None), "call_001_ToHTML(shape, 0, 0)"),
    (lambda s, o: s.to_svg("a.svg", o["svg"]), 'call_000_ToSvg(shape, "a.svg", svg)'),
    (lambda s, o: s.refresh_data(), "call_000_RefreshData(shape)"),
    (lambda s, o: s.refresh_data(None), "call_001_RefreshData(shape, 0)"),
    (lambda s, o: s.refresh_data(options=o["calc"]), "call_001_RefreshData(shape, calc)"),
    (lambda s, o: s.set_connector_jump_value(diagram.ConLineJumpCodeValue(1), diagram.ConLineJumpStyleValue(2)),
     "call_000_SetConnectorJumpValue(shape, 1, 2)"),
    (lambda s, o: s.set_preset_theme_style_matrics(STYLE, COLOR),
     "call_000_SetPresetThemeStyleMatrics(shape, %d, %d)" % (STYLE, COLOR)),
    (lambda s, o: s.copy(None), "call_000_Copy(shape, 0)"),
    (lambda s, o: s.is_glued(None), "call_000_IsGlued(shape, 0)"),
    (lambda s, o: s.get_relation_flag(shape=None), "call_000_GetRelationFlag(shape, 0)"),
    (lambda s, o: s.move(1.0, 2.5), 'call_000_Move(shape, "1", "2.5")'),
    (lambda s, o: s.move_to(new_pin_y=2.0, new_pin_x=1.0), 'call_000_MoveTo(shape, "1", "2")'),
    (lambda s, o: s.replace_text("a", None), 'call_000_ReplaceText(shape, "a", None)'),
])
def test_shape_methods_reach_their_entries(call, logged):
    shape, options = diagram.Shape(), new_options()
    if "RelationFlag" in logged:
        control.script_result(entry(SHAPE, "call_000_GetRelationFlag"), int(list(diagram.RelationFlag)[0]))
    control.clear_call_log()
    call(shape, options)
    got = [line for line in calls(SHAPE, shape=shape, **options) if not line.startswith("btp_")]
    assert got == [logged]


@pytest.mark.parametrize("call, first, second", [
    (lambda s: s.to_pdf(42), "can't build String from 'int'", "can't build Stream from 'int'"),
    (lambda s: s.to_image("a.png", 1), "can't build ImageSaveOptions value from 'int'",
     "can't build Stream from 'str'"),
    (lambda s: s.to_image(None, 1), "can't build ImageSaveOptions value from 'int'",
     "can't build ImageSaveOptions value from 'int'"),
    (lambda s: s.refresh_data(1), "function takes at most 0 arguments (1 given)",
     "can't build CalculateOptions value from 'int'"),
])
def test_shape_overloads_all_refused(call, first, second):
    shape = new_shape()
    with pytest.raises(TypeError) as caught:
        call(shape)
    assert texts(caught) == [first, second]
    assert [line for line in calls(SHAPE) if "call_" in line] == []


@pytest.mark.parametrize("call, text", [
    (lambda s: s.set_connectors_type(0), "can't build ConnectorsTypeValue value from 'int'"),
    (lambda s: s.move(1, 2), "numeric argument expected, got 'int'"),
    (lambda s: s.set_width(1), "numeric argument expected, got 'int'"),
    (lambda s: s.set_height(True), "numeric argument expected, got 'bool'"),
    (lambda s: s.set_angle("1"), "numeric argument expected, got 'str'"),
    (lambda s: s.move_to(1.0, 2), "numeric argument expected, got 'int'"),
    (lambda s: s.copy(diagram.Para()), "can't build Shape value from 'zelmio.diagram.Para'"),
    (lambda s: s.glued_shapes(0, "", None), "can't build GluedShapesFlags value from 'int'"),
    (lambda s: s.replace_text(b"a", "b"), "can't build String from 'bytes'"),
])
def test_shape_method_arguments_refused(call, text):
    shape = new_shape()
    with pytest.raises(TypeError) as caught:
        call(shape)
    assert str(caught.value) == text
    assert [line for line in calls(SHAPE) if "call_" in line] == []


def test_shape_results():
    shape = new_shape()
    control.script_result(entry(SHAPE, "call_000_IsInGroup"), 0x100)
    assert shape.is_in_group() is False
    control.script_result(entry(SHAPE, "call_000_IsInGroup"), 0x102)
    assert shape.is_in_group() is True
    control.script_result(entry(SHAPE, "call_000_GetConnectorsType"), 2)
    assert shape.get_connectors_type() is diagram.ConnectorsTypeValue(2)
    member = list(diagram.RelationFlag)[0]
    control.script_result(entry(SHAPE, "call_000_GetRelationFlag"), int(member))
    assert shape.get_relation_flag(shape) is member
    assert type(shape.get_relation_shape_collection()) is diagram.RelationShapeCollection
    assert type(shape.get_connector_rule()) is diagram.ConnectorRule
    for name in ("call_000_GetRelationShapeCollection", "call_000_GetConnectorRule"):
        control.script_result(entry(SHAPE, name), 0)
    assert shape.get_relation_shape_collection() is None
    assert shape.get_connector_rule() is None


def test_shape_id_arrays():
    shape = new_shape()
    for name in ("ConnectedShapes", "GluedShapes", "DependsOnShapes"):
        control.script_result(entry(SHAPE, "call_000_" + name), 0)
    flags = list(diagram.ConnectedShapesFlags)[0]
    assert shape.connected_shapes(flags, None) is None
    assert shape.glued_shapes(list(diagram.GluedShapesFlags)[0], "c", None) is None
    assert shape.depends_on_shapes() is None


def test_shape_managed_exception():
    shape = new_shape()
    control.script_exception(entry(SHAPE, "call_000_ToPdf"), "System.IO.IOException", "disk full")
    with pytest.raises(RuntimeError) as caught:
        shape.to_pdf("a.pdf")
    assert str(caught.value) == "Proxy error(System.IO.IOException): disk full"
    # the first overload that parsed stands: the stream overload is not tried
    assert [line for line in calls(SHAPE, shape=shape) if "call_" in line] == ['call_000_ToPdf(shape, "a.pdf")']


# ---- Shape's properties ---------------------------------------------------------------

@pytest.mark.parametrize("name, value, error, text", [
    ("two_d", 1, TypeError, "can't build bool from 'int'"),
    ("id", True, TypeError, "integer argument expected, got 'bool'"),
    ("id", 2 ** 63, OverflowError, None),
    ("type", 1, TypeError, "can't build TypeValue value from 'int'"),
    ("unique_id", "12345678-1234-5678-1234-567812345678", TypeError, "can't build Guid from 'str'"),
    ("name", b"n", TypeError, "can't build String from 'bytes'"),
    ("line_style", diagram.Para, TypeError, "can't build StyleSheet value from 'zelmio.diagram.Para'"),
    ("master_shape", diagram.Para, TypeError, "can't build Shape value from 'zelmio.diagram.Para'"),
    ("props", [], TypeError, "can't build PropCollection value from 'list'"),
    ("one_d", True, AttributeError, None),
    ("root_shape", None, AttributeError, None),
    ("shapes", None, AttributeError, None),
])
def test_shape_setters_refuse(name, value, error, text):
    shape = new_shape()
    if value is diagram.Para:
        value = diagram.Para()
    with pytest.raises(error) as caught:
        setattr(shape, name, value)
    if text:
        assert str(caught.value) == text
    assert [line for line in calls(SHAPE) if line.startswith("set_")] == []


def test_shape_properties():
    shape = new_shape()
    shape.name = None
    shape.unique_id = uuid.UUID(int=5)
    assert shape.unique_id == uuid.UUID(int=5)
    shape.type = diagram.TypeValue.GUIDE
    assert shape.type is diagram.TypeValue.GUIDE
    shape.parent_shape = None
    shape.props = managed(diagram.PropCollection)
    got = calls(SHAPE, shape=shape)
    assert got[:6] == ["set_Name(shape, None)", "set_UniqueID(shape, ptr)", "get_UniqueID(shape)",
                       "set_Type(shape, 2)", "get_Type(shape)", "set_ParentShape(shape, 0)"]
    assert got[6].startswith("set_Props(shape, ") and not got[6].endswith(", 0)")
    with pytest.raises(TypeError):
        del shape.name


def test_shape_class_getters():
    shape = new_shape()
    for name in ("master_shape", "parent_shape", "root_shape"):
        control.script_result(entry(SHAPE, "get_" + name.title().replace("_", "")), 0)
        assert getattr(shape, name) is None
    assert type(shape.root_shape) is SHAPE
    # the declared class, never a subclass
    assert type(shape.active_x_control) is diagram.activexcontrols.ActiveXControl
    first, second = shape.x_form, shape.x_form
    assert type(first) is diagram.XForm and first is not second
    assert type(shape.protection) is diagram.Protection
    assert type(shape.shapes) is SHAPES


def test_shape_control_data_passes_through():
    shape = new_shape()
    assert shape.control_data is None
    assert calls(SHAPE, shape=shape) == ["get_ControlData(shape)"]


# ---- the shape collection --------------------------------------------------------------

@pytest.mark.parametrize("call, logged", [
    (lambda c: c.get_shape("a"), 'call_000_GetShape(coll, "a")'),
    (lambda c: c.get_shape(None), "call_000_GetShape(coll, None)"),
    (lambda c: c.get_shape(5), "call_001_GetShape(coll, 5)"),
    (lambda c: c.get_shape(2 ** 40), "call_001_GetShape(coll, %d)" % 2 ** 40),
    (lambda c: c.get_shape(id=7), "call_001_GetShape(coll, 7)"),
    (lambda c: c.get_shape(name=None), "call_000_GetShape(coll, None)"),
    (lambda c: c.get_shape_including_child("a"), 'call_000_GetShapeIncludingChild(coll, "a")'),
    (lambda c: c.get_shape_including_child(-3), "call_001_GetShapeIncludingChild(coll, -3)"),
    (lambda c: c.un_group(None), "call_000_UnGroup(coll, 0)"),
    (lambda c: c.remove_depends_on(None), "call_000_RemoveDependsOn(coll, 0)"),
    (lambda c: c.remove_depends_on(item=diagram.Shape()), "call_000_RemoveDependsOn(coll, shape)"),
    (lambda c: c.add(None), "call_000_Add(coll, 0)"),
    (lambda c: c.binary_search(None), "call_000_BinarySearch(coll, 0)"),
    (lambda c: c.index_of(None, 0), "call_000_IndexOf(coll, 0, 0)"),
    (lambda c: c.index_of(None, 0, 3), "call_001_IndexOf(coll, 0, 0, 3)"),
    (lambda c: c.last_index_of(None), "call_000_LastIndexOf(coll, 0)"),
    (lambda c: c.last_index_of(None, 5), "call_001_LastIndexOf(coll, 0, 5)"),
    (lambda c: c.last_index_of(None, 5, 2), "call_002_LastIndexOf(coll, 0, 5, 2)"),
])
def test_shape_collection_methods(call, logged):
    shapes = new_shapes()
    call(shapes)
    got = [line for line in calls(SHAPES, coll=shapes) if not line.startswith("btp_")]
    if "shape)" in logged:
        got = [line.rsplit(", ", 1)[0] + ", shape)" for line in got]
    assert got == [logged]


def test_shape_collection_results():
    shapes = new_shapes()
    assert type(shapes.get_shape("a")) is SHAPE
    control.script_result(entry(SHAPES, "call_001_GetShape"), 0)
    assert shapes.get_shape(1) is None
    control.script_result(entry(SHAPES, "call_000_Add"), 4)
    assert shapes.add(diagram.Shape()) == 4
    shapes.capacity = 9
    assert shapes.capacity == 9


@pytest.mark.parametrize("call, first, second", [
    (lambda c: c.get_shape(True), "can't build String from 'bool'", "integer argument expected, got 'bool'"),
    (lambda c: c.get_shape(1.0), "can't build String from 'float'", "integer argument expected, got 'float'"),
    # the second getter's id is 32 bits wide, the first's 64
    (lambda c: c.get_shape_including_child(2 ** 40), "can't build String from 'int'",
     "Python int too large to convert to C long"),
    (lambda c: c.index_of(None), "function missing required argument 'index' (pos 2)",
     "function missing required argument 'index' (pos 2)"),
])
def test_shape_collection_overloads_refused(call, first, second):
    shapes = new_shapes()
    with pytest.raises(TypeError) as caught:
        call(shapes)
    assert texts(caught) == [first, second]
    assert [line for line in calls(SHAPES) if "call_" in line] == []


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.un_group(5), TypeError, "can't build Shape value from 'int'"),
    (lambda c: c.add(diagram.Para()), TypeError, "can't build Shape value from 'zelmio.diagram.Para'"),
    (lambda c: setattr(c, "capacity", 2 ** 31), OverflowError, None),
    (lambda c: setattr(c, "capacity", "3"), TypeError, "integer argument expected, got 'str'"),
    (lambda c: SHAPES(), TypeError, "type has no available constructor"),
])
def test_shape_collection_refusals(call, error, text):
    shapes = new_shapes()
    with pytest.raises(error) as caught:
        call(shapes)
    if text:
        assert str(caught.value) == text
    assert [line for line in calls(SHAPES) if not line.startswith("btp_")] == []


@pytest.mark.parametrize("call, logged", [
    (lambda c, s: c.group([s, s]), 'call_000_Group(coll, "python-object:2")'),
    (lambda c, s: c.group((s,)), 'call_000_Group(coll, "python-object:3")'),
    (lambda c, s: c.group(None), "call_000_Group(coll, 0)"),
    (lambda c, s: c.copy_to(array=[]), 'call_000_CopyTo(coll, "python-object:2")'),
    (lambda c, s: c.copy_to(0, (), 0, 0), 'call_001_CopyTo(coll, 0, "python-object:3", 0, 0)'),
])
def test_shape_collection_arrays(call, logged):
    shapes = new_shapes()
    call(shapes, diagram.Shape())
    assert [line for line in calls(SHAPES, coll=shapes) if not line.startswith("btp_")] == [logged]


def test_shape_collection_group_refuses_what_is_no_array():
    shapes = new_shapes()
    with pytest.raises(TypeError) as caught:
        shapes.group(5)
    assert str(caught.value) == "can't build Array value from 'int'"


def test_shape_collection_is_taken_as_an_argument():
    shapes = new_shapes()
    page = diagram.Page()
    control.clear_call_log()
    page.auto_space_shapes(shapes, None)
    assert [line for line in control.call_log() if "AutoSpaceShapes" in line][0].count("0)") == 1
    with pytest.raises(TypeError) as caught:
        page.auto_space_shapes(diagram.Shape(), None)
    assert "can't build ShapeCollection value from 'zelmio.diagram.Shape'" in str(caught.value)


# ---- page sheet sections -------------------------------------------------------------

@pytest.mark.parametrize("name", SECTIONS)
def test_sections_have_no_constructor(name):
    with pytest.raises(TypeError) as caught:
        getattr(diagram, name)()
    assert str(caught.value) == "type has no available constructor"


@pytest.mark.parametrize("name", SECTIONS)
def test_section_getters(name):
    """Every getter wraps a new object of its declared class; a null handle reads as None."""
    cls = getattr(diagram, name)
    section = managed(cls)
    for prop in CLASSES[name]["properties"]:
        kind = prop["kind"]
        first, second = getattr(section, prop["python"]), getattr(section, prop["python"])
        if kind.startswith("class:"):
            assert type(first) is getattr(diagram, kind[6:]) and first is not second
            control.script_result(entry(cls, "get_" + prop["managed"]), 0)
            assert getattr(section, prop["python"]) is None
        else:
            assert isinstance(first, uuid.UUID)
        if not prop["writable"]:
            with pytest.raises(AttributeError):
                setattr(section, prop["python"], first)


def test_page_sheet_setters_and_copy():
    sheet = managed(diagram.PageSheet)
    control.clear_call_log()
    sheet.line_style = None
    sheet.unique_id = uuid.UUID(int=9)
    assert sheet.unique_id == uuid.UUID(int=9)
    sheet.copy(None)
    sheet.copy(source=sheet)
    with pytest.raises(TypeError) as caught:
        sheet.unique_id = "9"
    assert str(caught.value) == "can't build Guid from 'str'"
    with pytest.raises(TypeError) as caught:
        sheet.fill_style = diagram.Shape()
    assert str(caught.value) == "can't build StyleSheet value from 'zelmio.diagram.Shape'"
    shape = diagram.Shape()
    with pytest.raises(TypeError) as caught:
        sheet.copy(shape)
    assert str(caught.value) == "can't build PageSheet value from 'zelmio.diagram.Shape'"
    assert calls(diagram.PageSheet, sheet=sheet, shape=shape) == [
        "set_LineStyle(sheet, 0)", "set_UniqueID(sheet, ptr)", "get_UniqueID(sheet)",
        "call_000_Copy(sheet, 0)", "call_000_Copy(sheet, sheet)", "btp_IsAssignable(shape)"]


@pytest.mark.parametrize("name", ["PageProps", "PrintProps"])
def test_section_clone(name):
    cls = getattr(diagram, name)
    section = managed(cls)
    control.clear_call_log()
    assert section.clone() is None  # whatever the managed side built, unchanged
    with pytest.raises(TypeError):
        section.clone(1)
    assert calls(cls, section=section) == ["call_000_Clone(section)"]


def test_protection_locks_change_through_their_cells():
    protection = managed(diagram.Protection)
    flag = diagram.BoolValue(diagram.BOOL.TRUE, diagram.MeasureConst.MM)
    cell = protection.lock_width
    assert type(cell) is diagram.BoolValue
    with pytest.raises(AttributeError):
        protection.lock_width = flag
    control.clear_call_log()
    cell.value = diagram.BOOL.FALSE
    assert calls(diagram.BoolValue, cell=cell) == ["set_Value(cell, 1)"]
    assert calls(diagram.Protection) == []
