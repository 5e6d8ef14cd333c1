"""The saving submodule: its enums, the save-option classes with their
inheritance, the PDF detail classes, page sizes, the two interfaces, and saves
through every options class."""
import ctypes
import datetime
import gc
import io
import math
import mmap

import pytest

import zelmio.diagram as diagram
from zelmio.diagram import autolayout, saving
from zelmio.tessaly import RectangleF
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe

from startup_helpers import MISSING_METHOD, bind_error, run_scenario
from submodule_helpers import (PRELUDE, calls, interop, managed, nothing_leaks, own_failure,  # noqa: F401
                               record_of, referenced_failure, texts)

pytestmark = pytest.mark.usefixtures("nothing_leaks")

SaveFileFormat = diagram.SaveFileFormat


def no_constructor(cls):
    with pytest.raises(TypeError) as caught:
        cls()
    assert str(caught.value) == "type has no available constructor"


def refused(exception, text, action):
    with pytest.raises(exception) as caught:
        action()
    assert str(caught.value) == text


def setter(obj, name, value):
    return lambda: setattr(obj, name, value)


# ---- enums ----------------------------------------------------------------------------

def test_each_enum_converter_takes_its_own_members_only():
    image = saving.ImageSaveOptions(SaveFileFormat.PNG)
    assert saving.PixelOffsetMode.NONE == saving.SmoothingMode.NONE == 3
    refused(TypeError, "can't build PixelOffsetMode value from 'SmoothingMode'",
            setter(image, "pixel_offset_mode", saving.SmoothingMode.NONE))
    refused(TypeError, "can't build PixelOffsetMode value from 'int'", setter(image, "pixel_offset_mode", 3))
    refused(TypeError, "can't build ImageColorMode value from 'SmoothingMode'",
            setter(image, "image_color_mode", saving.SmoothingMode.DEFAULT))
    image.pixel_offset_mode = saving.PixelOffsetMode.NONE
    image.compositing_quality = saving.CompositingQuality.INVALID
    assert calls(image=image) == ["ImageSaveOptions.ctor_000_ImageSaveOptions(%d)" % SaveFileFormat.PNG,
                                  "ImageSaveOptions.set_PixelOffsetMode(image, 3)",
                                  "ImageSaveOptions.set_CompositingQuality(image, -1)"]


def test_enum_values_and_order():
    assert [m.name for m in saving.TiffCompression] == ["NONE", "RLE", "LZW", "CCITT3", "CCITT4"]
    assert saving.TiffCompression.NONE == 1 and 0 not in {int(m) for m in saving.TiffCompression}
    assert (saving.ImageColorMode.NONE, saving.PdfTextCompression.NONE) == (0, 0)
    for cls in (saving.CompositingQuality, saving.InterpolationMode, saving.PixelOffsetMode, saving.SmoothingMode):
        assert (cls.INVALID, cls.DEFAULT) == (-1, 0)
    permissions = saving.PdfPermissions
    assert (permissions.HIGH_RESOLUTION_PRINTING, permissions.ALLOW_ALL, permissions.DISALLOW_ALL) == \
        (2052, 65535, 0)


def test_permissions_combine_and_come_back_with_every_bit():
    details = saving.PdfEncryptionDetails(None, None, saving.PdfEncryptionAlgorithm.RC4_128)
    permissions = saving.PdfPermissions
    combined = permissions.PRINTING | permissions.FILL_IN
    assert isinstance(combined, permissions)
    details.permissions = combined
    details.permissions = permissions.ALLOW_ALL
    refused(TypeError, "can't build PdfPermissions value from 'int'", setter(details, "permissions", 260))
    assert calls(details=details)[1:] == ["PdfEncryptionDetails.set_Permissions(details, 260)",
                                          "PdfEncryptionDetails.set_Permissions(details, 65535)"]
    getter = interop(saving.PdfEncryptionDetails) + ".get_Permissions"
    for value in (0, 0x10004, 0x7FFFFFFF, -1, -(1 << 31)):
        control.script_result(getter, value)
        read = details.permissions
        assert isinstance(read, permissions) and int(read) == value


def test_a_value_without_member_fails_the_getter():
    image = saving.ImageSaveOptions(SaveFileFormat.PNG)
    control.script_result(interop(saving.ImageSaveOptions) + ".get_PixelOffsetMode", 5)
    with pytest.raises(ValueError):
        image.pixel_offset_mode


# ---- which table each member calls -----------------------------------------------------

SAVE = ["save_format", "default_font", "warning_callback"]
RENDERING = ["page_size", "shapes", "area", "export_guide_shapes", "is_export_comments", "bookmark",
             "enlarge_page", "emf_render_setting"]
# class -> {declaring class: members an object of the class reaches there}
DECLARED = {
    "SaveOptions": {"SaveOptions": SAVE},
    "DiagramSaveOptions": {"DiagramSaveOptions": ["save_format", "auto_fit_page_to_drawing_content"],
                           "SaveOptions": SAVE[1:]},
    "DrawioSaveOptions": {"DrawioSaveOptions": ["compressed"], "SaveOptions": SAVE},
    "SWFSaveOptions": {"SWFSaveOptions": ["page_count", "page_index", "save_format", "save_foreground_pages_only",
                                          "viewer_included"], "SaveOptions": SAVE[1:]},
    "TxtSaveOptions": {"SaveOptions": SAVE},
    "XAMLSaveOptions": {"XAMLSaveOptions": ["page_count", "page_index", "save_format",
                                            "save_foreground_pages_only", "stream_provider"],
                        "SaveOptions": SAVE[1:]},
    "XPSSaveOptions": {"XPSSaveOptions": ["page_count", "page_index", "save_format",
                                          "save_foreground_pages_only", "export_hidden_page"],
                       "SaveOptions": SAVE[1:]},
    "RenderingSaveOptions": {"RenderingSaveOptions": RENDERING, "SaveOptions": SAVE},
    "ImageSaveOptions": {"ImageSaveOptions": [
        "image_brightness", "image_color_mode", "image_contrast", "jpeg_quality", "page_count", "page_index",
        "export_hidden_page", "resolution", "save_format", "scale", "content_zoom", "tiff_compression",
        "save_foreground_pages_only", "same_as_pdf_conversion_area", "pixel_offset_mode", "smoothing_mode",
        "compositing_quality", "interpolation_mode"],
        "RenderingSaveOptions": RENDERING, "SaveOptions": SAVE[1:]},
    "PrintSaveOptions": {"PrintSaveOptions": ["page_count", "save_foreground_pages_only"],
                         "RenderingSaveOptions": RENDERING, "SaveOptions": SAVE},
    "SVGSaveOptions": {"SVGSaveOptions": [
        "page_index", "export_hidden_page", "quality", "svg_fit_to_view_port", "export_element_as_rect_tag",
        "is_export_scale_in_matrix", "is_saving_image_separately", "is_saving_custom_line_pattern",
        "custom_image_path"], "RenderingSaveOptions": RENDERING, "SaveOptions": SAVE},
    "HTMLSaveOptions": {"HTMLSaveOptions": [
        "title", "page_count", "save_tool_bar", "page_index", "save_format", "export_hidden_page", "save_title",
        "save_foreground_pages_only", "stream_provider", "save_as_single_file", "resolution"],
        "RenderingSaveOptions": RENDERING, "SaveOptions": SAVE[1:]},
    "PdfSaveOptions": {"PdfSaveOptions": [
        "bookmark", "page_count", "page_index", "save_format", "save_foreground_pages_only", "compliance",
        "encryption_details", "page_saving_callback", "jpeg_quality", "horizontal_resolution",
        "vertical_resolution", "split_multi_pages", "export_hidden_page", "text_compression",
        "digital_signature_details"],
        "RenderingSaveOptions": [n for n in RENDERING if n != "bookmark"], "SaveOptions": SAVE[1:]},
}
CASES = [(cls, member, owner) for cls, owners in DECLARED.items()
         for owner, members in owners.items() for member in members]


def managed_name(owner, member):
    cls = getattr(saving, owner)
    return next(p["managed"] for p in record_of(cls)["properties"] if p["python"] == member)


def instance(name):
    return managed(getattr(saving, name))


@pytest.mark.parametrize("name, member, owner", CASES, ids=["%s.%s" % (c, m) for c, m, _ in CASES])
def test_each_member_reads_through_its_declaring_table(name, member, owner):
    obj = instance(name)
    control.clear_call_log()
    try:
        getattr(obj, member)
    except ValueError:
        pass  # an unset enum reads as 0, which not every enum has
    assert calls(obj=obj) == ["%s.get_%s(obj)" % (owner, managed_name(owner, member))]


def test_every_reachable_property_is_in_the_table():
    for name, owners in DECLARED.items():
        cls = getattr(saving, name)
        reachable = {attr for klass in cls.__mro__ for attr, value in vars(klass).items()
                     if type(value).__name__ == "getset_descriptor" and not attr.startswith("__")}
        assert reachable == {m for members in owners.values() for m in members}, name


def test_a_base_descriptor_calls_the_base_entry_with_the_same_handle():
    image = saving.ImageSaveOptions(save_format=SaveFileFormat.PNG)
    image.save_format = SaveFileFormat.JPEG
    saving.SaveOptions.save_format.__get__(image)
    saving.SaveOptions.save_format.__set__(image, SaveFileFormat.TIFF)
    assert calls(image=image)[1:] == [
        "ImageSaveOptions.set_SaveFormat(image, %d)" % SaveFileFormat.JPEG,
        "SaveOptions.get_SaveFormat(image)",
        "SaveOptions.set_SaveFormat(image, %d)" % SaveFileFormat.TIFF]


# ---- a save through each options class -------------------------------------------------

def options_of_each_class():
    made = [saving.DiagramSaveOptions(), saving.DrawioSaveOptions(), saving.SWFSaveOptions(),
            saving.TxtSaveOptions(), saving.XAMLSaveOptions(), saving.XPSSaveOptions(),
            saving.ImageSaveOptions(SaveFileFormat.PNG), saving.PrintSaveOptions(), saving.SVGSaveOptions(),
            saving.HTMLSaveOptions(), saving.PdfSaveOptions(),
            saving.SaveOptions.create_save_options(SaveFileFormat.XAML), managed(saving.RenderingSaveOptions)]
    return [(type(o).__name__, o) for o in made]


def test_a_save_through_each_options_class_writes_into_a_python_stream():
    doc = diagram.Diagram()
    doc.doc_lang_id = 1031
    for name, options in options_of_each_class():
        stream = io.BytesIO()
        control.clear_call_log()
        doc.save(stream, options=options)
        assert calls(doc=doc, options=options) == ['Diagram.call_003_Save(doc, "python-object:2", options)']
        written = stream.getvalue().decode().splitlines()
        assert written[:3] == ["zelmio stand-in document", "type=Zelmio.Diagram.Diagram",
                               "options=Zelmio.Diagram.Saving." + name]
        assert "DocLangID=1031" in written


def test_saves_by_file_name_and_with_null_options():
    doc = diagram.Diagram()
    xps = saving.XPSSaveOptions()
    doc.save("out.xps", xps)
    doc.save("out.pdf", options=saving.PdfSaveOptions())
    doc.save(io.BytesIO(), None)
    log = [line for line in calls(doc=doc, xps=xps) if line.startswith("Diagram.call")]
    assert log[0] == 'Diagram.call_002_Save(doc, "out.xps", xps)'
    assert log[1].startswith('Diagram.call_002_Save(doc, "out.pdf", ')
    assert log[2] == 'Diagram.call_003_Save(doc, "python-object:2", 0)'


def test_save_options_convert_other_objects_only_when_assignable():
    doc = diagram.Diagram()
    layout = autolayout.LayoutOptions()
    with pytest.raises(TypeError) as caught:
        doc.save("out.vsdx", options=layout)
    assert "can't build SaveOptions value from 'zelmio.diagram.autolayout.LayoutOptions'" in texts(caught)
    control.script_result(interop(saving.SaveOptions) + ".btp_IsAssignable", 1)
    control.clear_call_log()
    doc.save("out.vsdx", options=layout)
    assert calls(doc=doc, layout=layout) == ["SaveOptions.btp_IsAssignable(layout)",
                                             'Diagram.call_002_Save(doc, "out.vsdx", layout)']


def test_print_takes_print_options_only():
    doc = diagram.Diagram()
    printing = saving.PrintSaveOptions()
    doc.print(printing)
    doc.print()
    doc.print("printer", "document", printing)
    with pytest.raises(TypeError) as caught:
        doc.print(options=saving.ImageSaveOptions(SaveFileFormat.PNG))
    assert "can't build PrintSaveOptions value from 'zelmio.diagram.saving.ImageSaveOptions'" in texts(caught)
    assert [line for line in calls(doc=doc, printing=printing) if line.startswith("Diagram.call")] == [
        "Diagram.call_000_Print(doc, printing)", "Diagram.call_001_Print(doc)",
        'Diagram.call_008_Print(doc, "printer", "document", printing)']


RENDERERS = [("to_image", saving.ImageSaveOptions, "ToImage"), ("to_html", saving.HTMLSaveOptions, "ToHTML"),
             ("to_svg", saving.SVGSaveOptions, "ToSvg")]


@pytest.mark.parametrize("method, cls, entry", RENDERERS)
def test_shape_renderers_take_their_options(method, cls, entry):
    shape = managed(diagram.Shape)
    options = cls(SaveFileFormat.PNG) if cls is saving.ImageSaveOptions else cls()
    control.clear_call_log()
    getattr(shape, method)("out", options)
    assert calls(shape=shape, options=options) == ['Shape.call_000_%s(shape, "out", options)' % entry]
    with pytest.raises(TypeError) as caught:
        getattr(shape, method)("out", saving.PdfSaveOptions())
    message = "can't build %s value from 'zelmio.diagram.saving.PdfSaveOptions'" % cls.__name__
    assert message == str(caught.value) or message in caught.value.args[0]


# ---- SaveOptions and the fixed-format options ------------------------------------------

def test_create_save_options_gives_the_base_class():
    no_constructor(saving.SaveOptions)
    create = interop(saving.SaveOptions) + ".call_000_CreateSaveOptions"
    control.script_result(create, control.new_object("Zelmio.Diagram.Saving.XAMLSaveOptions"))
    options = saving.SaveOptions.create_save_options(SaveFileFormat.XAML)
    assert type(options) is saving.SaveOptions
    with pytest.raises(AttributeError):
        options.page_index
    cast = saving.XAMLSaveOptions._cast_to(options)
    assert type(cast.value) is saving.XAMLSaveOptions and cast.value == options
    refused(TypeError, "can't build SaveFileFormat value from 'int'",
            lambda: saving.SaveOptions.create_save_options(20))
    control.script_result(create, 0)
    assert saving.SaveOptions.create_save_options(save_format=SaveFileFormat.PDF) is None
    entry = "SaveOptions.call_000_CreateSaveOptions(%d)"
    assert [line for line in calls() if "CreateSaveOptions" in line] == \
        [entry % SaveFileFormat.XAML, entry % SaveFileFormat.PDF]


@pytest.mark.parametrize("make, entry", [
    (lambda: saving.DiagramSaveOptions(), "DiagramSaveOptions.ctor_000_DiagramSaveOptions()"),
    (lambda: saving.DiagramSaveOptions(SaveFileFormat.VSDX), "DiagramSaveOptions.ctor_001_DiagramSaveOptions(%d)"),
    (lambda: saving.DiagramSaveOptions(save_format=SaveFileFormat.VSDX),
     "DiagramSaveOptions.ctor_001_DiagramSaveOptions(%d)"),
    (lambda: saving.TxtSaveOptions(), "TxtSaveOptions.ctor_000_TxtSaveOptions()"),
    (lambda: saving.TxtSaveOptions(format=SaveFileFormat.VSDX), "TxtSaveOptions.ctor_001_TxtSaveOptions(%d)"),
])
def test_constructor_overloads(make, entry):
    options = make()
    assert calls() == [entry.replace("%d", str(int(SaveFileFormat.VSDX)))]
    del options


@pytest.mark.parametrize("make, second", [
    (lambda: saving.DiagramSaveOptions(format=SaveFileFormat.VSDX), None),
    (lambda: saving.TxtSaveOptions(save_format=SaveFileFormat.PDF), None),
    (lambda: saving.DiagramSaveOptions(7), "can't build SaveFileFormat value from 'int'"),
])
def test_constructors_that_fit_no_overload_list_both_errors(make, second):
    with pytest.raises(TypeError) as caught:
        make()
    errors = texts(caught)
    assert len(errors) == 2
    if second:
        assert errors[1] == second
    assert calls() == []


@pytest.mark.parametrize("cls", [saving.DrawioSaveOptions, saving.SWFSaveOptions, saving.XAMLSaveOptions,
                                 saving.XPSSaveOptions, saving.HTMLSaveOptions, saving.PrintSaveOptions,
                                 saving.SVGSaveOptions, saving.PdfSaveOptions, saving.PdfBookmarkEntry])
def test_constructors_without_arguments_refuse_any(cls):
    for call in (lambda: cls(SaveFileFormat.DRAWIO), lambda: cls(x=1)):
        with pytest.raises(TypeError) as caught:
            call()
        assert not isinstance(caught.value.args[0], list)
    assert calls() == []


def test_values_refused_before_any_call():
    xps = saving.XPSSaveOptions()
    drawio = saving.DrawioSaveOptions()
    control.clear_call_log()
    cases = [
        (TypeError, "can't build String from 'int'", setter(xps, "default_font", 5)),
        (TypeError, "integer argument expected, got 'bool'", setter(xps, "page_index", True)),
        (OverflowError, None, setter(xps, "page_index", 2 ** 31)),
        (TypeError, "can't build bool from 'int'", setter(drawio, "compressed", 1)),
        (TypeError, "can't build SaveFileFormat value from 'int'", setter(xps, "save_format", 1)),
        (TypeError, "cannot delete a property of a managed object", lambda: delattr(xps, "page_index")),
    ]
    for exception, text, action in cases:
        with pytest.raises(exception) as caught:
            action()
        if text:
            assert str(caught.value) == text
    assert calls() == []
    xps.page_index = -1
    xps.page_index = 2147483647
    xps.default_font = None
    assert calls(xps=xps) == ["XPSSaveOptions.set_PageIndex(xps, -1)", "XPSSaveOptions.set_PageIndex(xps, 2147483647)",
                              "SaveOptions.set_DefaultFont(xps, None)"]


class Plain:
    def warning(self, info):
        pass

    def init_stream(self, options):
        pass

    def close_stream(self, options):
        pass

    def page_start_saving(self, args):
        pass

    def page_end_saving(self, args):
        pass


def test_warning_callback():
    options = saving.SWFSaveOptions()
    options.warning_callback = None
    assert options.warning_callback is None
    refused(TypeError, "can't build IWarningCallback value from 'Plain'", setter(options, "warning_callback", Plain()))
    callback = managed(diagram.IWarningCallback)
    options.warning_callback = callback
    back = options.warning_callback
    assert type(back) is diagram.IWarningCallback and back == callback and back is not callback
    assert calls(options=options, callback=callback) == [
        "SWFSaveOptions.ctor_000_SWFSaveOptions()", "SaveOptions.set_WarningCallback(options, ref:0)",
        "SaveOptions.get_WarningCallback(options)", "SaveOptions.set_WarningCallback(options, ref:callback)",
        "SaveOptions.get_WarningCallback(options)"]


def test_managed_failures_reach_python():
    options = saving.XPSSaveOptions()
    control.script_exception(interop(saving.SaveOptions) + ".get_DefaultFont", "System.InvalidOperationException",
                             "no font")
    refused(RuntimeError, "Proxy error(System.InvalidOperationException): no font", lambda: options.default_font)
    control.script_exception(interop(saving.XPSSaveOptions) + ".ctor_000_XPSSaveOptions", "System.Exception", "no")
    refused(RuntimeError, "Proxy error(System.Exception): no", saving.XPSSaveOptions)


# ---- rendering options ---------------------------------------------------------------

def test_rendering_options_construct_through_their_classes():
    no_constructor(saving.RenderingSaveOptions)
    refused(TypeError, "can't build SaveFileFormat value from 'int'", lambda: saving.ImageSaveOptions(3))
    with pytest.raises(TypeError) as caught:
        saving.ImageSaveOptions()
    assert not isinstance(caught.value.args[0], list)
    saving.ImageSaveOptions(save_format=SaveFileFormat.JPEG)
    assert calls() == ["ImageSaveOptions.ctor_000_ImageSaveOptions(%d)" % SaveFileFormat.JPEG]


def test_single_precision_values():
    image = saving.ImageSaveOptions(SaveFileFormat.PNG)
    size = saving.PageSize(1.0, 2.0)
    refused(TypeError, "numeric argument expected, got 'int'", setter(image, "scale", 2))
    refused(TypeError, "numeric argument expected, got 'int'", setter(size, "height", 3))
    for value, back in [(0.3, 0.30000001192092896), (2.0, 2.0), (0.1, 0.10000000149011612),
                        (float(2 ** 24 + 1), float(2 ** 24)), (1e39, math.inf), (-1e39, -math.inf)]:
        image.scale = value
        size.width = value
        assert (image.scale, size.width) == (back, back)


def test_rendering_values_refused_before_any_call():
    image = saving.ImageSaveOptions(SaveFileFormat.PNG)
    size = saving.PageSize(saving.PaperSizeFormat.A4)
    control.clear_call_log()
    cases = [
        (TypeError, "integer argument expected, got 'float'", setter(image, "jpeg_quality", 90.0)),
        (OverflowError, None, setter(image, "jpeg_quality", 2147483648)),
        (TypeError, "can't build bool from 'int'", setter(image, "enlarge_page", 1)),
        (TypeError, "can't build PageSize value from 'int'", setter(image, "page_size", 1)),
        (TypeError, "can't build ShapeCollection value from 'str'", setter(image, "shapes", "all")),
        (TypeError, "can't build PdfBookmarkEntry value from 'zelmio.diagram.saving.PageSize'",
         setter(image, "bookmark", size)),
        (TypeError, "can't build EmfRenderSetting value from 'int'", setter(image, "emf_render_setting", 0)),
    ]
    for exception, text, action in cases:
        with pytest.raises(exception) as caught:
            action()
        if text:
            assert str(caught.value) == text
    # another wrapped object is asked about, the rest refused by type
    assert calls(size=size) == ["PdfBookmarkEntry.btp_IsAssignable(size)"]


def test_class_values_pass_handles_and_come_back_as_new_objects():
    image = saving.ImageSaveOptions(SaveFileFormat.PNG)
    bookmark = saving.PdfBookmarkEntry()
    size = saving.PageSize(saving.PaperSizeFormat.A4)
    image.bookmark = bookmark
    image.page_size = size
    image.shapes = None
    image.bookmark = None
    assert calls(image=image, bookmark=bookmark, size=size)[3:] == [
        "RenderingSaveOptions.set_Bookmark(image, bookmark)", "RenderingSaveOptions.set_PageSize(image, size)",
        "RenderingSaveOptions.set_Shapes(image, 0)", "RenderingSaveOptions.set_Bookmark(image, 0)"]
    image.bookmark = bookmark
    first, second = image.bookmark, image.bookmark
    assert type(first) is saving.PdfBookmarkEntry and first is not second and first == second == bookmark
    assert len({probe.handle_of(o) for o in (first, second, bookmark)}) == 3
    fresh = saving.SVGSaveOptions()
    control.script_result(interop(saving.RenderingSaveOptions) + ".get_Shapes", 0)
    assert fresh.shapes is None
    assert type(fresh.shapes) is diagram.ShapeCollection


def test_area_travels_as_the_drawing_package_record():
    image = saving.ImageSaveOptions(SaveFileFormat.PNG)
    image.area = RectangleF(1.0, 2.0, 30.0, 40.0)
    back = image.area
    assert isinstance(back, RectangleF) and (back.x, back.y, back.width, back.height) == (1.0, 2.0, 30.0, 40.0)
    control.clear_call_log()
    with pytest.raises(TypeError):
        image.area = (1.0, 2.0, 3.0, 4.0)
    assert calls() == []


def test_bookmark_sub_entries_are_array_lists():
    entry = saving.PdfBookmarkEntry()
    for value in (None, [entry], (1, 2), "ab"):
        entry.sub_entry = value
    refused(TypeError, "can't build ArrayList value from 'int'", setter(entry, "sub_entry", 5))
    assert entry.sub_entry is None  # a Python sequence is read during the call, not kept
    array_list = managed_array_list([1, "two"])
    entry.sub_entry = array_list
    back = entry.sub_entry
    assert type(back) is diagram._tolmar._interop._ArrListWrapper and list(back) == [1, "two"]
    assert calls(entry=entry, array_list=array_list)[1:] == [
        "PdfBookmarkEntry.set_SubEntry(entry, 0)",
        'PdfBookmarkEntry.set_SubEntry(entry, "python-object:2")',
        'PdfBookmarkEntry.set_SubEntry(entry, "python-object:3")',
        'PdfBookmarkEntry.set_SubEntry(entry, "python-object:3")',
        "PdfBookmarkEntry.get_SubEntry(entry)",
        "PdfBookmarkEntry.set_SubEntry(entry, array_list)",
        "PdfBookmarkEntry.get_SubEntry(entry)"]


def managed_array_list(values):
    return probe.wrap(diagram._tolmar._interop._ArrListWrapper, control.new_list(values, "array_list"))


def test_stream_provider_accepts_interface_objects():
    html = saving.HTMLSaveOptions()
    xaml = saving.XAMLSaveOptions()
    assert xaml.stream_provider is None
    refused(TypeError, "can't build IStreamProvider value from 'Plain'", setter(html, "stream_provider", Plain()))
    refused(TypeError, "can't build IStreamProvider value from 'zelmio.diagram.saving.XAMLSaveOptions'",
            setter(html, "stream_provider", xaml))
    provider = managed(saving.IStreamProvider)
    xaml.stream_provider = provider
    read = xaml.stream_provider
    assert type(read) is saving.IStreamProvider and read == provider
    control.clear_call_log()
    html.stream_provider = read
    html.stream_provider = None
    assert calls(html=html, read=read) == ["HTMLSaveOptions.set_StreamProvider(html, ref:read)",
                                           "HTMLSaveOptions.set_StreamProvider(html, ref:0)"]


def test_an_object_listing_the_interface_passes_without_a_managed_call():
    html = saving.HTMLSaveOptions()
    other = saving.PdfBookmarkEntry()
    own = gc.get_referents(saving.PdfBookmarkEntry.__dict__)[0]
    own["_additional_interfaces"] = {saving.IStreamProvider}
    ctypes.pythonapi.PyType_Modified(ctypes.py_object(saving.PdfBookmarkEntry))
    try:
        control.clear_call_log()
        html.stream_provider = other
    finally:
        del own["_additional_interfaces"]
        ctypes.pythonapi.PyType_Modified(ctypes.py_object(saving.PdfBookmarkEntry))
    assert calls(html=html, other=other) == ["HTMLSaveOptions.set_StreamProvider(html, ref:other)"]


# ---- PDF options and their details -----------------------------------------------------

def test_encryption_details_constructor():
    algorithm = saving.PdfEncryptionAlgorithm.RC4_128
    for call in (lambda: saving.PdfEncryptionDetails(), lambda: saving.PdfEncryptionDetails("u", "o")):
        with pytest.raises(TypeError):
            call()
    refused(TypeError, "can't build PdfEncryptionAlgorithm value from 'int'",
            lambda: saving.PdfEncryptionDetails("u", "o", 1))
    saving.PdfEncryptionDetails(None, None, algorithm)
    saving.PdfEncryptionDetails(user_password=None, owner_password="", encryption_algorithm=algorithm)
    assert calls() == ["PdfEncryptionDetails.ctor_000_PdfEncryptionDetails(None, None, 1)",
                       "PdfEncryptionDetails.ctor_000_PdfEncryptionDetails(None, ***, 1)"]


def test_passwords_and_certificates_never_reach_the_log():
    secrets = ["user-pw-1234", "owner-pw-5678", b"cert-bytes-9012"]
    details = saving.PdfEncryptionDetails(secrets[0], secrets[1], saving.PdfEncryptionAlgorithm.RC4_40)
    details.user_password = secrets[0]
    details.owner_password = secrets[1]
    signing = saving.PdfDigitalSignatureDetails(
        secrets[2], "reason", "place", datetime.datetime(2024, 1, 2),
        saving.PdfDigitalSignatureHashAlgorithm.SHA256)
    signing.certificate = bytearray(secrets[2])
    signing.certificate = None
    ticks = (datetime.datetime(2024, 1, 2) - datetime.datetime(1, 1, 1)).days * 24 * 3600 * 10 ** 7
    log = "\n".join(control.call_log())
    for secret in (secrets[0], secrets[1], secrets[2].decode()):
        assert secret not in log
    assert calls(details=details, signing=signing) == [
        "PdfEncryptionDetails.ctor_000_PdfEncryptionDetails(***, ***, 0)",
        "PdfEncryptionDetails.set_UserPassword(details, ***)",
        "PdfEncryptionDetails.set_OwnerPassword(details, ***)",
        "PdfDigitalSignatureDetails.ctor_000_PdfDigitalSignatureDetails(***, \"reason\", \"place\", "
        "\"ticks:%d\", 1)" % ticks,
        "PdfDigitalSignatureDetails.set_Certificate(signing, ***)",
        "PdfDigitalSignatureDetails.set_Certificate(signing, None)"]
    # passed through for one call, kept by no one here
    assert (details.user_password, details.owner_password, signing.certificate) == (None, None, None)


def test_digital_signature_details_constructor():
    when = datetime.datetime(2024, 1, 2)
    sha = saving.PdfDigitalSignatureHashAlgorithm.SHA512
    with pytest.raises(TypeError):
        saving.PdfDigitalSignatureDetails(b"c", "r", "l", when)
    refused(TypeError, "can't build byte[] from 'str'",
            lambda: saving.PdfDigitalSignatureDetails("c", "r", "l", when, sha))
    refused(TypeError, "can't build DateTime from 'NoneType'",
            lambda: saving.PdfDigitalSignatureDetails(b"c", "r", "l", None, sha))
    for certificate in (b"c", bytearray(b"c"), memoryview(b"abc")[1:], None):
        saving.PdfDigitalSignatureDetails(certificate, None, "l", when, sha)
    assert len(calls()) == 4


def test_a_certificate_buffer_too_long_is_refused_and_released():
    huge = mmap.mmap(-1, 2 ** 31)
    try:
        refused(BufferError, "buffer is too long", lambda: saving.PdfDigitalSignatureDetails(
            huge, "r", "l", datetime.date(2024, 1, 2), saving.PdfDigitalSignatureHashAlgorithm.MD5))
        details = saving.PdfDigitalSignatureDetails(b"", "r", "l", datetime.time(1, 2),
                                                    saving.PdfDigitalSignatureHashAlgorithm.MD5)
        refused(BufferError, "buffer is too long", setter(details, "certificate", huge))
    finally:
        huge.close()  # fails while a buffer is still held


def test_signature_dates_are_converted_to_utc():
    details = saving.PdfDigitalSignatureDetails(None, "r", "l", datetime.date(2024, 1, 2),
                                                saving.PdfDigitalSignatureHashAlgorithm.SHA1)
    plus_two = datetime.timezone(datetime.timedelta(hours=2))
    details.signature_date = datetime.datetime(2024, 1, 2, 12, tzinfo=plus_two)
    details.signature_date = datetime.datetime(2024, 1, 2, 10, tzinfo=datetime.timezone.utc)
    aware, utc = calls(details=details)[1:]
    assert aware == utc
    assert isinstance(details.signature_date, datetime.datetime)
    refused(OverflowError, "value too large or too small for .Net DateTime",
            setter(details, "signature_date", datetime.datetime(1, 1, 1, tzinfo=plus_two)))


def test_pdf_options_detail_objects():
    pdf = saving.PdfSaveOptions()
    details = saving.PdfEncryptionDetails(None, None, saving.PdfEncryptionAlgorithm.RC4_40)
    pdf.encryption_details = details
    pdf.encryption_details = None
    pdf.digital_signature_details = None
    pdf.compliance = saving.PdfCompliance.PDF_A1B
    pdf.text_compression = saving.PdfTextCompression.FLATE
    assert calls(pdf=pdf, details=details)[2:] == [
        "PdfSaveOptions.set_EncryptionDetails(pdf, details)", "PdfSaveOptions.set_EncryptionDetails(pdf, 0)",
        "PdfSaveOptions.set_DigitalSignatureDetails(pdf, 0)", "PdfSaveOptions.set_Compliance(pdf, 2)",
        "PdfSaveOptions.set_TextCompression(pdf, 1)"]
    fresh = saving.PdfSaveOptions()
    for entry in ("get_EncryptionDetails", "get_DigitalSignatureDetails"):
        control.script_result(interop(saving.PdfSaveOptions) + "." + entry, 0)
    assert (fresh.encryption_details, fresh.digital_signature_details) == (None, None)
    assert type(fresh.encryption_details) is saving.PdfEncryptionDetails
    refused(TypeError, "can't build PdfEncryptionDetails value from 'PdfCompliance'",
            setter(pdf, "encryption_details", saving.PdfCompliance.PDF15))
    refused(TypeError, "can't build PdfCompliance value from 'int'", setter(pdf, "compliance", 0))


def test_page_saving_callback():
    pdf = saving.PdfSaveOptions()
    pdf.page_saving_callback = None
    refused(TypeError, "can't build IPageSavingCallback value from 'Plain'",
            setter(pdf, "page_saving_callback", Plain()))
    assert pdf.page_saving_callback is None
    callback = managed(saving.IPageSavingCallback)
    pdf.page_saving_callback = callback
    assert type(pdf.page_saving_callback) is saving.IPageSavingCallback
    assert calls(pdf=pdf)[1] == "PdfSaveOptions.set_PageSavingCallback(pdf, ref:0)"


# ---- page sizes, page-saving arguments and the interfaces -------------------------------

def test_page_size_constructors():
    saving.PageSize(saving.PaperSizeFormat.A4)
    saving.PageSize(8.5, 11.0)
    saving.PageSize(height=11.0, width=8.5)
    assert calls() == ["PageSize.ctor_000_PageSize(5)", 'PageSize.ctor_001_PageSize("8.5", "11")',
                       'PageSize.ctor_001_PageSize("8.5", "11")']
    with pytest.raises(TypeError) as caught:
        saving.PageSize(8, 11)
    assert texts(caught)[1] == "numeric argument expected, got 'int'"
    with pytest.raises(TypeError) as caught:
        saving.PageSize(5)
    assert texts(caught)[0] == "can't build PaperSizeFormat value from 'int'"
    with pytest.raises(TypeError) as caught:
        saving.PageSize()
    assert len(texts(caught)) == 2
    size = saving.PageSize(saving.PaperSizeFormat.LETTER)
    refused(TypeError, "can't build PaperSizeFormat value from 'int'", setter(size, "paper_size_format", 5))
    size.paper_size_format = saving.PaperSizeFormat.MONARCH
    assert size.paper_size_format is saving.PaperSizeFormat.MONARCH


@pytest.mark.parametrize("cls", [saving.PageSavingArgs, saving.PageStartSavingArgs, saving.PageEndSavingArgs,
                                 saving.IPageSavingCallback, saving.IStreamProvider])
def test_no_constructor(cls):
    no_constructor(cls)


def test_page_saving_arguments():
    start, end = managed(saving.PageStartSavingArgs), managed(saving.PageEndSavingArgs)
    for args in (start, end):
        with pytest.raises(AttributeError):
            args.page_index = 3
        args.page_index, args.page_count
    start.is_to_output = True
    end.has_more_pages = False
    refused(TypeError, "can't build bool from 'int'", setter(end, "has_more_pages", 0))
    assert calls(start=start, end=end) == [
        "PageSavingArgs.get_PageIndex(start)", "PageSavingArgs.get_PageCount(start)",
        "PageSavingArgs.get_PageIndex(end)", "PageSavingArgs.get_PageCount(end)",
        "PageStartSavingArgs.set_IsToOutput(start, true)", "PageEndSavingArgs.set_HasMorePages(end, false)"]


def test_interface_methods():
    callback, provider = managed(saving.IPageSavingCallback), managed(saving.IStreamProvider)
    start, end = managed(saving.PageStartSavingArgs), managed(saving.PageEndSavingArgs)
    options = managed(diagram.StreamProviderOptions)
    control.clear_call_log()
    assert callback.page_start_saving(None) is None
    assert callback.page_end_saving(args=end) is None
    assert provider.init_stream(options=None) is None
    provider.close_stream(options)
    callback.page_start_saving(start)
    assert calls(callback=callback, provider=provider, start=start, end=end, options=options) == [
        "IPageSavingCallback.call_000_PageStartSaving(callback, 0)",
        "IPageSavingCallback.call_000_PageEndSaving(callback, end)",
        "IStreamProvider.call_000_InitStream(provider, 0)",
        "IStreamProvider.call_000_CloseStream(provider, options)",
        "IPageSavingCallback.call_000_PageStartSaving(callback, start)"]
    refused(TypeError, "can't build PageStartSavingArgs value from 'zelmio.diagram.saving.PageEndSavingArgs'",
            lambda: callback.page_start_saving(args=end))
    control.script_result(interop(saving.PageStartSavingArgs) + ".btp_IsAssignable", 1)
    callback.page_start_saving(args=end)
    refused(TypeError, "can't build StreamProviderOptions value from 'int'", lambda: provider.init_stream(1))


def test_interface_casting_statics():
    control.clear_call_log()
    assert (saving.IPageSavingCallback._cast_as(None).status, calls()) == (0, [])
    result = saving.IPageSavingCallback._cast_to(None)
    assert result.status == 0
    assert calls() == ["IPageSavingCallback.btp_CastTo(ref:0, out)"]
    provider = managed(saving.IStreamProvider)
    assert type(saving.IStreamProvider._cast_as(provider).value) is saving.IStreamProvider
    assert saving.IStreamProvider._is_assignable(provider) is True
    assert saving.IStreamProvider._is_assignable(5) is False
    for value, name in ((5, "int"), (provider, "zelmio.diagram.saving.IStreamProvider"), (None, "NoneType")):
        refused(TypeError, "cannot convert from  '%s' to 'zelmio.diagram.saving.IStreamProvider'" % name,
                lambda: saving.IStreamProvider._reinterpret_obj(value))


# ---- readiness, in fresh interpreters --------------------------------------------------

def test_a_failed_save_options_table_fails_every_class_below_it(run_python):
    save = interop(saving.SaveOptions)
    text = bind_error(save, "set_WarningCallback", MISSING_METHOD)
    out = run_scenario(run_python, PRELUDE, save + ".set_WarningCallback", r"""
classes = ["SaveOptions", "RenderingSaveOptions", "XPSSaveOptions", "PdfSaveOptions", "TxtSaveOptions"]
for name in classes:
    cls = getattr(saving, name)
    out[name] = [attempt(cls._type_of), attempt(cls._cast_to, None), attempt(cls.__new__, cls)]
out["create"] = attempt(saving.SaveOptions.create_save_options, diagram.SaveFileFormat.PDF)
doc = diagram.Diagram()
out["save with none"] = attempt(doc.save, "x", None)
out["save with other"] = attempt(doc.save, "x", diagram.LoadOptions())
out["bookmark"] = attempt(saving.PdfBookmarkEntry)
del doc
""")
    assert out["SaveOptions"] == [own_failure(text)] * 3
    assert out["create"] == own_failure(text)
    for name in ("RenderingSaveOptions", "XPSSaveOptions", "PdfSaveOptions", "TxtSaveOptions"):
        assert out[name] == [referenced_failure(text)] * 3, name
    assert out["save with none"] == "ok" and out["bookmark"] == "ok"
    assert out["save with other"][0][0] == "TypeError" and text in out["save with other"][0][1]


def test_own_table_failures_stay_with_their_class(run_python):
    xps, radio, provider = (interop(saving.XPSSaveOptions), interop(diagram.activexcontrols.RadioButtonActiveXControl),
                            interop(saving.IStreamProvider))
    missing = ",".join([xps + ".get_ExportHiddenPage", radio + ".get_Alignment", provider + ".btp_IsAssignable"])
    out = run_scenario(run_python, PRELUDE, missing, r"""
out["xps"] = attempt(saving.XPSSaveOptions)
out["swf"] = attempt(saving.SWFSaveOptions)
ax = activexcontrols
out["radio"] = attempt(ax.RadioButtonActiveXControl._cast_to, None)
out["toggle"] = attempt(ax.ToggleButtonActiveXControl._cast_to, None)
out["provider"] = [attempt(getattr(saving.IStreamProvider, name), None)
                   for name in ("_cast_to", "_cast_as", "_is_assignable")]
out["reinterpret"] = attempt(saving.IStreamProvider._reinterpret_obj, 5)
html = saving.HTMLSaveOptions()
out["set none"] = attempt(setattr, html, "stream_provider", None)
bookmark = saving.PdfBookmarkEntry()
out["set other"] = attempt(setattr, html, "stream_provider", bookmark)
# a type that lists the interface passes without the failed table ...
import ctypes
own = gc.get_referents(saving.PdfBookmarkEntry.__dict__)[0]
own["_additional_interfaces"] = {saving.IStreamProvider}
ctypes.pythonapi.PyType_Modified(ctypes.py_object(saving.PdfBookmarkEntry))
out["set listed"] = attempt(setattr, html, "stream_provider", bookmark)
# ... but reading it back cannot make the interface object
out["get"] = attempt(getattr, html, "stream_provider")
out["instance"] = attempt(probe.wrap, saving.IStreamProvider, control.new_object("Zelmio.Diagram.Saving.IStreamProvider"))
del html, bookmark
""")
    assert out["xps"] == own_failure(bind_error(xps, "get_ExportHiddenPage", MISSING_METHOD))
    assert out["radio"] == own_failure(bind_error(radio, "get_Alignment", MISSING_METHOD))
    assert out["swf"] == out["toggle"] == "ok"
    provider_text = bind_error(provider, "btp_IsAssignable", MISSING_METHOD)
    assert out["provider"] == [own_failure(provider_text)] * 3
    assert out["reinterpret"] == own_failure(
        "cannot convert from  'int' to 'zelmio.diagram.saving.IStreamProvider'")
    assert out["set none"] == out["set listed"] == "ok"
    assert out["set other"] == own_failure(provider_text)
    # the handles the getter and the wrap could not wrap are released (no live handle is left)
    assert out["get"] == out["instance"] == own_failure(provider_text)
