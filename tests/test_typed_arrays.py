"""The typed array types _ArrayWrapper_<HASH> (String[], FontSourceBase[],
Int64[]): fixed-length lists over one managed array. Where their protocol and
a Python list's agree, both run the same operations side by side; where they
differ (no deletion, no resizing, new lists from +, ValueError texts, the
INT32 range), the array's own outcome is checked. Then results, arguments,
casting methods and the type objects themselves."""
import pytest

from generic_helpers import BY_NAME, control, diagram, generic, interop_name, probe, wrapped
from list_helpers import bulk

assert bulk  # fixture

REMOVING = "elements removing not supported"
KINDS = {"String": ["a", "b", "c", "b"], "Int64": [3, 1, 2, 1]}
TYPES = {"String": generic._ArrayWrapper_CBE911FC, "FontSourceBase": generic._ArrayWrapper_487D88D9,
         "Int64": generic._ArrayWrapper_E7C32114}
ARRAY_CLASS = "Zelmio.Tolmar.Generic.SiApiArray_"


def typed(element, values):
    """A typed array over a new managed E[] of the values, and its handle."""
    handle = control.new_element_array(element, values)
    return probe.wrap(TYPES[element], handle), handle


def entries(handle, element="String"):
    """The array's managed calls since the log was cleared, its handle shown as h."""
    short = "SiApiArray_" + BY_NAME[element]["hash"] + "."
    return [line[len(short):].replace("(%d" % handle, "(h") for line in control.call_log()
            if line.startswith(short)]


def outcome(operation, target, v):
    try:
        return ("value", operation(target, v))
    except Exception as error:
        return ("error", type(error), str(error))


# (id, operation(a, v)), v being the values the array was made of.
SAME_AS_A_LIST = [
    ("len", lambda a, v: len(a)),
    ("first", lambda a, v: a[0]),
    ("last", lambda a, v: a[-1]),
    ("past the end", lambda a, v: a[len(v)]),
    ("before the start", lambda a, v: a[-len(v) - 1]),
    ("slice", lambda a, v: a[1:3]),
    ("reversed", lambda a, v: a[::-1]),
    ("stepped", lambda a, v: a[::2]),
    ("empty slice", lambda a, v: a[3:1]),
    ("huge step", lambda a, v: a[::2 ** 40]),
    ("zero step", lambda a, v: a[::0]),
    ("bad key", lambda a, v: a["x"]),
    ("contains", lambda a, v: v[1] in a),
    ("count", lambda a, v: a.count(v[1])),
    ("index", lambda a, v: a.index(v[1])),
    ("index from", lambda a, v: a.index(v[1], 2)),
    ("index from negative", lambda a, v: a.index(v[1], -2)),
    ("index within", lambda a, v: a.index(v[1], 0, 2)),
    ("copy", lambda a, v: a.copy()),
    ("concat list", lambda a, v: a + [v[0]]),
    ("repeat", lambda a, v: a * 2),
    ("repeat from the left", lambda a, v: 2 * a),
    ("repeat zero", lambda a, v: a * 0),
    ("repeat negative", lambda a, v: a * -2),
    ("store", lambda a, v: a.__setitem__(0, v[2])),
    ("store negative", lambda a, v: a.__setitem__(-1, v[0])),
    ("store slice list", lambda a, v: a.__setitem__(slice(0, 2), [v[2], v[3]])),
    ("store slice tuple", lambda a, v: a.__setitem__(slice(1, 3), (v[0], v[0]))),
    ("store extended slice", lambda a, v: a.__setitem__(slice(None, None, -2), [v[0], v[2]])),
    ("extended slice of the wrong size", lambda a, v: a.__setitem__(slice(None, None, 2), [v[0]])),
    ("sort", lambda a, v: a.sort()),
    ("sort reversed", lambda a, v: a.sort(reverse=True)),
    ("reverse", lambda a, v: a.reverse()),
]


@pytest.mark.parametrize("element", sorted(KINDS))
@pytest.mark.parametrize("operation", [row[1] for row in SAME_AS_A_LIST], ids=[row[0] for row in SAME_AS_A_LIST])
def test_the_protocol_matches_a_list(element, operation, balance):
    values = KINDS[element]
    array, handle = typed(element, values)
    reference = list(values)
    assert outcome(operation, array, values) == outcome(operation, reference, values)
    assert control.list_values(handle) == reference


def test_what_a_list_does_and_an_array_refuses(balance):
    array, handle = typed("String", ["a", "b", "c"])
    for key in (0, -1, 7, slice(None), slice(0, 2), slice(None, None, -1)):
        with pytest.raises(ValueError) as caught:
            del array[key]
        assert str(caught.value) == REMOVING
    with pytest.raises(ValueError) as caught:
        array[0:2] = ["x"]
    assert str(caught.value) == "attempt to assign sequence of size 1 to extended slice of size 2"
    with pytest.raises(TypeError) as caught:
        array[0:2] = 5
    assert str(caught.value) == "must assign iterable to extended slice"
    with pytest.raises(ValueError) as caught:
        array.index("z")
    assert str(caught.value) == "value is not in list"
    with pytest.raises(ValueError) as caught:
        array + 5
    assert str(caught.value) == "argument must be iterable or sequence"
    assert not any(hasattr(array, name) for name in ("append", "extend", "insert", "pop", "remove", "clear"))
    assert control.list_values(handle) == ["a", "b", "c"]


def test_new_lists_from_any_iterable(balance):
    array, handle = typed("String", ["a", "b"])
    assert array + ("x",) == ["a", "b", "x"] and array + iter(["x"]) == ["a", "b", "x"]
    assert array + "xy" == ["a", "b", "x", "y"]
    kept = array
    kept += ["x"]
    assert type(kept) is list and kept == ["a", "b", "x"] and kept is not array
    kept = array
    kept *= 2
    assert type(kept) is list and kept == ["a", "b", "a", "b"]
    assert control.list_values(handle) == ["a", "b"]


def test_a_str_and_another_array_fill_a_slice(bulk, balance):
    array, handle = typed("String", ["a", "b", "c", "d"])
    other, _ = typed("String", ["p", "q"])
    array[0:2] = "xy"
    control.clear_call_log()
    array[2:] = other
    calls = entries(handle)
    source = probe.handle_of(other)
    assert calls[:3] == ["SqLength(h)", "SqLength(%d)" % source, "MpSetItems(h, ref:%d, 2, 2, 1)" % source]
    # declined: the source's items are all read before the first is stored
    assert calls[3:] == ([] if bulk == "bulk accepted" else [
        "SqGetItem(%d, 0, out)" % source, "SqGetItem(%d, 1, out)" % source,
        'SqSetItemNoChek(h, 2, "p")', 'SqSetItemNoChek(h, 3, "q")'])
    # the array itself as the source: every item is taken before the first is stored
    array[::-1] = array
    assert control.list_values(handle) == ["q", "p", "y", "x"]


def test_the_int32_range_and_conversions(balance):
    strings, _ = typed("String", ["a", None])
    integers, handle = typed("Int64", [1, 2])
    with pytest.raises(OverflowError) as caught:
        strings[2 ** 31]
    assert str(caught.value) == "the index (2147483648) is out of the INT32 range"
    with pytest.raises(OverflowError) as caught:
        strings.index("a", 0, 2 ** 31)
    assert str(caught.value) == "the index (2147483648) is out of the INT32 range"
    with pytest.raises(IndexError):
        strings[2 ** 70]
    with pytest.raises(TypeError) as caught:
        5 in strings
    assert str(caught.value) == "can't build String from 'int'"
    assert None in strings and strings.contains(None) and strings.count(None) == 1
    for value, error, text in [(True, TypeError, "integer argument expected, got 'bool'"),
                               (1.5, TypeError, "integer argument expected, got 'float'")]:
        with pytest.raises(error) as caught:
            value in integers
        assert str(caught.value) == text
        with pytest.raises(error):
            integers[0] = value
    with pytest.raises(OverflowError):
        integers[0] = 2 ** 64
    integers[0] = -2 ** 63
    assert control.list_values(handle) == [-2 ** 63, 2]


def test_managed_calls_of_the_protocol(balance):
    empty, handle = typed("String", [])
    control.clear_call_log()
    assert (empty[:], empty.copy(), empty * 3) == ([], [], [])
    with pytest.raises(IndexError) as caught:
        empty[0]
    assert str(caught.value) == "list index out of range"
    assert entries(handle) == ["SqLength(h)"] * 4 + ["SqGetItem(h, 0, out)"]
    array, handle = typed("String", ["a", "b"])
    control.clear_call_log()
    with pytest.raises(ValueError) as caught:
        array.sort(key=len)
    assert str(caught.value) == "custom sorting key is not supported"
    array.sort(reverse=True)
    array.sort(None, True)
    array.sort()
    doubled = array * 3
    assert doubled[0] is doubled[2] is doubled[4]
    assert entries(handle) == ["Sort(h, 1)", "Sort(h, 1)", "Sort(h, 0)", "SqLength(h)", "SqGetItemNoCheck(h, 0)",
                               "SqGetItemNoCheck(h, 1)"]
    control.script_exception(ARRAY_CLASS + "CBE911FC.SqLength", "System.ObjectDisposedException", "gone")
    with pytest.raises(RuntimeError) as caught:
        len(array)
    assert str(caught.value) == "Proxy error(System.ObjectDisposedException): gone"


def test_font_source_arrays_hold_font_source_bases(balance):
    folder = diagram.FolderFontSource("/fonts", True)
    array, handle = typed("FontSourceBase", [None, diagram.FileFontSource("a.ttf")])
    array[0] = folder
    assert [type(x) for x in array] == [diagram.FontSourceBase] * 2
    assert array[0] == folder and array.index(folder) == 0 and folder in array
    with pytest.raises(TypeError) as caught:
        array[1] = "x"
    assert str(caught.value) == "can't build FontSourceBase value from 'str'"
    with pytest.raises(RuntimeError):
        array.sort()  # the managed side cannot order them


@pytest.mark.parametrize("element, call, owner", [
    ("String", lambda: diagram.FontConfigs.get_font_substitutes("Arial"), "FontConfigs"),
    ("FontSourceBase", lambda: diagram.FontConfigs.get_font_sources(), "FontConfigs"),
    ("FontSourceBase", lambda: diagram.IndividualFontConfigs().get_font_sources(), "IndividualFontConfigs"),
], ids=["substitutes", "sources", "individual sources"])
def test_results_come_back_in_the_typed_array_type(element, call, owner, balance):
    entry = "call_000_GetFontSubstitutes" if element == "String" else "call_000_GetFontSources"
    owner = "TlmNs_Zelmio.TlmNs_Diagram." + interop_name(owner)
    values = ["x", "y"] if element == "String" else [diagram.FolderFontSource("/f", False)]
    handle = control.new_element_array(element, values)
    control.script_result(owner + "." + entry, handle)
    result = call()
    assert type(result) is TYPES[element] and probe.handle_of(result) == handle
    assert list(result) == values
    assert call() is None  # a null array


@pytest.mark.parametrize("call, entry", [
    (lambda s: s.connected_shapes(diagram.ConnectedShapesFlags(0), None), "call_000_ConnectedShapes"),
    (lambda s: s.glued_shapes(diagram.GluedShapesFlags(0), None, None), "call_000_GluedShapes"),
    (lambda s: s.depends_on_shapes(), "call_000_DependsOnShapes"),
], ids=["connected", "glued", "depends on"])
def test_int64_arrays_come_back_from_shape_methods(call, entry, balance):
    shape = wrapped("Shape")
    handle = control.new_element_array("Int64", [4, 5])
    control.script_result("TlmNs_Zelmio.TlmNs_Diagram." + interop_name("Shape") + "." + entry, handle)
    result = call(shape)
    assert type(result) is TYPES["Int64"] and list(result) == [4, 5]


def test_casting_methods(balance):
    from zelmio.vondrel import Object
    cls = TYPES["String"]
    array, handle = typed("String", ["a"])
    other, _ = typed("Int64", [1])
    control.clear_call_log()
    assert (cls._cast_as(None).status, cls._cast_to(5).status, cls._is_assignable(None)) == (0, 0, False)
    assert cls._cast_to(None).value is None  # asked of the managed side with the null reference
    cast = cls._cast_as(array)
    assert cast.status == 1 and type(cast.value) is cls and cast.value == array
    assert (cls._is_assignable(array), cls._is_assignable(other)) == (True, False)
    reinterpreted = cls._reinterpret_obj(Object(handle))
    assert type(reinterpreted) is cls and list(reinterpreted) == ["a"]
    with pytest.raises(TypeError) as caught:
        cls._reinterpret_obj(5)
    assert str(caught.value) == "_reinterpret_obj() expects a .Net Object argument, got a int object"
    assert [line.split("(")[0] for line in control.call_log() if line.startswith("SiApiArray_CBE911FC.btp")] == [
        "SiApiArray_CBE911FC.btp_CastTo", "SiApiArray_CBE911FC.btp_CastAs",
        "SiApiArray_CBE911FC.btp_IsAssignable", "SiApiArray_CBE911FC.btp_IsAssignable",
        "SiApiArray_CBE911FC.btp_ReInterpretObj"]
    assert str(cls._type_of()).endswith("'System.String[]'>") and str(array.get_type()).endswith("'System.String[]'>")
    assert array == cast.value and hash(array) == hash(cast.value) and array != other


@pytest.mark.parametrize("element", sorted(TYPES))
def test_the_types(element):
    cls = TYPES[element]
    assert issubclass(cls, diagram._tolmar._interop._ArrayWrapper)
    assert [k for k in vars(cls) if not k.startswith("__") and not k.startswith("_zelmio")
            and "interfaces" not in k] == [
        "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable", "get_type",
        "index", "count", "sort", "reverse", "copy", "contains", "length"]
    with pytest.raises(TypeError) as caught:
        cls()
    assert str(caught.value) == "type has no available constructor"
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    assert cls.__repr__ is object.__repr__
