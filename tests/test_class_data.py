"""The class identity records and the typed iterator/array records: the real data
loads, a few identities are what the bindings rely on, and malformed records are
refused with a message that names the class."""

import copy
import json
import os
import sys

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if REPO not in sys.path:
    sys.path.insert(0, REPO)

from bindings.generator import class_data  # noqa: E402
from bindings.generator.class_data import DataError  # noqa: E402

pytestmark = pytest.mark.no_build


@pytest.fixture(scope="module")
def classes():
    return class_data.load_classes(REPO)


@pytest.fixture(scope="module")
def by_key(classes):
    return dict(((c["module"], c["name"]), c) for c in classes)


# ---------------------------------------------------------------- real data

def test_counts_and_order(classes):
    root = [c for c in classes if c["module"] == ""]
    sub = [c for c in classes if c["module"] != ""]
    assert len(root) == 260 and len(sub) == 52
    # the root builder readies and adds the classes in byte order of the name
    assert [c["name"] for c in root] == sorted(c["name"] for c in root)
    assert root[0]["name"] == "AbstractInterruptMonitor" and root[-1]["name"] == "YJustify"
    modules = [c["module"] for c in sub]
    assert modules == sorted(modules, key=[m for m, _ in class_data.SUBMODULES].index)
    assert "manipulation" not in modules


def test_hashes_unique(classes):
    hashes = [c["hash"] for c in classes]
    assert len(set(hashes)) == len(hashes)


@pytest.mark.parametrize("module, name, expected", [
    ("", "Diagram", {
        "interop": "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Diagram_E655054E", "base": None,
        "interfaces": ["_IDisposableWrapper"], "disposable": True, "list_adapter": None,
        "ready_queries": ["disposable"], "hash": "E655054E",
        "managed_name": "Zelmio.Diagram.Diagram", "tp_name": "zelmio.diagram.Diagram"}),
    ("", "ArcTo", {
        "interop": "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_ArcTo_F0632322", "base": "Coordinate",
        "interfaces": [], "disposable": False, "ready_queries": ["base"], "hash": "F0632322"}),
    ("", "PageCollection", {
        "interop": "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_PageColl_26DDC3A8", "base": None,
        "interfaces": ["_IterableWrapper", "_IColWrapper", "_IDisposableWrapper"],
        "disposable": True, "list_adapter": "Page",
        "ready_queries": ["list", "collection", "enumerable", "disposable"]}),
    ("", "TabsCollection", {"list_adapter": "TabCollection",
                            "ready_queries": ["list", "collection", "enumerable"]}),
    ("", "FloatPointNumCollection", {"list_adapter": "Double"}),
    ("", "IWarningCallback", {"interface_class": True, "hash": "71DACBE7"}),
    ("", "Str2Value", {"base": "StrValue", "ready_queries": ["base"]}),
    ("saving", "PdfSaveOptions", {
        "interop": "TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Saving.TlmCs_PdfSaveO_D2F6F208",
        "base": "RenderingSaveOptions", "ready_queries": ["base"],
        "managed_name": "Zelmio.Diagram.Saving.PdfSaveOptions",
        "tp_name": "zelmio.diagram.saving.PdfSaveOptions"}),
    ("saving", "IStreamProvider", {"interface_class": True, "base": None, "interfaces": []}),
    ("vba", "VbaModuleCollection", {
        "interop": "TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Vba.TlmCs_VbaModul_7198777E",
        "base": None, "base_wrapper": "_ColBaseWrapper",
        "interfaces": ["_IListWrapper", "_IColWrapper", "_IterableWrapper"],
        "ready_queries": ["_ColBaseWrapper", "_IListWrapper", "_IColWrapper", "_IterableWrapper"],
        "managed_name": "Zelmio.Diagram.Vba.VbaModuleCollection"}),
    ("properties", "DocumentPropertyCollection", {
        "interfaces": ["_IterableWrapper"], "ready_queries": ["_IterableWrapper"],
        "extra_slots": ["iterable_iter", "sq_item"]}),
    ("printing", "ZelmioDiagramPrintDocument", {
        "disposable": True, "interfaces": ["_IDisposableWrapper"], "ready_queries": ["disposable"]}),
])
def test_spot_identities(by_key, module, name, expected):
    record = by_key[(module, name)]
    for field, value in expected.items():
        assert record[field] == value, field


@pytest.mark.parametrize("name, fields", [
    ("BuildVersionInfo", [
        {"managed": "AssemblyVersion", "python": "ASSEMBLY_VERSION", "kind": "String", "writable": False},
        {"managed": "FileVersion", "python": "FILE_VERSION", "kind": "String", "writable": False},
        {"managed": "Product", "python": "PRODUCT", "kind": "String", "writable": False}]),
    ("FontConfigs", [
        {"managed": "DefaultFontName", "python": "default_font_name", "kind": "String", "writable": True},
        {"managed": "PreferSystemFontSubstitutes", "python": "prefer_system_font_substitutes",
         "kind": "Boolean", "writable": True}]),
])
def test_static_fields(by_key, classes, name, fields):
    assert by_key[("", name)]["static_fields"] == fields
    assert sorted(c["name"] for c in classes if c["static_fields"]) == ["BuildVersionInfo", "FontConfigs"]


def test_generic_types(classes):
    types = class_data.load_generic_types(REPO, classes)
    assert len(types) == 64
    assert [t["kind"] for t in types].count("array") == 3
    assert types[0] == {"name": "_IterWrapper_D86D7C46", "kind": "iter", "element": "Page",
                        "hash": "D86D7C46",
                        "tp_name": "zelmio.diagram._tolmar._generic._IterWrapper_D86D7C46"}
    assert [t["name"] for t in types if t["kind"] == "array"] == [
        "_ArrayWrapper_CBE911FC", "_ArrayWrapper_487D88D9", "_ArrayWrapper_E7C32114"]
    assert [t["element"] for t in types[-3:]] == ["String", "FontSourceBase", "Int64"]


def test_every_adapter_element_has_an_iterator(classes):
    types = class_data.load_generic_types(REPO, classes)
    iterated = set(t["element"] for t in types if t["kind"] == "iter")
    assert set(c["list_adapter"] for c in classes if c["list_adapter"]) <= iterated


# ---------------------------------------------------------- malformed records

def _record(name, interop, **changes):
    record = {
        "name": name,
        "interop": interop,
        "base": None, "interfaces": [], "disposable": False, "interface_class": False,
        "list_adapter": None, "base_wrapper": None, "static_fields": [],
        "ready_queries": [], "extra_slots": [],
    }
    record.update(changes)
    return record


def _write_tree(root, records, generic=None):
    """records: {(module, file stem): record or raw text}."""
    for (module, stem), record in records.items():
        directory = os.path.join(root, "bindings", "namespaces", module) if module \
            else os.path.join(root, "bindings", "classes")
        if not os.path.isdir(directory):
            os.makedirs(directory)
        with open(os.path.join(directory, stem + ".json"), "w") as stream:
            stream.write(record if isinstance(record, str) else json.dumps(record, indent=2))
    if generic is not None:
        directory = os.path.join(root, "bindings", "generic")
        if not os.path.isdir(directory):
            os.makedirs(directory)
        with open(os.path.join(directory, "generic_types.json"), "w") as stream:
            json.dump(generic, stream)
    return root


def _base_tree():
    return {
        ("", "Alpha"): _record("Alpha", "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Alpha_00000001"),
        ("", "BetaLongName"): _record("BetaLongName", "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BetaLong_00000002"),
        ("saving", "SaveThing"): _record(
            "SaveThing", "TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Saving.TlmCs_SaveThin_00000003"),
    }


def test_small_tree_loads_with_derived_fields(tmpdir):
    root = _write_tree(str(tmpdir), _base_tree())
    loaded = class_data.load_classes(root, counts={"root": 2, "submodule": 1})
    assert [(c["module"], c["name"], c["hash"]) for c in loaded] == [
        ("", "Alpha", "00000001"), ("", "BetaLongName", "00000002"), ("saving", "SaveThing", "00000003")]
    assert loaded[2]["managed_name"] == "Zelmio.Diagram.Saving.SaveThing"
    assert loaded[2]["tp_name"] == "zelmio.diagram.saving.SaveThing"


def _changed(key, **changes):
    tree = _base_tree()
    record = copy.deepcopy(tree[key])
    record.update(changes)
    tree[key] = record
    return tree


def _replaced(key, value):
    tree = _base_tree()
    tree[key] = value
    return tree


def _without(key, field):
    tree = _base_tree()
    del tree[key][field]
    return tree


def _cycle():
    tree = _base_tree()
    tree[("", "Alpha")].update(base="BetaLongName", ready_queries=["base"])
    tree[("", "BetaLongName")].update(base="Alpha", ready_queries=["base"])
    return tree


A = ("", "Alpha")
S = ("saving", "SaveThing")

MALFORMED = [
    ("missing field", _without(A, "ready_queries"), "class Alpha: missing field 'ready_queries'"),
    ("missing name", _without(A, "name"), "class Alpha: missing field 'name'"),
    ("file and name differ", _changed(A, name="Gamma"), "names the class 'Gamma'"),
    ("derived field written", _changed(A, hash="00000001"), "class Alpha: field 'hash' is derived"),
    ("stem not the first eight characters",
     _changed(("", "BetaLongName"), interop="TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BetaLongN_00000002"),
     "class BetaLongName: interop"),
    ("lower-case hash", _changed(A, interop="TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Alpha_0000000a"),
     "class Alpha: interop"),
    ("short hash", _changed(A, interop="TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Alpha_0000001"),
     "class Alpha: interop"),
    ("submodule level missing",
     _changed(S, interop="TlmNs_Zelmio.TlmNs_Diagram.TlmCs_SaveThin_00000003"),
     "class saving.SaveThing: interop"),
    ("submodule level on a root class",
     _changed(A, interop="TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Saving.TlmCs_Alpha_00000001"),
     "class Alpha: interop"),
    ("wrong namespace level",
     _changed(S, interop="TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Vba.TlmCs_SaveThin_00000003"),
     "class saving.SaveThing: interop"),
    ("unknown base", _changed(A, base="Missing", ready_queries=["base"]),
     "class Alpha: base 'Missing' is no class of the same module"),
    ("base in another module", _changed(S, base="Alpha", ready_queries=["base"]),
     "class saving.SaveThing: base 'Alpha' is no class of the same module"),
    ("self base", _changed(A, base="Alpha", ready_queries=["base"]), "class Alpha: base cycle"),
    ("base cycle", _cycle(), "base cycle Alpha -> BetaLongName -> Alpha"),
    ("duplicate hash", _changed(("", "BetaLongName"),
                                interop="TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BetaLong_00000001"),
     "class BetaLongName: hash 00000001 already used by class Alpha"),
    ("unknown interface", _changed(A, interfaces=["_IterableWrapper", "_IWhatever"]),
     "class Alpha: unknown interface '_IWhatever'"),
    ("interface twice", _changed(A, interfaces=["_IColWrapper", "_IColWrapper"]),
     "class Alpha: interfaces names an entry twice"),
    ("unknown ready query", _changed(A, ready_queries=["bases"]), "class Alpha: unknown ready query 'bases'"),
    ("base without its query", _changed(A, base="BetaLongName"), "ready query 'base' must come first"),
    ("base query not first", _changed(A, base="BetaLongName", disposable=True,
                                      interfaces=["_IDisposableWrapper"],
                                      ready_queries=["disposable", "base"]),
     "ready query 'base' must come first"),
    ("adapter queries out of order",
     _changed(A, list_adapter="BetaLongName", interfaces=["_IterableWrapper", "_IColWrapper"],
              ready_queries=["collection", "list", "enumerable"]),
     "class Alpha: a list adapter needs the ready queries"),
    ("adapter element unknown",
     _changed(A, list_adapter="Nothing", interfaces=["_IterableWrapper", "_IColWrapper"],
              ready_queries=["list", "collection", "enumerable"]),
     "class Alpha: list adapter element 'Nothing' is no root class"),
    ("disposable without its query", _changed(A, disposable=True, interfaces=["_IDisposableWrapper"]),
     "class Alpha: ready query 'disposable'"),
    ("disposable flag as a string", _changed(A, disposable="yes"), "class Alpha: disposable must be true or false"),
    ("unknown base wrapper", _changed(S, base_wrapper="_Nope", ready_queries=["_Nope"]),
     "class saving.SaveThing: unknown base wrapper '_Nope'"),
    ("static field of unknown kind",
     _changed(A, static_fields=[{"managed": "X", "python": "X", "kind": "Float", "writable": False}]),
     "class Alpha: static field 'X' has unknown kind 'Float'"),
    ("static field without writable",
     _changed(A, static_fields=[{"managed": "X", "python": "X", "kind": "String"}]),
     "class Alpha: a static field has exactly"),
    ("unknown extra slot", _changed(A, extra_slots=["mp_subscript"]), "class Alpha: unknown extra slot"),
    ("broken JSON", _replaced(A, '{"name": "Alpha",'), "Alpha.json: not valid JSON"),
    ("field given twice", _replaced(A, '{"name": "Alpha", "name": "Alpha"}'),
     "field 'name' given twice"),
]


@pytest.mark.parametrize("case, tree, message", MALFORMED, ids=[c[0] for c in MALFORMED])
def test_malformed_classes_refused(tmpdir, case, tree, message):
    root = _write_tree(str(tmpdir), tree)
    with pytest.raises(DataError) as info:
        class_data.load_classes(root, counts={"root": 2, "submodule": 1})
    assert message in str(info.value)


def test_class_counts_enforced(tmpdir):
    root = _write_tree(str(tmpdir), _base_tree())
    with pytest.raises(DataError) as info:
        class_data.load_classes(root)
    assert "expected 260 root and 52 submodule classes, found 2 and 1" in str(info.value)


def test_files_in_a_submodule_without_classes_refused(tmpdir):
    tree = _replaced(("manipulation", "Thing"),
                     _record("Thing", "TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Manipulation.TlmCs_Thing_00000009"))
    root = _write_tree(str(tmpdir), tree)
    with pytest.raises(DataError) as info:
        class_data.load_classes(root, counts=None)
    assert "no submodule with classes" in str(info.value)


GOOD_GENERIC = [
    {"name": "_IterWrapper_00000001", "kind": "iter", "element": "Alpha"},
    {"name": "_ArrayWrapper_CBE911FC", "kind": "array", "element": "String"},
    {"name": "_IterWrapper_1BA766B5", "kind": "iter", "element": "Double"},
]

MALFORMED_GENERIC = [
    ("kind does not match the name", [{"name": "_IterWrapper_00000001", "kind": "array", "element": "Alpha"}],
     "generic type '_IterWrapper_00000001': kind must be 'iter'"),
    ("hash differs from the element class", [{"name": "_IterWrapper_00000002", "kind": "iter", "element": "Alpha"}],
     "hash 00000002 differs from 00000001 of its element Alpha"),
    ("value element with a wrong hash", [{"name": "_ArrayWrapper_E7C32115", "kind": "array", "element": "Int64"}],
     "hash E7C32115 differs from E7C32114 of its element Int64"),
    ("element of a submodule", [{"name": "_IterWrapper_00000003", "kind": "iter", "element": "SaveThing"}],
     "element 'SaveThing' is neither a root class"),
    ("listed twice", GOOD_GENERIC[:1] * 2, "generic type '_IterWrapper_00000001': listed twice"),
    ("bad name", [{"name": "_IterWrapper_0000001", "kind": "iter", "element": "Alpha"}],
     "name is not _IterWrapper_<HASH>"),
    ("extra field", [dict(GOOD_GENERIC[0], hash="00000001")], "a record has exactly name, kind and element"),
    ("wrong counts", GOOD_GENERIC, "expected 61 iter and 3 array types, found 2 and 1"),
]


@pytest.mark.parametrize("case, types, message", MALFORMED_GENERIC, ids=[c[0] for c in MALFORMED_GENERIC])
def test_malformed_generic_types_refused(tmpdir, case, types, message):
    root = _write_tree(str(tmpdir), _base_tree(), generic=types)
    classes = class_data.load_classes(root, counts=None)
    counts = class_data.GENERIC_COUNTS if case == "wrong counts" else None
    with pytest.raises(DataError) as info:
        class_data.load_generic_types(root, classes, counts=counts)
    assert message in str(info.value)


def test_small_generic_list_loads(tmpdir):
    root = _write_tree(str(tmpdir), _base_tree(), generic=GOOD_GENERIC)
    classes = class_data.load_classes(root, counts=None)
    types = class_data.load_generic_types(root, classes, counts={"iter": 2, "array": 1})
    assert [t["hash"] for t in types] == ["00000001", "CBE911FC", "1BA766B5"]
