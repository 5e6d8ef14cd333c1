"""The root enum records and the loader that guards them.

Needs no build: it reads bindings/enums/root_enums.json and the stdlib loader.
"""
import json
import os
import sys

import pytest

REPO_ROOT = os.path.join(os.path.dirname(__file__), "..")
if REPO_ROOT not in sys.path:
    sys.path.insert(0, REPO_ROOT)

from bindings.generator.enum_data import DataError, load_enums  # noqa: E402

pytestmark = pytest.mark.no_build

ROOT_ENUMS = os.path.join(os.path.dirname(__file__), "..", "bindings", "enums", "root_enums.json")
INT32_MIN = -2147483648


@pytest.fixture(scope="module")
def root_enums():
    return load_enums(ROOT_ENUMS)


@pytest.fixture(scope="module")
def by_name(root_enums):
    return {record["name"]: record for record in root_enums}


def test_root_file_holds_every_root_enum_in_byte_order(root_enums):
    names = [record["name"] for record in root_enums]
    assert len(names) == 122
    assert names[0] == "AlignNameValue"
    assert names[-1] == "YJustifyValue"
    # Upper case sorts first: BOOL precedes BevelLightingTypeValue, and
    # AlignNameValue precedes AlignmentValue.
    assert names.index("BOOL") + 1 == names.index("BevelLightingTypeValue")
    assert names.index("AlignNameValue") < names.index("AlignmentValue")
    assert names == sorted(names, key=lambda name: name.encode("ascii"))


@pytest.mark.parametrize("name, base, to_int, interop, members", [
    ("BOOL", "IntEnum", True, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BOOL_BD9F2C56",
     [["UNDEFINED", 0], ["FALSE", 1], ["TRUE", 2]]),
    ("AlignNameValue", "IntEnum", True, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_AlignNam_9259BBCC",
     [["ALIGN_TEXT_LEFT", 1], ["ALIGN_TEXT_CENTER", 2], ["ALIGN_TEXT_RIGHT", 3],
      ["UNDEFINED", INT32_MIN]]),
    # IntFlag, declared out of value order, with the negative UNDEFINED.
    ("WindowStateValue", "IntFlag", True, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_WindowSt_234540CF",
     [["RESTORED", 268435456], ["MAXIMIZED", 1073741824], ["MINIMIZED", 536870912],
      ["DOCKED_LEFT", 1], ["DOCKED_TOP", 2], ["DOCKED_RIGHT", 4], ["DOCKED_BOTTOM", 8],
      ["DOUBLEING", 16], ["ANCHOR_LEFT", 32], ["ANCHOR_TOP", 64], ["ANCHOR_RIGHT", 128],
      ["ANCHOR_BOTTOM", 256], ["ANCHOR_MERGED", 1024], ["ACTIVE", 67108864],
      ["UNDEFINED", INT32_MIN]]),
    # IntFlag whose first two members are two-bit values.
    ("StyleValue", "IntFlag", True, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_StyleVal_7FDD0FCA",
     [["BOLD", 17], ["ITALIC", 34], ["UNDERLINE", 4], ["SMALL_CAPS", 8],
      ["UNDEFINED", INT32_MIN]]),
    ("OptionsValue", "IntFlag", True, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_OptionsV_90478A31",
     [["NO_EXTERNAL_DATA_UI", 1], ["NO_ADV_CONFIG", 4], ["NO_REFRESH_UI", 2],
      ["NO_LINK_ON_PASTE", 16], ["DELAY_QUERY", 8], ["UNDEFINED", INT32_MIN]]),
    # The largest 32-bit value, declared first.
    ("LoadDataFilterOptions", "IntEnum", True, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_LoadData_4D0FC541",
     [["ALL", 2147483647], ["DOCUMENT_PROPERTIES", 1], ["VBA", 2], ["SOLUTION_XML", 4],
      ["FONT", 8], ["FOREGROUND_PAGE", 16]]),
    ("RotationTypeValue", "IntEnum", True, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Rotation_D45C420B",
     [["NONE", 0], ["PARALLEL", 1], ["PERSPECTIVE", 2], ["OBLIQUE_FROM_TOP_LEFT", 3],
      ["OBLIQUE_FROM_TOP_RIGHT", 4], ["OBLIQUE_FROM_BOTTOM_LEFT", 5],
      ["OBLIQUE_FROM_BOTTOM_RIGHT", 6], ["UNDEFINED", 7]]),
    ("BevelPresetType", "IntEnum", False, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BevelPre_AE3B78B2",
     [["NONE", 0], ["ANGLE", 1], ["ART_DECO", 2], ["CIRCLE", 3], ["CONVEX", 4],
      ["COOL_SLANT", 5], ["CROSS", 6], ["DIVOT", 7], ["HARD_EDGE", 8], ["RELAXED_INSET", 9],
      ["RIBLET", 10], ["SLOPE", 11], ["SOFT_ROUND", 12]]),
    ("WarningType", "IntEnum", True, "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_WarningT_890FAB23",
     [["FONT_SUBSTITUTION", 0], ["UNSUPPORTED_IMAGE_TYPE", 1]]),
])
def test_spot_records(by_name, name, base, to_int, interop, members):
    record = by_name[name]
    assert record == {"name": name, "base": base, "interop": interop, "to_int": to_int,
                      "members": members}


@pytest.mark.parametrize("name, position, member", [
    # Declared between 21 and 22, and the jump past 47.
    ("FileFormatType", 22, ["UNKNOWN", 255]),
    ("FileFormatType", 54, ["GIF", 322]),
    ("MeasureConst", 0, ["AC", 36]),
    ("MeasureConst", 47, ["UNDEFINED", INT32_MIN]),
    ("PresetCameraType", 46, ["ORTHOGRAPHIC_FRONT", 46]),
    ("PresetCameraType", 61, ["PERSPECTIVE_RIGHT", 61]),
    ("ShapePlaceStyleValue", 28, ["UNDEFINED", 28]),
    ("CountryCode", 3, ["LATIN_AMERIC", 3]),
    ("PageLineJumpDirYValue", 0, ["DEFAULTLEFT", 0]),
])
def test_spot_members(by_name, name, position, member):
    assert by_name[name]["members"][position] == member


def test_flag_enums_are_exactly_these(root_enums):
    flags = [record["name"] for record in root_enums if record["base"] == "IntFlag"]
    assert flags == ["GlueSettings", "GlueSettingsValue", "ObjectType", "OptionsValue",
                     "SnapExtensions", "SnapSettings", "SnapSettingsValue", "StyleValue",
                     "WindowStateValue"]


def test_no_member_value_is_shared_within_an_enum(root_enums):
    # A repeated value would make the enum module turn the later member into an alias.
    for record in root_enums:
        values = [value for _, value in record["members"]]
        assert len(values) == len(set(values)), record["name"]


# ---- malformed records -------------------------------------------------------

def _record(name, enum_hash, members=None, base="IntEnum", to_int=True):
    return {"name": name, "base": base,
            "interop": "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_%s_%s" % (name[:8], enum_hash),
            "to_int": to_int,
            "members": members if members is not None else [["A", 0], ["UNDEFINED", INT32_MIN]]}


def _valid_records():
    return [
        _record("AlignNameValue", "9259BBCC"),
        _record("BOOL", "BD9F2C56", [["UNDEFINED", 0], ["FALSE", 1], ["TRUE", 2]]),
        _record("BevelLightingTypeValue", "5EA439B9", base="IntFlag", to_int=False),
    ]


def _write(tmp_path, records):
    path = tmp_path / "enums.json"
    text = records if isinstance(records, str) else json.dumps(records)
    path.write_text(text, encoding="utf-8")
    return str(path)


def _swap_first_two(records):
    records[0], records[1] = records[1], records[0]


def _set(index, field, value):
    def change(records):
        records[index][field] = value
    return change


def _drop(index, field):
    def change(records):
        del records[index][field]
    return change


def _set_member(index, position, member):
    def change(records):
        records[index]["members"][position] = member
    return change


def _append(record):
    def change(records):
        records.append(record)
    return change


MALFORMED = [
    ("byte order", _swap_first_two, "enum AlignNameValue: not in ASCII order (it follows BOOL)"),
    # Case-insensitive order would put BevelLightingTypeValue before BOOL.
    ("case-folded order", lambda r: r.insert(1, r.pop(2)),
     "enum BOOL: not in ASCII order (it follows BevelLightingTypeValue)"),
    ("duplicate name", lambda r: r.insert(1, _record("BOOL", "00000001")),
     "enum BOOL: duplicate name (records 1 and 2)"),
    ("base", _set(1, "base", "Flag"), "enum BOOL: base must be IntEnum or IntFlag, got 'Flag'"),
    ("base spelled with module", _set(1, "base", "enum.IntEnum"), "enum BOOL: base must be"),
    ("missing interop", _drop(1, "interop"), "enum BOOL: missing field(s) interop"),
    ("missing members", _drop(0, "members"), "enum AlignNameValue: missing field(s) members"),
    ("missing to_int", _drop(2, "to_int"), "enum BevelLightingTypeValue: missing field(s) to_int"),
    ("missing name", _drop(1, "name"), "record 1: 'name' missing"),
    ("unknown field", _set(1, "to_Int", True), "enum BOOL: unknown field(s) to_Int"),
    ("to_int as int", _set(1, "to_int", 1), "enum BOOL: to_int must be true or false, got 1"),
    ("interop stem longer than eight", _set(2, "interop",
     "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BevelLigh_5EA439B9"), "enum BevelLightingTypeValue: interop"),
    ("interop stem of another enum", _set(1, "interop",
     "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BOOLX_BD9F2C56"), "enum BOOL: interop"),
    ("interop lower-case hash", _set(1, "interop",
     "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BOOL_bd9f2c56"), "enum BOOL: interop"),
    ("interop short hash", _set(1, "interop",
     "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BOOL_BD9F2C5"), "enum BOOL: interop"),
    ("interop wrong root", _set(1, "interop",
     "TlmNs_Zelmio.TlmNs_Diagrams.TlmCs_BOOL_BD9F2C56"), "enum BOOL: interop"),
    ("interop of a submodule", _set(1, "interop",
     "TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Saving.TlmCs_BOOL_BD9F2C56"), "enum BOOL: interop"),
    ("interop trailing newline", _set(1, "interop",
     "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BOOL_BD9F2C56\n"), "enum BOOL: interop"),
    ("duplicate hash", _set(2, "interop", "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_BevelLig_BD9F2C56"),
     "enum BevelLightingTypeValue: interop hash BD9F2C56 already belongs to enum BOOL"),
    ("value above int32", _set_member(1, 2, ["TRUE", 2147483648]),
     "enum BOOL: member TRUE: value 2147483648 is outside signed 32-bit"),
    ("value below int32", _set_member(0, 1, ["UNDEFINED", -2147483649]),
     "enum AlignNameValue: member UNDEFINED: value -2147483649 is outside signed 32-bit"),
    ("unsigned bit 31", _set_member(2, 1, ["UNDEFINED", 0x80000000]),
     "enum BevelLightingTypeValue: member UNDEFINED: value 2147483648 is outside"),
    ("value as string", _set_member(1, 0, ["UNDEFINED", "0"]),
     "enum BOOL: member UNDEFINED: value must be an integer"),
    ("value as float", _set_member(1, 0, ["UNDEFINED", 0.0]),
     "enum BOOL: member UNDEFINED: value must be an integer"),
    ("value as bool", _set_member(1, 1, ["FALSE", False]),
     "enum BOOL: member FALSE: value must be an integer, got False"),
    ("duplicate member", _set_member(1, 2, ["FALSE", 2]), "enum BOOL: duplicate member FALSE"),
    ("member triple", _set_member(1, 0, ["UNDEFINED", 0, 1]), "enum BOOL: member 0 must be [NAME, value]"),
    ("member object", _set_member(1, 0, {"UNDEFINED": 0}), "enum BOOL: member 0 must be [NAME, value]"),
    ("lower-case member", _set_member(1, 0, ["Undefined", 0]), "enum BOOL: member name 'Undefined'"),
    ("sunder member", _set_member(1, 0, ["_MISSING_", 0]), "enum BOOL: member name '_MISSING_'"),
    ("no members", _set(1, "members", []), "enum BOOL: members must be a non-empty array"),
    ("record not an object", _append(["CaseValue"]), "record 3: expected an object"),
]


@pytest.mark.parametrize("change, message", [case[1:] for case in MALFORMED],
                         ids=[case[0] for case in MALFORMED])
def test_malformed_records_are_refused(tmp_path, change, message):
    records = _valid_records()
    change(records)
    path = _write(tmp_path, records)
    with pytest.raises(DataError) as raised:
        load_enums(path)
    assert message in str(raised.value)


@pytest.mark.parametrize("text, message", [
    ("{\"name\": \"BOOL\"}", "expected a JSON array"),
    ("[{\"name\": \"BOOL\",", "not valid JSON"),
    ("[{\"name\": \"BOOL\", \"base\": \"IntEnum\", \"base\": \"IntFlag\"}]",
     "enum BOOL: field 'base' given twice"),
], ids=["not an array", "truncated", "repeated key"])
def test_malformed_files_are_refused(tmp_path, text, message):
    path = _write(tmp_path, text)
    with pytest.raises(DataError) as raised:
        load_enums(path)
    assert message in str(raised.value)
    assert path in str(raised.value)


def test_valid_fixture_loads_unchanged(tmp_path):
    records = _valid_records()
    assert load_enums(_write(tmp_path, records)) == records


def test_submodule_interop_needs_its_namespace(tmp_path):
    records = [_record("PdfPermissions", "6BB7E01E")]
    records[0]["interop"] = "TlmNs_Zelmio.TlmNs_Diagram.TlmNs_Saving.TlmCs_PdfPermi_6BB7E01E"
    path = _write(tmp_path, records)
    assert load_enums(path, namespace="Saving") == records
    for namespace in (None, "Printing"):
        with pytest.raises(DataError) as raised:
            load_enums(path, namespace=namespace)
        assert "enum PdfPermissions: interop" in str(raised.value)


def test_root_records_are_refused_under_a_namespace():
    with pytest.raises(DataError) as raised:
        load_enums(ROOT_ENUMS, namespace="Saving")
    assert "enum AlignNameValue: interop" in str(raised.value)

