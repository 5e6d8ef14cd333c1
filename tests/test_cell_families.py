"""Enum-valued cells, typed collections, relative geometry rows, paragraph and
property rows, rules and reviewers, rows, scratch cells, relations, smart tags
and solution XML: each family end to end through the stand-in's call log."""
import pytest

import zelmio.diagram as diagram
from zelmio_standin import control

from member_helpers import (CLASSES, NOT_INITIALIZED, PRELUDE, calls, entry, managed,
                            nothing_leaks, own_entries, texts)  # noqa: F401
from startup_helpers import MISSING_METHOD, bind_error, run_scenario

UNIT = diagram.MeasureConst.MM


def fresh(cls, *args):
    made = cls(*args) if CLASSES[cls.__name__]["constructors"] else managed(cls)
    control.clear_call_log()
    return made


# ---- enum-valued cells -----------------------------------------------------------

ENUM_CELLS = [c["name"] for c in CLASSES.values()
              if c.get("constructors") and c["properties"][:1]
              and c["properties"][0]["python"] == "value" and c["properties"][0]["kind"].startswith("enum:")
              and "PageLayout" <= c["name"] < "Str2Value"]


def enum_of(name):
    return getattr(diagram, CLASSES[name]["properties"][0]["kind"][5:])


def construct(name, member):
    cls = getattr(diagram, name)
    if name == "PrintPageOrientation":
        return cls(None, member)
    return cls(member)


def test_the_enum_cell_family_is_complete():
    assert len(ENUM_CELLS) == 21


@pytest.mark.parametrize("name", ENUM_CELLS)
def test_enum_cells(name):
    cls, enum = getattr(diagram, name), enum_of(name)
    first, last = list(enum)[0], list(enum)[-1]
    control.clear_call_log()
    cell = construct(name, last)
    cell.value = first
    assert cell.value is first
    assert type(cell.ufe) is diagram.UnitFormulaErr
    prefix = "0, " if name == "PrintPageOrientation" else ""
    assert calls(cls, cell=cell) == ["ctor_000_%s(%s%d)" % (name, prefix, last), "set_Value(cell, %d)" % first,
                                     "get_Value(cell)", "get_Ufe(cell)"]
    control.clear_call_log()
    other = diagram.BOOL.TRUE
    for bad in (int(first), True, other, None):
        with pytest.raises(TypeError) as caught:
            construct(name, bad)
        assert str(caught.value) == "can't build %s value from '%s'" % (enum.__name__, type(bad).__name__)
        with pytest.raises(TypeError):
            cell.value = bad
    with pytest.raises(TypeError):
        del cell.value
    assert [line for line in calls(cls) if not line.startswith("btp_")] == []


@pytest.mark.parametrize("name", ENUM_CELLS)
def test_enum_cell_members(name):
    """clone where the class has it, a writable ufe where the class has one."""
    record = CLASSES[name]
    cell = fresh(getattr(diagram, name), *([None] if name == "PrintPageOrientation" else []) + [list(enum_of(name))[0]])
    has_clone = bool(record["methods"])
    assert hasattr(cell, "clone") is has_clone
    if has_clone:
        assert cell.clone() is None  # whatever the managed side built, unchanged
        with pytest.raises(TypeError):
            cell.clone(1)
        assert calls(getattr(diagram, name), cell=cell) == ["call_000_Clone(cell)"]
    if record["properties"][1]["writable"]:
        with pytest.raises(TypeError) as caught:
            cell.ufe = diagram.Shape()
        assert str(caught.value) == "can't build UnitFormulaErr value from 'zelmio.diagram.Shape'"
    else:
        with pytest.raises(AttributeError):
            cell.ufe = None


def test_enum_cell_details():
    depth = diagram.PlaceDepth(value=diagram.PlaceDepthValue.DEEP)
    props = managed(diagram.PrintProps)
    control.clear_call_log()
    orientation = diagram.PrintPageOrientation(pp=props, value=diagram.PrintPageOrientationValue.LANDSCAPE)
    assert calls(diagram.PrintPageOrientation, pp=props) == ["ctor_000_PrintPageOrientation(pp, 2)"]
    control.clear_call_log()
    depth.value = diagram.PlaceDepthValue.UNDEFINED
    control.script_result(entry(diagram.PlaceDepth, "get_Ufe"), 0)
    assert depth.ufe is None
    control.script_result(entry(diagram.PlaceDepth, "get_Value"), 77)
    with pytest.raises(ValueError):
        depth.value
    assert calls(diagram.PlaceDepth, depth=depth) == [
        "set_Value(depth, -2147483648)", "get_Ufe(depth)", "get_Value(depth)"]
    with pytest.raises(TypeError) as caught:
        diagram.PrintPageOrientation(diagram.Shape(), diagram.PrintPageOrientationValue.LANDSCAPE)
    assert str(caught.value) == "can't build PrintProps value from 'zelmio.diagram.Shape'"
    with pytest.raises(TypeError):
        diagram.PrintPageOrientation(diagram.PrintPageOrientationValue.LANDSCAPE)
    del orientation


def test_writable_ufe_passes_the_handle():
    cell, value = fresh(diagram.Pos, list(diagram.PosValue)[0]), managed(diagram.UnitFormulaErrV)
    control.clear_call_log()
    cell.ufe = None
    cell.ufe = value
    assert calls(diagram.Pos, cell=cell, value=value) == ["set_Ufe(cell, 0)", "set_Ufe(cell, value)"]
    # a UnitFormulaErrV comes back as its declared class
    assert type(cell.ufe) is diagram.UnitFormulaErr


# ---- typed collections -----------------------------------------------------------

COLLECTIONS = [c["name"] for c in CLASSES.values()
               if c["list_adapter"] and "PageLayout" <= c["name"] < "Str2Value" and c["name"] != "ShapeCollection"]


def element_of(name):
    return getattr(diagram, CLASSES[name]["list_adapter"])


def test_the_collection_family_is_complete():
    assert len(COLLECTIONS) == 18


@pytest.mark.parametrize("name", COLLECTIONS)
def test_collection_members(name):
    """Every own entry with a null element where one is taken; the add keyword."""
    cls = getattr(diagram, name)
    coll = fresh(cls)
    expected = []
    for method in CLASSES[name]["methods"]:
        if method["python"] == "copy_to":
            continue  # array arguments: see test_collection_copy_to
        for number, overload in enumerate(method["overloads"]):
            args = {kw: (None if kind.startswith("class:") else ("n" if kind == "String" else 3))
                    for kw, kind in overload}
            getattr(coll, method["python"])(**args)
            logged = ", ".join(["coll"] + [{None: "0", "n": '"n"', 3: "3"}[args[kw]] for kw, _ in overload])
            expected.append("call_%03d_%s(%s)" % (number, method["managed"], logged))
    coll.capacity = 5
    assert coll.capacity == 5
    expected += ["set_Capacity(coll, 5)", "get_Capacity(coll)"]
    assert calls(cls, coll=coll) == expected
    assert hasattr(coll, "add") is ("add" in [m["python"] for m in CLASSES[name]["methods"]])


@pytest.mark.parametrize("name, keyword", [
    ("ParaCollection", "item"), ("PropCollection", "item"), ("ReviewerCollection", "item"),
    ("RowCollection", "row"), ("RuleCollection", "rule"), ("RuleSetCollection", "rule_set"),
    ("ScratchCollection", "item"), ("SmartTagDefCollection", "item"), ("SolutionXMLCollection", "solution_xml"),
])
def test_collection_add(name, keyword):
    cls, element = getattr(diagram, name), element_of(name)
    coll, item = fresh(cls), element()
    control.clear_call_log()
    control.script_result(entry(cls, "call_000_Add"), 12)
    assert coll.add(**{keyword: item}) == 12
    with pytest.raises(TypeError) as caught:
        coll.add(diagram.Shape())
    assert str(caught.value) == "can't build %s value from 'zelmio.diagram.Shape'" % element.__name__
    assert calls(cls, coll=coll, item=item) == ["call_000_Add(coll, item)"]


@pytest.mark.parametrize("call, logged", [
    (lambda c: c.get_prop(3), "call_000_GetProp(coll, 3)"),
    (lambda c: c.get_prop("n"), 'call_001_GetProp(coll, "n")'),
    (lambda c: c.get_prop(name="n"), 'call_001_GetProp(coll, "n")'),
    (lambda c: c.get_prop(None), "call_001_GetProp(coll, None)"),
])
def test_get_prop_tries_the_id_first(call, logged):
    coll = fresh(diagram.PropCollection)
    assert type(call(coll)) is diagram.Prop
    assert calls(diagram.PropCollection, coll=coll) == [logged]


@pytest.mark.parametrize("name, call, error, text", [
    ("PropCollection", lambda c: c.get_prop(True), TypeError,
     ["integer argument expected, got 'bool'", "can't build String from 'bool'"]),
    ("ReviewerCollection", lambda c: c.get_reviewer(1.5), TypeError,
     ["integer argument expected, got 'float'", "can't build String from 'float'"]),
    ("ParaCollection", lambda c: c.get_para(2 ** 31), OverflowError, None),
    ("ParaCollection", lambda c: c.get_para("1"), TypeError, "integer argument expected, got 'str'"),
    ("RuleCollection", lambda c: c.index_of(None), TypeError, 2),
    ("RowCollection", lambda c: setattr(c, "capacity", 2 ** 31), OverflowError, None),
    ("RowCollection", lambda c: setattr(c, "capacity", "1"), TypeError, "integer argument expected, got 'str'"),
    ("SplineKnotCollection", lambda c: c.add(None), AttributeError, None),
])
def test_collection_refusals(name, call, error, text):
    coll = fresh(getattr(diagram, name))
    with pytest.raises(error) as caught:
        call(coll)
    if isinstance(text, list):
        assert texts(caught) == text
    elif isinstance(text, int):
        assert len(texts(caught)) == text
    elif text:
        assert str(caught.value) == text
    assert [line for line in calls(getattr(diagram, name)) if not line.startswith("btp_")] == []


@pytest.mark.parametrize("name", COLLECTIONS)
def test_collection_constructors(name):
    cls = getattr(diagram, name)
    control.clear_call_log()
    if name == "RelationShapeCollection":
        coll = cls()
        assert calls(cls, coll=coll) == ["ctor_000_RelationShapeCollection()"]
        for args, kwargs in (((1,), {}), ((), {"x": 1})):
            with pytest.raises(TypeError):
                cls(*args, **kwargs)
        assert calls(cls, coll=coll) == ["ctor_000_RelationShapeCollection()"]
    else:
        with pytest.raises(TypeError) as caught:
            cls()
        assert str(caught.value) == "type has no available constructor"


def test_prop_collection_is_taken_by_shape_props():
    shape, coll, paras = diagram.Shape(), managed(diagram.PropCollection), managed(diagram.ParaCollection)
    control.clear_call_log()
    shape.props = coll
    with pytest.raises(TypeError) as caught:
        shape.props = paras
    assert str(caught.value) == "can't build PropCollection value from 'zelmio.diagram.ParaCollection'"
    assert [line for line in calls(diagram.Shape, shape=shape, coll=coll) if line.startswith("set_")] == \
        ["set_Props(shape, coll)"]


@pytest.mark.parametrize("call, logged", [
    (lambda c: c.copy_to([]), 'call_000_CopyTo(coll, "python-object:2")'),
    (lambda c: c.copy_to(array=None), "call_000_CopyTo(coll, 0)"),
    (lambda c: c.copy_to(0, (), 0, 2), 'call_001_CopyTo(coll, 0, "python-object:3", 0, 2)'),
    (lambda c: c.copy_to(index=0, array=[], array_index=1, count=2),
     'call_001_CopyTo(coll, 0, "python-object:2", 1, 2)'),
])
def test_collection_copy_to(call, logged):
    coll = fresh(diagram.SplineKnotCollection)
    call(coll)
    assert calls(diagram.SplineKnotCollection, coll=coll) == [logged]


def test_collection_copy_to_refused():
    coll = fresh(diagram.RuleCollection)
    with pytest.raises(TypeError) as caught:
        coll.copy_to(5)
    assert len(texts(caught)) == 2 and texts(caught)[0] == "can't build Array value from 'int'"


# ---- relative geometry rows ---------------------------------------------------------

ROWS = [("PolylineTo", "xya"), ("RelCubBezTo", "xyabcd"), ("RelEllipticalArcTo", "xyabcd"),
        ("RelLineTo", "xy"), ("RelMoveTo", "xy"), ("RelQuadBezTo", "xyab"), ("SplineKnot", "xya"),
        ("SplineStart", "xyabcd")]
CELL_CLASS = {("PolylineTo", "a"): "StrValue", ("SplineStart", "d"): "IntValue"}


@pytest.mark.parametrize("name, letters", ROWS, ids=[row[0] for row in ROWS])
def test_geometry_rows(name, letters):
    cls = getattr(diagram, name)
    control.clear_call_log()
    row = cls()
    assert isinstance(row, diagram.Coordinate)
    row.ix = 3
    assert row.ix == 3
    expected = ["ctor_000_%s()" % name, "set_IX(row, 3)", "get_IX(row)"]
    for letter in letters:
        cell_cls = getattr(diagram, CELL_CLASS.get((name, letter), "DoubleValue"))
        assert type(getattr(row, letter)) is cell_cls
        setattr(row, letter, None)
        assert getattr(row, letter) is None
        big = letter.upper()
        expected += ["get_%s(row)" % big, "set_%s(row, 0)" % big, "get_%s(row)" % big]
    assert calls(cls, row=row) == expected
    assert [e for e in own_entries(cls) if e.startswith(("get_", "set_"))] == \
        [e for cell in ["IX"] + list(letters.upper()) for e in ("get_" + cell, "set_" + cell)]
    for letter in set("abcd") - set(letters):
        with pytest.raises(AttributeError):
            getattr(row, letter)


@pytest.mark.parametrize("name", [row[0] for row in ROWS])
def test_geometry_row_refusals(name):
    row = fresh(getattr(diagram, name))
    for value, error, text in (
            (1.5, TypeError, "can't build DoubleValue value from 'float'"),
            ("1", TypeError, "can't build DoubleValue value from 'str'")):
        with pytest.raises(error) as caught:
            row.x = value
        assert str(caught.value) == text
    for value, error in ((True, TypeError), (2 ** 31, OverflowError), (1.0, TypeError)):
        with pytest.raises(error):
            row.ix = value
    with pytest.raises(TypeError):
        del row.y
    with pytest.raises(TypeError):
        getattr(diagram, name)(1)
    with pytest.raises(TypeError):
        getattr(diagram, name)(x=1.0)
    assert [line for line in calls(getattr(diagram, name)) if not line.startswith("btp_")] == []


def test_geometry_row_cells_of_other_classes():
    start, poly = fresh(diagram.SplineStart), fresh(diagram.PolylineTo)
    number, text = diagram.DoubleValue(1.0, UNIT), managed(diagram.StrValue)
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        start.d = number
    assert str(caught.value) == "can't build IntValue value from 'zelmio.diagram.DoubleValue'"
    poly.a = text
    assert calls(diagram.PolylineTo, poly=poly, text=text) == ["set_A(poly, text)"]
    assert calls(diagram.SplineStart) == []


def test_geometry_rows_redeclare_ix_and_inherit_clone():
    row = fresh(diagram.RelLineTo)
    assert vars(diagram.RelLineTo)["ix"] is not vars(diagram.Coordinate)["ix"]
    assert "clone" not in vars(diagram.RelLineTo)
    row.ix = 1
    assert row.clone() is None
    assert calls(diagram.RelLineTo, row=row) == ["set_IX(row, 1)"]
    assert calls(diagram.Coordinate, row=row) == ["call_000_Clone(row)"]
    # a row is a Coordinate argument without a managed question
    coll = managed(diagram.CoordinateCollection)
    control.clear_call_log()
    coll.last_index_of(row)
    assert [line.partition("(")[0] for line in calls(diagram.CoordinateCollection)] == ["call_000_LastIndexOf"]
    assert calls(diagram.Coordinate) == []


# ---- paragraph and property rows --------------------------------------------------------

def test_para_and_prop_rows():
    control.clear_call_log()
    para, prop = diagram.Para(), diagram.Prop()
    assert type(para.flags) is diagram.BoolValue and type(para.bullet_font) is diagram.IntValue
    assert type(para.bullet_str) is diagram.Str2Value and type(para.localize_bullet_font) is diagram.LocalizeFont
    prop.name = None
    prop.name_u = "u"
    prop.id = -4
    assert prop.id == -4
    assert type(prop.value) is diagram.Value and type(prop.type) is diagram.TypeProp
    assert calls(diagram.Prop, prop=prop) == ["ctor_000_Prop()", "set_Name(prop, None)", 'set_NameU(prop, "u")',
                                              "set_ID(prop, -4)", "get_ID(prop)", "get_Value(prop)",
                                              "get_Type(prop)"]


@pytest.mark.parametrize("make, name, value, error, text", [
    (diagram.Para, "ind_first", 0.5, TypeError, "can't build DoubleValue value from 'float'"),
    (diagram.Para, "bullet", diagram.BOOL.TRUE, TypeError, "can't build Bullet value from 'BOOL'"),
    (diagram.Para, "ix", 2 ** 31, OverflowError, None),
    (diagram.Prop, "name", b"n", TypeError, "can't build String from 'bytes'"),
    (diagram.Prop, "id", True, TypeError, "integer argument expected, got 'bool'"),
    (diagram.Prop, "label", None, AttributeError, None),
    (diagram.Prop, "calendar", None, AttributeError, None),
    (diagram.Prop, "value", None, AttributeError, None),
])
def test_row_setters_refuse(make, name, value, error, text):
    row = fresh(make)
    with pytest.raises(error) as caught:
        setattr(row, name, value)
    if text:
        assert str(caught.value) == text
    assert calls(make) == []


def test_clone_of_prop_wraps_and_of_para_passes_through():
    para, prop = fresh(diagram.Para), fresh(diagram.Prop)
    copy = prop.clone()
    assert type(copy) is diagram.Prop and copy != prop
    control.script_result(entry(diagram.Prop, "call_000_Clone"), 0)
    assert prop.clone() is None
    assert para.clone() is None
    for row in (para, prop):
        with pytest.raises(TypeError):
            row.clone(1)
    assert calls(diagram.Prop, prop=prop) == ["call_000_Clone(prop)", "call_000_Clone(prop)"]
    assert calls(diagram.Para, para=para) == ["call_000_Clone(para)"]


@pytest.mark.parametrize("args, kwargs, error", [
    ((), {}, TypeError), ((True,), {}, TypeError), ((2 ** 31,), {}, OverflowError), (("1",), {}, TypeError),
])
def test_pp_constructor_refusals(args, kwargs, error):
    control.clear_call_log()
    with pytest.raises(error):
        diagram.Pp(*args, **kwargs)
    assert calls(diagram.Pp) == []


def test_pp_reads_its_own_value():
    control.clear_call_log()
    first, second = diagram.Pp(2), diagram.Pp(ix=3)
    assert isinstance(first, diagram.FormatTxt)
    assert vars(diagram.Pp)["value"] is not vars(diagram.FormatTxt)["value"]
    assert first.value is None
    with pytest.raises(AttributeError):
        first.value = 1
    assert calls(diagram.Pp, first=first, second=second) == [
        "ctor_000_Pp(2)", "ctor_000_Pp(3)", "get_Value(first)"]
    assert calls(diagram.FormatTxt) == []


# ---- rules and reviewers --------------------------------------------------------------

def test_rule_info_and_rule_value_constructors():
    control.clear_call_log()
    info = diagram.RuleInfo(rule_set_id=1, rule_id=2 ** 40)
    same = diagram.RuleInfo(1, 2)
    value = diagram.RuleValue(None, None)
    named = diagram.RuleValue(formula="f", value="v")
    assert calls(diagram.RuleInfo, info=info, same=same) == ["ctor_000_RuleInfo(1, %d)" % 2 ** 40,
                                                              "ctor_000_RuleInfo(1, 2)"]
    assert calls(diagram.RuleValue, value=value, named=named) == [
        "ctor_000_RuleValue(None, None)", 'ctor_000_RuleValue("f", "v")']


@pytest.mark.parametrize("call, error", [
    (lambda: diagram.RuleInfo(1), TypeError),
    (lambda: diagram.RuleInfo(True, 2), TypeError),
    (lambda: diagram.RuleInfo(1, 2.0), TypeError),
    (lambda: diagram.RuleInfo(1, 2 ** 63), OverflowError),
    (lambda: diagram.RuleSet(1), TypeError),
    (lambda: diagram.Rule(x=1), TypeError),
    (lambda: diagram.Reviewer(1), TypeError),
    (lambda: diagram.RuleValue("f"), TypeError),
])
def test_rule_constructor_refusals(call, error):
    control.clear_call_log()
    with pytest.raises(error):
        call()
    assert [line for line in control.call_log() if "ctor_" in line] == []


def test_rule_set_and_rule():
    rule_set, rule, rule_value = fresh(diagram.RuleSet), fresh(diagram.Rule), diagram.RuleValue("f", "v")
    control.clear_call_log()
    rule_set.id = 2 ** 40
    rule_set.enabled = diagram.BOOL.TRUE
    assert rule_set.enabled is diagram.BOOL.TRUE
    assert type(rule_set.rules) is diagram.RuleCollection
    rule.rule_filter = None
    rule.rule_test = rule_value
    rule.rule_target = diagram.VisRuleTargetsValue.VIS_RULE_TARGET_PAGE
    assert rule.rule_target is diagram.VisRuleTargetsValue.VIS_RULE_TARGET_PAGE
    control.script_result(entry(diagram.Rule, "get_RuleFilter"), 0)
    assert rule.rule_filter is None
    assert calls(diagram.RuleSet, rs=rule_set) == ["set_ID(rs, %d)" % 2 ** 40, "set_Enabled(rs, 2)",
                                                   "get_Enabled(rs)", "get_Rules(rs)"]
    assert calls(diagram.Rule, rule=rule, rv=rule_value) == [
        "set_RuleFilter(rule, 0)", "set_RuleTest(rule, rv)", "set_RuleTarget(rule, 1)", "get_RuleTarget(rule)",
        "get_RuleFilter(rule)"]


@pytest.mark.parametrize("make, name, value, error, text", [
    (diagram.RuleSet, "enabled", True, TypeError, "can't build BOOL value from 'bool'"),
    (diagram.RuleSet, "rule_set_flags", 2, TypeError, "can't build BOOL value from 'int'"),
    (diagram.RuleSet, "rules", None, AttributeError, None),
    (diagram.Rule, "ignored", True, TypeError, "can't build BOOL value from 'bool'"),
    (diagram.Rule, "rule_target", 1, TypeError, "can't build VisRuleTargetsValue value from 'int'"),
    (diagram.Rule, "rule_test", diagram.RuleSet, TypeError, "can't build RuleValue value from 'zelmio.diagram.RuleSet'"),
    (diagram.Rule, "id", 2 ** 63, OverflowError, None),
    (diagram.Reviewer, "ix", 2 ** 31, OverflowError, None),
    (diagram.Reviewer, "name", None, AttributeError, None),
    (diagram.Reviewer, "color", None, AttributeError, None),
    (diagram.Reviewer, "current_index", None, AttributeError, None),
])
def test_rule_and_reviewer_setters_refuse(make, name, value, error, text):
    row = fresh(make)
    if value is diagram.RuleSet:
        value = diagram.RuleSet()
        control.clear_call_log()
    with pytest.raises(error) as caught:
        setattr(row, name, value)
    if text:
        assert str(caught.value) == text
    assert [line for line in calls(make) if not line.startswith("btp_")] == []


def test_reviewer_cells():
    reviewer = fresh(diagram.Reviewer)
    reviewer.ix = -1
    assert [type(getattr(reviewer, name)) for name in ("name", "initials", "color", "reviewer_id",
                                                        "current_index")] == [
        diagram.Str2Value, diagram.Str2Value, diagram.ColorValue, diagram.IntValue, diagram.IntValue]
    assert calls(diagram.Reviewer, r=reviewer)[0] == "set_IX(r, -1)"


# ---- rows, scratch cells, relations, smart tags, solution XML -------------------------------

@pytest.mark.parametrize("args, kwargs, logged", [
    ((), {}, "ctor_001_SolutionXML()"),
    (("a", "<b/>"), {}, 'ctor_000_SolutionXML("a", "<b/>")'),
    ((), {"name": "a", "xml_value": "<b/>"}, 'ctor_000_SolutionXML("a", "<b/>")'),
    ((None, None), {}, "ctor_000_SolutionXML(None, None)"),
])
def test_solution_xml_constructors(args, kwargs, logged):
    control.clear_call_log()
    made = diagram.SolutionXML(*args, **kwargs)
    assert calls(diagram.SolutionXML, made=made) == [logged]


@pytest.mark.parametrize("args, kwargs", [(("a",), {}), ((), {"name": "a"}), ((1, 2), {})])
def test_solution_xml_fits_neither_constructor(args, kwargs):
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        diagram.SolutionXML(*args, **kwargs)
    assert len(texts(caught)) == 2
    assert calls(diagram.SolutionXML) == []


def test_solution_xml_and_scratch_clone():
    xml, scratch = fresh(diagram.SolutionXML), fresh(diagram.Scratch)
    assert xml.clone() is None and scratch.clone() is None
    for row in (xml, scratch):
        with pytest.raises(TypeError):
            row.clone(1)
    xml.xml_value = "<a/>"
    assert xml.xml_value == "<a/>"
    assert calls(diagram.SolutionXML, xml=xml) == ["call_000_Clone(xml)", 'set_XmlValue(xml, "<a/>")',
                                                   "get_XmlValue(xml)"]


def test_rows_and_relations():
    row, scratch, relation = fresh(diagram.Row), fresh(diagram.Scratch), fresh(diagram.RelationShape)
    shape = diagram.Shape()
    control.clear_call_log()
    row.page_id = 2 ** 40
    scratch.a = None
    scratch.x = diagram.DoubleValue(2.0, UNIT)
    relation.shape = None
    relation.shape = shape
    relation.flag = diagram.RelationFlag.MEMBERS_OF_LIST_SHAPES
    assert relation.flag is diagram.RelationFlag.MEMBERS_OF_LIST_SHAPES
    control.script_result(entry(diagram.RelationShape, "get_Shape"), 0)
    assert relation.shape is None
    assert calls(diagram.Row, row=row) == ["set_PageID(row, %d)" % 2 ** 40]
    assert [line.partition("(")[0] for line in calls(diagram.Scratch)] == ["set_A", "set_X"]
    assert calls(diagram.RelationShape, rel=relation, shape=shape) == [
        "set_Shape(rel, 0)", "set_Shape(rel, shape)", "set_Flag(rel, 2)", "get_Flag(rel)", "get_Shape(rel)"]


@pytest.mark.parametrize("make, name, value, error, text", [
    (diagram.Scratch, "x", 1.0, TypeError, "can't build DoubleValue value from 'float'"),
    (diagram.Scratch, "a", 1, TypeError, "can't build Value value from 'int'"),
    (diagram.Scratch, "ix", 2 ** 31, OverflowError, None),
    (diagram.Scratch, "ix", True, TypeError, "integer argument expected, got 'bool'"),
    (diagram.Row, "row_id", 2 ** 63, OverflowError, None),
    (diagram.Row, "shape_id", True, TypeError, "integer argument expected, got 'bool'"),
    (diagram.RelationShape, "flag", 1, TypeError, "can't build RelationFlag value from 'int'"),
    (diagram.SmartTagDef, "id", 2 ** 31, OverflowError, None),
    (diagram.SolutionXML, "name", 1, TypeError, "can't build String from 'int'"),
] + [(diagram.SmartTagDef, name, None, AttributeError, None)
     for name in ("x", "y", "tag_name", "x_justify", "y_justify", "display_mode", "button_face", "disabled",
                  "description")])
def test_row_setters_of_the_records_refuse(make, name, value, error, text):
    row = fresh(make)
    with pytest.raises(error) as caught:
        setattr(row, name, value)
    if text:
        assert str(caught.value) == text
    assert [line for line in calls(make) if not line.startswith("btp_")] == []


def test_smart_tag_def():
    tag = fresh(diagram.SmartTagDef)
    tag.name, tag.name_u, tag.id = "n", None, 4
    assert (tag.name, tag.id) == ("n", 4)
    assert [type(getattr(tag, name)) for name in ("x", "tag_name", "x_justify", "y_justify", "display_mode",
                                                   "disabled")] == [
        diagram.DoubleValue, diagram.Str2Value, diagram.XJustify, diagram.YJustify,
        diagram.DisplayModeSmartTagDef, diagram.BoolValue]
    assert calls(diagram.SmartTagDef, tag=tag)[:3] == ['set_Name(tag, "n")', "set_NameU(tag, None)",
                                                       "set_ID(tag, 4)"]


# ---- identities and readiness ----------------------------------------------------------------

def test_casts_of_values_that_are_no_wrapped_objects():
    control.clear_call_log()
    for cls in (diagram.PageLayout, diagram.RelMoveTo, diagram.ShapeCollection):
        assert cls._cast_to(5).status == 0
        assert cls._cast_as("x").status == 0
        assert cls._is_assignable(5) is False
    assert [line for line in control.call_log() if "btp_Cast" in line or "btp_IsAssignable" in line] == []
    # None is a null managed reference, which the managed side answers
    diagram.PageLayout._cast_to(None)
    assert calls(diagram.PageLayout) == ["btp_CastTo(ref:0, out)"]


def test_derived_rows_wait_for_their_base(run_python):
    """Coordinate and FormatTxt fail; their derived classes refuse with a
    chained error, a row whose own table fails with its own error alone."""
    coordinate, formattxt = CLASSES["Coordinate"]["interop"], CLASSES["FormatTxt"]["interop"]
    spline_knot = CLASSES["SplineKnot"]["interop"]
    missing = ",".join([coordinate + ".btp_IsAssignable", formattxt + ".get_Value", spline_knot + ".get_A"])
    out = run_scenario(run_python, PRELUDE, missing, r"""
out["rows"] = [attempt(diagram.RelLineTo), attempt(diagram.SplineStart._type_of)]
out["pp"] = attempt(diagram.Pp, 1)
out["knot"] = attempt(diagram.SplineKnot)
out["others"] = [attempt(diagram.Para), attempt(diagram.Prop)]
""")
    def chained(message):
        return [["TypeError", NOT_INITIALIZED, True], ["TypeError", message, True]]
    assert out["rows"] == [chained(bind_error(coordinate, "btp_IsAssignable", MISSING_METHOD))] * 2
    assert out["pp"] == chained(bind_error(formattxt, "get_Value", MISSING_METHOD))
    assert out["knot"] == [["TypeError", bind_error(spline_knot, "get_A", MISSING_METHOD), True]]
    assert out["others"] == ["Para", "Prop"]
