"""The element types of the typed arrays, iterators, array arguments and item
fetchers: the real data loads with the positions and parts the managed side
relies on, malformed records are refused naming the element, and array kinds
that no converter or typed array type serves fail generation."""

import copy

import pytest

from repo_root import REPO

from bindings.generator import class_data, element_data, generate  # noqa: E402
from bindings.generator.class_data import DataError  # noqa: E402

pytestmark = pytest.mark.no_build


@pytest.fixture(scope="module")
def classes():
    return class_data.load_classes(REPO)


@pytest.fixture(scope="module")
def generic(classes):
    return class_data.load_generic_types(REPO, classes)


@pytest.fixture(scope="module")
def elements(classes, generic):
    return element_data.load_element_types(REPO, classes, generic)


def by_name(elements):
    return {e["element"]: e for e in elements}


def test_positions_follow_the_callback_table(elements):
    positioned = [e["element"] for e in elements if e["position"] is not None]
    assert len(positioned) == 61 and [e["position"] for e in elements[:61]] == list(range(61))
    assert positioned[:3] == ["Act", "Annotation", "ArcTo"]
    # case-insensitive order: RelationShape before RelCubBezTo
    assert positioned.index("RelationShape") == 36 and positioned.index("RelCubBezTo") == 37
    assert positioned[19] == "FontSourceBase" and positioned[54] == "TabCollection"
    assert positioned[-3:] == ["Double", "PointF", "String"]
    assert elements[-1]["element"] == "Int64" and elements[-1]["position"] is None


@pytest.mark.parametrize("name, parts", [
    ("Page", {"array_argument": True, "iterator": "_IterWrapper_D86D7C46", "array_type": None,
              "collection": "PageCollection"}),
    ("TabCollection", {"array_argument": True, "iterator": "_IterWrapper_BABD7827", "array_type": None,
                       "collection": "TabsCollection"}),
    ("FontSourceBase", {"array_argument": False, "iterator": "_IterWrapper_487D88D9",
                        "array_type": "_ArrayWrapper_487D88D9", "collection": None}),
    ("Double", {"array_argument": True, "iterator": "_IterWrapper_1BA766B5", "array_type": None,
                "collection": "FloatPointNumCollection"}),
    ("PointF", {"array_argument": True, "iterator": None, "array_type": None, "collection": None}),
    ("String", {"array_argument": False, "iterator": "_IterWrapper_CBE911FC",
                "array_type": "_ArrayWrapper_CBE911FC", "collection": None}),
    ("Int64", {"array_argument": False, "iterator": "_IterWrapper_E7C32114",
               "array_type": "_ArrayWrapper_E7C32114", "collection": None}),
])
def test_parts_of_an_element(elements, name, parts):
    element = by_name(elements)[name]
    assert {key: element[key] for key in parts} == parts
    assert element["array_class"] == "Zelmio.Tolmar.Generic.SiApiArray_" + element["hash"]
    assert element["enumerator_class"] == "Zelmio.Tolmar.Generic.SiApiEnumerator_" + element["hash"]


def test_counts_of_the_parts(elements):
    assert sum(e["array_argument"] for e in elements) == 59
    assert sum(e["iterator"] is not None for e in elements) == 61
    assert sum(e["collection"] is not None for e in elements) == 58


def _edit(elements, name, **changes):
    items = [{k: e[k] for k in element_data.FIELDS} for e in elements]
    for item in items:
        if item["element"] == name:
            item.update(changes)
    return items


def _swap(elements, a, b):
    items = [{k: e[k] for k in element_data.FIELDS} for e in elements]
    i, j = a, b
    items[i], items[j] = items[j], items[i]
    items[i]["position"], items[j]["position"] = i, j
    return items


MALFORMED = [
    ("hash of a class element", lambda e: _edit(e, "Page", hash="D86D7C47"),
     "element type 'Page': hash D86D7C47 differs from D86D7C46"),
    ("hash of a value element", lambda e: _edit(e, "PointF", hash="00000000"),
     "element type 'PointF': hash 00000000 differs from 2A1D6ECF"),
    ("position off its place", lambda e: _edit(e, "Act", position=3),
     "element type 'Act': position 3 is not its place 0 in the file"),
    ("case-insensitive order", lambda e: _swap(e, 36, 37), "positions must follow"),
    ("two converters", lambda e: _edit(e, "String", array_argument=True),
     "element type 'String': takes E[] through both an array-argument converter and its array type"),
    ("no converter", lambda e: _edit(e, "Page", array_argument=False),
     "element type 'Page': takes E[] through neither"),
    ("converter without position", lambda e: _edit(e, "Int64", array_argument=True),
     "element type 'Int64': an array-argument converter needs a position"),
    ("class without position", lambda e: _edit(e, "Window", position=None, array_argument=False),
     "the elements without a position come last"),
    ("element listed twice", lambda e: e[:1] + [{k: e[0][k] for k in element_data.FIELDS}] + e[1:],
     "element type 'Act': listed twice"),
    ("missing element", lambda e: [x for x in e if x["element"] != "Int64"], "Int64 missing"),
    ("unknown element", lambda e: _edit(e, "Act", element="Nothing"), "element type 'Nothing': neither"),
    ("extra field", lambda e: [dict(e[0], extra=1)] + e[1:], "a record has exactly"),
]


@pytest.mark.parametrize("case, change, message", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_element_types_refused(classes, generic, elements, case, change, message):
    items = change(copy.deepcopy([{k: e[k] for k in element_data.FIELDS} for e in elements]))
    with pytest.raises(DataError) as caught:
        element_data.check_element_types(items, classes, generic)
    assert message in str(caught.value)


def test_an_iterator_without_a_source_is_refused(classes, generic, elements):
    items = [{k: e[k] for k in element_data.FIELDS} for e in elements]
    orphaned = [dict(c, list_adapter=None) if c["name"] == "PageCollection" else c for c in classes]
    with pytest.raises(DataError) as caught:
        element_data.check_element_types(items, orphaned, generic)
    assert "element type 'Page': no collection or array type hands out its iterator" in str(caught.value)


@pytest.mark.parametrize("kind, use, message", [
    ("array:Int64", "param", "no converter takes array:Int64"),
    ("array:Page", "result", "no typed array type holds a array:Page result"),
    ("array:Nothing", "param", "array:Nothing names no element type"),
])
def test_array_kinds_without_a_converter_fail_generation(classes, elements, kind, use, message):
    by_key = {(c["module"], c["name"]): c for c in classes}
    indexed = {e["element"]: dict(e, index=i) for i, e in enumerate(elements)}
    emitter = generate.RecordEmitter(by_key[("", "FontConfigs")], by_key, {}, set(), indexed, [])
    with pytest.raises(DataError) as caught:
        emitter.param_ref(kind) if use == "param" else emitter.result_ref(kind)
    assert message in str(caught.value)


@pytest.mark.parametrize("kind, use, ref", [
    ("array:Page", "param", "{Kind::Array, 0, &element_records[32]}"),
    ("array:String", "param", "{Kind::Array, 0, &element_records[60]}"),
    ("array:Int64", "result", "{Kind::Array, 0, &element_records[61]}"),
])
def test_array_kinds_point_at_their_element(classes, elements, kind, use, ref):
    by_key = {(c["module"], c["name"]): c for c in classes}
    indexed = {e["element"]: dict(e, index=i) for i, e in enumerate(elements)}
    emitter = generate.RecordEmitter(by_key[("", "FontConfigs")], by_key, {}, set(), indexed, [])
    assert (emitter.param_ref(kind) if use == "param" else emitter.result_ref(kind)) == ref


@pytest.mark.parametrize("available", [set(), {"_ArrListWrapper"}], ids=["none", "_ArrListWrapper"])
def test_an_array_list_result_needs_no_choice_of_wrapper_type(classes, elements, available):
    # Its getters always make _ArrListWrapper; a record that carried the choice
    # once handed a null type to the wrapping when the type was not listed.
    by_key = {(c["module"], c["name"]): c for c in classes}
    indexed = {e["element"]: dict(e, index=i) for i, e in enumerate(elements)}
    emitter = generate.RecordEmitter(by_key[("", "LoadOptions")], by_key, {}, available, indexed, [])
    assert emitter.result_ref("ArrayList") == "{Kind::ArrayList, 0, nullptr}"
