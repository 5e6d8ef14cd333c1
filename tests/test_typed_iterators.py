"""The typed iterator types _IterWrapper_<HASH>: every collection and typed array
iterates with the iterator of its element type, each element built as that
type gives it back; the types' own protocol, casting methods and readiness."""
import pytest

from generic_helpers import (BY_NAME, ELEMENTS, control, diagram, generic, ids, interop_name,
                             iterator_type, managed_name, probe, wrapped)
from startup_helpers import MISSING_CLASS, MISSING_METHOD, SCENARIO_PRELUDE, bind_error, run_scenario


ITERATED = [e for e in ELEMENTS if e["iterator"]]
INFINITE_LINE = BY_NAME["InfiniteLine"]
ENUMERATOR = "Zelmio.Tolmar.Generic.SiApiEnumerator_"
LAYER = "TlmNs_Zelmio.TlmNs_Diagram." + interop_name("Layer")


def filled(element, values):
    """The element's collection (or typed array) holding the values."""
    if element["collection"]:
        handle = control.new_collection(managed_name(element["collection"]), [
            v if isinstance(v, float) else probe.handle_of(v) if v is not None else 0 for v in values])
        return probe.wrap(getattr(diagram, element["collection"]), handle)
    return probe.wrap(getattr(generic, element["array_type"]),
                      control.new_element_array(element["element"], values))


def values_of(element):
    kind = element["kind"]
    if kind == "class":
        return [wrapped(element["element"]), None, wrapped(element["element"])]
    return {"Double": [1.5, -0.0], "Int64": [2 ** 63 - 1, -7], "String": ["a", None, "\u4e2d"]}[kind]


@pytest.mark.parametrize("element", ITERATED, ids=ids(ITERATED))
def test_every_collection_and_array_iterates_with_its_own_iterator(element, balance):
    values = values_of(element)
    source = filled(element, values)
    iterator = iter(source)
    assert type(iterator) is iterator_type(element)
    assert iter(iterator) is iterator
    got = list(iterator)
    assert got == values and [type(x) for x in got] == [type(v) for v in values]
    # nothing more after the end, each time it is asked
    with pytest.raises(StopIteration):
        next(iterator)
    assert list(iterator) == []
    assert list(filled(element, [])) == []


def test_an_element_of_a_derived_class_comes_back_as_the_element_class(balance):
    arc = diagram.ArcTo()
    coords = filled(BY_NAME["Coordinate"], [arc])
    (element,) = list(coords)
    assert type(element) is diagram.Coordinate and element == arc
    tabs = filled(BY_NAME["TabCollection"], [wrapped("TabCollection")])
    assert [type(x) for x in tabs] == [diagram.TabCollection]


def test_leaving_a_with_block_disposes_the_enumerator(balance):
    coll = filled(INFINITE_LINE, [diagram.InfiniteLine(), diagram.InfiniteLine()])
    iterator = iter(coll)
    with pytest.raises(KeyError):
        with iterator as bound:
            assert bound is iterator and next(iterator) is not None
            raise KeyError("kept")
    assert control.is_disposed(probe.handle_of(iterator))
    assert list(iterator) == []  # the stand-in reports the end once disposed
    assert repr(iterator).startswith("<zelmio.diagram._tolmar._generic._IterWrapper_E3EDE5D6 object at 0x")


def test_a_managed_failure_surfaces_from_next(balance):
    iterator = iter(filled(INFINITE_LINE, [diagram.InfiniteLine()]))
    control.script_exception(ENUMERATOR + "E3EDE5D6.MoveNext", "System.InvalidOperationException",
                             "Collection was modified")
    with pytest.raises(RuntimeError) as caught:
        next(iterator)
    assert str(caught.value) == "Proxy error(System.InvalidOperationException): Collection was modified"


def test_the_type_and_its_members():
    cls = generic._IterWrapper_E3EDE5D6
    methods = ["_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as", "_is_assignable",
               "get_type", "__enter__", "__exit__"]
    assert [k for k in vars(cls) if k in methods] == methods
    assert all(getattr(cls, k).__doc__ is None for k in methods[:7])
    assert cls.__base__ is object and not issubclass(cls, diagram._tolmar._interop._IterWrapper)
    with pytest.raises(TypeError) as caught:
        cls()
    assert str(caught.value) == "type has no available constructor"
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


def test_casting_methods(balance):
    cls = generic._IterWrapper_E3EDE5D6
    iterator = iter(filled(INFINITE_LINE, []))
    other = iter(filled(BY_NAME["Page"], []))
    control.clear_call_log()
    cast = cls._cast_to(iterator)
    assert cast.status == 1 and type(cast.value) is cls and cast.value == iterator
    assert (cls._cast_as(other).status, cls._cast_to(None).status) == (0, 0)
    assert (cls._cast_as(None).status, cls._cast_to(5).status) == (0, 0)
    assert (cls._is_assignable(iterator), cls._is_assignable(other)) == (True, False)
    assert [cls._is_assignable(x) for x in ("x", 5, None)] == [False] * 3
    assert iterator._cast_from(iterator).status == 0
    # None reaches the managed side as the null reference; the others stop before
    assert [line.split("(")[0] for line in control.call_log() if line.startswith("SiApiEnumerator_")] == [
        "SiApiEnumerator_E3EDE5D6.btp_CastTo", "SiApiEnumerator_E3EDE5D6.btp_CastAs",
        "SiApiEnumerator_E3EDE5D6.btp_CastTo", "SiApiEnumerator_E3EDE5D6.btp_IsAssignable",
        "SiApiEnumerator_E3EDE5D6.btp_IsAssignable"]
    assert "InfiniteLine" in str(cls._type_of()) and "ElementEnumerator" in str(iterator.get_type())
    with pytest.raises(TypeError) as caught:
        cls._reinterpret_obj(5)
    assert str(caught.value) == ("cannot convert from  'int' to "
                                 "'zelmio.diagram._tolmar._generic._IterWrapper_E3EDE5D6'")


PRELUDE = SCENARIO_PRELUDE + r"""
def wrapped(name):
    return probe.wrap(getattr(diagram, name), control.new_object("Zelmio.Diagram." + name))
"""


def test_types_whose_managed_classes_are_missing(run_python):
    missing = ",".join([ENUMERATOR + "E3EDE5D6.btp_CastAs",
                        "Zelmio.Tolmar.Generic.SiApiEnumerable_CBE911FC",
                        "Zelmio.Tolmar.Generic.SiApiArray_2D372A74",
                        LAYER + ".btp_IsAssignable"])
    out = run_scenario(run_python, PRELUDE, missing, r"""
generic = diagram._tolmar._generic
lines = wrapped("InfiniteLineCollection")
out["iterator"] = [attempt(generic._IterWrapper_E3EDE5D6), attempt(generic._IterWrapper_E3EDE5D6._cast_to, None),
                   attempt(iter, lines)]
out["reinterpret"] = attempt(generic._IterWrapper_E3EDE5D6._reinterpret_obj, 5)
layer = control.new_object("Zelmio.Diagram.Layer")
layers = probe.wrap(diagram.LayerCollection, control.new_collection("Zelmio.Diagram.LayerCollection", [layer]))
probe.release(layer)
iterator = iter(layers)
control.clear_call_log()
out["element"] = [attempt(next, iterator), attempt(next, iterator)]
out["frees"] = len([line for line in control.call_log() if line.startswith("ExchangeHost.FreeInstance(")])
strings = control.new_element_array("String", ["a"])
out["strings"] = [attempt(probe.wrap, generic._ArrayWrapper_CBE911FC, strings),
                  attempt(diagram.FontConfigs.set_font_folders, ["a"], True)]
acts = wrapped("ActCollection")
array = probe.wrap(diagram._tolmar._interop._ArrayWrapper, control.new_element_array("Act", []))
control.clear_call_log()
out["acts"] = [attempt(acts.copy_to, []), attempt(acts.copy_to, array), attempt(acts.copy_to, array)]
out["log"] = [line.split("(")[0] for line in control.call_log() if "CopyTo" in line]
del lines, acts, array, layers, iterator
""")
    cast_as = bind_error(ENUMERATOR + "E3EDE5D6", "btp_CastAs", MISSING_METHOD)
    assert out["iterator"] == [[["TypeError", cast_as, True]]] * 3
    # no readiness check: the refusal stands whether or not the type is ready
    assert out["reinterpret"] == [["TypeError", "cannot convert from  'int' to "
                                   "'zelmio.diagram._tolmar._generic._IterWrapper_E3EDE5D6'", True]]
    # an element of a class that is not ready: its error, its handle released, the enumerator moved on
    assert out["element"] == [[["TypeError", bind_error(LAYER, "btp_IsAssignable", MISSING_METHOD), True]],
                              [["StopIteration", "", True]]]
    assert out["frees"] == 1
    enumerable = bind_error("Zelmio.Tolmar.Generic.SiApiEnumerable_CBE911FC", "GetEnumerator", MISSING_CLASS)
    assert out["strings"] == [[["TypeError", "one or more refereced type is not initialized", True],
                               ["TypeError", enumerable, True]], "NoneType"]
    act_array = bind_error("Zelmio.Tolmar.Generic.SiApiArray_2D372A74", "btp_IsAssignable", MISSING_CLASS)
    # a list still reaches the managed entry; a managed array meets the bind error every time
    assert out["acts"][0] == "NoneType"
    assert out["acts"][1] == out["acts"][2] == [["TypeError", str([act_array, "integer argument expected, got "
                                                                   "'zelmio.diagram._tolmar._interop._ArrayWrapper'"]),
                                                 True]]
    assert out["log"] == [interop_name("ActCollection") + ".call_000_CopyTo"]


def test_iterators_need_the_disposable_interface(run_python):
    out = run_scenario(run_python, PRELUDE, "Zelmio.Tolmar.Interop.SiApiDisposable.btp_CastAs", r"""
out["iterators"] = [attempt(iter, wrapped("LayerCollection")),
                    attempt(diagram._tolmar._generic._IterWrapper_E3EDE5D6._type_of)]
""")
    disposable = bind_error("Zelmio.Tolmar.Interop.SiApiDisposable", "btp_CastAs", MISSING_METHOD)
    assert out["iterators"] == [[["TypeError", "one or more refereced type is not initialized", True],
                                 ["TypeError", disposable, True]]] * 2
