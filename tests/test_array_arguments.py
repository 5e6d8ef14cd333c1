"""E[] parameters: what their converters accept and how (a managed array, or a
Python list or sized sequence lent to managed code, which reads the items
through the fetchers), every element type from a list and from a tuple, and
what is refused: with the converter's TypeError, or when managed code reads
a refused item."""
import re

import pytest

from generic_helpers import (BY_NAME, POSITIONED, POSITIONS, control, diagram, ids, interop_name,
                             logged, probe, refusal, sample, tessaly, wrapped)


PAGE = "TlmCs_Page_D86D7C46"


def log_lines(*prefixes):
    return [line for line in control.call_log() if line.startswith(prefixes)]


def with_handles(lines, **objects):
    """The lines with the handles of the named objects replaced by their names."""
    names = {str(probe.handle_of(obj)): name for name, obj in objects.items()}
    return [re.sub(r"\b\d{6,}\b", lambda m: names.get(m.group(0), m.group(0)), line) for line in lines]


def array_method(element):
    """(call with one E[] value, class name of its entries) of a method with an E[] parameter."""
    name = element["element"]
    if element["collection"]:
        coll = wrapped(element["collection"])
        return coll.copy_to, interop_name(element["collection"])
    if name == "PointF":
        page = diagram.Page()
        return (lambda items: page.draw_bezier(1.0, 2.0, 3.0, 4.0, items)), PAGE
    if name == "String":
        return (lambda items: diagram.FontConfigs.set_font_folders(items, True)), interop_name("FontConfigs")
    return diagram.FontConfigs.set_font_sources, interop_name("FontConfigs")


@pytest.mark.parametrize("form", ["list", "tuple"])
@pytest.mark.parametrize("element", POSITIONED, ids=ids(POSITIONED))
def test_each_element_through_its_converter_and_fetcher(element, form, balance):
    call, owner = array_method(element)
    values = sample(element)
    control.set_call_logging(True)
    control.clear_call_log()
    call(list(values) if form == "list" else tuple(values))
    entry, read = log_lines(owner, "PyGenericCallbacks.")
    assert '"python-object:%d"' % (2 if form == "list" else 3) in entry
    slot = element["position"] + (0 if form == "list" else POSITIONS)
    assert read == "PyGenericCallbacks.Items(%d, %s)" % (slot, ", ".join(logged(element, v) for v in values))
    # an item the element's conversion refuses fails the call while managed code reads it
    with pytest.raises(TypeError) as caught:
        call([values[0], 7] if form == "list" else (values[0], 7))
    assert str(caught.value) == refusal(element)


class Listed(list):
    pass


class ItemsOnly:
    """An item slot without a length slot: no sized sequence."""

    def __getitem__(self, index):
        raise IndexError(index)


@pytest.mark.parametrize("value, logged_as", [
    (None, "0"),
    ([], '"python-object:2"'),
    (Listed(), '"python-object:2"'),
    ((), '"python-object:3"'),
    (range(0), '"python-object:3"'),
    (b"", '"python-object:3"'),
    ("", '"python-object:3"'),
])
def test_what_a_converter_passes_on(value, logged_as):
    page = diagram.Page()
    control.clear_call_log()
    page.draw_bezier(1.0, 2.0, 3.0, 4.0, value)
    assert with_handles(log_lines(PAGE), page=page) == [
        PAGE + '.call_000_DrawBezier(page, "1", "2", "3", "4", %s)' % logged_as]


@pytest.mark.parametrize("value, name", [
    ({}, "dict"), (set(), "set"), ((x for x in ()), "generator"), (5, "int"), (1.5, "float"),
    (ItemsOnly(), "ItemsOnly"),
])
def test_what_no_converter_takes(value, name):
    page = diagram.Page()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        page.draw_bezier(1.0, 2.0, 3.0, 4.0, value)
    assert str(caught.value) == "can't build Array value from '%s'" % name
    assert log_lines(PAGE, "PyGenericCallbacks.") == []


def test_a_str_is_a_sequence_of_one_character_strings():
    control.clear_call_log()
    diagram.FontConfigs.set_font_folders("ab", False)
    assert log_lines("PyGenericCallbacks.") == ['PyGenericCallbacks.Items(%d, "a", "b")'
                                                 % (BY_NAME["String"]["position"] + POSITIONS)]


def test_wrapped_objects_are_decided_by_the_managed_side_alone(balance):
    pages = wrapped("PageCollection")
    page = diagram.Page()
    array = probe.wrap(diagram._tolmar._interop._ArrayWrapper, control.new_element_array("Page", [page]))
    # a list over managed elements: it has the sequence protocol, but is never read as a sequence
    managed_list = probe.wrap(diagram._tolmar._interop._IListWrapper, control.new_list([1.5], "list"))
    control.clear_call_log()
    pages.copy_to(array)
    for refused in (page, managed_list):
        with pytest.raises(TypeError) as caught:
            pages.copy_to(refused)
        assert caught.value.args[0][0] == "can't build Array value from '%s'" % (
            "zelmio.diagram.Page" if refused is page else "zelmio.diagram._tolmar._interop._IListWrapper")
    assert with_handles(log_lines("SiApi", interop_name("PageCollection")), array=array, page=page,
                        managed=managed_list, pages=pages) == [
        "SiApiArray_D86D7C46.btp_IsAssignable(array)", "TlmCs_PageColl_26DDC3A8.call_000_CopyTo(pages, array)",
        "SiApiArray_D86D7C46.btp_IsAssignable(page)", "SiApiArray_D86D7C46.btp_IsAssignable(managed)"]


def test_a_typed_array_passes_as_itself_and_other_arrays_are_asked(balance):
    strings = probe.wrap(diagram._tolmar._generic._ArrayWrapper_CBE911FC,
                         control.new_element_array("String", ["a"]))
    sources = probe.wrap(diagram._tolmar._generic._ArrayWrapper_487D88D9,
                         control.new_element_array("FontSourceBase", []))
    control.clear_call_log()
    diagram.FontConfigs.set_font_folders(strings, True)
    with pytest.raises(TypeError) as caught:
        diagram.FontConfigs.set_font_folders(sources, True)
    assert str(caught.value) == "can't build Array value from 'zelmio.diagram._tolmar._generic._ArrayWrapper_487D88D9'"
    assert with_handles(log_lines("SiApi", interop_name("FontConfigs")), strings=strings, sources=sources) == [
        "TlmCs_FontConf_7169B890.call_000_SetFontFolders(strings, true)",
        "SiApiArray_CBE911FC.btp_IsAssignable(sources)"]


def test_the_list_decides_the_overload_and_its_items_are_read_later():
    page = diagram.Page()
    points = [tessaly.PointF(1.0, 2.0)]
    control.clear_call_log()
    # five positional arguments: the double[] overload takes any list
    with pytest.raises(TypeError) as caught:
        page.draw_polyline(1.0, 2.0, 3.0, 4.0, points)
    assert str(caught.value) == "numeric argument expected, got 'zelmio.tessaly.PointF'"
    page.draw_polyline(1.0, 2.0, 3.0, 4.0, points=points)
    page.draw_line(1.0, 2.0, 3.0, 4.0, points=points)
    assert [line.split("(")[0] for line in log_lines(PAGE, "PyGenericCallbacks.")] == [
        "TlmCs_Page_D86D7C46.call_001_DrawPolyline", "PyGenericCallbacks.Items",
        "TlmCs_Page_D86D7C46.call_002_DrawPolyline", "PyGenericCallbacks.Items",
        "TlmCs_Page_D86D7C46.call_002_DrawLine", "PyGenericCallbacks.Items"]


def test_an_item_refused_by_its_class_names_both():
    moves = wrapped("MoveToCollection")
    with pytest.raises(TypeError) as caught:
        moves.copy_to([diagram.LineTo()])
    assert str(caught.value) == "can't build MoveTo value from 'zelmio.diagram.LineTo'"
    # a subclass instance is an element
    coordinates = wrapped("CoordinateCollection")
    control.clear_call_log()
    arc = diagram.ArcTo()
    coordinates.copy_to([arc])
    assert log_lines("PyGenericCallbacks.") == ["PyGenericCallbacks.Items(%d, %d)"
                                                 % (BY_NAME["Coordinate"]["position"], probe.handle_of(arc))]
