"""Load options, format detection, pages, masters and their collections, driven
through the stand-in and checked in its call log."""
import gc
import io
import re
import uuid

import pytest

import zelmio.diagram as diagram
from zelmio.vondrel import Object
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

from member_helpers import PRELUDE as MEMBER_PRELUDE, nothing_leaks  # noqa: F401
from startup_helpers import MISSING_CLASS, MISSING_METHOD, bind_error, run_scenario

NS = "TlmNs_Zelmio.TlmNs_Diagram."
LOAD_OPTIONS = "TlmCs_LoadOpti_255794EF"
LOAD_FILTER = "TlmCs_LoadFilt_BDA3A2A4"
INTERRUPT = "TlmCs_Interrup_700AA907"
ABSTRACT_INTERRUPT = "TlmCs_Abstract_78292E31"
WARNING = "TlmCs_IWarning_71DACBE7"
FORMAT_INFO = "TlmCs_FileForm_B8567790"
FORMAT_UTIL = "TlmCs_FileForm_3A76DDB2"
DIAGRAM = "TlmCs_Diagram_E655054E"
PAGE = "TlmCs_Page_D86D7C46"
PAGES = "TlmCs_PageColl_26DDC3A8"
MASTER = "TlmCs_Master_6F54DD32"
MASTERS = "TlmCs_MasterCo_71DDFC84"
SHORTCUT = "TlmCs_MasterSh_E7768520"
SHORTCUTS = "TlmCs_MasterSh_49F1FF5D"
DISPOSABLE = "Zelmio.Tolmar.Interop.SiApiDisposable"


def calls(interop, **named):
    """The calls of one interop class since the log was cleared, the handles of
    the named objects written as their names."""
    names = {str(probe.handle_of(obj)): name for name, obj in named.items()}
    out = []
    for line in control.call_log():
        if line.startswith(interop + "."):
            out.append(re.sub(r"\b\d+\b", lambda m: names.get(m.group(), m.group()),
                              line[len(interop) + 1:]))
    return out


def texts(error):
    """The overload errors a TypeError carries."""
    value = error.value.args[0]
    assert isinstance(value, list), value
    return value


def page_and_shape():
    page = diagram.Page()
    # Shapes have no public constructor: a page hands them out.
    return page, page.add_text(1.0, 1.0, 2.0, 1.0, "shape")


# ---- load options, load filter, interrupt monitor, warning callback -----------

def test_load_options_constructors():
    control.clear_call_log()
    diagram.LoadOptions()
    diagram.LoadOptions(diagram.LoadFileFormat.VSDX)
    diagram.LoadOptions(format=diagram.LoadFileFormat.VDX)
    assert calls(LOAD_OPTIONS) == ["ctor_000_LoadOptions()", "ctor_001_LoadOptions(%d)" % diagram.LoadFileFormat.VSDX,
                                   "ctor_001_LoadOptions(%d)" % diagram.LoadFileFormat.VDX]


@pytest.mark.parametrize("cls, args, kwargs, second", [
    (diagram.LoadOptions, (None,), {}, "can't build LoadFileFormat value from 'NoneType'"),
    (diagram.LoadOptions, (), {"format": None}, "can't build LoadFileFormat value from 'NoneType'"),
    (diagram.LoadOptions, (3,), {}, "can't build LoadFileFormat value from 'int'"),
    (diagram.LoadOptions, (diagram.LoadDataFilterOptions.VBA,), {},
     "can't build LoadFileFormat value from 'LoadDataFilterOptions'"),
    (diagram.LoadFilter, (1,), {}, "can't build LoadDataFilterOptions value from 'int'"),
])
def test_load_constructors_refused_by_both_overloads(cls, args, kwargs, second):
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        cls(*args, **kwargs)
    first, got = texts(caught)
    assert "0" in first  # the empty overload's argument count
    assert got == second
    assert not any("ctor_" in line for line in control.call_log())


def test_load_options_pages_take_lists_and_sequences():
    opts = diagram.LoadOptions()
    control.clear_call_log()
    opts.pages = [1, 2, 3]
    opts.pages = (1, 2)
    opts.pages = None
    assert opts.pages is None
    with pytest.raises(TypeError) as caught:
        opts.pages = 5
    assert str(caught.value) == "can't build ArrayList value from 'int'"
    assert calls(LOAD_OPTIONS, opts=opts) == [
        'set_Pages(opts, "python-object:2")', 'set_Pages(opts, "python-object:3")',
        "set_Pages(opts, 0)", "get_Pages(opts)"]


def test_load_options_class_properties():
    opts = diagram.LoadOptions()
    load_filter, monitor, configs = diagram.LoadFilter(), diagram.InterruptMonitor(), diagram.IndividualFontConfigs()
    control.clear_call_log()
    opts.load_filter = load_filter
    opts.interrupt_monitor = monitor
    opts.font_configs = configs
    assert type(opts.load_filter) is diagram.LoadFilter and opts.load_filter == load_filter
    assert type(opts.font_configs) is diagram.IndividualFontConfigs
    # Read back through the declared class, the monitor has lost its own members.
    read = opts.interrupt_monitor
    assert type(read) is diagram.AbstractInterruptMonitor and read == monitor
    assert not hasattr(read, "interrupt")
    assert read.is_interruption_requested is False
    opts.load_filter = None
    assert opts.load_filter is None
    assert calls(LOAD_OPTIONS, opts=opts, load_filter=load_filter, monitor=monitor, configs=configs)[:3] == [
        "set_LoadFilter(opts, load_filter)", "set_InterruptMonitor(opts, monitor)",
        "set_FontConfigs(opts, configs)"]
    assert calls(ABSTRACT_INTERRUPT) == ["get_IsInterruptionRequested(%d)" % probe.handle_of(read)]


@pytest.mark.parametrize("name, value, text", [
    ("load_format", 3, "can't build LoadFileFormat value from 'int'"),
    ("load_format", diagram.LoadDataFilterOptions.VBA, "can't build LoadFileFormat value from 'LoadDataFilterOptions'"),
    ("load_filter", 1, "can't build LoadFilter value from 'int'"),
    ("load_filter", diagram.LoadOptions, "can't build LoadFilter value from 'type'"),
    ("interrupt_monitor", diagram.LoadFilter, "can't build AbstractInterruptMonitor value from 'type'"),
    ("font_configs", "fonts", "can't build IndividualFontConfigs value from 'str'"),
])
def test_load_options_refuse_wrong_kinds(name, value, text):
    opts = diagram.LoadOptions()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        setattr(opts, name, value)
    assert str(caught.value) == text
    assert calls(LOAD_OPTIONS) == []


def test_load_options_ask_the_managed_side_about_foreign_objects():
    opts = diagram.LoadOptions()
    other = diagram.FontConfigs()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        opts.font_configs = other
    assert str(caught.value) == "can't build IndividualFontConfigs value from 'zelmio.diagram.FontConfigs'"
    assert calls("TlmCs_Individu_38698ADC", other=other) == ["btp_IsAssignable(other)"]
    assert calls(LOAD_OPTIONS) == []


def test_load_options_round_trip_and_deletion():
    opts = diagram.LoadOptions()
    opts.load_format = diagram.LoadFileFormat.VSX
    assert opts.load_format is diagram.LoadFileFormat.VSX
    control.clear_call_log()
    for name in ("load_format", "pages", "load_filter", "interrupt_monitor", "font_configs"):
        with pytest.raises(TypeError):
            delattr(opts, name)
    assert calls(LOAD_OPTIONS) == []
    assert opts.load_format is diagram.LoadFileFormat.VSX


def test_load_filter():
    control.clear_call_log()
    plain = diagram.LoadFilter()
    chosen = diagram.LoadFilter(opts=diagram.LoadDataFilterOptions.VBA)
    plain.load_data_filter_options = diagram.LoadDataFilterOptions.DOCUMENT_PROPERTIES
    assert plain.load_data_filter_options is diagram.LoadDataFilterOptions.DOCUMENT_PROPERTIES
    with pytest.raises(TypeError) as caught:
        plain.load_data_filter_options = 1
    assert str(caught.value) == "can't build LoadDataFilterOptions value from 'int'"
    assert calls(LOAD_FILTER, plain=plain, chosen=chosen) == [
        "ctor_000_LoadFilter()", "ctor_001_LoadFilter(%d)" % diagram.LoadDataFilterOptions.VBA,
        "set_LoadDataFilterOptions(plain, %d)" % diagram.LoadDataFilterOptions.DOCUMENT_PROPERTIES,
        "get_LoadDataFilterOptions(plain)"]


def test_diagram_opens_with_load_options():
    opts = diagram.LoadOptions(diagram.LoadFileFormat.VSDX)
    saved = io.BytesIO()
    diagram.Diagram().save(saved, diagram.SaveFileFormat.VSDX)
    saved.seek(0)
    control.clear_call_log()
    diagram.Diagram("in.vsdx", opts)
    diagram.Diagram(saved, options=opts)
    assert calls(DIAGRAM, opts=opts) == ['ctor_005_Diagram("in.vsdx", opts)',
                                         'ctor_006_Diagram("python-object:2", opts)']


def test_interrupt_monitor():
    control.clear_call_log()
    monitor = diagram.InterruptMonitor()
    assert isinstance(monitor, diagram.AbstractInterruptMonitor)
    assert monitor.interrupt() is None
    with pytest.raises(TypeError):
        monitor.interrupt(True)
    control.script_result(NS + INTERRUPT + ".get_IsInterruptionRequested", 1)
    assert monitor.is_interruption_requested is True
    control.script_result(NS + INTERRUPT + ".get_IsInterruptionRequested", 0x100)
    assert monitor.is_interruption_requested is False
    with pytest.raises(AttributeError):
        monitor.is_interruption_requested = True
    # The subclass reads through its own table, never the base's.
    assert calls(INTERRUPT, monitor=monitor) == [
        "ctor_000_InterruptMonitor()", "call_000_Interrupt(monitor)",
        "get_IsInterruptionRequested(monitor)", "get_IsInterruptionRequested(monitor)"]
    assert calls(ABSTRACT_INTERRUPT) == []
    with pytest.raises(TypeError) as caught:
        diagram.AbstractInterruptMonitor()
    assert str(caught.value) == "type has no available constructor"


def test_interrupt_monitor_casts_wrap_into_their_own_class():
    monitor = diagram.InterruptMonitor()
    as_base = diagram.AbstractInterruptMonitor._cast_to(monitor)
    assert as_base.status == 1 and type(as_base.value) is diagram.AbstractInterruptMonitor
    back = diagram.InterruptMonitor._cast_as(as_base.value)
    assert back.status == 1 and type(back.value) is diagram.InterruptMonitor


def new_callback():
    return probe.wrap(diagram.IWarningCallback, control.new_object("Zelmio.Diagram.IWarningCallback"))


def test_warning_callback_has_no_constructor():
    with pytest.raises(TypeError) as caught:
        diagram.IWarningCallback()
    assert str(caught.value) == "type has no available constructor"


def test_warning_callback_method():
    callback = new_callback()
    control.clear_call_log()
    assert callback.warning(None) is None
    assert callback.warning(warning_info=None) is None
    with pytest.raises(TypeError) as caught:
        callback.warning(callback)
    assert str(caught.value) == "can't build WarningInfo value from 'zelmio.diagram.IWarningCallback'"
    assert calls(WARNING, cb=callback) == ["call_000_Warning(cb, 0)"] * 2


def test_warning_callback_casts_pass_object_refs():
    callback = new_callback()
    page = diagram.Page()
    iface = diagram.IWarningCallback
    control.clear_call_log()
    assert iface._is_assignable(None) is False
    assert iface._is_assignable(5) is False
    assert iface._is_assignable(callback) is True
    assert iface._is_assignable(page) is False
    nothing = iface._cast_to(None)
    assert (nothing.status, nothing.value) == (0, None)
    cast = iface._cast_to(callback)
    assert cast.status == 1 and type(cast.value) is iface and cast.value == callback
    cast = iface._cast_as(callback)
    assert cast.status == 1 and type(cast.value) is iface
    assert iface._cast_as(None).status == 0
    assert iface._cast_as(page).status == 0
    # Interface entries take an ObjectRef where class entries take a bare handle.
    assert calls(WARNING, cb=callback, page=page) == [
        "btp_IsAssignable(ref:cb)", "btp_IsAssignable(ref:page)", "btp_CastTo(ref:0, out)",
        "btp_CastTo(ref:cb, out)", "btp_CastAs(ref:cb, out)", "btp_CastAs(ref:page, out)"]


@pytest.mark.parametrize("make, type_name", [
    (lambda cb: None, "NoneType"),
    (lambda cb: 5, "int"),
    (lambda cb: cb, "zelmio.diagram.IWarningCallback"),
    (lambda cb: Object(probe.handle_of(cb)), "zelmio.vondrel.Object"),
])
def test_warning_callback_never_reinterprets(make, type_name):
    callback = new_callback()
    value = make(callback)
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        diagram.IWarningCallback._reinterpret_obj(value)
    assert str(caught.value) == \
        "cannot convert from  '%s' to 'zelmio.diagram.IWarningCallback'" % type_name
    assert calls(WARNING) == []


# ---- file format detection ------------------------------------------------------

def managed_stream(data=b""):
    return probe.wrap(diagram._tolmar._interop._StreamWrapper, control.new_stream(data))


@pytest.mark.parametrize("call, logged", [
    (lambda f, s: f("drawing.vsdx"), 'call_001_DetectFileFormat("drawing.vsdx")'),
    (lambda f, s: f(file_path="drawing.vsdx"), 'call_001_DetectFileFormat("drawing.vsdx")'),
    (lambda f, s: f(None), "call_000_DetectFileFormat(0)"),
    (lambda f, s: f(stream=io.BytesIO(b"data")), 'call_000_DetectFileFormat("python-object:2")'),
    (lambda f, s: f(io.BufferedReader(io.BytesIO(b"data"))), 'call_000_DetectFileFormat("python-object:2")'),
    (lambda f, s: f(s), "call_000_DetectFileFormat(stream)"),
    (lambda f, s: diagram.FileFormatUtil().detect_file_format("drawing.vsdx"),
     'call_001_DetectFileFormat("drawing.vsdx")'),
])
def test_detect_file_format_reaches_its_overloads(call, logged):
    stream = managed_stream(b"data")
    control.clear_call_log()
    info = call(diagram.FileFormatUtil.detect_file_format, stream)
    assert type(info) is diagram.FileFormatInfo
    # A static method: no instance handle goes with it.
    assert [line for line in calls(FORMAT_UTIL, stream=stream) if "ctor_" not in line] == [logged]


@pytest.mark.parametrize("args, kwargs, expected", [
    ((5,), {}, ["can't build Stream from 'int'", "can't build String from 'int'"]),
    ((b"drawing.vsdx",), {}, ["can't build Stream from 'bytes'", "can't build String from 'bytes'"]),
    ((io.StringIO("text"),), {}, ["can't build Stream from '_io.StringIO'", "can't build String from '_io.StringIO'"]),
    ((), {}, None),
    (("a", "b"), {}, None),
    ((), {"path": "drawing.vsdx"}, None),
])
def test_detect_file_format_refuses_bad_input(args, kwargs, expected):
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        diagram.FileFormatUtil.detect_file_format(*args, **kwargs)
    got = texts(caught)
    assert len(got) == 2
    if expected:
        assert got == expected
    assert calls(FORMAT_UTIL) == []


def test_detected_format_opens_a_document():
    control.script_result(NS + FORMAT_INFO + ".get_LoadFormat", int(diagram.LoadFileFormat.VDX))
    control.script_result(NS + FORMAT_INFO + ".get_FileFormatType", 2)
    info = diagram.FileFormatUtil.detect_file_format("drawing.vdx")
    load_format = info.load_format
    assert load_format is diagram.LoadFileFormat.VDX
    assert info.file_format_type is diagram.FileFormatType(2)
    control.clear_call_log()
    diagram.Diagram("drawing.vdx", load_format)
    assert calls(DIAGRAM) == ['ctor_003_Diagram("drawing.vdx", %d)' % diagram.LoadFileFormat.VDX]
    for name in ("load_format", "file_format_type"):
        with pytest.raises(AttributeError):
            setattr(info, name, load_format)


def test_format_info_refuses_an_unknown_format_value():
    info = diagram.FileFormatInfo()
    control.script_result(NS + FORMAT_INFO + ".get_FileFormatType", 12345)
    with pytest.raises(ValueError):
        info.file_format_type


def test_detect_file_format_results():
    control.script_result(NS + FORMAT_UTIL + ".call_001_DetectFileFormat", 0)
    assert diagram.FileFormatUtil.detect_file_format("none.vsdx") is None
    control.script_exception(NS + FORMAT_UTIL + ".call_000_DetectFileFormat", "System.IO.IOException", "unreadable")
    control.clear_call_log()
    with pytest.raises(RuntimeError) as caught:
        diagram.FileFormatUtil.detect_file_format(None)
    assert str(caught.value) == "Proxy error(System.IO.IOException): unreadable"
    assert calls(FORMAT_UTIL) == ["call_000_DetectFileFormat(0)"]


@pytest.mark.parametrize("cls", [diagram.FileFormatUtil, diagram.FileFormatInfo])
def test_format_classes_take_no_constructor_arguments(cls):
    control.clear_call_log()
    cls()
    with pytest.raises(TypeError) as caught:
        cls(1)
    assert not isinstance(caught.value.args[0], list)
    assert [line.split(".")[1] for line in control.call_log() if "ctor_" in line] == \
        ["ctor_000_%s()" % cls.__name__]


# ---- pages ----------------------------------------------------------------------

def test_page_constructors():
    control.clear_call_log()
    diagram.Page()
    diagram.Page(3)
    diagram.Page(id=-4)
    assert calls(PAGE) == ["ctor_000_Page()", "ctor_001_Page(3)", "ctor_001_Page(-4)"]


@pytest.mark.parametrize("args, kwargs, second", [
    ((1.5,), {}, "integer argument expected, got 'float'"),
    ((True,), {}, "integer argument expected, got 'bool'"),
    ((None,), {}, "integer argument expected, got 'NoneType'"),
    ((), {"page_id": 3}, None),
])
def test_page_constructors_refused(args, kwargs, second):
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        diagram.Page(*args, **kwargs)
    got = texts(caught)
    assert len(got) == 2
    if second:
        assert got[1] == second
    assert calls(PAGE) == []


def test_page_id_out_of_range_is_refused_not_wrapped():
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        diagram.Page(1 << 31)
    assert len(texts(caught)) == 2
    assert calls(PAGE) == []


PAGE_VALUES = [
    ("id", "ID", 3, "3"),
    ("name", "Name", "Page-1", '"Page-1"'),
    ("name", "Name", None, "None"),
    ("name_u", "NameU", "\u00e9t\u00e9 \U0001f600", '"\u00e9t\u00e9 \U0001f600"'),
    ("background", "Background", diagram.BOOL.TRUE, "2"),
    ("view_scale", "ViewScale", 2.0, '"2"'),
    ("view_center_x", "ViewCenterX", -1.5, '"-1.5"'),
    ("view_center_y", "ViewCenterY", 0.1, '"0.10000000000000001"'),
    ("reviewer_id", "ReviewerID", -(1 << 31), str(-(1 << 31))),
]


@pytest.mark.parametrize("name, managed, value, logged", PAGE_VALUES,
                         ids=["%s=%r" % (row[0], row[2]) for row in PAGE_VALUES])
def test_page_value_properties(name, managed, value, logged):
    page = diagram.Page()
    control.clear_call_log()
    setattr(page, name, value)
    got = getattr(page, name)
    assert got == value and type(got) is type(value)
    assert calls(PAGE, page=page) == ["set_%s(page, %s)" % (managed, logged), "get_%s(page)" % managed]


@pytest.mark.parametrize("name, managed", [("back_page", "BackPage"), ("associated_page", "AssociatedPage")])
def test_page_relations(name, managed):
    page, other = diagram.Page(), diagram.Page()
    control.clear_call_log()
    setattr(page, name, other)
    related = getattr(page, name)
    assert type(related) is diagram.Page and related == other and related is not other
    setattr(page, name, None)
    assert getattr(page, name) is None
    assert calls(PAGE, page=page, other=other) == [
        "set_%s(page, other)" % managed, "get_%s(page)" % managed,
        "set_%s(page, 0)" % managed, "get_%s(page)" % managed]


def test_page_collections_and_sheets():
    doc = diagram.Diagram()
    page = diagram.Page()
    pages = doc.pages
    control.clear_call_log()
    page.pages = pages
    read = page.pages
    page.pages = None
    assert type(read) is diagram.PageCollection and read == pages
    assert calls(PAGE, page=page, pages=pages) == [
        "set_Pages(page, pages)", "get_Pages(page)", "set_Pages(page, 0)"]
    for name, cls in (("shapes", diagram.ShapeCollection), ("page_sheet", diagram.PageSheet),
                      ("connects", diagram.ConnectCollection)):
        assert type(getattr(page, name)) is cls
        with pytest.raises(AttributeError):
            setattr(page, name, None)
        with pytest.raises(AttributeError):
            delattr(page, name)


@pytest.mark.parametrize("name, value, text", [
    ("background", True, "can't build BOOL value from 'bool'"),
    ("background", 2, "can't build BOOL value from 'int'"),
    ("background", diagram.LoadFileFormat.VSD, "can't build BOOL value from 'LoadFileFormat'"),
    ("view_scale", 2, "numeric argument expected, got 'int'"),
    ("view_scale", "2.0", "numeric argument expected, got 'str'"),
    ("id", 1.0, "integer argument expected, got 'float'"),
    ("reviewer_id", True, "integer argument expected, got 'bool'"),
    ("name", b"Page", "can't build String from 'bytes'"),
    ("back_page", diagram.Master, "can't build Page value from 'type'"),
    ("associated_page", "Page-2", "can't build Page value from 'str'"),
    ("pages", [], "can't build PageCollection value from 'list'"),
])
def test_page_properties_refuse_wrong_kinds(name, value, text):
    page = diagram.Page()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        setattr(page, name, value)
    assert str(caught.value) == text
    assert calls(PAGE) == []


def test_page_refuses_a_page_of_another_class():
    page, master = diagram.Page(), diagram.Master()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        page.back_page = master
    assert str(caught.value) == "can't build Page value from 'zelmio.diagram.Master'"
    assert calls(PAGE, master=master) == ["btp_IsAssignable(master)"]


def test_page_properties_out_of_range_and_deleted():
    page = diagram.Page()
    control.clear_call_log()
    with pytest.raises(OverflowError):
        page.id = 1 << 31
    for name, _, _, _ in PAGE_VALUES:
        with pytest.raises(TypeError):
            delattr(page, name)
    for name in ("back_page", "associated_page", "pages"):
        with pytest.raises(TypeError):
            delattr(page, name)
    assert calls(PAGE) == []


def test_page_getter_failure():
    page = diagram.Page()
    control.script_exception(NS + PAGE + ".get_Name", "System.ObjectDisposedException", "page closed")
    with pytest.raises(RuntimeError) as caught:
        page.name
    assert str(caught.value) == "Proxy error(System.ObjectDisposedException): page closed"
    control.script_exception(NS + PAGE + ".set_ViewScale", "System.ArgumentException", "scale")
    with pytest.raises(RuntimeError):
        page.view_scale = 0.0


@pytest.mark.parametrize("make", [diagram.Page, diagram.Master, lambda: diagram.Diagram().pages],
                         ids=["Page", "Master", "PageCollection"])
def test_leaving_a_with_block_disposes_but_keeps_the_handle(make):
    obj = make()
    handle = probe.handle_of(obj)
    control.clear_call_log()
    with obj as entered:
        assert entered is obj and not control.is_disposed(handle)
    assert control.is_disposed(handle) and control.object_exists(handle)
    # __exit__ takes any arguments.
    assert obj.__exit__(ValueError, ValueError("x"), None, 4) is None
    assert control.call_log() == ["ObjectHost.Dispose(%d)" % handle] * 2
    assert obj.get_type().full_name == "Zelmio.Diagram." + type(obj).__name__
    del entered, obj
    gc.collect()
    assert not control.object_exists(handle)


# ---- page methods: adding, drawing, connecting, gluing, arranging --------------

def bytes_stream():
    return io.BytesIO(b"image")


PAGE_CALLS = [
    # adding shapes; the overload is chosen by what converts
    (lambda p, s: p.add_shape(1.0, 2.0, "Box", True), 'call_000_AddShape(page, "1", "2", "Box", true)'),
    (lambda p, s: p.add_shape(1.0, 2.0, 3.0, 4.0, "Box", False),
     'call_001_AddShape(page, "1", "2", "3", "4", "Box", false)'),
    (lambda p, s: p.add_shape(1.0, 2.0, "Box"), 'call_002_AddShape(page, "1", "2", "Box")'),
    (lambda p, s: p.add_shape(1.0, 2.0, 3.0, 4.0, "Box"), 'call_003_AddShape(page, "1", "2", "3", "4", "Box")'),
    (lambda p, s: p.add_shape(1.0, 2.0, 3.0, 4.0, None), 'call_003_AddShape(page, "1", "2", "3", "4", None)'),
    (lambda p, s: p.add_shape(1.0, 2.0, 3.0, 4.0, bytes_stream(), None),
     'call_004_AddShape(page, "1", "2", "3", "4", "python-object:2", 0)'),
    (lambda p, s: p.add_shape(1.0, 2.0, 3.0, 4.0, bytes_stream()),
     'call_005_AddShape(page, "1", "2", "3", "4", "python-object:2")'),
    (lambda p, s: p.add_shape(pin_x=1.0, pin_y=2.0, width=3.0, height=4.0, stream=None),
     'call_005_AddShape(page, "1", "2", "3", "4", 0)'),
    (lambda p, s: p.add_shape(s, None), "call_006_AddShape(page, shape, None)"),
    (lambda p, s: p.add_shape(new_shape=None, master_name="Box"), 'call_006_AddShape(page, 0, "Box")'),
    (lambda p, s: p.add_comment(7, "note"), 'call_000_AddComment(page, 7, "note")'),
    (lambda p, s: p.add_comment(s, "note"), 'call_001_AddComment(page, shape, "note")'),
    (lambda p, s: p.add_comment(None, None), "call_001_AddComment(page, 0, None)"),
    (lambda p, s: p.add_comment(1.0, 2.0, "note"), 'call_002_AddComment(page, "1", "2", "note")'),
    (lambda p, s: p.add_text(1.0, 2.0, 3.0, 4.0, "text", "Arial", "#FF0000", 12.0),
     'call_000_AddText(page, "1", "2", "3", "4", "text", "Arial", "#FF0000", "12")'),
    (lambda p, s: p.add_text(1.0, 2.0, 3.0, 4.0, "text"), 'call_001_AddText(page, "1", "2", "3", "4", "text")'),
    (lambda p, s: p.drop_container(s), "call_000_DropContainer(page, shape)"),
    (lambda p, s: p.drop_container(None), "call_000_DropContainer(page, 0)"),
    # drawing
    (lambda p, s: p.draw_line(0.0, 0.5, 1.0, 1.5), 'call_000_DrawLine(page, "0", "0.5", "1", "1.5")'),
    # the pin of the first overload is a 32-bit float
    (lambda p, s: p.draw_rectangle(0.1, 2.0, 3.0, 0.1),
     'call_000_DrawRectangle(page, "0.10000000149011612", "2", "3", "0.10000000000000001")'),
    (lambda p, s: p.draw_rectangle(x1=0.1, y1=2.0, x2=3.0, y2=4.0),
     'call_001_DrawRectangle(page, "0.10000000000000001", "2", "3", "4")'),
    (lambda p, s: p.draw_ellipse(1.0, 2.0, 3.0, 4.0), 'call_000_DrawEllipse(page, "1", "2", "3", "4")'),
    (lambda p, s: p.draw_owal(x1=1.0, y1=2.0, x2=3.0, y2=4.0), 'call_000_DrawOwal(page, "1", "2", "3", "4")'),
    # connecting, gluing, arranging
    (lambda p, s: p.connect_shapes_via_connector(1, "Right", 2, None, 3),
     'call_002_ConnectShapesViaConnector(page, 1, "Right", 2, None, 3)'),
    (lambda p, s: p.connect_shapes_via_connector_index(1, 0, 1 << 40, 2, 3),
     "call_000_ConnectShapesViaConnectorIndex(page, 1, 0, 1099511627776, 2, 3)"),
    (lambda p, s: p.connect_shapes_via_connector_index(s, 0, s, 2, s),
     "call_001_ConnectShapesViaConnectorIndex(page, shape, 0, shape, 2, shape)"),
    (lambda p, s: p.connect_shapes_via_connector_index(None, 0, None, 2, None),
     "call_001_ConnectShapesViaConnectorIndex(page, 0, 0, 0, 2, 0)"),
    (lambda p, s: p.glue_shapes_in_container(1, "Begin", None, 2),
     'call_000_GlueShapesInContainer(page, 1, "Begin", None, 2)'),
    (lambda p, s: p.glue_shapes_in_container(1, 3, -4, 2), "call_001_GlueShapesInContainer(page, 1, 3, -4, 2)"),
    (lambda p, s: p.center_drawing(), "call_000_CenterDrawing(page)"),
    (lambda p, s: p.copy(p), "call_000_Copy(page, page)"),
    (lambda p, s: p.copy(source=None), "call_000_Copy(page, 0)"),
    (lambda p, s: p.apply_style(1, 2, 3), "call_000_ApplyStyle(page, 1, 2, 3)"),
    (lambda p, s: p.move_to(index=1), "call_000_MoveTo(page, 1)"),
    (lambda p, s: p.layout(None), "call_000_Layout(page, 0)"),
    (lambda p, s: p.connect_shapes_without_rebuild(1, 2, 3, 4, 5),
     "call_000_ConnectShapesWithoutRebuild(page, 1, 2, 3, 4, 5)"),
    (lambda p, s: p.glue_shape_to_connector_begin_x(1, "Top", 2),
     'call_000_GlueShapeToConnectorBeginX(page, 1, "Top", 2)'),
    (lambda p, s: p.glue_shape_to_connector_end_x(shape_to_id=1, connection_name=None, connector_id=2),
     "call_000_GlueShapeToConnectorEndX(page, 1, None, 2)"),
    (lambda p, s: p.glue_shapes_in_container_by_id(1, 2, 3, 4), "call_000_GlueShapesInContainerByID(page, 1, 2, 3, 4)"),
    (lambda p, s: p.bring_forward(-1), "call_000_BringForward(page, -1)"),
    (lambda p, s: p.send_backward(1 << 62), "call_000_SendBackward(page, %d)" % (1 << 62)),
    (lambda p, s: p.bring_to_front(7), "call_000_BringToFront(page, 7)"),
    (lambda p, s: p.send_to_back(shape_id=8), "call_000_SendToBack(page, 8)"),
    (lambda p, s: p.auto_space_shapes(None, None), "call_000_AutoSpaceShapes(page, 0, 0)"),
]


@pytest.mark.parametrize("call, logged", PAGE_CALLS, ids=[row[1].split("(")[0] for row in PAGE_CALLS])
def test_page_methods_reach_their_entries(call, logged):
    page, shape = page_and_shape()
    control.clear_call_log()
    call(page, shape)
    assert calls(PAGE, page=page, shape=shape) == [logged]


@pytest.mark.parametrize("call, entry", [
    (lambda p: p.add_shape(1.0, 2.0, "Box"), "call_002_AddShape"),
    (lambda p: p.add_active_x_control(list(diagram.activexcontrols.ControlType)[0], 1.0, 2.0, 3.0, 4.0),
     "call_000_AddActiveXControl"),
    (lambda p: p.draw_line(0.0, 0.0, 1.0, 1.0), "call_000_DrawLine"),
    (lambda p: p.draw_rectangle(0.0, 0.0, 1.0, 1.0), "call_000_DrawRectangle"),
    (lambda p: p.draw_ellipse(0.0, 0.0, 1.0, 1.0), "call_000_DrawEllipse"),
    (lambda p: p.draw_owal(0.0, 0.0, 1.0, 1.0), "call_000_DrawOwal"),
])
@pytest.mark.parametrize("value", [(1 << 40) + 5, -2])
def test_page_methods_return_the_full_shape_id(call, entry, value):
    page = diagram.Page()
    control.script_result(NS + PAGE + "." + entry, value)
    assert call(page) == value


def test_page_methods_return_shapes_of_the_declared_class():
    page, shape = page_and_shape()
    assert type(shape) is diagram.Shape
    assert type(page.drop_container(shape)) is diagram.Shape
    for entry in ("call_001_AddText", "call_000_DropContainer"):
        control.script_result(NS + PAGE + "." + entry, 0)
    assert page.add_text(1.0, 1.0, 2.0, 1.0, "text") is None
    assert page.drop_container(None) is None
    assert page.center_drawing() is None and page.bring_to_front(1) is None


@pytest.mark.parametrize("call, expected", [
    # is_calculate takes only a bool: every overload fails
    (lambda p, s: p.add_shape(1.0, 2.0, "Box", 1),
     ["can't build bool from 'int'", "numeric argument expected, got 'str'", None,
      "numeric argument expected, got 'str'", "numeric argument expected, got 'str'",
      "numeric argument expected, got 'str'", None]),
    (lambda p, s: p.add_shape(1, 2, "Box"), ["numeric argument expected, got 'int'"] * 6 + [None]),
    (lambda p, s: p.add_comment("7", "note"),
     ["integer argument expected, got 'str'", "can't build Shape value from 'str'", None]),
    (lambda p, s: p.add_text(1.0, 1.0, 2.0, 1.0, 5), [None, "can't build String from 'int'"]),
    (lambda p, s: p.draw_line(0, 0, 1, 1), ["numeric argument expected, got 'int'"] * 3),
    (lambda p, s: p.draw_rectangle(1, 2, 3, 4), ["numeric argument expected, got 'int'"] * 2),
    (lambda p, s: p.draw_polyline(5), ["can't build Array value from 'int'", None, None]),
    (lambda p, s: p.connect_shapes_via_connector(1, 0, 2, 0, 3),
     ["can't build Shape value from 'int'", "can't build ConnectionPointPlace value from 'int'",
      "can't build String from 'int'"]),
    (lambda p, s: p.connect_shapes_via_connector_index(1.0, 0, 2.0, 1, 3.0),
     ["integer argument expected, got 'float'", "can't build Shape value from 'float'"]),
    (lambda p, s: p.glue_shapes(s, 0, s),
     ["can't build ConnectionPointPlace value from 'int'", "integer argument expected, got 'zelmio.diagram.Shape'"]),
    (lambda p, s: p.glue_shapes_in_container(1, 2.0, 3.0, 4),
     ["can't build String from 'float'", "integer argument expected, got 'float'"]),
])
def test_page_methods_list_every_overload_error(call, expected):
    page, shape = page_and_shape()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        call(page, shape)
    got = texts(caught)
    assert len(got) == len(expected)
    # None marks the interpreter's own argument-count errors, whose wording varies by version.
    assert [text if want else None for text, want in zip(got, expected)] == expected
    assert calls(PAGE) == []


@pytest.mark.parametrize("call, text", [
    (lambda p: p.bring_to_front(7.0), "integer argument expected, got 'float'"),
    (lambda p: p.bring_forward(1 << 63), None),
    (lambda p: p.apply_style(1, 2, True), "integer argument expected, got 'bool'"),
    (lambda p: p.layout(p), "can't build LayoutOptions value from 'zelmio.diagram.Page'"),
    (lambda p: p.copy(diagram.Master), "can't build Page value from 'type'"),
    (lambda p: p.auto_space_shapes(p, None), "can't build ShapeCollection value from 'zelmio.diagram.Page'"),
    (lambda p: p.drop_container(p), "can't build Shape value from 'zelmio.diagram.Page'"),
    (lambda p: p.add_active_x_control(1, 1.0, 2.0, 3.0, 4.0), "can't build ControlType value from 'int'"),
    (lambda p: p.center_drawing(1), None),
    (lambda p: p.move_to(position=1), None),
    (lambda p: p.send_to_back(), None),
])
def test_page_single_overload_errors_stand_alone(call, text):
    page = diagram.Page()
    control.clear_call_log()
    with pytest.raises((TypeError, OverflowError)) as caught:
        call(page)
    assert not isinstance(caught.value.args[0], list)
    if text:
        assert str(caught.value) == text
    assert [line for line in calls(PAGE) if "btp_" not in line] == []


def test_a_managed_failure_tries_no_other_overload():
    page = diagram.Page()
    control.script_exception(NS + PAGE + ".call_000_ConnectShapesViaConnectorIndex",
                             "System.ArgumentException", "no such shape")
    control.clear_call_log()
    with pytest.raises(RuntimeError) as caught:
        page.connect_shapes_via_connector_index(1, 0, 2, 1, 3)
    assert str(caught.value) == "Proxy error(System.ArgumentException): no such shape"
    assert calls(PAGE, page=page) == ["call_000_ConnectShapesViaConnectorIndex(page, 1, 0, 2, 1, 3)"]
    control.script_exception(NS + PAGE + ".call_001_AddText", "System.ArgumentException", "no text")
    with pytest.raises(RuntimeError):
        page.add_text(1.0, 1.0, 2.0, 1.0, "text")


ARRAY_CALLS = [
    (lambda p: p.draw_polyline([0.0, 0.0, 1.0, 1.0]), 'call_000_DrawPolyline(page, "python-object:2")'),
    (lambda p: p.draw_polyline(None), "call_000_DrawPolyline(page, 0)"),
    (lambda p: p.draw_polyline(1.0, 2.0, 3.0, 4.0, (0.0, 1.0)),
     'call_001_DrawPolyline(page, "1", "2", "3", "4", "python-object:3")'),
    # a list selects the double[] overload (its items are read during the call)
    (lambda p: p.draw_line(1.0, 2.0, 3.0, 4.0, [5.0, 6.0]),
     'call_001_DrawLine(page, "1", "2", "3", "4", "python-object:2")'),
    (lambda p: p.draw_line(1.0, 2.0, 3.0, 4.0, points=[]),
     'call_002_DrawLine(page, "1", "2", "3", "4", "python-object:2")'),
    (lambda p: p.draw_bezier(1.0, 2.0, 3.0, 4.0, None), 'call_000_DrawBezier(page, "1", "2", "3", "4", 0)'),
    (lambda p: p.draw_spline(1.0, 2.0, 3.0, 4.0, []),
     'call_000_DrawSpline(page, "1", "2", "3", "4", "python-object:2")'),
]


@pytest.mark.parametrize("call, logged", ARRAY_CALLS, ids=[row[1].split("(")[0] for row in ARRAY_CALLS])
def test_page_array_arguments(call, logged):
    page = diagram.Page()
    control.clear_call_log()
    call(page)
    assert calls(PAGE, page=page) == [logged]


def test_page_methods_with_connection_places():
    page, shape = page_and_shape()
    place = diagram.manipulation.ConnectionPointPlace
    first, second = list(place)[:2]
    control.clear_call_log()
    page.glue_shapes(shape, first, None)
    page.glue_shapes(1, second, 2)
    page.connect_shapes_via_connector(shape, first, shape, second, None)
    page.connect_shapes_via_connector(1, first, 2, second, 3)
    page.add_active_x_control(list(diagram.activexcontrols.ControlType)[0], 1.0, 2.0, 3.0, 4.0)
    assert [line.split("(")[0] for line in calls(PAGE)] == [
        "call_000_GlueShapes", "call_001_GlueShapes", "call_000_ConnectShapesViaConnector",
        "call_001_ConnectShapesViaConnector", "call_000_AddActiveXControl"]


# ---- page collection --------------------------------------------------------------

@pytest.mark.parametrize("cls", [diagram.PageCollection, diagram.MasterCollection,
                                 diagram.MasterShortcutCollection])
def test_collections_have_no_constructor(cls):
    with pytest.raises(TypeError) as caught:
        cls()
    assert str(caught.value) == "type has no available constructor"


def test_get_page_by_id_or_name():
    pages = diagram.Diagram().pages
    control.clear_call_log()
    found = [pages.get_page(0), pages.get_page(-1), pages.get_page(id=2), pages.get_page("Page-1"),
             pages.get_page(None), pages.get_page(name="\u00e9")]
    assert all(type(page) is diagram.Page for page in found)
    assert calls(PAGES, pages=pages) == [
        "call_000_GetPage(pages, 0)", "call_000_GetPage(pages, -1)", "call_000_GetPage(pages, 2)",
        'call_001_GetPage(pages, "Page-1")', "call_001_GetPage(pages, None)",
        'call_001_GetPage(pages, "\u00e9")']
    for entry, key in (("call_000_GetPage", 1), ("call_001_GetPage", "missing")):
        control.script_result(NS + PAGES + "." + entry, 0)
        assert pages.get_page(key) is None


@pytest.mark.parametrize("args, kwargs, expected", [
    ((1.0,), {}, ["integer argument expected, got 'float'", "can't build String from 'float'"]),
    ((True,), {}, ["integer argument expected, got 'bool'", "can't build String from 'bool'"]),
    ((1 << 31,), {}, [None, "can't build String from 'int'"]),
    ((), {"page_id": 1}, [None, None]),
    ((1, "x"), {}, [None, None]),
])
def test_get_page_refused(args, kwargs, expected):
    pages = diagram.Diagram().pages
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        pages.get_page(*args, **kwargs)
    got = texts(caught)
    assert [text if want else None for text, want in zip(got, expected)] == expected
    assert len(got) == 2 and calls(PAGES) == []


def collection_calls(element):
    """The own methods of a collection, each call with what its entry gets."""
    return [
        (lambda c, e: c.index_of(e, 1), "call_000_IndexOf(coll, elem, 1)"),
        (lambda c, e: c.index_of(item=None, index=1, count=2), "call_001_IndexOf(coll, 0, 1, 2)"),
        (lambda c, e: c.last_index_of(e), "call_000_LastIndexOf(coll, elem)"),
        (lambda c, e: c.last_index_of(e, 1), "call_001_LastIndexOf(coll, elem, 1)"),
        (lambda c, e: c.last_index_of(e, -1, 2), "call_002_LastIndexOf(coll, elem, -1, 2)"),
        (lambda c, e: c.add(e), "call_000_Add(coll, elem)"),
        (lambda c, e: c.add(None), "call_000_Add(coll, 0)"),
        (lambda c, e: c.binary_search(e), "call_000_BinarySearch(coll, elem)"),
    ]


COLLECTIONS = [
    ("PageCollection", PAGES, lambda d: d.pages, diagram.Page),
    ("MasterCollection", MASTERS, lambda d: d.masters, diagram.Master),
    ("MasterShortcutCollection", SHORTCUTS, lambda d: d.masters.master_shortcuts, diagram.MasterShortcut),
]


@pytest.mark.parametrize("name, interop, get, element", COLLECTIONS, ids=[row[0] for row in COLLECTIONS])
def test_collection_methods_reach_their_entries(name, interop, get, element):
    coll, elem = get(diagram.Diagram()), element()
    assert type(coll).__name__ == name
    for call, logged in collection_calls(element):
        control.clear_call_log()
        assert call(coll, elem) == 0
        assert calls(interop, coll=coll, elem=elem) == [logged]
    # The int32 results pass through unchanged.
    control.script_result(NS + interop + ".call_000_Add", -3)
    control.script_result(NS + interop + ".call_001_LastIndexOf", 1 << 31)
    assert coll.add(elem) == -3
    assert coll.last_index_of(elem, 0) == -(1 << 31)


@pytest.mark.parametrize("name, interop, get, element", COLLECTIONS, ids=[row[0] for row in COLLECTIONS])
def test_collection_methods_refused(name, interop, get, element):
    coll, elem = get(diagram.Diagram()), element()
    other = diagram.LoadFilter()
    element_text = "can't build %s value from '%%s'" % element.__name__
    control.clear_call_log()
    # index_of has no one-argument overload
    with pytest.raises(TypeError) as caught:
        coll.index_of(elem)
    assert len(texts(caught)) == 2
    with pytest.raises(TypeError) as caught:
        coll.last_index_of(1)
    assert texts(caught) == [element_text % "int"] * 3
    with pytest.raises(TypeError) as caught:
        coll.index_of(elem, 1.0)
    assert texts(caught) == ["integer argument expected, got 'float'"] * 2
    with pytest.raises(TypeError) as caught:
        coll.add(other)
    assert str(caught.value) == element_text % "zelmio.diagram.LoadFilter"
    with pytest.raises(TypeError) as caught:
        coll.binary_search("x")
    assert str(caught.value) == element_text % "str"
    assert [line for line in calls(interop) if "btp_" not in line] == []


@pytest.mark.parametrize("name, interop, get, element", COLLECTIONS, ids=[row[0] for row in COLLECTIONS])
def test_collection_capacity(name, interop, get, element):
    coll = get(diagram.Diagram())
    control.clear_call_log()
    coll.capacity = 5
    assert coll.capacity == 5
    for value, error, text in ((True, TypeError, "integer argument expected, got 'bool'"),
                               (5.0, TypeError, "integer argument expected, got 'float'"),
                               (1 << 31, OverflowError, None)):
        with pytest.raises(error) as caught:
            coll.capacity = value
        assert text is None or str(caught.value) == text
    with pytest.raises(TypeError):
        del coll.capacity
    assert coll.capacity == 5
    assert calls(interop, coll=coll) == ["set_Capacity(coll, 5)", "get_Capacity(coll)", "get_Capacity(coll)"]


COPY_TO = [
    (lambda c: c.copy_to([]), 'call_000_CopyTo(coll, "python-object:2")'),
    (lambda c: c.copy_to(None), "call_000_CopyTo(coll, 0)"),
    (lambda c: c.copy_to(()), 'call_000_CopyTo(coll, "python-object:3")'),
    (lambda c: c.copy_to(0, [], 0, 0), 'call_001_CopyTo(coll, 0, "python-object:2", 0, 0)'),
    (lambda c: c.copy_to(index=1, array=None, array_index=2, count=3), "call_001_CopyTo(coll, 1, 0, 2, 3)"),
]


@pytest.mark.parametrize("call, logged", COPY_TO, ids=[row[1] for row in COPY_TO])
def test_page_collection_copy_to(call, logged):
    pages = diagram.Diagram().pages
    control.clear_call_log()
    assert call(pages) is None
    assert calls(PAGES, coll=pages) == [logged]


def test_page_collection_copy_to_refused():
    pages = diagram.Diagram().pages
    with pytest.raises(TypeError) as caught:
        pages.copy_to(5)
    assert texts(caught)[0] == "can't build Array value from 'int'"


def test_page_collection_seen_from_a_page():
    pages = diagram.Diagram().pages
    page = pages.get_page(0)
    control.clear_call_log()
    page.pages = None
    page.pages = pages
    assert calls(PAGE, page=page, pages=pages) == ["set_Pages(page, 0)", "set_Pages(page, pages)"]
    assert type(page.pages) is diagram.PageCollection


# ---- masters and master shortcuts -------------------------------------------------

MASTER_VALUES = [
    ("id", 7, "7"),
    ("base_id", uuid.UUID("12345678-9abc-def0-1234-56789abcdef0"), "ptr"),
    ("unique_id", uuid.UUID(int=0), "ptr"),
    ("match_by_name", diagram.BOOL.FALSE, "1"),
    ("name", "Box", '"Box"'),
    ("name_u", None, "None"),
    ("icon_size", diagram.IconSizeValue(1), "1"),
    ("pattern_flags", -1, "-1"),
    ("prompt", "Drag onto the page", '"Drag onto the page"'),
    ("hidden", diagram.BOOL.TRUE, "2"),
    ("icon_update", diagram.BOOL.UNDEFINED, "0"),
    ("align_name", diagram.AlignNameValue(2), "2"),
    ("icon", b"\x89PNG", '"bytes:4"'),
    ("icon", b"", '"bytes:0"'),
    ("icon", None, '"bytes:None"'),
]


@pytest.mark.parametrize("name, value, logged", MASTER_VALUES, ids=["%s=%r" % row[:2] for row in MASTER_VALUES])
def test_master_properties(name, value, logged):
    master = diagram.Master()
    control.clear_call_log()
    setattr(master, name, value)
    got = getattr(master, name)
    if isinstance(value, bytes):
        assert type(got) is bytearray and got == value
    else:
        assert got == value and type(got) is type(value)
    managed = {"id": "ID", "base_id": "BaseID", "unique_id": "UniqueID", "name_u": "NameU"}.get(
        name, name.title().replace("_", ""))
    assert calls(MASTER, master=master) == ["set_%s(master, %s)" % (managed, logged), "get_%s(master)" % managed]


@pytest.mark.parametrize("name, value, text", [
    ("hidden", True, "can't build BOOL value from 'bool'"),
    ("base_id", "12345678-9abc-def0-1234-56789abcdef0", "can't build Guid from 'str'"),
    ("unique_id", uuid.UUID(int=1).bytes_le, "can't build Guid from 'bytes'"),
    ("icon_size", 1, "can't build IconSizeValue value from 'int'"),
    ("align_name", diagram.IconSizeValue(1), "can't build AlignNameValue value from 'IconSizeValue'"),
    ("icon", "icon.png", "can't build byte[] from 'str'"),
    ("name", 5, "can't build String from 'int'"),
    ("pattern_flags", "1", "integer argument expected, got 'str'"),
])
def test_master_properties_refuse_wrong_kinds(name, value, text):
    master = diagram.Master()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        setattr(master, name, value)
    assert str(caught.value) == text
    with pytest.raises(TypeError):
        delattr(master, name)
    assert calls(MASTER) == []


def test_master_icon_buffer_is_released_after_the_call():
    master = diagram.Master()
    icon = bytearray(b"icon")
    master.icon = icon
    icon.extend(b" grown")  # refused while a buffer export is still held
    control.script_exception(NS + MASTER + ".set_Icon", "System.ArgumentException", "bad icon")
    with pytest.raises(RuntimeError):
        master.icon = icon
    icon.extend(b" again")


def test_master_members():
    control.clear_call_log()
    master = diagram.Master()
    for name, cls in (("shapes", diagram.ShapeCollection), ("connects", diagram.ConnectCollection),
                      ("page_sheet", diagram.PageSheet)):
        assert type(getattr(master, name)) is cls
        with pytest.raises(AttributeError):
            setattr(master, name, None)
    assert master.clone() is None
    with pytest.raises(TypeError):
        master.clone(master)
    with pytest.raises(TypeError) as caught:
        diagram.Master(1)
    assert not isinstance(caught.value.args[0], list)
    assert calls(MASTER, master=master) == [
        "ctor_000_Master()", "get_Shapes(master)", "get_Connects(master)", "get_PageSheet(master)",
        "call_000_Clone(master)"]


def test_master_collection_lookups():
    doc = diagram.Diagram()
    masters = doc.masters
    control.clear_call_log()
    assert type(masters.get_master(5)) is diagram.Master
    assert type(masters.get_master_by_name("Box")) is diagram.Master
    assert masters.get_master_by_name(name=None) is not None
    assert masters.is_exist(None) is False
    assert masters.is_exist_rel_id("rId1") is False
    assert masters.get_max_rel_id() == 0
    assert type(masters.master_shortcuts) is diagram.MasterShortcutCollection
    assert calls(MASTERS, masters=masters) == [
        "call_000_GetMaster(masters, 5)", 'call_000_GetMasterByName(masters, "Box")',
        "call_000_GetMasterByName(masters, None)", "call_000_IsExist(masters, None)",
        'call_000_IsExistRelId(masters, "rId1")', "call_000_GetMaxRelID(masters)",
        "get_MasterShortcuts(masters)"]


def test_master_collection_results():
    masters = diagram.Diagram().masters
    for entry, value in (("call_000_IsExist", 1), ("call_000_IsExistRelId", 0x101), ("call_000_GetMaxRelID", -9),
                         ("call_000_GetMaster", 0), ("call_000_GetMasterByName", 0), ("get_MasterShortcuts", 0)):
        control.script_result(NS + MASTERS + "." + entry, value)
    assert masters.is_exist("Box") is True
    assert masters.is_exist_rel_id("rId1") is True  # the low byte
    assert masters.get_max_rel_id() == -9
    assert masters.get_master(1) is None
    assert masters.get_master_by_name("Box") is None
    assert masters.master_shortcuts is None


@pytest.mark.parametrize("call, text", [
    (lambda m: m.get_master("5"), "integer argument expected, got 'str'"),
    (lambda m: m.get_master_by_name(5), "can't build String from 'int'"),
    (lambda m: m.is_exist(b"Box"), "can't build String from 'bytes'"),
    (lambda m: m.get_max_rel_id(1), None),
    (lambda m: m.get_master(), None),
])
def test_master_collection_refused(call, text):
    masters = diagram.Diagram().masters
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        call(masters)
    assert not isinstance(caught.value.args[0], list)
    assert text is None or str(caught.value) == text
    assert calls(MASTERS) == []
    with pytest.raises(AttributeError):
        masters.master_shortcuts = None


SHORTCUT_VALUES = [
    ("id", "ID", 3, "3"),
    ("name", "Name", "Short", '"Short"'),
    ("name_u", "NameU", "Short", '"Short"'),
    ("icon_size", "IconSize", diagram.IconSizeValue(2), "2"),
    ("pattern_flags", "PatternFlags", 0, "0"),
    ("prompt", "Prompt", None, "None"),
    ("shortcut_url", "ShortcutURL", None, "None"),
    ("shortcut_url", "ShortcutURL", "https://example.invalid/a", '"https://example.invalid/a"'),
    ("shortcut_help", "ShortcutHelp", "help", '"help"'),
    ("align_name", "AlignName", diagram.AlignNameValue(1), "1"),
    ("icon", "Icon", bytearray(b"ic"), '"bytes:2"'),
]


@pytest.mark.parametrize("name, managed, value, logged", SHORTCUT_VALUES,
                         ids=["%s=%r" % (row[0], row[2]) for row in SHORTCUT_VALUES])
def test_master_shortcut_properties(name, managed, value, logged):
    control.clear_call_log()
    shortcut = diagram.MasterShortcut()
    setattr(shortcut, name, value)
    got = getattr(shortcut, name)
    assert got == value and type(got) is type(value)
    assert calls(SHORTCUT, sc=shortcut) == [
        "ctor_000_MasterShortcut()", "set_%s(sc, %s)" % (managed, logged), "get_%s(sc)" % managed]


def test_master_shortcut_refusals():
    shortcut = diagram.MasterShortcut()
    control.clear_call_log()
    for name, value, text in (("icon_size", 1, "can't build IconSizeValue value from 'int'"),
                              ("align_name", 1, "can't build AlignNameValue value from 'int'"),
                              ("shortcut_help", 1.0, "can't build String from 'float'")):
        with pytest.raises(TypeError) as caught:
            setattr(shortcut, name, value)
        assert str(caught.value) == text
        with pytest.raises(TypeError):
            delattr(shortcut, name)
    assert calls(SHORTCUT) == []
    with pytest.raises(TypeError):
        diagram.MasterShortcut(None)
    # Not disposable: no context manager.
    assert not hasattr(shortcut, "__enter__") and not hasattr(shortcut, "__exit__")
    with pytest.raises((TypeError, AttributeError)):
        with shortcut:
            pass


# ---- readiness: a binding whose entries did not all bind -----------------------

PRELUDE = MEMBER_PRELUDE + r"""
from zelmio_test import _wrap_probe as probe

def managed(name):
    return control.new_object("Zelmio.Diagram." + name)
"""

def run_case(run_python, missing, body):
    return run_scenario(run_python, PRELUDE, missing, body)


def own_failure(text):
    return [["TypeError", text, True]]


def referenced_failure(text):
    return [["TypeError", "one or more refereced type is not initialized", True], ["TypeError", text, True]]


def test_page_not_ready(run_python):
    text = bind_error(NS + PAGE, "get_Name", MISSING_METHOD)
    out = run_case(run_python, NS + PAGE + ".get_Name", r"""
doc = diagram.Diagram()
pages = doc.pages
control.clear_call_log()
out["new"] = [attempt(diagram.Page) for _ in range(2)]
out["get_page"] = [attempt(pages.get_page, 0), attempt(pages.get_page, "Page-1")]
out["statics"] = [attempt(diagram.Page._type_of), attempt(diagram.Page._cast_to, None),
                  attempt(diagram.Page._is_assignable, doc)]
out["add None"] = attempt(pages.add, None)
out["add foreign"] = attempt(pages.add, doc)
out["collection"] = [attempt(lambda: pages.capacity), attempt(pages.get_page, 1.0)]
out["page calls"] = [line for line in control.call_log() if "TlmCs_Page_" in line]
del doc, pages
""")
    assert out["new"] == [own_failure(text)] * 2
    # The page that get_page returned is released when it cannot be wrapped.
    assert out["get_page"] == [own_failure(text)] * 2
    assert out["statics"] == [own_failure(text)] * 3
    assert out["add None"] == "int"
    assert out["add foreign"] == own_failure(text)
    assert out["collection"][0] == "int"
    assert out["collection"][1][0][1] == str(["integer argument expected, got 'float'",
                                              "can't build String from 'float'"])
    assert out["page calls"] == []


def test_disposable_interface_not_ready(run_python):
    text = bind_error(DISPOSABLE, "btp_IsAssignable", MISSING_CLASS)
    out = run_case(run_python, DISPOSABLE, r"""
out["page"] = attempt(diagram.Page)
out["master"] = attempt(diagram.Master)
out["pages"] = attempt(probe.wrap, diagram.PageCollection, managed("PageCollection"))
out["page casts"] = attempt(diagram.PageCollection._cast_as, None)
out["masters"] = attempt(probe.wrap, diagram.MasterCollection, managed("MasterCollection"))
out["shortcut"] = attempt(diagram.MasterShortcut)
out["load options"] = attempt(diagram.LoadOptions)
""")
    for name in ("page", "master", "pages", "page casts"):
        assert out[name] == referenced_failure(text), name
    assert (out["masters"], out["shortcut"], out["load options"]) == \
        ("MasterCollection", "MasterShortcut", "LoadOptions")


def test_interrupt_monitor_base_not_ready(run_python):
    text = bind_error(NS + ABSTRACT_INTERRUPT, "btp_CastAs", MISSING_METHOD)
    out = run_case(run_python, NS + ABSTRACT_INTERRUPT + ".btp_CastAs", r"""
opts = diagram.LoadOptions()
out["monitor"] = [attempt(diagram.InterruptMonitor), attempt(diagram.InterruptMonitor._type_of)]
out["base"] = attempt(diagram.AbstractInterruptMonitor._cast_to, None)
out["read"] = attempt(lambda: opts.interrupt_monitor)
out["write None"] = attempt(setattr, opts, "interrupt_monitor", None)
out["write foreign"] = attempt(setattr, opts, "interrupt_monitor", opts)
out["filter"] = attempt(diagram.LoadFilter)
del opts
""")
    assert out["monitor"] == [referenced_failure(text)] * 2
    assert out["base"] == own_failure(text)
    assert out["read"] == own_failure(text)
    assert out["write None"] == "NoneType"
    assert out["write foreign"] == own_failure(text)
    assert out["filter"] == "LoadFilter"


def test_format_detection_not_ready(run_python):
    text = bind_error(NS + FORMAT_UTIL, "call_001_DetectFileFormat", MISSING_METHOD)
    out = run_case(run_python, NS + FORMAT_UTIL + ".call_001_DetectFileFormat", r"""
detect = diagram.FileFormatUtil.detect_file_format
control.clear_call_log()
out["detect"] = [attempt(detect, "a.vsdx"), attempt(detect, None), attempt(detect, 5), attempt(detect)]
out["new"] = attempt(diagram.FileFormatUtil)
out["info"] = attempt(diagram.FileFormatInfo)
out["calls"] = [line for line in control.call_log() if "DetectFileFormat" in line]
""")
    # The check comes before the arguments are parsed.
    assert out["detect"] == [own_failure(text)] * 4
    assert out["new"] == own_failure(text)
    assert out["info"] == "FileFormatInfo"
    assert out["calls"] == []
