"""Document windows and their collection, and the transform and 3-D format
sections of a shape, driven through the stand-in and checked in its call log."""
import pytest

import zelmio.diagram as diagram
from zelmio_standin import control

from member_helpers import calls, entry, managed, member_calls, nothing_leaks, single_error, texts  # noqa: F401

BOOL = diagram.BOOL


def test_window_constructor():
    control.clear_call_log()
    window = diagram.Window()
    assert calls(diagram.Window) == ["ctor_000_Window()"]
    for call in (lambda: diagram.Window(1), lambda: diagram.Window(id=1)):
        with pytest.raises(TypeError) as caught:
            call()
        single_error(caught)
    assert calls(diagram.Window) == ["ctor_000_Window()"]
    del window


def test_window_collection_has_no_constructor():
    with pytest.raises(TypeError) as caught:
        diagram.WindowCollection()
    assert str(caught.value) == "type has no available constructor"


GLUE = diagram.GlueSettingsValue
SNAP = diagram.SnapSettingsValue
STATE = diagram.WindowStateValue

# kind: (a value it takes, that value in the call log, a value it refuses, the refusal's error and text)
KINDS = {
    "String": ("Basic", '"Basic"', b"Basic", TypeError, "can't build String from 'bytes'"),
    "int": (-7, "-7", 1 << 40, OverflowError, None),
    "int64": (1 << 40, str(1 << 40), 1 << 63, OverflowError, None),
    "double": (0.5, '"0.5"', 1, TypeError, "numeric argument expected, got 'int'"),
    "BOOL": (BOOL.TRUE, "2", True, TypeError, "can't build BOOL value from 'bool'"),
    "GlueSettingsValue": (list(GLUE)[0] | list(GLUE)[1], str(int(list(GLUE)[0] | list(GLUE)[1])), 1,
                          TypeError, "can't build GlueSettingsValue value from 'int'"),
    "SnapSettingsValue": (list(SNAP)[0] | list(SNAP)[-1], str(int(list(SNAP)[0] | list(SNAP)[-1])), BOOL.TRUE,
                          TypeError, "can't build SnapSettingsValue value from 'BOOL'"),
    "SnapExtensionsValue": (list(diagram.SnapExtensionsValue)[-1], str(int(list(diagram.SnapExtensionsValue)[-1])),
                            0, TypeError, "can't build SnapExtensionsValue value from 'int'"),
    "WindowTypeValue": (list(diagram.WindowTypeValue)[0], str(int(list(diagram.WindowTypeValue)[0])), None,
                        TypeError, "can't build WindowTypeValue value from 'NoneType'"),
    "WindowStateValue": (STATE.MAXIMIZED | STATE.DOCKED_LEFT, str(int(STATE.MAXIMIZED | STATE.DOCKED_LEFT)),
                         int(STATE.MAXIMIZED), TypeError, "can't build WindowStateValue value from 'int'"),
    "ContainerTypeValue": (list(diagram.ContainerTypeValue)[-1], str(int(list(diagram.ContainerTypeValue)[-1])),
                           "x", TypeError, "can't build ContainerTypeValue value from 'str'"),
}

WINDOW = [
    ("stencil_group", "StencilGroup", "String"), ("stencil_group_pos", "StencilGroupPos", "int"),
    ("show_rulers", "ShowRulers", "BOOL"), ("show_grid", "ShowGrid", "BOOL"),
    ("show_page_breaks", "ShowPageBreaks", "BOOL"), ("show_guides", "ShowGuides", "BOOL"),
    ("show_connection_points", "ShowConnectionPoints", "BOOL"), ("glue_settings", "GlueSettings", "GlueSettingsValue"),
    ("snap_settings", "SnapSettings", "SnapSettingsValue"),
    ("snap_extensions", "SnapExtensions", "SnapExtensionsValue"),
    ("dynamic_grid_enabled", "DynamicGridEnabled", "BOOL"), ("tab_splitter_pos", "TabSplitterPos", "double"),
    ("id", "ID", "int"), ("window_type", "WindowType", "WindowTypeValue"),
    ("window_state", "WindowState", "WindowStateValue"), ("document", "Document", "String"),
    ("window_left", "WindowLeft", "int"), ("window_top", "WindowTop", "int"),
    ("window_width", "WindowWidth", "int64"), ("window_height", "WindowHeight", "int64"),
    ("container_type", "ContainerType", "ContainerTypeValue"), ("container", "Container", "int"),
    ("sheet", "Sheet", "int"), ("read_only", "ReadOnly", "BOOL"), ("parent_window", "ParentWindow", "int"),
    ("view_scale", "ViewScale", "double"), ("view_center_x", "ViewCenterX", "double"),
    ("view_center_y", "ViewCenterY", "double"),
]


@pytest.mark.parametrize("name, managed_name, kind", WINDOW, ids=[row[0] for row in WINDOW])
def test_window_values(name, managed_name, kind):
    window = diagram.Window()
    good, logged, bad, error, text = KINDS[kind]
    control.clear_call_log()
    setattr(window, name, good)
    assert getattr(window, name) == good
    with pytest.raises(error) as caught:
        setattr(window, name, bad)
    assert text is None or str(caught.value) == text
    with pytest.raises(TypeError):
        delattr(window, name)
    assert calls(diagram.Window, w=window) == ["set_%s(w, %s)" % (managed_name, logged), "get_%s(w)" % managed_name]


def test_window_null_strings_and_kinds_read_back():
    window = diagram.Window()
    control.clear_call_log()
    window.document = None
    window.stencil_group = None
    window.window_state = STATE.MINIMIZED
    assert window.window_state is STATE.MINIMIZED
    assert isinstance(window.glue_settings, GLUE) and isinstance(window.show_grid, BOOL)
    assert calls(diagram.Window, w=window) == [
        "set_Document(w, None)", "set_StencilGroup(w, None)", "set_WindowState(w, %d)" % STATE.MINIMIZED,
        "get_WindowState(w)", "get_GlueSettings(w)", "get_ShowGrid(w)"]


@pytest.mark.parametrize("name, managed_name, cls, other", [
    ("master", "Master", diagram.Master, diagram.Page),
    ("page", "Page", diagram.Page, diagram.Master),
])
def test_window_master_and_page(name, managed_name, cls, other):
    window, value, wrong = diagram.Window(), managed(cls), managed(other)
    control.clear_call_log()
    setattr(window, name, value)
    assert getattr(window, name) == value
    setattr(window, name, None)
    assert getattr(window, name) is None
    with pytest.raises(TypeError) as caught:
        setattr(window, name, wrong)
    assert str(caught.value) == "can't build %s value from 'zelmio.diagram.%s'" % (cls.__name__, other.__name__)
    assert calls(diagram.Window, w=window, v=value) == [
        "set_%s(w, v)" % managed_name, "get_%s(w)" % managed_name, "set_%s(w, 0)" % managed_name,
        "get_%s(w)" % managed_name]


def test_window_snap_angles_are_read_only():
    window = diagram.Window()
    control.clear_call_log()
    assert type(window.snap_angles) is diagram.FloatPointNumCollection
    for change in (lambda: setattr(window, "snap_angles", None), lambda: delattr(window, "snap_angles")):
        with pytest.raises(AttributeError):
            change()
    control.script_result(entry(diagram.Window, "get_SnapAngles"), 0)
    assert window.snap_angles is None
    assert calls(diagram.Window, w=window) == ["get_SnapAngles(w)"] * 2


def test_window_collection():
    windows, window = managed(diagram.WindowCollection), diagram.Window()
    control.clear_call_log()
    assert windows.add(window) == 0
    assert windows.add(window=None) == 0
    control.script_result(entry(diagram.WindowCollection, "call_000_Add"), 3)
    assert windows.add(window) == 3
    assert windows.index_of(window, 1, 2) == 0
    assert windows.last_index_of(window) == 0
    windows.client_width = 640
    windows.client_height = 480
    assert (windows.client_width, windows.client_height) == (640, 480)
    windows.capacity = 2
    assert member_calls(diagram.WindowCollection, c=windows, w=window) == [
        "call_000_Add(c, w)", "call_000_Add(c, 0)", "call_000_Add(c, w)", "call_001_IndexOf(c, w, 1, 2)",
        "call_000_LastIndexOf(c, w)", "set_ClientWidth(c, 640)", "set_ClientHeight(c, 480)",
        "get_ClientWidth(c)", "get_ClientHeight(c)", "set_Capacity(c, 2)"]


def test_window_collection_refusals():
    windows, window = managed(diagram.WindowCollection), diagram.Window()
    control.clear_call_log()
    with pytest.raises(TypeError):
        windows.add(item=window)
    with pytest.raises(TypeError) as caught:
        windows.add(1)
    assert single_error(caught) == "can't build Window value from 'int'"
    with pytest.raises(TypeError) as caught:
        windows.index_of(window)
    assert len(texts(caught)) == 2
    with pytest.raises(TypeError) as caught:
        windows.client_width = True
    assert str(caught.value) == "integer argument expected, got 'bool'"
    assert member_calls(diagram.WindowCollection) == []


# ---- transforms and 3-D format ----------------------------------------------------------

XFORM = [
    ("pin_x", "PinX", "DoubleValue"), ("pin_y", "PinY", "DoubleValue"), ("width", "Width", "DoubleValue"),
    ("height", "Height", "DoubleValue"), ("loc_pin_x", "LocPinX", "DoubleValue"),
    ("loc_pin_y", "LocPinY", "DoubleValue"), ("angle", "Angle", "DoubleValue"), ("flip_x", "FlipX", "BoolValue"),
    ("flip_y", "FlipY", "BoolValue"), ("resize_mode", "ResizeMode", "ResizeMode"),
]
XFORM_1D = [(name, managed_name, "DoubleValue") for name, managed_name in [
    ("begin_x", "BeginX"), ("begin_y", "BeginY"), ("end_x", "EndX"), ("end_y", "EndY")]]
THREE_D = [
    ("bevel_bottom_height", "BevelBottomHeight", "DoubleValue"), ("bevel_bottom_type", "BevelBottomType", "BevelType"),
    ("bevel_bottom_width", "BevelBottomWidth", "DoubleValue"),
    ("bevel_contour_color", "BevelContourColor", "ColorValue"),
    ("bevel_contour_size", "BevelContourSize", "DoubleValue"), ("bevel_depth_color", "BevelDepthColor", "ColorValue"),
    ("bevel_depth_size", "BevelDepthSize", "DoubleValue"),
    ("bevel_lighting_angle", "BevelLightingAngle", "DoubleValue"),
    ("bevel_lighting_type", "BevelLightingType", "BevelLightingType"),
    ("bevel_material_type", "BevelMaterialType", "BevelMaterialType"),
    ("bevel_top_height", "BevelTopHeight", "DoubleValue"), ("bevel_top_width", "BevelTopWidth", "DoubleValue"),
    ("bevel_top_type", "BevelTopType", "BevelType"),
    ("distance_from_ground", "DistanceFromGround", "DoubleValue"), ("perspective", "Perspective", "DoubleValue"),
    ("rotation_type", "RotationType", "RotationType"), ("rotation_x_angle", "RotationXAngle", "DoubleValue"),
    ("rotation_y_angle", "RotationYAngle", "DoubleValue"), ("rotation_z_angle", "RotationZAngle", "DoubleValue"),
    ("keep_text_flat", "KeepTextFlat", "BoolValue"),
]
SECTIONS = [(diagram.XForm, XFORM, True), (diagram.XForm1D, XFORM_1D, True), (diagram.ThreeDFormat, THREE_D, False)]


@pytest.mark.parametrize("cls", [row[0] for row in SECTIONS], ids=[row[0].__name__ for row in SECTIONS])
def test_transform_sections_have_no_constructor(cls):
    with pytest.raises(TypeError) as caught:
        cls()
    assert str(caught.value) == "type has no available constructor"


@pytest.mark.parametrize("cls, cells, has_clone", SECTIONS, ids=[row[0].__name__ for row in SECTIONS])
def test_transform_section_cells(cls, cells, has_clone):
    section = managed(cls)
    values = {kind: managed(getattr(diagram, kind)) for kind in {row[2] for row in cells}}
    control.clear_call_log()
    expected = []
    for name, managed_name, kind in cells:
        assert type(getattr(section, name)) is getattr(diagram, kind)
        setattr(section, name, values[kind])
        setattr(section, name, None)
        assert getattr(section, name) is None
        with pytest.raises(TypeError) as caught:
            setattr(section, name, 1.0)
        assert str(caught.value) == "can't build %s value from 'float'" % kind
        expected += ["get_%s(s)" % managed_name, "set_%s(s, %s)" % (managed_name, kind),
                     "set_%s(s, 0)" % managed_name, "get_%s(s)" % managed_name]
    if has_clone:
        assert section.clone() is None
        with pytest.raises(TypeError):
            section.clone(1)
        expected.append("call_000_Clone(s)")
    else:
        assert not hasattr(section, "clone")
    assert calls(cls, s=section, **values) == expected


def test_xform_pin_pos_is_an_enum_member():
    xform = managed(diagram.XForm)
    member = list(diagram.PinPosValue)[-1]
    control.clear_call_log()
    xform.pin_pos = member
    assert xform.pin_pos is member
    for bad, type_name in ((int(member), "int"), (diagram.DoubleValue(), "zelmio.diagram.DoubleValue"),
                           (None, "NoneType")):
        with pytest.raises(TypeError) as caught:
            xform.pin_pos = bad
        assert str(caught.value) == "can't build PinPosValue value from '%s'" % type_name
    assert member_calls(diagram.XForm, x=xform) == ["set_PinPos(x, %d)" % member, "get_PinPos(x)"]
