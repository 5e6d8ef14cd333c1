"""The class identity records and the typed iterator/array records: the real data
loads, a few identities are what the bindings rely on, and malformed records are
refused with a message that names the class."""

import copy
import json
import os

import pytest

from repo_root import REPO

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


def test_enum_files_are_no_class_files(tmpdir):
    tree = _base_tree()
    tree[("saving", "enums")] = "[]"
    tree[("manipulation", "enums")] = "[]"
    root = _write_tree(str(tmpdir), tree)
    loaded = class_data.load_classes(root, counts={"root": 2, "submodule": 1})
    assert [c["name"] for c in loaded] == ["Alpha", "BetaLongName", "SaveThing"]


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


# ------------------------------------------------------------- member records

@pytest.mark.parametrize("managed, python", [
    ("NameU", "name_u"), ("ShapeID", "shape_id"), ("TagName", "tag_name"),
    ("DocLangID", "doc_lang_id"), ("SolutionXMLs", "solution_xm_ls"), ("NURBSToCol", "nurbs_to_col"),
    ("XForm1D", "x_form_1d"), ("InheritXForm1D", "inherit_x_form_1d"), ("Data1", "data1"),
    ("RTLText", "rtl_text"), ("ConnectionABCDs", "connection_abc_ds"), ("ADOData", "ado_data"),
    ("IX", "ix"), ("A", "a"), ("XDyn", "x_dyn"), ("RefreshNoReconciliationUI", "refresh_no_reconciliation_ui"),
    # keyword names are already in the form: the rule leaves them as they are
    ("array_index", "array_index"), ("input_vsd", "input_vsd"), ("x_form_1d", "x_form_1d"),
])
def test_snake_case(managed, python):
    assert class_data.snake_case(managed) == python


SUBSYSTEM_CLASSES = [n for n in sorted(os.path.splitext(f)[0] for f in os.listdir(
    os.path.join(REPO, "bindings", "classes"))) if "AbstractInterruptMonitor" <= n <= "Ellipse"]


def test_member_data_present(classes):
    with_members = [c["name"] for c in classes if "methods" in c]
    assert set(SUBSYSTEM_CLASSES) <= set(with_members)
    assert "Diagram" in SUBSYSTEM_CLASSES and "EllipseCollection" not in SUBSYSTEM_CLASSES


def test_diagram_entries(by_key):
    names = class_data.entry_names(by_key[("", "Diagram")])
    assert len(names) == by_key[("", "Diagram")]["entry_count"] == 87
    assert names[:8] == ["ctor_%03d_Diagram" % i for i in range(7)] + ["call_000_Save"]
    assert names[11:15] == ["call_%03d_Export" % i for i in range(4)]
    assert names[33:43] == [
        "call_000_Close", "call_000_CopyTheme", "call_000_Combine", "call_000_Refresh",
        "call_000_Layout", "call_000_HasHiddenInfo", "call_000_RemoveHiddenInformation",
        "call_000_GetUnusedStyles", "call_000_GetDefaultFontDir", "call_000_RemoveMacro"]
    assert names[43:45] == ["get_Start", "set_Start"]
    assert names[-7:] == ["get_InterruptMonitor", "set_InterruptMonitor", "btp_TypeOf", "btp_CastTo",
                          "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"]


@pytest.mark.parametrize("name, entries", [
    ("ArcTo", ["ctor_000_ArcTo", "get_IX", "set_IX", "get_X", "set_X", "get_Y", "set_Y", "get_A", "set_A",
               "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"]),
    ("BuildVersionInfo", ["ctor_000_BuildVersionInfo", "getsa_AssemblyVersion", "getsa_FileVersion",
                          "getsa_Product", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj",
                          "btp_CastAs", "btp_IsAssignable"]),
    ("ConnectorRule", ["get_StartShapeId", "get_StartShapeConnection", "get_EndShapeConnection",
                       "get_EndShapeId", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj",
                       "btp_CastAs", "btp_IsAssignable"]),
    ("DataConnectionCollection", [
        "call_000_CopyTo", "call_001_CopyTo", "call_000_IndexOf", "call_001_IndexOf",
        "call_000_LastIndexOf", "call_001_LastIndexOf", "call_002_LastIndexOf", "call_000_Add",
        "call_000_GetDataConnection", "call_000_BinarySearch", "get_NextID", "set_NextID",
        "get_Capacity", "set_Capacity", "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj",
        "btp_CastAs", "btp_IsAssignable"]),
])
def test_entry_names(by_key, name, entries):
    record = by_key[("", name)]
    assert class_data.entry_names(record) == entries
    assert record["entry_count"] == len(entries)


def test_coordinate_collection_entries(by_key):
    record = by_key[("", "CoordinateCollection")]
    names = class_data.entry_names(record)
    assert names[:16] == ["call_%03d_Add" % i for i in range(16)] and len(names) == 46
    add = record["methods"][0]
    assert [o[0][1] for o in add["overloads"]][:4] == [
        "class:Coordinate", "class:MoveTo", "class:LineTo", "class:ArcTo"]
    assert names[24:26] == ["get_MoveToCol", "get_LineToCol"]


@pytest.mark.parametrize("name, check", [
    ("Diagram", lambda r: [m["python"] for m in r["methods"] if m["static"]] == ["export"]),
    ("Diagram", lambda r: r["constructors"][6] == [["stream", "Stream"], ["options", "class:LoadOptions"]]),
    ("Diagram", lambda r: r["methods"][4]["overloads"][1] == [] and len(r["methods"][4]["overloads"]) == 10),
    ("DataRecordSet", lambda r: r["methods"][0]["overloads"] == [
        [], [["connection_type", "enum:manipulation.DataConnectionType"]]]),
    ("ArcTo", lambda r: r["properties"][0].get("redeclared") and not r["methods"]),
    ("Cp", lambda r: r["properties"] == [{"managed": "Value", "python": "value", "kind": "Object",
                                          "writable": False, "redeclared": True}]),
    ("CharCollection", lambda r: r["methods"][4]["overloads"] == [[["ix", "Int32"]]]),
    ("ColorEntryCollection", lambda r: r["methods"][3]["overloads"] == [[["color", "class:ColorEntry"]]]),
    ("ArcToCollection", lambda r: "add" not in [m["python"] for m in r["methods"]]),
    ("Annotation", lambda r: r["constructors"] is None),
    ("Char", lambda r: [p["python"] for p in r["properties"] if not p["writable"]][0] == "is_double_underline"),
])
def test_spot_members(by_key, name, check):
    assert check(by_key[("", name)])


# A small tree for member records: Alpha (plain), BetaLongName (derived from Alpha),
# ICallback (an interface class) and one root enum.
ENUMS = [{"name": "MeasureConst", "base": "IntEnum",
          "interop": "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_MeasureC_0000000A", "to_int": True,
          "members": [["INCH", 1]]}]


def _members(**changes):
    members = {
        "constructors": [[], [["value", "Double"], ["unit", "enum:MeasureConst"]]],
        "methods": [{"managed": "Clone", "python": "clone", "static": False, "result": "Object",
                     "overloads": [[]]}],
        "properties": [{"managed": "IX", "python": "ix", "kind": "Int32", "writable": True}],
        "entry_count": 10,
    }
    members.update(changes)
    return members


def _member_tree(alpha=None, beta=None, extra=None, enums=ENUMS):
    tree = _base_tree()
    tree[A].update(_members() if alpha is None else alpha)
    if beta is not None:
        tree[("", "BetaLongName")].update(dict(beta, base="Alpha", ready_queries=["base"]))
    tree[("", "ICallback")] = _record("ICallback", "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_ICallbac_00000004",
                                      interface_class=True)
    tree.update(extra or {})
    return tree, enums


def _load_member_tree(tmpdir, tree, enums):
    root = _write_tree(str(tmpdir), tree)
    if enums is not None:
        directory = os.path.join(root, "bindings", "enums")
        os.makedirs(directory)
        with open(os.path.join(directory, "root_enums.json"), "w") as stream:
            json.dump(enums, stream)
    return class_data.load_classes(root, counts=None)


def test_member_tree_loads(tmpdir):
    loaded = _load_member_tree(tmpdir, *_member_tree())
    alpha = [c for c in loaded if c["name"] == "Alpha"][0]
    assert class_data.entry_names(alpha) == [
        "ctor_000_Alpha", "ctor_001_Alpha", "call_000_Clone", "get_IX", "set_IX",
        "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable"]


def test_entry_names_of_variants():
    record = _record("Gamma", "x", interface_class=True, extra_slots=["iterable_iter", "sq_item"],
                     static_fields=[{"managed": "Max", "python": "MAX", "kind": "Int32", "writable": True}])
    record.update(_members(constructors=None, methods=[
        {"managed": "Warning", "python": "warning", "statics": [False, True], "results": ["void", "Int32"],
         "overloads": [[], [["info", "String"]]]}]))
    assert class_data.entry_names(record) == [
        "call_000_Warning", "call_001_Warning", "get_IX", "set_IX", "getsa_Max", "setsa_Max",
        "btp_SqGetItem", "btp_TypeOf", "btp_CastTo", "btp_CastAs", "btp_IsAssignable"]
    with pytest.raises(DataError):
        class_data.entry_names(_record("Delta", "x"))


def test_per_overload_results_and_statics_accepted(tmpdir):
    methods = [{"managed": "Get", "python": "get", "statics": [True, False], "results": ["Int32", "String"],
                "overloads": [[], [["name", "String"]]]}]
    _load_member_tree(tmpdir, *_member_tree(alpha=_members(methods=methods, entry_count=11)))


def test_submodule_enum_checked_once_its_file_exists(tmpdir):
    props = [{"managed": "Mode", "python": "mode", "kind": "enum:saving.Mode", "writable": False}]
    tree, enums = _member_tree(alpha=_members(properties=props, entry_count=9))
    _load_member_tree(tmpdir.mkdir("unchecked"), tree, enums)
    root = tmpdir.mkdir("checked")
    directory = root.mkdir("bindings").mkdir("namespaces").mkdir("saving")
    directory.join("enums.json").write(json.dumps([{
        "name": "Other", "base": "IntEnum", "to_int": False, "members": [["A", 0]],
        "interop": "TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Saving.TlmCs_Other_0000000B"}]))
    with pytest.raises(DataError) as info:
        _load_member_tree(root, tree, enums)
    assert "class Alpha: property Mode: no enum saving.Mode" in str(info.value)


def _alpha_with(**changes):
    return _member_tree(alpha=_members(**changes))


def _prop(managed, python, kind="Int32", writable=False, **flags):
    prop = {"managed": managed, "python": python, "kind": kind, "writable": writable}
    prop.update(flags)
    return prop


def _method(managed, python, overloads=([],), result="void", **fields):
    method = {"managed": managed, "python": python, "static": False, "result": result,
              "overloads": list(overloads)}
    method.update(fields)
    return method


IX = _prop("IX", "ix", writable=True)
ADAPTER = dict(list_adapter="Alpha", interfaces=["_IterableWrapper", "_IColWrapper"],
               ready_queries=["list", "collection", "enumerable"])

MALFORMED_MEMBERS = [
    ("member fields apart", _member_tree(alpha={"constructors": None}),
     "class Alpha: member fields come together: missing 'methods'"),
    ("empty constructor list", _alpha_with(constructors=[]), "constructors must be null"),
    ("parameter of unknown kind", _alpha_with(constructors=[[["value", "Float"]]]),
     "constructor overload 0: parameter 'value' has unknown kind 'Float'"),
    ("void parameter", _alpha_with(constructors=[[["value", "void"]]]), "unknown kind 'void'"),
    ("void property", _alpha_with(properties=[_prop("IX", "ix", "void")]),
     "property IX: unknown kind 'void'"),
    ("unknown result kind", _alpha_with(methods=[_method("Clone", "clone", result="Integer")]),
     "method Clone: bad result 'Integer'"),
    ("unknown submodule", _alpha_with(properties=[_prop("IX", "ix", "enum:nosuch.Thing")]),
     "unknown kind 'enum:nosuch.Thing'"),
    ("unknown root enum", _alpha_with(properties=[_prop("IX", "ix", "enum:Nope", True)]),
     "class Alpha: property IX: no enum Nope"),
    ("unknown class", _alpha_with(properties=[_prop("IX", "ix", "class:Missing", True)]),
     "property IX: no class Missing"),
    ("class in the wrong module", _alpha_with(properties=[_prop("IX", "ix", "class:saving.Alpha", True)]),
     "property IX: no class saving.Alpha"),
    ("interface written as class", _alpha_with(properties=[_prop("IX", "ix", "class:ICallback", True)]),
     "ICallback is an interface class; write iface:ICallback"),
    ("class written as interface", _alpha_with(properties=[_prop("IX", "ix", "iface:BetaLongName", True)]),
     "BetaLongName is not an interface class; write class:BetaLongName"),
    ("unknown array element", _alpha_with(constructors=[[["array", "array:Nothing"]]], entry_count=9),
     "array element Nothing is neither a class nor one of"),
    ("python name off the rule", _alpha_with(properties=[_prop("DocLangID", "doc_lang_i_d")]),
     "property DocLangID: python name 'doc_lang_i_d' is not the snake_case name 'doc_lang_id'"),
    ("needless override", _alpha_with(properties=[_prop("IX", "ix", python_override=True)]),
     "python_override, but 'ix' is the snake_case name"),
    ("override written false", _alpha_with(properties=[_prop("IX", "ix", python_override=False)]),
     "python_override is written only as true"),
    ("keyword off the rule", _alpha_with(constructors=[[["arrayIndex", "Int32"]]]),
     "keyword 'arrayIndex' is not a snake_case name"),
    ("keyword is a Python keyword", _alpha_with(constructors=[[["from", "Int32"]]]),
     "keyword 'from' is not a snake_case name"),
    ("keyword twice", _alpha_with(constructors=[[["ix", "Int32"], ["ix", "String"]]]),
     "constructor overload 0: keyword 'ix' given twice"),
    ("parameter not a pair", _alpha_with(constructors=[[["ix", "Int32", "extra"]]]),
     "a parameter is [keyword, kind]"),
    ("overload repeated", _alpha_with(methods=[_method("Clone", "clone", [[["ix", "Int32"]], [["ix", "Int32"]]])],
                                      entry_count=11),
     "method Clone overload 1 repeats overload 0"),
    ("method without overloads", _alpha_with(methods=[_method("Clone", "clone", [])]),
     "method Clone: overloads must be a non-empty list"),
    ("method without python name", _alpha_with(methods=[{"managed": "Clone", "static": False,
                                                         "result": "void", "overloads": [[]]}]),
     "a method has managed, python"),
    ("unknown method field", _alpha_with(methods=[_method("Clone", "clone", flags="x")]),
     "method Clone: unknown field 'flags'"),
    ("static and statics", _alpha_with(methods=[_method("Clone", "clone", statics=[True])]),
     "method Clone: give exactly one of 'static' and 'statics'"),
    ("static as a string", _alpha_with(methods=[_method("Clone", "clone", static="no")]),
     "method Clone: bad static 'no'"),
    ("results for the wrong number of overloads",
     _alpha_with(methods=[{"managed": "Clone", "python": "clone", "static": False, "results": ["void"],
                           "overloads": [[], [["ix", "Int32"]]]}], entry_count=11),
     "results must hold one result per overload"),
    ("results all alike",
     _alpha_with(methods=[{"managed": "Clone", "python": "clone", "static": False,
                           "results": ["void", "void"], "overloads": [[], [["ix", "Int32"]]]}],
                 entry_count=11),
     "results are all equal; write 'result'"),
    ("property without writable", _alpha_with(properties=[{"managed": "IX", "python": "ix", "kind": "Int32"}]),
     "a property has managed, python, kind and writable"),
    ("writable as a number", _alpha_with(properties=[_prop("IX", "ix", writable=1)]),
     "property IX: writable must be true or false"),
    ("unknown property field", _alpha_with(properties=[_prop("IX", "ix", setter=True)]),
     "property IX: unknown field 'setter'"),
    ("method and property share a name", _alpha_with(properties=[_prop("Clone", "clone")], entry_count=9),
     "property Clone: python name 'clone' already used by method Clone"),
    ("name of the class template", _alpha_with(methods=[_method("GetType", "get_type")]),
     "method GetType: python name 'get_type' already used by the class template"),
    ("name of the list adapter", _member_tree(alpha=dict(_members(properties=[_prop("Length", "length")],
                                                                  entry_count=9), **ADAPTER)),
     "property Length: python name 'length' already used by the list adapter"),
    ("entry bound twice",
     _alpha_with(methods=[_method("Clone", "clone"), _method("Clone", "clone2", python_override=True)],
                 entry_count=11),
     "entry call_000_Clone bound twice"),
    ("entry count off", _alpha_with(entry_count=9), "entry_count 9, but the members give 10 entries"),
    ("entry count as text", _alpha_with(entry_count="10"), "entry_count '10', but the members give 10"),
    ("redeclared member unmarked", _member_tree(beta=_members(constructors=None, methods=[], entry_count=7)),
     "class BetaLongName: property IX: redeclares 'ix' of Alpha; mark it"),
    ("redeclared without a base", _alpha_with(properties=[_prop("IX", "ix", writable=True, redeclared=True)]),
     "property IX: redeclared, but the class has no base"),
    ("redeclared, base lacks it",
     _member_tree(beta=_members(constructors=None, methods=[], entry_count=6,
                                properties=[_prop("Size", "size", redeclared=True)])),
     "property Size: redeclared, but no base class has 'size'"),
    ("missing root enum file", _member_tree(enums=None), "constructor overload 1: no enum MeasureConst"),
    ("item without an item slot", _alpha_with(item="class:BetaLongName"),
     "'item' names the element class exactly when extra_slots holds 'sq_item'"),
    ("item slot without item", _member_tree(alpha=dict(_members(entry_count=11), extra_slots=["sq_item"])),
     "'item' names the element class exactly when extra_slots holds 'sq_item'"),
    ("item not a class", _member_tree(alpha=dict(_members(entry_count=11), extra_slots=["sq_item"], item="Int32")),
     "item must be a class kind, got 'Int32'"),
    ("item of no class", _member_tree(alpha=dict(_members(entry_count=11), extra_slots=["sq_item"],
                                                 item="class:Missing")), "item: no class Missing"),
    ("secrets as text", _alpha_with(secrets="unit"), "secrets must be a non-empty list of distinct names"),
    ("secret naming nothing", _alpha_with(secrets=["password"]), "secret 'password' names no parameter or property"),
    ("secret of a number", _alpha_with(secrets=["ix"]), "secret 'ix' is not a String or Byte[] value"),
]


def test_item_and_secrets_accepted(tmpdir):
    alpha = dict(_members(entry_count=10, constructors=[[["password", "String"], ["cert", "Byte[]"]]],
                          properties=[_prop("Key", "key", "String", writable=True)]),
                 extra_slots=["sq_item"], item="class:BetaLongName", secrets=["password", "cert", "key"])
    loaded = _load_member_tree(tmpdir, *_member_tree(alpha=alpha))
    record = [c for c in loaded if c["name"] == "Alpha"][0]
    assert (record["item"], record["secrets"]) == ("class:BetaLongName", ["password", "cert", "key"])


@pytest.mark.parametrize("case, tree_and_enums, message", MALFORMED_MEMBERS,
                         ids=[c[0] for c in MALFORMED_MEMBERS])
def test_malformed_members_refused(tmpdir, case, tree_and_enums, message):
    with pytest.raises(DataError) as info:
        _load_member_tree(tmpdir, *tree_and_enums)
    assert message in str(info.value)


def test_redeclared_member_accepted(tmpdir):
    beta = _members(constructors=None, methods=[], entry_count=7,
                    properties=[_prop("IX", "ix", writable=True, redeclared=True)])
    _load_member_tree(tmpdir, *_member_tree(beta=beta))


@pytest.mark.parametrize("overloads, message", [
    ([[["p%d" % i, "Int32"] for i in range(256)]], "an overload has more than 255 parameters"),
    ([[["x", "Int32"]]] * 256, "more than 255 overloads"),
])
def test_records_beyond_their_counts_fail_generation(by_key, overloads, message):
    # The records count parameters and overloads in 8 bits.
    from bindings.generator import generate
    emitter = generate.RecordEmitter(by_key[("", "Act")], by_key, {}, set(), {}, [])
    with pytest.raises(DataError) as caught:
        emitter.overloads("m0", overloads, [0] * len(overloads), True, ["void"] * len(overloads))
    assert str(caught.value) == "class Act: " + message
