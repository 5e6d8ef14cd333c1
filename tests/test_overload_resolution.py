"""Overload resolution of constructors, methods, static members and property
setters, differentially: every call of the table must reach the same entry with
the same arguments, give the same result or raise the same error (the whole
list of texts when no overload converts) as the parser-driven resolution did,
and leave an iterable argument unconsumed when it fails. The expected outcomes
were recorded with that resolution, per interpreter where its texts differ."""
import gc
import io
import json
import os
import re
import sys

import pytest

import zelmio.diagram as d
from zelmio import tessaly
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe

EXPECTED_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "overload_resolution_expected.json")

# (case id, expression). The namespace of every case is made fresh by namespace().
CASES = [
    # constructors: seven overloads, the empty one first
    ("ctor empty", "d.Diagram()"),
    ("ctor string", "d.Diagram('in.vsdx')"),
    ("ctor none", "d.Diagram(None)"),
    ("ctor stream", "d.Diagram(s)"),
    ("ctor string enum", "d.Diagram('in.vsdx', d.LoadFileFormat.VSDX)"),
    ("ctor keywords", "d.Diagram(filename='in.vsdx', format=d.LoadFileFormat.VSDX)"),
    ("ctor keywords reversed", "d.Diagram(format=d.LoadFileFormat.VSDX, filename='in.vsdx')"),
    ("ctor stream options", "d.Diagram(stream=s, options=None)"),
    ("ctor stream none", "d.Diagram(s, None)"),
    ("ctor string none", "d.Diagram('x', None)"),
    ("ctor int", "d.Diagram(42)"),
    ("ctor float", "d.Diagram(4.2)"),
    ("ctor bytes", "d.Diagram(b'abc')"),
    ("ctor wrapper of another class", "d.Diagram(arc)"),
    ("ctor wrapper then wrong enum", "d.Diagram(arc, 5)"),
    ("ctor wrapper then keyword", "d.Diagram(arc, options=None)"),
    ("ctor too many", "d.Diagram(1, 2, 3)"),
    ("ctor too many keywords", "d.Diagram(filename='a', format=1, options=None)"),
    ("ctor two keywords of different overloads", "d.Diagram(filename='x', stream=s)"),
    ("ctor positional and keyword", "d.Diagram('x', filename='y')"),
    ("ctor unknown keyword", "d.Diagram(bogus=1)"),
    ("ctor unknown keyword after match", "d.Diagram('x', bogus=1)"),
    ("ctor missing first", "d.Diagram(format=d.LoadFileFormat.VSDX)"),
    ("ctor second wrong", "d.Diagram('x', 5)"),
    ("ctor generator", "d.Diagram(g)"),
    ("ctor generator keyword", "d.Diagram(filename=g)"),
    ("ctor list", "d.Diagram([1, 2])"),
    ("ctor single overload", "d.DiagramException('message')"),
    ("ctor single overload keyword", "d.DiagramException(msg='message')"),
    ("ctor single overload none", "d.DiagramException(None)"),
    ("ctor single overload wrong", "d.DiagramException(1)"),
    ("ctor single overload missing", "d.DiagramException()"),
    ("ctor single overload too many", "d.DiagramException('a', 'b')"),
    ("ctor single overload unknown keyword", "d.DiagramException(m='a')"),
    ("ctor single overload generator", "d.DiagramException(g)"),
    ("ctor datetime enum", "d.DateValue(when, d.MeasureConst.MM)"),
    ("ctor datetime date", "d.DateValue(when.date(), d.MeasureConst.MM)"),
    ("ctor datetime wrong", "d.DateValue('2020', d.MeasureConst.MM)"),
    ("ctor datetime enum wrong", "d.DateValue(when, 1)"),
    ("ctor datetime keywords", "d.DateValue(unit=d.MeasureConst.MM, value=when)"),
    ("ctor enum", "d.Alignment(d.AlignmentValue.CENTER)"),
    ("ctor enum int", "d.Alignment(1)"),
    ("ctor enum other enum", "d.Alignment(d.BOOL.TRUE)"),
    ("ctor without constructor", "d.PageSheet()"),
    ("ctor without constructor arguments", "d.PageSheet(1, x=2)"),
    # methods: four overloads of two parameters
    ("save 1st", "doc.save('a.vsdx', fmt)"),
    ("save 2nd", "doc.save(s, fmt)"),
    ("save 3rd", "doc.save('a.vsdx', None)"),
    ("save 4th", "doc.save(s, None)"),
    ("save keywords", "doc.save(filename='a', options=None)"),
    ("save keywords stream", "doc.save(options=None, stream=s)"),
    ("save mixed", "doc.save('a', format=fmt)"),
    ("save one", "doc.save(42)"),
    ("save none", "doc.save()"),
    ("save string only", "doc.save('a')"),
    ("save three", "doc.save('a', fmt, 3)"),
    ("save positional and keyword", "doc.save('a', filename='b')"),
    ("save unknown keyword", "doc.save(filename='a', format=fmt, extra=1)"),
    ("save unknown keyword only", "doc.save(extra=1)"),
    ("save wrong second", "doc.save('a', 7)"),
    ("save bool second", "doc.save('a', True)"),
    ("save int int", "doc.save(1, 2)"),
    ("save generator", "doc.save(g, fmt)"),
    ("save generator second", "doc.save('a', g)"),
    ("save wrapper", "doc.save(arc, None)"),
    ("save wrapper then wrong kind", "doc.save(arc, 7)"),
    ("save wrapper keywords", "doc.save(stream=arc, format=fmt)"),
    ("save stream then bool", "doc.save(s, True)"),
    ("save bound object", "m = doc.save\nm('a', fmt)"),
    ("save unbound", "d.Diagram.save(doc, 'a', fmt)"),
    ("save unbound keywords", "d.Diagram.save(doc, filename='a', format=fmt)"),
    # static method
    ("export", "d.Diagram.export('a.vsd', 'b.vdw')"),
    ("export stream", "d.Diagram.export(s, 'b.vdw')"),
    ("export stream stream", "d.Diagram.export(input_vsd=s, output_vdw=s)"),
    ("export through instance", "doc.export('a', 'b')"),
    ("export wrong", "d.Diagram.export('a', 1)"),
    ("export none", "d.Diagram.export()"),
    ("export too many", "d.Diagram.export('a', 'b', 'c')"),
    # Int32, Int64 results, class parameters
    ("add_master diagram", "doc.add_master(doc, 'm')"),
    ("add_master diagram keywords", "doc.add_master(src_diagram=doc, master_name='m')"),
    ("add_master stream id", "doc.add_master(s, 3)"),
    ("add_master path name", "doc.add_master('p', 'm')"),
    ("add_master path id", "doc.add_master('p', 3)"),
    ("add_master float", "doc.add_master('p', 3.0)"),
    ("add_master bool", "doc.add_master('p', True)"),
    ("add_master enum member", "doc.add_master('p', d.BOOL.TRUE)"),
    ("add_master overflow", "doc.add_master('p', 1 << 40)"),
    ("add_master negative overflow", "doc.add_master('p', -(1 << 40))"),
    ("add_master none none", "doc.add_master(None, None)"),
    ("add_master wrapper", "doc.add_master(arc, 'm')"),
    ("add_master missing", "doc.add_master('p')"),
    ("add_master wrapper then float", "doc.add_master(arc, 3.0)"),
    ("add_master diagram then int", "doc.add_master(doc, 3)"),
    ("add_master stream then unknown keyword", "doc.add_master(s, 3, extra=1)"),
    ("add_shape master", "doc.add_shape(None, 'm', 1)"),
    ("add_shape pins", "doc.add_shape(1.0, 2.0, 'm', 1)"),
    ("add_shape ints", "doc.add_shape(1, 2, 'm', 1)"),
    ("add_shape six", "doc.add_shape(1.0, 2.0, 3.0, 4.0, 'm', 1)"),
    ("add_shape six keywords", "doc.add_shape(pin_x=1.0, pin_y=2.0, width=3.0, height=4.0, "
                               "master_name='m', page_number=1)"),
    ("add_shape page keyword", "doc.add_shape(1.0, 2.0, 'm', page_number=1)"),
    ("add_shape five", "doc.add_shape(1.0, 2.0, 3.0, 4.0, 'm')"),
    ("add_shape seven", "doc.add_shape(1.0, 2.0, 3.0, 4.0, 'm', 1, 2)"),
    # an empty overload among others
    ("print empty", "doc.print()"),
    ("print options", "doc.print(None)"),
    ("print name", "doc.print('p')"),
    ("print name document", "doc.print('p', 'n')"),
    ("print keywords", "doc.print(printer_name='p', document_name='n', options=None)"),
    ("print int", "doc.print(1)"),
    ("print unknown keyword", "doc.print(x=1)"),
    ("print printer settings", "doc.print(object())"),
    ("print too many", "doc.print(1, 2, 3, 4)"),
    # no parameters
    ("close", "doc.close()"),
    ("close argument", "doc.close(1)"),
    ("close keyword", "doc.close(x=1)"),
    ("close unbound", "d.Diagram.close(doc)"),
    ("close unbound other", "d.Diagram.close(5)"),
    ("close unbound none", "d.Diagram.close()"),
    ("has_hidden_info", "doc.has_hidden_info()"),
    ("get_unused_styles", "doc.get_unused_styles()"),
    ("clone", "arc.clone()"),
    # one parameter, one overload
    ("remove_hidden_information", "doc.remove_hidden_information(1)"),
    ("remove_hidden_information keyword", "doc.remove_hidden_information(item=1)"),
    ("remove_hidden_information bool", "doc.remove_hidden_information(True)"),
    ("remove_hidden_information enum", "doc.remove_hidden_information(d.BOOL.TRUE)"),
    ("remove_hidden_information none", "doc.remove_hidden_information()"),
    ("remove_hidden_information two", "doc.remove_hidden_information(1, 2)"),
    ("remove_hidden_information keyword wrong", "doc.remove_hidden_information(items=1)"),
    ("remove_hidden_information overflow", "doc.remove_hidden_information(1 << 31)"),
    ("copy_theme", "doc.copy_theme(doc)"),
    ("copy_theme none", "doc.copy_theme(None)"),
    ("copy_theme wrapper", "doc.copy_theme(arc)"),
    ("copy_theme int", "doc.copy_theme(5)"),
    ("copy_theme generator", "doc.copy_theme(g)"),
    ("get_data_connection", "conns.get_data_connection(1)"),
    ("get_data_connection negative", "conns.get_data_connection(-1)"),
    ("get_data_connection too large", "conns.get_data_connection(1 << 32)"),
    ("get_data_connection float", "conns.get_data_connection(1.0)"),
    # sixteen overloads of one class parameter
    ("add coordinate none", "coords.add(None)"),
    ("add coordinate arc", "coords.add(arc)"),
    ("add coordinate keyword", "coords.add(item=arc)"),
    ("add coordinate int", "coords.add(5)"),
    ("add coordinate diagram", "coords.add(doc)"),
    ("add coordinate generator", "coords.add(g)"),
    ("add coordinate unknown keyword", "coords.add(element=arc)"),
    # an unavailable array kind before an int
    ("copy_to list", "colors.copy_to([1])"),
    ("copy_to four", "colors.copy_to(1, [2], 3, 4)"),
    ("index_of", "colors.index_of(None, 1)"),
    ("index_of three", "colors.index_of(None, 1, 2)"),
    # static fields
    ("static setter", "d.FontConfigs.set_default_font_name('Arial')"),
    ("static setter none", "d.FontConfigs.set_default_font_name(None)"),
    ("static setter wrong", "d.FontConfigs.set_default_font_name(1)"),
    ("static setter missing", "d.FontConfigs.set_default_font_name()"),
    ("static setter too many", "d.FontConfigs.set_default_font_name('a', 'b')"),
    ("static setter keyword", "d.FontConfigs.set_default_font_name(value='a')"),
    ("static setter bool", "d.FontConfigs.set_prefer_system_font_substitutes(True)"),
    ("static setter bool wrong", "d.FontConfigs.set_prefer_system_font_substitutes(1)"),
    ("static getter", "d.FontConfigs.set_default_font_name('x')\nd.FontConfigs.default_font_name"),
    # casting statics
    ("cast_to", "d.Diagram._cast_to(doc)"),
    ("cast_to none", "d.Diagram._cast_to(None)"),
    ("cast_to missing", "d.Diagram._cast_to()"),
    ("cast_to keyword", "d.Diagram._cast_to(x=1)"),
    ("cast_as other", "d.Diagram._cast_as(arc)"),
    ("is_assignable", "d.Coordinate._is_assignable(arc)"),
    ("type_of argument", "d.Diagram._type_of(1)"),
    ("reinterpret int", "d.Diagram._reinterpret_obj(5)"),
    ("get_type argument", "doc.get_type(1)"),
    # property setters of every kind
    ("set int32", "doc.doc_lang_id = 7"),
    ("set int32 bool", "doc.doc_lang_id = True"),
    ("set int32 overflow", "doc.doc_lang_id = 1 << 31"),
    ("set int32 float", "doc.doc_lang_id = 7.0"),
    ("set int64", "doc.start = 1 << 40"),
    ("set int64 str", "doc.start = '1'"),
    ("set string", "doc.key = 'k'"),
    ("set string none", "doc.key = None"),
    ("set string int", "doc.key = 1"),
    ("set enum", "doc.metric = d.BOOL.TRUE"),
    ("set enum int", "doc.metric = 1"),
    ("set bytes", "doc.vb_project_data = b'ab'"),
    ("set bytes none", "doc.vb_project_data = None"),
    ("set bytes int", "doc.vb_project_data = 1"),
    ("set bytes generator", "doc.vb_project_data = g"),
    ("set class", "doc.interrupt_monitor = None"),
    ("set class wrong", "doc.interrupt_monitor = 1"),
    ("set class other wrapper", "doc.interrupt_monitor = arc"),
    ("set read-only", "doc.pages = None"),
    ("delete", "del doc.doc_lang_id"),
    ("set double", "auto.distance_in_vertical = 2.5"),
    ("set double int", "auto.distance_in_vertical = 2"),
    ("set bool", "arrow.is_themed = True"),
    ("set bool int", "arrow.is_themed = 1"),
    ("set datetime", "custom.value_date = when"),
    ("set datetime wrong", "custom.value_date = 1"),
    ("set uint16", "column.calendar = 65535"),
    ("set uint16 overflow", "column.calendar = 65536"),
    ("set uint16 negative", "column.calendar = -1"),
    ("set uint32", "connection.id = (1 << 32) - 1"),
    ("set uint32 overflow", "connection.id = 1 << 32"),
    ("set guid", "sheet.unique_id = guid"),
    ("set guid wrong", "sheet.unique_id = 'x'"),
    ("set color", "entry.color = tessaly.Color(0x11223344)"),
    ("set color wrong", "entry.color = 1"),
    ("get color", "entry.color = tessaly.Color(5)\nentry.color"),
    ("get int32", "doc.doc_lang_id"),
    ("get class", "doc.pages"),
    ("get enum", "doc.metric"),
]

UUID = "12345678-1234-5678-1234-567812345678"
BIG_NUMBER = re.compile(r"\b\d{10,}\b")
PYTHON_OBJECT = re.compile(r"python-object:\d+")


def namespace():
    import datetime
    import uuid
    doc = d.Diagram()
    arc = d.ArcTo()
    ns = {
        "d": d, "doc": doc, "arc": arc, "s": io.BytesIO(), "fmt": d.SaveFileFormat.VSDX,
        "g": (i for i in [1, 2, 3]), "when": datetime.datetime(2020, 1, 2, 3, 4, 5),
        "guid": uuid.UUID(UUID),
        "coords": probe.wrap(d.CoordinateCollection,
                             control.new_object("Zelmio.Diagram.CoordinateCollection")),
        "conns": doc.data_connections, "colors": doc.colors, "auto": d.AutoSpaceOptions(),
        "arrow": probe.wrap(d.ArrowSize, control.new_object("Zelmio.Diagram.ArrowSize")),
        "custom": d.CustomValue(), "column": d.DataColumn(), "connection": d.DataConnection(),
        "sheet": doc.document_sheet, "entry": d.ColorEntry(), "tessaly": tessaly,
    }
    names = {}
    for key, value in ns.items():
        handle = handle_or_none(value)
        if handle:
            names[handle] = key
    return ns, names


def handle_or_none(value):
    if isinstance(value, type) or not type(value).__module__.startswith("zelmio.diagram"):
        return None
    try:
        return probe.handle_of(value)
    except TypeError:
        return None


def normal_text(text, names):
    text = BIG_NUMBER.sub(lambda m: names.get(int(m.group(0)), "H"), text)
    return PYTHON_OBJECT.sub("python-object:N", text)


def normal_value(value, names):
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if hasattr(value, "status") and hasattr(value, "value"):
        return ["cast", value.status, normal_value(value.value, names)]
    handle = handle_or_none(value)
    if handle is not None:
        return ["object", "%s.%s" % (type(value).__module__, type(value).__qualname__),
                names.get(handle, "new")]
    return ["other", type(value).__name__, normal_text(str(value), names)]


def outcome(code):
    ns, names = namespace()
    gc.collect()
    control.clear_call_log()
    result = {}
    try:
        if "\n" in code or "=" in code.replace("==", "") or code.startswith("del "):
            lines = code.split("\n")
            exec("\n".join(lines[:-1]), ns)
            last = lines[-1]
            if "=" in last or last.startswith("del "):
                exec(last, ns)
                value = None
            else:
                value = eval(last, ns)
        else:
            value = eval(code, ns)
        result["value"] = normal_value(value, names)
    except Exception as error:
        texts = error.args[0] if error.args else None
        if isinstance(texts, list):
            texts = [normal_text(t, names) for t in texts]
        elif texts is not None:
            texts = normal_text(str(error), names)
        result["error"] = [type(error).__name__, texts]
    result["log"] = [normal_text(line, names) for line in control.call_log()
                     if not line.startswith(("ExchangeHost.FreeInstance(", "ObjectHost."))]
    if "g" in re.findall(r"\bg\b", code):
        result["left"] = list(ns["g"])
    return result


def expected_for(case_id):
    with open(EXPECTED_FILE, encoding="utf-8") as stream:
        table = json.load(stream)
    entry = table[case_id]
    minor = "3.%d" % sys.version_info[1]
    return entry.get(minor, entry.get("all"))


@pytest.fixture(autouse=True)
def logging_on():
    control.set_call_logging(True)
    control.clear_scripts()
    yield


@pytest.mark.parametrize("case_id, code", CASES, ids=[c[0] for c in CASES])
def test_call_matches_the_recorded_outcome(case_id, code):
    assert outcome(code) == expected_for(case_id)


def test_every_case_has_a_recorded_outcome():
    with open(EXPECTED_FILE, encoding="utf-8") as stream:
        table = json.load(stream)
    assert sorted(table) == sorted(case_id for case_id, _ in CASES)
