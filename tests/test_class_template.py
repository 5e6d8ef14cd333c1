"""The class template: constructors, overloads, methods and properties of every kind,
driven by the class records and checked through the stand-in's call log."""
import datetime
import json
import uuid

import pytest

import zelmio.diagram as diagram
from zelmio import tessaly
from zelmio_standin import control

from repo_root import REPO

from bindings.generator.class_data import load_classes  # noqa: E402
from bindings.generator.generate import call_sizes  # noqa: E402

CLASSES = {c["name"]: c for c in load_classes(REPO) if not c["module"]}
WITH_MEMBERS = [c for c in CLASSES.values() if "properties" in c]
DIAGRAM = "TlmCs_Diagram_E655054E"


@pytest.fixture
def log():
    control.clear_call_log()
    yield lambda: [line for line in control.call_log() if "ObjectHost" not in line]


def new(name):
    return getattr(diagram, name)()


def sample(kind):
    """A value of a managed kind, and what reading it back gives."""
    if kind.startswith("enum:"):
        cls = getattr(diagram, kind[5:])
        member = list(cls.__members__.values())[1 if len(cls.__members__) > 1 else 0]
        return member, member
    if kind.startswith("class:") and "." not in kind:
        return None, None
    when = datetime.datetime(2020, 1, 2, 3, 4, 5, 600000)
    guid = uuid.UUID("12345678-1234-5678-1234-567812345678")
    table = {
        "Int32": (-7, -7), "Int64": (1 << 40, 1 << 40), "UInt16": (65535, 65535),
        "UInt32": ((1 << 32) - 1, (1 << 32) - 1), "Double": (2.5, 2.5), "Single": (0.1, 0.10000000149011612),
        "Boolean": (True, True), "Char": ("\u00e9", "\u00e9"), "String": ("h\u00e9llo \U0001f600", "h\u00e9llo \U0001f600"),
        "Byte[]": (b"\x00\x01", bytearray(b"\x00\x01")), "DateTime": (when, when), "Guid": (guid, guid),
        "Color": (tessaly.Color(0x11223344), tessaly.Color(0x11223344)),
    }
    return table.get(kind, (Ellipsis, Ellipsis))


WRITABLE = [(c["name"], p) for c in WITH_MEMBERS if c["constructors"] and [] in c["constructors"]
            for p in c["properties"] if p["writable"]]


@pytest.mark.parametrize("class_name, prop", WRITABLE,
                         ids=["%s.%s" % (c, p["python"]) for c, p in WRITABLE])
def test_property_round_trip(class_name, prop):
    value, expected = sample(prop["kind"])
    if value is Ellipsis:
        pytest.skip("no sample for " + prop["kind"])
    obj = new(class_name)
    setattr(obj, prop["python"], value)
    got = getattr(obj, prop["python"])
    if prop["kind"].startswith("class:"):
        assert got is None
    else:
        assert got == expected and type(got) is type(expected)


@pytest.mark.parametrize("kind, value, error, text", [
    ("Int32", True, TypeError, "integer argument expected, got 'bool'"),
    ("Int32", 1.0, TypeError, "integer argument expected, got 'float'"),
    ("Int32", 1 << 31, OverflowError, None),
    ("Double", 1, TypeError, "numeric argument expected, got 'int'"),
    ("Boolean", 1, TypeError, "can't build bool from 'int'"),
    ("String", 5, TypeError, "can't build String from 'int'"),
    ("enum:BOOL", 2, TypeError, "can't build BOOL value from 'int'"),
    ("enum:BOOL", None, TypeError, "can't build BOOL value from 'NoneType'"),
])
def test_setter_refuses_wrong_kinds(kind, value, error, text):
    class_name, prop = next((c, p) for c, p in WRITABLE if p["kind"] == kind)
    obj = new(class_name)
    with pytest.raises(error) as caught:
        setattr(obj, prop["python"], value)
    if text:
        assert str(caught.value) == text


TICKS_2020 = (datetime.datetime(2020, 1, 2) - datetime.datetime(1, 1, 1)) // \
    datetime.timedelta(microseconds=1) * 10


@pytest.mark.parametrize("kind, value, logged", [
    ("Int32", -7, "-7"),
    ("Int64", 1 << 40, str(1 << 40)),
    ("UInt16", 65535, "65535"),
    ("UInt32", (1 << 32) - 1, "4294967295"),
    ("Double", 0.1, '"0.10000000000000001"'),
    ("Double", 1e-5, '"1.0000000000000001e-05"'),
    ("Double", -0.0, '"-0"'),
    ("Boolean", True, "true"),
    ("String", 'say "hi"\n\u00e9', '"say \\"hi\\"\\n\u00e9"'),
    ("Byte[]", b"\x00\x01", '"bytes:2"'),
    ("DateTime", datetime.datetime(2020, 1, 2), '"ticks:%d"' % TICKS_2020),
    ("Color", tessaly.Color(1), "ptr"),
    ("enum:BOOL", diagram.BOOL.TRUE, "2"),
    ("class:DoubleValue", None, "0"),
])
def test_setters_log_their_argument_as_the_kind_reads(kind, value, logged, log):
    class_name, prop = next((c, p) for c, p in WRITABLE if p["kind"] == kind)
    obj = new(class_name)
    setattr(obj, prop["python"], value)
    line = [entry for entry in log() if ".set_%s(" % prop["managed"] in entry][-1]
    assert line.split(", ", 1)[1] == logged + ")"


def test_static_fields_keep_their_values(log):
    configs = diagram.FontConfigs
    configs.set_default_font_name("Arial")
    configs.set_prefer_system_font_substitutes(True)
    assert configs.default_font_name == "Arial"
    assert configs.prefer_system_font_substitutes is True
    interop = CLASSES["FontConfigs"]["interop"].rpartition(".")[2]
    assert interop + '.setsa_DefaultFontName("Arial")' in log()
    assert log()[-1] == interop + ".getsa_PreferSystemFontSubstitutes()"


def test_deleting_properties():
    obj = diagram.Diagram()
    with pytest.raises(TypeError):
        del obj.doc_lang_id
    with pytest.raises(AttributeError):
        del obj.pages


def test_constructor_overloads_reach_their_entries(log):
    diagram.Diagram()
    diagram.Diagram("in.vsdx")
    diagram.Diagram(filename="in.vsdx", format=diagram.LoadFileFormat.VSDX)
    entries = [line.split("(")[0].split(".")[1] for line in log() if line.startswith(DIAGRAM)]
    assert entries == ["ctor_000_Diagram", "ctor_001_Diagram", "ctor_003_Diagram"]


def test_no_overload_converts():
    with pytest.raises(TypeError) as caught:
        diagram.Diagram(42)
    texts = caught.value.args[0]
    assert isinstance(texts, list) and len(texts) == 7
    assert texts[1] == "can't build String from 'int'"
    assert texts[2] == "can't build Stream from 'int'"
    assert "0" in texts[0]  # the parser: the empty overload takes no argument


def test_single_overload_error_stands_alone(log):
    with pytest.raises(TypeError) as caught:
        diagram.Act(1)
    assert not isinstance(caught.value.args[0], list)
    assert not any("ctor_" in line for line in log())


def test_method_overloads_and_results(log):
    doc = diagram.Diagram()
    doc.save("out.vsdx", diagram.SaveFileFormat.VSDX)
    assert doc.save(filename="out.pdf", options=None) is None
    calls = [line for line in log() if "call_" in line]
    assert calls[0].endswith('call_000_Save(%d, "out.vsdx", %d)'
                             % (doc_handle(doc, calls[0]), int(diagram.SaveFileFormat.VSDX)))
    assert "call_002_Save" in calls[1]


def doc_handle(doc, line):
    return int(line.split("(")[1].split(",")[0])


def test_managed_exception_in_a_constructor_tries_no_other_overload(log):
    control.script_exception("TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Diagram_E655054E.ctor_001_Diagram",
                             "System.IO.FileNotFoundException", "missing.vsdx")
    with pytest.raises(RuntimeError) as caught:
        diagram.Diagram("missing.vsdx")
    assert str(caught.value) == "Proxy error(System.IO.FileNotFoundException): missing.vsdx"
    assert [line for line in log() if "ctor_" in line] == \
        [DIAGRAM + '.ctor_001_Diagram("missing.vsdx")']


def test_boolean_results_read_the_low_byte():
    class_name, prop = next((c, p) for c, p in WRITABLE if p["kind"] == "Boolean")
    obj = new(class_name)
    interop = CLASSES[class_name]["interop"]
    control.script_result(interop + ".get_" + prop["managed"], 0x100)
    assert getattr(obj, prop["python"]) is False


def test_class_typed_getter_returns_the_declared_class():
    pages = diagram.Diagram().pages
    assert type(pages) is diagram.PageCollection


def test_second_init_releases_the_first_handle():
    before = control.live_handles()
    doc = diagram.Diagram()
    doc.__init__()
    assert control.live_handles() == before + 1
    del doc
    assert control.live_handles() == before


def test_failed_calls_leak_no_handle(balance):
    for _ in range(50):
        with pytest.raises(TypeError):
            diagram.Diagram(42)
        doc = diagram.Diagram()
        with pytest.raises(TypeError):
            doc.save(1, 2, 3)
        del doc


def test_static_method():
    assert diagram.Diagram.export("a.vsd", "b.vdw") is None


def test_disposable_classes_enter_and_exit():
    doc = diagram.Diagram()
    with doc as entered:
        assert entered is doc


def test_readiness_chains_through_the_base(run_python):
    coordinate = CLASSES["Coordinate"]["interop"]
    code = r"""
import json
import zelmio.diagram as d
out = []
for make in (d.ArcTo, d.Coordinate, d.ArcTo):
    try:
        make()
        out.append(None)
    except TypeError as error:
        cause = error.__cause__
        out.append([str(error), str(cause) if cause else None, cause is error.__context__])
print("OUT:" + json.dumps(out))
"""
    third = [n for n in entry_list("Coordinate")][2]
    result = run_python(code, {"ZELMIO_STANDIN_MISSING": coordinate + "." + third})
    assert result.returncode == 0, result.stderr
    out = json.loads(result.stdout.split("OUT:")[1])
    bind_text = ("While initializing the host for the '%s (Assembly=TlmInterop.Zelmio.Diagram)' "
                 "type, an error occurred - Method '%s' not found (error=-2146233069)"
                 % (coordinate, third))
    assert out[0] == ["one or more refereced type is not initialized", bind_text, True]
    assert out[1] == [bind_text, None, True]
    assert out[2] == out[0]


def entry_list(name):
    from bindings.generator.class_data import entry_names
    return entry_names(CLASSES[name])


def test_interface_class_convert_and_casts():
    iface = diagram.IWarningCallback
    assert iface._cast_as(None).status == 0
    with pytest.raises(TypeError) as caught:
        iface._reinterpret_obj(5)
    assert str(caught.value) == \
        "cannot convert from  'int' to 'zelmio.diagram.IWarningCallback'"


def test_cast_status_without_meaning_is_an_error():
    doc = diagram.Diagram()
    interop = CLASSES["Diagram"]["interop"]
    control.script_result(interop + ".btp_CastTo", -1)
    before = control.live_handles()
    with pytest.raises(RuntimeError) as caught:
        diagram.Diagram._cast_to(doc)
    assert "btp_CastTo" in str(caught.value)
    assert control.live_handles() == before
    result = diagram.Diagram._cast_to(doc)
    assert result.status == 1 and type(result.value) is diagram.Diagram


def test_a_failed_getter_value_is_never_read():
    doc = diagram.Diagram()
    interop = CLASSES["Diagram"]["interop"]
    before = control.live_handles()
    control.script_exception(interop + ".get_Pages", "System.InvalidOperationException", "closed")
    with pytest.raises(RuntimeError):
        doc.pages
    assert control.live_handles() == before


def test_casts_follow_the_managed_class_hierarchy():
    arc = diagram.ArcTo()
    arc.ix = 5
    before = control.live_handles()
    as_coordinate = diagram.Coordinate._cast_to(arc)
    assert as_coordinate.status == 1 and type(as_coordinate.value) is diagram.Coordinate
    # A new handle to the same managed object: it sees what the ArcTo was given.
    assert as_coordinate.value.ix == 5
    assert control.live_handles() == before + 1
    back = diagram.ArcTo._cast_as(as_coordinate.value)
    assert back.status == 1 and type(back.value) is diagram.ArcTo
    assert diagram.Coordinate._is_assignable(arc) is True
    assert diagram.ArcTo._is_assignable(diagram.Diagram()) is False
    assert diagram.Diagram._cast_to(arc).status == 0
    assert diagram.Diagram._cast_as(arc).status == 0
    del as_coordinate, back
    assert control.live_handles() == before


def _widest_and_largest():
    """The root method with the longest overload and the one with the most
    overloads, as (class, method) pairs, and the counts the generator emits."""
    widest = largest = None
    for record in CLASSES.values():
        for method in record.get("methods") or []:
            width = max(len(params) for params in method["overloads"])
            if widest is None or width > widest[2]:
                widest = (record, method, width)
            if largest is None or len(method["overloads"]) > largest[2]:
                largest = (record, method, len(method["overloads"]))
    return widest, largest


def test_the_call_path_holds_the_widest_overload_and_the_largest_set(log):
    # The argument and attempt arrays are sized by the counts the generator
    # emits; the edges of the data must pass through them whole.
    from zelmio_test import _wrap_probe as probe
    (record, method, width), (owner, many, count) = _widest_and_largest()
    assert call_sizes(load_classes(REPO)) == (width, count)
    cls = getattr(diagram, record["name"])
    obj = probe.wrap(cls, control.new_object(record["managed_name"]))
    params = next(p for p in method["overloads"] if len(p) == width)
    values = [sample(kind)[0] for _, kind in params]
    bound = getattr(obj, method["python"])
    bound(*values)
    bound(**{keyword: value for (keyword, _), value in zip(params, values)})
    calls = [line.split("(", 1)[1] for line in log() if "call_" in line]
    assert len(calls) == 2 and calls[0] == calls[1] and calls[0].count(",") == width
    with pytest.raises(TypeError) as caught:
        bound(*values, values[0])
    assert [("(%d given)" % (width + 1)) in text for text in caught.value.args[0]] == \
        [True] * len(method["overloads"])
    target = probe.wrap(getattr(diagram, owner["name"]), control.new_object(owner["managed_name"]))
    with pytest.raises(TypeError) as caught:
        getattr(target, many["python"])(object())
    assert len(caught.value.args[0]) == count
