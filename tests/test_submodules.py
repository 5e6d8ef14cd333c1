"""The submodules: their enum classes, the ActiveX controls, layout options,
the one-call converters, the manipulation enums and the print document."""
import enum
import io

import pytest

import zelmio.diagram as diagram
from zelmio.diagram import activexcontrols as ax
from zelmio.diagram import autolayout, lowcode, manipulation, printing, saving
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe

from startup_helpers import MISSING_METHOD, bind_error, run_scenario
from submodule_helpers import (PRELUDE, RECORDS, calls, enum_records, interop, managed,  # noqa: F401
                               nothing_leaks, own_failure, referenced_failure, texts)

pytestmark = pytest.mark.usefixtures("nothing_leaks")

ENUM_MODULES = ["activexcontrols", "autolayout", "digitalsignatures", "manipulation", "saving", "vba"]
ENUMS = [(module, record) for module in ENUM_MODULES for record in enum_records(module)]
METHODS = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_as_uni_enum", "_cast_as",
           "_is_assignable", "get_type"]


def refused(exception, text, action):
    with pytest.raises(exception) as caught:
        action()
    if text is not None:
        assert str(caught.value) == text


def setter(obj, name, value):
    return lambda: setattr(obj, name, value)


# ---- enum classes -----------------------------------------------------------------------

@pytest.mark.parametrize("module, record", ENUMS, ids=["%s.%s" % (m, r["name"]) for m, r in ENUMS])
def test_enum_class_matches_its_record(module, record):
    cls = getattr(getattr(diagram, module), record["name"])
    assert issubclass(cls, getattr(enum, record["base"]))
    assert (cls.__name__, cls.__module__) == (record["name"], "zelmio.diagram." + module)
    assert [(name, int(member)) for name, member in cls.__members__.items()] == \
        [tuple(m) for m in record["members"]]
    own = list(vars(cls))
    assert own[-9:] == ["_zelmio_clr_castable_obj"] + METHODS
    assert vars(cls)["_zelmio_clr_castable_obj"] is Ellipsis and "_zelmio_clr_host" not in vars(cls)


@pytest.mark.parametrize("module", ENUM_MODULES + ["lowcode", "printing", "properties"])
def test_submodule_holds_its_enums_before_its_classes(module):
    sub = getattr(diagram, module)
    enums = [r["name"] for r in enum_records(module)] if module in ENUM_MODULES else []
    classes = sorted((name for (m, name) in RECORDS if m == module), key=str.encode)
    assert [name for name in vars(sub) if not name.startswith("__")] == enums + classes
    assert sub.__package__ == "zelmio.diagram"


def test_enum_casting_methods_use_their_own_interop_class():
    assert ax.ControlType._type_of().full_name == "Zelmio.Diagram.ActiveXControls.ControlType"
    assert saving.PdfPermissions.PRINTING.get_type().full_name == "Zelmio.Diagram.Saving.PdfPermissions"
    control.clear_call_log()
    assert manipulation.ConnectionPointPlace._cast_to(None).status == 0
    assert control.call_log() == ["TlmCs_Connecti_1396D6F5.btp_CastTo(ref:0, out)"]


def test_sparse_and_word_valued_members():
    assert [m.name for m in ax.ControlScrollOrientation] == ["AUTO", "VERTICAL", "HORIZONTAL"]
    assert ax.ControlScrollOrientation.AUTO == 3
    assert ax.ControlMousePointerType(99) is ax.ControlMousePointerType.CUSTOM
    assert ax.ControlPicturePositionType.LEFT_TOP == 131072
    assert ax.ControlPicturePositionType(2) is ax.ControlPicturePositionType.RIGHT_TOP
    assert ax.ControlPictureSizeMode.ZOOM == 3
    for cls, value in [(ax.ControlMousePointerType, 4), (ax.ControlMousePointerType, 98),
                       (ax.ControlPictureSizeMode, 2), (ax.ControlSpecialEffectType, 5)]:
        with pytest.raises(ValueError):
            cls(value)
    spelled = [ax.CheckValueType.UN_CHECKED, ax.ControlMousePointerType.I_BEAM, ax.ControlMousePointerType.HOUR_GLASS,
               ax.ControlScrollBarType.BARS_VERTICAL, ax.ControlScrollBarType.BARS_BOTH,
               ax.InputMethodEditorMode.ON, ax.InputMethodEditorMode.OFF, ax.InputMethodEditorMode.KATAKANA_HALF,
               manipulation.DataConnectionType.QLEDB]
    assert [int(m) for m in spelled] == [0, 3, 11, 2, 3, 1, 2, 6, 1]
    assert manipulation.ConnectionPointPlace(4) is manipulation.ConnectionPointPlace.CENTER == 4


def test_members_of_equal_value_convert_only_for_their_own_enum():
    text = managed(ax.TextBoxActiveXControl)
    assert ax.ControlBorderType.NONE == ax.ControlScrollBarType.NONE
    refused(TypeError, "can't build ControlScrollBarType value from 'int'", setter(text, "scroll_bars", 3))
    refused(TypeError, "can't build ControlScrollBarType value from 'ControlScrollOrientation'",
            setter(text, "scroll_bars", ax.ControlScrollOrientation.HORIZONTAL))
    refused(TypeError, "can't build ControlBorderType value from 'ControlScrollBarType'",
            setter(text, "border_style", ax.ControlScrollBarType.NONE))
    control.clear_call_log()
    text.scroll_bars = ax.ControlScrollBarType.BARS_BOTH
    text.border_style = ax.ControlBorderType.NONE
    assert calls(text=text) == ["TextBoxActiveXControl.set_ScrollBars(text, 3)",
                                "TextBoxActiveXControl.set_BorderStyle(text, 0)"]


def test_manipulation_and_control_type_arguments():
    page = diagram.Page()
    records = diagram.DataRecordSet()
    page.add_active_x_control(ax.ControlType.TEXT_BOX, 1.0, 2.0, 3.0, 4.0)
    page.glue_shapes(1, manipulation.ConnectionPointPlace.TOP, 2)
    records.refresh(manipulation.DataConnectionType.UNKNOWN)
    records.refresh()
    assert [line for line in calls(page=page, records=records) if ".call_" in line] == [
        'Page.call_000_AddActiveXControl(page, 4, "1", "2", "3", "4")',
        "Page.call_001_GlueShapes(page, 1, 0, 2)",
        "DataRecordSet.call_001_Refresh(records, 3)", "DataRecordSet.call_000_Refresh(records)"]
    refused(TypeError, "can't build ControlType value from 'int'",
            lambda: page.add_active_x_control(4, 1.0, 2.0, 3.0, 4.0))
    with pytest.raises(TypeError) as caught:
        page.glue_shapes(1, manipulation.DataConnectionType.ODBC, 2)
    assert texts(caught)[1] == "can't build ConnectionPointPlace value from 'DataConnectionType'"
    with pytest.raises(TypeError) as caught:
        page.glue_shapes(shape_from_id=1, place_to=2, shape_to_id=3)
    assert texts(caught)[1] == "can't build ConnectionPointPlace value from 'int'"


# ---- ActiveX controls ------------------------------------------------------------------

AX_CLASSES = [getattr(ax, name) for module, name in RECORDS if module == "activexcontrols"]


@pytest.mark.parametrize("cls", AX_CLASSES, ids=[c.__name__ for c in AX_CLASSES])
def test_controls_have_no_constructor(cls):
    refused(TypeError, "type has no available constructor", cls)


def control_as_returned(kind="CheckBoxActiveXControl"):
    """A managed control wrapped as the class ActiveXControl, as a shape returns it."""
    return probe.wrap(ax.ActiveXControl, control.new_object("Zelmio.Diagram.ActiveXControls." + kind))


def test_a_returned_control_is_reached_through_casting():
    plain = control_as_returned()
    assert type(plain) is ax.ActiveXControl
    control.script_result(interop(ax.ActiveXControlBase) + ".get_Type", int(ax.ControlType.CHECK_BOX))
    assert plain.type is ax.ControlType.CHECK_BOX
    result = ax.CheckBoxActiveXControl._cast_to(plain)
    check = result.value
    assert result.status == 1 and type(check) is ax.CheckBoxActiveXControl
    assert isinstance(check, ax.ActiveXControl) and isinstance(check, ax.ActiveXControlBase)
    assert check == plain and check is not plain
    check.type
    assert calls(plain=plain, check=check)[-1] == "CheckBoxActiveXControl.get_Type(check)"
    assert ax.TextBoxActiveXControl._cast_to(plain).status == 0
    control.clear_call_log()
    assert (ax.ScrollBarActiveXControl._cast_to(42).status, calls()) == (0, [])


def test_a_shape_returns_its_control_as_the_base_class():
    shape = managed(diagram.Shape)
    control.clear_call_log()
    returned = shape.active_x_control
    assert type(returned) is ax.ActiveXControl
    returned.type
    assert calls(shape=shape, returned=returned) == ["Shape.get_ActiveXControl(shape)",
                                                     "ActiveXControlBase.get_Type(returned)"]


# class, member -> the class whose table the member reads
READS = [
    ("ActiveXControl", "type", "ActiveXControlBase"), ("ActiveXControl", "data", "ActiveXControl"),
    ("UnknownControl", "data", "UnknownControl"), ("UnknownControl", "type", "UnknownControl"),
    ("UnknownControl", "is_enabled", "ActiveXControl"), ("UnknownControl", "width", "ActiveXControlBase"),
    ("RadioButtonActiveXControl", "caption", "ToggleButtonActiveXControl"),
    ("RadioButtonActiveXControl", "type", "RadioButtonActiveXControl"),
    ("RadioButtonActiveXControl", "group_name", "RadioButtonActiveXControl"),
    ("RadioButtonActiveXControl", "mouse_icon", "ActiveXControlBase"),
    ("ImageActiveXControl", "is_auto_size", "ImageActiveXControl"),
    ("LabelActiveXControl", "is_auto_size", "ActiveXControl"),
    ("ScrollBarActiveXControl", "small_change", "SpinButtonActiveXControl"),
    ("ScrollBarActiveXControl", "large_change", "ScrollBarActiveXControl"),
    ("ScrollBarActiveXControl", "type", "ScrollBarActiveXControl"),
    ("ComboBoxActiveXControl", "ime_mode", "ActiveXControl"),
]


@pytest.mark.parametrize("name, member, owner", READS, ids=["%s.%s" % r[:2] for r in READS])
def test_each_control_member_reads_through_its_declaring_table(name, member, owner):
    obj = managed(getattr(ax, name))
    control.clear_call_log()
    getattr(obj, member)
    managed_name = next(p["managed"] for p in RECORDS[("activexcontrols", owner)]["properties"]
                        if p["python"] == member)
    assert calls(obj=obj) == ["%s.get_%s(obj)" % (owner, managed_name)]
    assert isinstance(obj, getattr(ax, owner))


def test_control_values_are_checked_before_any_call():
    base = managed(ax.ActiveXControl)
    combo, spin = managed(ax.ComboBoxActiveXControl), managed(ax.SpinButtonActiveXControl)
    check, label = managed(ax.CheckBoxActiveXControl), managed(ax.LabelActiveXControl)
    control.clear_call_log()
    cases = [
        (TypeError, "numeric argument expected, got 'int'", setter(base, "width", 12)),
        (OverflowError, None, setter(base, "fore_ole_color", 2147483648)),
        (TypeError, "integer argument expected, got 'bool'", setter(base, "fore_ole_color", True)),
        (TypeError, "can't build InputMethodEditorMode value from 'int'", setter(base, "ime_mode", 1)),
        (TypeError, "can't build ControlMousePointerType value from 'int'", setter(base, "mouse_pointer", 1)),
        (TypeError, "can't build byte[] from 'str'", setter(base, "mouse_icon", "icon")),
        (TypeError, "numeric argument expected, got 'int'", setter(combo, "list_width", 100)),
        (TypeError, "can't build ControlMatchEntryType value from 'int'", setter(combo, "match_entry", 1)),
        (OverflowError, None, setter(combo, "border_ole_color", 2 ** 31)),
        (TypeError, "integer argument expected, got 'bool'", setter(spin, "min", True)),
        (OverflowError, None, setter(spin, "max", 2 ** 31)),
        (TypeError, "can't build CheckValueType value from 'int'", setter(check, "value", 1)),
        (OverflowError, None, setter(label, "border_ole_color", 2147483648)),
        (AttributeError, None, setter(managed(ax.UnknownControl), "persistence_type",
                                      ax.ActiveXPersistenceType.STORAGE)),
    ]
    for exception, text, action in cases:
        refused(exception, text, action)
    assert calls() == []
    base.width = 12.0
    base.fore_ole_color = -2147483648
    base.mouse_icon = None
    for icon in (b"\x01", bytearray(b"\x01\x02"), memoryview(b"abc")[1:]):
        base.mouse_icon = icon
    base.ime_mode = ax.InputMethodEditorMode.HIRAGANA
    combo.list_width = 100.0
    combo.border_ole_color = -1
    combo.match_entry = ax.ControlMatchEntryType.NONE
    combo.value = None
    check.picture_position = ax.ControlPicturePositionType.LEFT_TOP
    check.caption = None
    check.picture = None
    assert calls(base=base, combo=combo, check=check) == [
        'ActiveXControlBase.set_Width(base, "12")', "ActiveXControlBase.set_ForeOleColor(base, -2147483648)",
        'ActiveXControlBase.set_MouseIcon(base, "bytes:None")', 'ActiveXControlBase.set_MouseIcon(base, "bytes:1")',
        'ActiveXControlBase.set_MouseIcon(base, "bytes:2")', 'ActiveXControlBase.set_MouseIcon(base, "bytes:2")',
        "ActiveXControl.set_IMEMode(base, 4)", 'ComboBoxActiveXControl.set_ListWidth(combo, "100")',
        "ComboBoxActiveXControl.set_BorderOleColor(combo, -1)", "ComboBoxActiveXControl.set_MatchEntry(combo, 2)",
        "ComboBoxActiveXControl.set_Value(combo, None)", "CheckBoxActiveXControl.set_PicturePosition(check, 131072)",
        "CheckBoxActiveXControl.set_Caption(check, None)", 'CheckBoxActiveXControl.set_Picture(check, "bytes:None")']
    assert base.width == 12.0 and type(base.width) is float


def test_getters_build_their_kinds():
    combo, base = managed(ax.ComboBoxActiveXControl), managed(ax.ActiveXControlBase)
    combo.border_ole_color = -16777216
    assert combo.border_ole_color == -16777216
    control.script_result(interop(ax.ComboBoxActiveXControl) + ".get_BorderOleColor", 0xFF000000)
    assert combo.border_ole_color == -16777216
    control.script_result(interop(ax.ActiveXControlBase) + ".get_MousePointer", 4)
    with pytest.raises(ValueError):
        base.mouse_pointer
    base.mouse_pointer = ax.ControlMousePointerType.CUSTOM
    assert base.mouse_pointer is ax.ControlMousePointerType.CUSTOM
    assert base.data is None and managed(ax.UnknownControl).data is None


def test_char_properties():
    text, check = managed(ax.TextBoxActiveXControl), managed(ax.CheckBoxActiveXControl)
    for obj, name in ((text, "password_char"), (check, "accelerator")):
        for value in ("ab", "", "\U0001F600"):
            refused(TypeError, "string must contain one UTF-16 code unit", setter(obj, name, value))
        refused(TypeError, "can't build Char from 'int'", setter(obj, name, 42))
    control.clear_call_log()
    text.password_char = "*"
    check.accelerator = "\u00e9"
    assert calls(text=text, check=check) == ["TextBoxActiveXControl.set_PasswordChar(text, 42)",
                                             "CheckBoxActiveXControl.set_Accelerator(check, 233)"]
    assert (text.password_char, check.accelerator) == ("*", "\u00e9")
    control.script_result(interop(ax.CheckBoxActiveXControl) + ".get_Accelerator", 0x4E2D)
    assert check.accelerator == "\u4e2d"


def test_relationship_data_of_an_unknown_control():
    unknown = managed(ax.UnknownControl)
    control.clear_call_log()
    assert unknown.get_relationship_data(rel_id=None) is None
    unknown.get_relationship_data("rId1")
    refused(TypeError, "can't build String from 'int'", lambda: unknown.get_relationship_data(5))
    with pytest.raises(TypeError):
        unknown.get_relationship_data()
    assert calls(unknown=unknown) == ["UnknownControl.call_000_GetRelationshipData(unknown, None)",
                                      'UnknownControl.call_000_GetRelationshipData(unknown, "rId1")']


def test_a_failed_base_table_fails_every_control(run_python):
    base = interop(ax.ActiveXControlBase)
    text = bind_error(base, "set_MouseIcon", MISSING_METHOD)
    out = run_scenario(run_python, PRELUDE, base + ".set_MouseIcon", r"""
for name in sorted(n for n in dir(activexcontrols) if n[0].isupper()):
    cls = getattr(activexcontrols, name)
    if isinstance(cls, type) and not hasattr(cls, "__members__"):
        out[name] = [attempt(cls.__new__, cls), attempt(cls._cast_to, None), attempt(cls._type_of)]
out["wrap"] = attempt(probe.wrap, activexcontrols.ActiveXControl,
                      control.new_object("Zelmio.Diagram.ActiveXControls.ActiveXControl"))
out["enum"] = int(activexcontrols.ControlType.LABEL)
""")
    assert out.pop("enum") == 7
    assert out.pop("ActiveXControlBase") == [own_failure(text)] * 3
    assert out.pop("wrap") == referenced_failure(text)
    assert len(out) == 13
    for name, results in out.items():
        assert results == [referenced_failure(text)] * 3, name


# ---- layout options --------------------------------------------------------------------

def test_layout_options():
    for call in (lambda: autolayout.LayoutOptions(1), lambda: autolayout.LayoutOptions(space_shapes=1.0)):
        with pytest.raises(TypeError):
            call()
    options = autolayout.LayoutOptions()
    refused(TypeError, "can't build LayoutDirection value from 'int'", setter(options, "direction", 2))
    refused(TypeError, "can't build LayoutStyle value from 'LayoutDirection'",
            setter(options, "layout_style", autolayout.LayoutDirection.TOP_TO_BOTTOM))
    refused(TypeError, "numeric argument expected, got 'int'", setter(options, "space_shapes", 1))
    refused(TypeError, "can't build bool from 'int'", setter(options, "enlarge_page", 1))
    options.direction = autolayout.LayoutDirection.LEFT_TO_RIGHT
    options.space_shapes = 0.1
    options.enlarge_page = True
    options.enlarge_page = False
    assert calls(options=options) == [
        "LayoutOptions.ctor_000_LayoutOptions()", "LayoutOptions.set_Direction(options, 2)",
        'LayoutOptions.set_SpaceShapes(options, "0.10000000149011612")',
        "LayoutOptions.set_EnlargePage(options, true)", "LayoutOptions.set_EnlargePage(options, false)"]
    direction = options.direction
    assert direction is autolayout.LayoutDirection.LEFT_TO_RIGHT and direction == 2
    assert options.space_shapes == 0.10000000149011612
    getter = interop(autolayout.LayoutOptions)
    control.script_result(getter + ".get_EnlargePage", 0x102)
    assert options.enlarge_page is True
    control.script_result(getter + ".get_EnlargePage", 0x100)
    assert options.enlarge_page is False
    control.script_result(getter + ".get_Direction", 9)
    with pytest.raises(ValueError):
        options.direction


def test_documents_and_pages_take_layout_options():
    doc, page, options = diagram.Diagram(), diagram.Page(), autolayout.LayoutOptions()
    doc.layout(None)
    page.layout(options=None)
    page.layout(options)
    refused(TypeError, "can't build LayoutOptions value from 'int'", lambda: doc.layout(42))
    other = saving.PdfSaveOptions()
    refused(TypeError, "can't build LayoutOptions value from 'zelmio.diagram.saving.PdfSaveOptions'",
            lambda: doc.layout(other))
    control.script_result(interop(autolayout.LayoutOptions) + ".btp_IsAssignable", 1)
    doc.layout(other)
    assert [line for line in calls(doc=doc, page=page, options=options, other=other) if ".call_" in line] == [
        "Diagram.call_000_Layout(doc, 0)", "Page.call_000_Layout(page, 0)", "Page.call_000_Layout(page, options)",
        "Diagram.call_000_Layout(doc, other)"]


# ---- one-call converters ----------------------------------------------------------------

@pytest.mark.parametrize("converter", [lowcode.DiagramConverter, lowcode.PdfConverter])
def test_converters_process_files_or_options(converter):
    name = converter.__name__
    load, pdf = lowcode.LowCodeLoadOptions(), lowcode.LowCodePdfSaveOptions()
    control.clear_call_log()
    assert converter.process("in.vsdx", "out.pdf") is None
    assert converter.process(load, pdf) is None
    converter.process(None, None)
    converter.process(load_options=None, save_options=None)
    converter.process(template_file=None, result_file="x")
    assert calls(load=load, pdf=pdf) == [
        '%s.call_000_Process("in.vsdx", "out.pdf")' % name, "%s.call_001_Process(load, pdf)" % name,
        "%s.call_000_Process(None, None)" % name, "%s.call_001_Process(0, 0)" % name,
        '%s.call_000_Process(None, "x")' % name]
    with pytest.raises(TypeError) as caught:
        converter.process(1, 2)
    assert texts(caught) == ["can't build String from 'int'", "can't build LowCodeLoadOptions value from 'int'"]
    with pytest.raises(TypeError) as caught:
        converter.process(load, "out.pdf")
    assert texts(caught) == ["can't build String from 'zelmio.diagram.lowcode.LowCodeLoadOptions'",
                             "can't build LowCodeSaveOptions value from 'str'"]
    refused(TypeError, "type has no available constructor", converter)


def test_converter_options():
    with pytest.raises(TypeError) as caught:
        lowcode.LowCodeLoadOptions("x")
    assert not isinstance(caught.value.args[0], list)
    pdf, load = lowcode.LowCodePdfSaveOptions(), lowcode.LowCodeLoadOptions()
    control.clear_call_log()
    pdf.save_format = diagram.SaveFileFormat.PDF
    pdf.output_file = "out.pdf"
    pdf.output_file
    lowcode.LowCodeSaveOptions.save_format.__get__(pdf)
    refused(TypeError, "can't build SaveFileFormat value from 'int'", setter(pdf, "save_format", 1))
    refused(TypeError, "can't build PdfSaveOptions value from 'SaveFileFormat'",
            setter(pdf, "pdf_options", diagram.SaveFileFormat.PDF))
    options = saving.PdfSaveOptions()
    pdf.pdf_options = options
    back = pdf.pdf_options
    assert type(back) is saving.PdfSaveOptions and back == options
    pdf.pdf_options = None
    assert pdf.pdf_options is None
    stream = io.BytesIO()
    pdf.output_stream = stream
    load.input_stream = io.BytesIO(b"abc")
    load.input_file = None
    assert pdf.output_stream is None  # a Python stream is borrowed for the call only
    assert calls(pdf=pdf, load=load, options=options) == [
        "LowCodePdfSaveOptions.set_SaveFormat(pdf, %d)" % diagram.SaveFileFormat.PDF,
        'LowCodeSaveOptions.set_OutputFile(pdf, "out.pdf")', "LowCodeSaveOptions.get_OutputFile(pdf)",
        "LowCodeSaveOptions.get_SaveFormat(pdf)", "PdfSaveOptions.ctor_000_PdfSaveOptions()",
        "LowCodePdfSaveOptions.set_PdfOptions(pdf, options)", "LowCodePdfSaveOptions.get_PdfOptions(pdf)",
        "LowCodePdfSaveOptions.set_PdfOptions(pdf, 0)", "LowCodePdfSaveOptions.get_PdfOptions(pdf)",
        'LowCodeSaveOptions.set_OutputStream(pdf, "python-object:2")',
        'LowCodeLoadOptions.set_InputStream(load, "python-object:2")',
        "LowCodeLoadOptions.set_InputFile(load, None)", "LowCodeSaveOptions.get_OutputStream(pdf)"]
    assert pdf.output_file == "out.pdf"


def test_a_failed_converter_options_table(run_python):
    save = interop(lowcode.LowCodeSaveOptions)
    text = bind_error(save, "get_OutputStream", MISSING_METHOD)
    out = run_scenario(run_python, PRELUDE, save + ".get_OutputStream", r"""
out["pdf"] = attempt(lowcode.LowCodePdfSaveOptions)
out["save"] = attempt(lowcode.LowCodeSaveOptions)
out["load"] = attempt(lowcode.LowCodeLoadOptions)
out["process"] = attempt(lowcode.DiagramConverter.process, "a", "b")
out["process options"] = attempt(lowcode.DiagramConverter.process, None, lowcode.LowCodeLoadOptions())
""")
    assert out["save"] == own_failure(text)
    assert out["pdf"] == referenced_failure(text)
    assert out["load"] == out["process"] == "ok"
    assert out["process options"][0][0] == "TypeError" and text in out["process options"][0][1]


# ---- the print document ----------------------------------------------------------------

def test_print_document():
    doc = diagram.Diagram()
    first = printing.ZelmioDiagramPrintDocument(doc)
    second = printing.ZelmioDiagramPrintDocument(diagram=doc)
    printing.ZelmioDiagramPrintDocument(None)
    with pytest.raises(TypeError) as caught:
        printing.ZelmioDiagramPrintDocument()
    assert not isinstance(caught.value.args[0], list)
    page = diagram.Page()
    refused(TypeError, "can't build Diagram value from 'zelmio.diagram.Page'",
            lambda: printing.ZelmioDiagramPrintDocument(page))
    assert [line for line in calls(doc=doc) if line.startswith("ZelmioDiagramPrintDocument.ctor")] == [
        "ZelmioDiagramPrintDocument.ctor_000_ZelmioDiagramPrintDocument(doc)"] * 2 + [
        "ZelmioDiagramPrintDocument.ctor_000_ZelmioDiagramPrintDocument(0)"]
    handle = probe.handle_of(first)
    with pytest.raises(KeyError):
        with first as entered:
            assert entered is first
            raise KeyError("from the block")
    assert control.is_disposed(handle) and probe.handle_of(first) == handle
    assert not control.is_disposed(probe.handle_of(second))
    names = list(vars(printing.ZelmioDiagramPrintDocument))
    assert names[names.index("__enter__"):][:3] == ["__enter__", "__exit__", "get_type"]
