"""Loads and checks the identity records of the wrapped classes and of the
typed iterator and array types.

Class records live one per file: bindings/classes/<Name>.json for the root
namespace, bindings/namespaces/<submodule>/<Name>.json for a submodule. Every
file holds one JSON object with at least these fields (later fields, such as
the members, may be added to the same object; the loader passes them on):

  name             the class name: Python name, file name, binding stem
  interop          the managed interop class: "TlmNs_Zelmio.TlmNs_Diagram."
                   [+ "TlmNs_<Ns>." in a submodule] + "TlmCs_" + the first eight
                   characters of the name + "_" + eight upper-case hex digits
  base             the wrapped base class (same module) or null
  interfaces       interface wrapper types of _additional_interfaces and
                   _implicit_interfaces, in the order the builder stores them
  disposable       implements the managed disposable interface (__enter__/__exit__)
  interface_class  a managed interface: TypedHandle wrap, ObjectRef convert,
                   no btp_ReInterpretObj
  list_adapter     element type of the collection's typed list adapter
                   (<Elem>ListAdapter) or null
  base_wrapper     interface wrapper type used as tp_base instead of a class
                   ("_ColBaseWrapper") or null
  static_fields    [{"managed", "python", "kind", "writable"}] in declaration order
  ready_queries    referenced-type readiness queries in the order they are asked
  extra_slots      slots beyond the template that come from no list adapter or
                   base wrapper: "iterable_iter" (tp_iter = iterable_wrapper_iter),
                   "sq_item" (own item slot through btp_SqGetItem)

Member fields (optional, but all four or none; classes get them subsystem by
subsystem):

  constructors     public constructor overloads in try order, each a list of
                   [keyword, kind]; null when the class has no public constructor
  methods          [{"managed", "python", "static", "result", "overloads"}] in the
                   order of their call_ entries; "overloads" as for constructors.
                   A method whose overloads differ in result or static-ness writes
                   "results" / "statics" (one value per overload) instead
  properties       [{"managed", "python", "kind", "writable"}] in declaration order
  entry_count      the size of the class's entry table, checked against entry_names()

A method or property may add "python_override": true when its Python name is
not the snake_case form of the managed name, and "redeclared": true when it
declares again a member of the same Python name of a wrapped base class.

Optional fields beside the members:

  item             "class:<Name>": the element class of the own item slot,
                   present exactly when extra_slots holds "sq_item"
  secrets          keywords of parameters and Python names of properties whose
                   values are passwords or certificate data (String or Byte[]);
                   the stand-in masks them in its call log and keeps none

Kinds: the value kinds of KINDS, "void" (results only), "enum:<Name>",
"class:<Name>", "iface:<Name>" (with "<submodule>." before a submodule's
type) and "array:<Element>" (String, Int64, Double, PointF or a class name).

The loader adds the derived fields module, managed_name, hash and tp_name.

The typed iterator and array types of _tolmar._generic live in
bindings/generic/generic_types.json: an array, in readying order, of
{"name": "_IterWrapper_<HASH>" | "_ArrayWrapper_<HASH>", "kind": "iter" | "array",
 "element": <root class name> | "String" | "Int64" | "Double"}.

Stdlib only; the generator runs under every supported interpreter, 3.6 included.
"""

import json
import keyword
import os
import re

from .enum_data import DataError, load_enums

__all__ = [
    "DataError", "load_classes", "check_classes", "load_generic_types",
    "check_generic_types", "SUBMODULES", "CLASS_COUNTS", "GENERIC_COUNTS",
    "snake_case", "entry_names", "MEMBER_FIELDS", "KINDS",
]

ROOT_PACKAGE = "zelmio.diagram"
MANAGED_ROOT = "Zelmio.Diagram"
INTEROP_ROOT = "TlmNs_Zelmio.TlmNs_Diagram."

# Submodules with classes, in the order the root builder makes them, and the
# managed namespace of each (manipulation holds enums only).
SUBMODULES = (
    ("activexcontrols", "ActiveXControls"),
    ("autolayout", "AutoLayout"),
    ("digitalsignatures", "DigitalSignatures"),
    ("lowcode", "LowCode"),
    ("printing", "Printing"),
    ("properties", "Properties"),
    ("saving", "Saving"),
    ("vba", "Vba"),
)
_NAMESPACE = dict(SUBMODULES)

CLASS_COUNTS = {"root": 260, "submodule": 52}
GENERIC_COUNTS = {"iter": 61, "array": 3}

FIELDS = (
    "name", "interop", "base", "interfaces", "disposable", "interface_class",
    "list_adapter", "base_wrapper", "static_fields", "ready_queries", "extra_slots",
)
DERIVED_FIELDS = ("module", "managed_name", "hash", "tp_name")

# The eleven types of _tolmar._interop.
INTERFACE_TYPES = (
    "_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_IColWrapper",
    "_IListWrapper", "_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper",
    "_ArrListWrapper", "_ShlBufferView", "_StreamWrapper",
)
BASE_WRAPPERS = ("_ColBaseWrapper",)
# "base": the base class's ready_query; "disposable": _IDisposableWrapper's;
# "list", "collection", "enumerable": the typed list adapter's three; the
# others: the ready query of that interface wrapper type.
READY_QUERIES = (
    "base", "disposable", "list", "collection", "enumerable",
    "_ColBaseWrapper", "_IListWrapper", "_IColWrapper", "_IterableWrapper",
)
ADAPTER_QUERIES = ["list", "collection", "enumerable"]
EXTRA_SLOTS = ("iterable_iter", "sq_item")
STATIC_KINDS = (
    "Int32", "Int64", "UInt16", "UInt32", "Double", "Single", "Boolean", "Char",
    "String", "Byte[]", "DateTime", "Guid", "Color", "RectangleF", "Object",
    "ArrayList", "Stream",
)
# Value kinds of members (the type table); results may also be "void".
KINDS = STATIC_KINDS + ("PrinterSettings",)
MEMBER_FIELDS = ("constructors", "methods", "properties", "entry_count")
METHOD_FIELDS = ("managed", "python", "overloads")
PROPERTY_FIELDS = ("managed", "python", "kind", "writable")
MEMBER_FLAGS = ("python_override", "redeclared")
OPTIONAL_FIELDS = ("item", "secrets")
SECRET_KINDS = ("String", "Byte[]")
CASTING_ENTRIES = ("btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable")
# Extra entries, bound after the static members and before the casting entries.
EXTRA_SLOT_ENTRIES = {"sq_item": "btp_SqGetItem"}
# Python names every class's tables already hold, and those that a list adapter
# or the disposable protocol adds.
TEMPLATE_NAMES = ("get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj",
                  "_cast_as", "_is_assignable")
DISPOSABLE_NAMES = ("__enter__", "__exit__")
ADAPTER_NAMES = ("extend", "insert", "pop", "index", "count", "sort", "reverse", "copy",
                 "append", "remove", "clear", "contains", "length")
# The enum records of a submodule: bindings/namespaces/<submodule>/enums.json.
ENUM_FILE = "enums.json"
# Submodules whose enums may be named before their enum file exists.
ENUM_SUBMODULES = tuple(sorted(list(_NAMESPACE) + ["manipulation"]))

# Element types without an interop class, with their fixed hashes.
VALUE_ELEMENTS = {"String": "CBE911FC", "Int64": "E7C32114", "Double": "1BA766B5", "PointF": "2A1D6ECF"}
# Value element types of typed array kinds ("array:<Element>"); any other
# element is a wrapped class.
ARRAY_VALUE_ELEMENTS = tuple(VALUE_ELEMENTS)
ADAPTER_VALUE_ELEMENTS = ("Double",)

_CLASS_NAME = re.compile(r"[A-Z][A-Za-z0-9]*\Z")
_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
_KIND_REF = re.compile(r"(enum|class|iface):(?:([a-z]+)\.)?([A-Z][A-Za-z0-9]*)\Z")
_ARRAY_KIND = re.compile(r"array:(?:([a-z]+)\.)?([A-Z][A-Za-z0-9]*)\Z")
_KEYWORD = re.compile(r"[a-z][a-z0-9_]*\Z")
_GENERIC_NAME = re.compile(r"_(Iter|Array)Wrapper_([0-9A-F]{8})\Z")



def _label(module, name):
    return "%s.%s" % (module, name) if module else name


def _read_json(path):
    def no_duplicates(pairs):
        result = {}
        for key, value in pairs:
            if key in result:
                raise DataError("%s: field %r given twice" % (path, key))
            result[key] = value
        return result

    try:
        with open(path, encoding="utf-8") as stream:
            return json.load(stream, object_pairs_hook=no_duplicates)
    except ValueError as error:  # JSONDecodeError is a ValueError
        raise DataError("%s: not valid JSON: %s" % (path, error))


def _class_files(repo_root):
    """(module, path) of every class file, root first, then the submodules in builder order."""
    bindings = os.path.join(repo_root, "bindings")
    found = []
    directories = [("", os.path.join(bindings, "classes"))]
    namespaces = os.path.join(bindings, "namespaces")
    if os.path.isdir(namespaces):
        for entry in sorted(os.listdir(namespaces)):
            path = os.path.join(namespaces, entry)
            if not os.path.isdir(path):
                continue
            if entry not in _NAMESPACE:
                json_files = [f for f in os.listdir(path) if f.endswith(".json") and f != ENUM_FILE]
                if json_files:
                    raise DataError("class files in %s, which is no submodule with classes" % path)
                continue
            directories.append((entry, path))
    for module, directory in directories:
        if not os.path.isdir(directory):
            continue
        for entry in sorted(os.listdir(directory)):
            # a submodule's enum records share its directory with its classes
            if entry.endswith(".json") and not (module and entry == ENUM_FILE):
                found.append((module, os.path.join(directory, entry)))
    return found


def load_classes(repo_root, counts=CLASS_COUNTS):
    """Reads every class file under repo_root/bindings and returns check_classes() of them.

    `counts` is the expected {"root": n, "submodule": m}; None skips the count check.
    """
    records = []
    for module, path in _class_files(repo_root):
        record = _read_json(path)
        stem = os.path.splitext(os.path.basename(path))[0]
        if not isinstance(record, dict):
            raise DataError("%s: a class file holds one JSON object" % path)
        if "name" not in record:
            raise DataError("class %s: missing field 'name'" % _label(module, stem))
        if record["name"] != stem:
            raise DataError("class %s: file %s names the class %r" % (_label(module, stem), path, record.get("name")))
        for field in DERIVED_FIELDS:
            if field in record:
                raise DataError("class %s: field %r is derived by the loader and must not be written"
                                % (_label(module, stem), field))
        record = dict(record)
        record["module"] = module
        records.append(record)
    return check_classes(records, counts, enum_names=_enum_names(repo_root))


def _enum_names(repo_root):
    """{module: set of enum names} of the enum files that exist under repo_root/bindings.

    The root file may be missing only in trees whose members name no root enum; a
    submodule without an enum file is left out, so its enum kinds go unchecked."""
    bindings = os.path.join(repo_root, "bindings")
    names = {"": set()}
    root = os.path.join(bindings, "enums", "root_enums.json")
    if os.path.exists(root):
        names[""] = set(record["name"] for record in load_enums(root))
    for module in ENUM_SUBMODULES:
        path = os.path.join(bindings, "namespaces", module, ENUM_FILE)
        if os.path.exists(path):
            namespace = dict(SUBMODULES).get(module, module.capitalize())
            names[module] = set(record["name"] for record in load_enums(path, namespace=namespace))
    return names


def check_classes(records, counts=CLASS_COUNTS, enum_names=None):
    """Checks records (each with a "module" field: "" or a submodule) and returns new
    records with the derived fields, root classes first, each module in byte order.

    `enum_names` is {module: set of enum names} for the enum kinds of the members
    ("" for the root); None leaves enum kinds unchecked (load_classes always passes
    the names of the enum files)."""
    result = []
    by_module = {}
    for record in records:
        checked = _check_record(record)
        names = by_module.setdefault(checked["module"], {})
        if checked["name"] in names:
            raise DataError("class %s: defined twice" % _label(checked["module"], checked["name"]))
        names[checked["name"]] = checked
        result.append(checked)

    order = dict((module, index + 1) for index, (module, _) in enumerate(SUBMODULES))
    order[""] = 0
    result.sort(key=lambda r: (order[r["module"]], r["name"]))

    root_names = by_module.get("", {})
    hashes = {}
    for record in result:
        label = _label(record["module"], record["name"])
        siblings = by_module[record["module"]]
        if record["base"] is not None and record["base"] not in siblings:
            raise DataError("class %s: base %r is no class of the same module" % (label, record["base"]))
        element = record["list_adapter"]
        if element is not None and element not in root_names and element not in ADAPTER_VALUE_ELEMENTS:
            raise DataError("class %s: list adapter element %r is no root class" % (label, element))
        if record["hash"] in hashes:
            raise DataError("class %s: hash %s already used by class %s" % (label, record["hash"], hashes[record["hash"]]))
        hashes[record["hash"]] = label

    for record in result:
        seen = [record["name"]]
        current = record
        while current["base"] is not None:
            current = by_module[record["module"]][current["base"]]
            if current["name"] in seen:
                raise DataError("class %s: base cycle %s" % (
                    _label(record["module"], record["name"]), " -> ".join(seen + [current["name"]])))
            seen.append(current["name"])

    for record in result:
        _check_references(record, by_module, enum_names)

    if counts is not None:
        root = len(root_names)
        submodule = len(result) - root
        if root != counts["root"] or submodule != counts["submodule"]:
            raise DataError("expected %d root and %d submodule classes, found %d and %d"
                            % (counts["root"], counts["submodule"], root, submodule))
    return result


def _check_record(record):
    module = record.get("module", "")
    name = record.get("name")
    if not isinstance(name, str) or not _CLASS_NAME.match(name):
        raise DataError("class %r%s: name must be a class name" % (name, " in " + module if module else ""))
    label = _label(module, name)
    if module and module not in _NAMESPACE:
        raise DataError("class %s: unknown submodule %r" % (label, module))
    missing = [field for field in FIELDS if field not in record]
    if missing:
        raise DataError("class %s: missing field%s %s" % (
            label, "s" if len(missing) > 1 else "", ", ".join(repr(f) for f in missing)))

    def fail(text):
        raise DataError("class %s: %s" % (label, text))

    prefix = INTEROP_ROOT + ("TlmNs_%s." % _NAMESPACE[module] if module else "")
    expected = re.compile(re.escape(prefix + "TlmCs_" + name[:8] + "_") + r"([0-9A-F]{8})\Z")
    interop = record["interop"]
    match = expected.match(interop) if isinstance(interop, str) else None
    if match is None:
        fail("interop %r is not %sTlmCs_%s_<8 upper-case hex digits>" % (interop, prefix, name[:8]))

    for field in ("disposable", "interface_class"):
        if not isinstance(record[field], bool):
            fail("%s must be true or false" % field)
    for field in ("base", "list_adapter", "base_wrapper"):
        if record[field] is not None and not isinstance(record[field], str):
            fail("%s must be a name or null" % field)

    base = record["base"]
    if base is not None and not _CLASS_NAME.match(base):
        fail("base %r is no class name" % base)
    if base == name:
        fail("base cycle %s -> %s" % (name, name))
    if record["base_wrapper"] is not None:
        if record["base_wrapper"] not in BASE_WRAPPERS:
            fail("unknown base wrapper %r" % record["base_wrapper"])
        if base is not None:
            fail("has both a base class and a base wrapper")

    interfaces = _name_list(record, "interfaces", fail)
    for interface in interfaces:
        if interface not in INTERFACE_TYPES:
            fail("unknown interface %r" % interface)
    queries = _name_list(record, "ready_queries", fail)
    for query in queries:
        if query not in READY_QUERIES:
            fail("unknown ready query %r" % query)
    for slot in _name_list(record, "extra_slots", fail):
        if slot not in EXTRA_SLOTS:
            fail("unknown extra slot %r" % slot)

    # The readiness record asks the base first; the other queries follow from
    # what the class is, so a missing or stray one is a transcription fault.
    if (base is not None) != ("base" in queries) or (base is not None and queries[0] != "base"):
        fail("ready query 'base' must come first exactly when the class has a base")
    if record["list_adapter"] is not None:
        if module:
            fail("list adapters belong to root collection classes only")
        start = queries.index("list") if "list" in queries else -1
        if start < 0 or queries[start:start + 3] != ADAPTER_QUERIES:
            fail("a list adapter needs the ready queries 'list', 'collection', 'enumerable' in that order")
        for interface in ("_IterableWrapper", "_IColWrapper"):
            if interface not in interfaces:
                fail("a list adapter collection must list %s" % interface)
    elif any(q in queries for q in ADAPTER_QUERIES):
        fail("ready queries 'list', 'collection', 'enumerable' need a list adapter")
    if record["disposable"] != ("disposable" in queries):
        fail("ready query 'disposable' must be present exactly when the class is disposable")
    if record["disposable"] != ("_IDisposableWrapper" in interfaces):
        fail("_IDisposableWrapper must be listed exactly when the class is disposable")
    if record["base_wrapper"] is not None and record["base_wrapper"] not in queries:
        fail("the base wrapper's ready query %r is missing" % record["base_wrapper"])

    statics = record["static_fields"]
    if not isinstance(statics, list):
        fail("static_fields must be a list")
    python_names = set()
    for field in statics:
        if not isinstance(field, dict) or sorted(field) != ["kind", "managed", "python", "writable"]:
            fail("a static field has exactly managed, python, kind and writable")
        if not (isinstance(field["managed"], str) and _IDENTIFIER.match(field["managed"])
                and isinstance(field["python"], str) and _IDENTIFIER.match(field["python"])):
            fail("static field names must be identifiers")
        if field["python"] in python_names:
            fail("static field %r given twice" % field["python"])
        python_names.add(field["python"])
        kind = field["kind"]
        if not _kind_ok(kind):
            fail("static field %r has unknown kind %r" % (field["python"], kind))
        if not isinstance(field["writable"], bool):
            fail("static field %r: writable must be true or false" % field["python"])

    _check_members(record, fail)
    _check_optional(record, fail)

    checked = dict(record)
    checked["module"] = module
    checked["hash"] = match.group(1)
    if module:
        checked["managed_name"] = "%s.%s.%s" % (MANAGED_ROOT, _NAMESPACE[module], name)
        checked["tp_name"] = "%s.%s.%s" % (ROOT_PACKAGE, module, name)
    else:
        checked["managed_name"] = "%s.%s" % (MANAGED_ROOT, name)
        checked["tp_name"] = "%s.%s" % (ROOT_PACKAGE, name)
    return checked


# ------------------------------------------------------------------ members

def snake_case(managed):
    """The Python name of a managed member or parameter name.

    Words end before a capital that follows a lower-case letter; in a run of
    capitals the last one starts a word when a lower-case letter follows it; a
    run of digits followed by a capital starts a word and keeps the capitals
    after it, a run of digits without one stays in its word; all letters are
    lower-cased and the words joined by "_". ("_" in the input separates words.)
    """
    words = []
    current = ""
    size = len(managed)
    for index, char in enumerate(managed):
        if char == "_":
            if current:
                words.append(current)
            current = ""
            continue
        before = managed[index - 1] if index else ""
        after = managed[index + 1] if index + 1 < size else ""
        boundary = False
        if current:
            if char.isupper():
                if before.islower():
                    boundary = True
                elif before.isupper() and after.islower():
                    boundary = True
                # after a digit: the capitals stay with the digits
            elif char.isdigit() and not before.isdigit():
                end = index
                while end < size and managed[end].isdigit():
                    end += 1
                boundary = end < size and managed[end].isupper()
        if boundary:
            words.append(current)
            current = ""
        current += char
    if current:
        words.append(current)
    return "_".join(word.lower() for word in words)


def _kind_ok(kind, result=False):
    """Whether `kind` is written in the kind vocabulary (references are resolved later)."""
    if not isinstance(kind, str):
        return False
    if kind in KINDS or (result and kind == "void"):
        return True
    match = _KIND_REF.match(kind)
    if match is not None:
        return match.group(2) is None or match.group(2) in ENUM_SUBMODULES
    match = _ARRAY_KIND.match(kind)
    if match is not None:
        return match.group(1) is None or match.group(1) in _NAMESPACE
    return False


def _has_members(record):
    return any(field in record for field in MEMBER_FIELDS)


def entry_names(record):
    """The names of the class's entries in bind order: constructors, method overloads,
    property accessors, static accessors, extra entries, casting entries."""
    if not all(field in record for field in MEMBER_FIELDS):
        raise DataError("class %s: entry names need the member fields"
                        % _label(record.get("module", ""), record.get("name")))
    names = ["ctor_%03d_%s" % (index, record["name"])
             for index in range(len(record["constructors"] or []))]
    for method in record["methods"]:
        names.extend("call_%03d_%s" % (index, method["managed"])
                     for index in range(len(method["overloads"])))
    for prop in record["properties"]:
        names.append("get_" + prop["managed"])
        if prop["writable"]:
            names.append("set_" + prop["managed"])
    for field in record.get("static_fields", []):
        names.append("getsa_" + field["managed"])
        if field["writable"]:
            names.append("setsa_" + field["managed"])
    names.extend(EXTRA_SLOT_ENTRIES[slot] for slot in record.get("extra_slots", [])
                 if slot in EXTRA_SLOT_ENTRIES)
    names.extend(entry for entry in CASTING_ENTRIES
                 if not (record.get("interface_class") and entry == "btp_ReInterpretObj"))
    return names


def _check_overloads(overloads, what, fail):
    if not isinstance(overloads, list) or not overloads:
        fail("%s: overloads must be a non-empty list" % what)
    seen = []
    for number, overload in enumerate(overloads):
        where = "%s overload %d" % (what, number)
        if not isinstance(overload, list):
            fail("%s: an overload is a list of [keyword, kind]" % where)
        keywords = []
        for parameter in overload:
            if not (isinstance(parameter, list) and len(parameter) == 2
                    and isinstance(parameter[0], str)):
                fail("%s: a parameter is [keyword, kind], got %r" % (where, parameter))
            name, kind = parameter
            if not _KEYWORD.match(name) or snake_case(name) != name or keyword.iskeyword(name):
                fail("%s: keyword %r is not a snake_case name" % (where, name))
            if name in keywords:
                fail("%s: keyword %r given twice" % (where, name))
            keywords.append(name)
            if not _kind_ok(kind):
                fail("%s: parameter %r has unknown kind %r" % (where, name, kind))
        if overload in seen:
            fail("%s repeats overload %d" % (where, seen.index(overload)))
        seen.append(overload)


def _check_flags(member, what, fail):
    for flag in MEMBER_FLAGS:
        if flag in member and member[flag] is not True:
            fail("%s: %s is written only as true" % (what, flag))
    expected = snake_case(member["managed"])
    if member.get("python_override"):
        if member["python"] == expected:
            fail("%s: python_override, but %r is the snake_case name" % (what, member["python"]))
    elif member["python"] != expected:
        fail("%s: python name %r is not the snake_case name %r" % (what, member["python"], expected))


def _per_overload(method, single, plural, check, what, fail):
    """The value of `single`, or the list `plural` with one value per overload."""
    if (single in method) == (plural in method):
        fail("%s: give exactly one of %r and %r" % (what, single, plural))
    if single in method:
        if not check(method[single]):
            fail("%s: bad %s %r" % (what, single, method[single]))
        return
    values = method[plural]
    if not isinstance(values, list) or len(values) != len(method["overloads"]) \
            or not all(check(value) for value in values):
        fail("%s: %s must hold one %s per overload" % (what, plural, single))
    if len(set(json.dumps(value) for value in values)) < 2:
        fail("%s: %s are all equal; write %r" % (what, plural, single))


def _check_members(record, fail):
    present = [field for field in MEMBER_FIELDS if field in record]
    if not present:
        return
    if len(present) != len(MEMBER_FIELDS):
        fail("member fields come together: missing %s"
             % ", ".join(repr(f) for f in MEMBER_FIELDS if f not in record))

    constructors = record["constructors"]
    if constructors is not None:
        if not isinstance(constructors, list) or not constructors:
            fail("constructors must be null (no public constructor) or a non-empty list")
        _check_overloads(constructors, "constructor", fail)

    python_names = {}

    def claim(name, what):
        if name in python_names:
            fail("%s: python name %r already used by %s" % (what, name, python_names[name]))
        python_names[name] = what

    for name in TEMPLATE_NAMES:
        claim(name, "the class template")
    if record["disposable"]:
        for name in DISPOSABLE_NAMES:
            claim(name, "the disposable protocol")
    if record["list_adapter"] is not None:
        for name in ADAPTER_NAMES:
            claim(name, "the list adapter")
    for field in record["static_fields"]:
        claim(field["python"], "static field %s" % field["managed"])
        if field["writable"]:
            claim("set_" + snake_case(field["managed"]), "the setter of static field %s" % field["managed"])

    methods = record["methods"]
    if not isinstance(methods, list):
        fail("methods must be a list")
    for method in methods:
        if not isinstance(method, dict) or not all(f in method for f in METHOD_FIELDS):
            fail("a method has managed, python, static and result (or statics and results) and overloads")
        what = "method %s" % method["managed"]
        unknown = sorted(set(method) - set(METHOD_FIELDS + MEMBER_FLAGS
                                           + ("static", "statics", "result", "results")))
        if unknown:
            fail("%s: unknown field%s %s" % (what, "s" if len(unknown) > 1 else "",
                                            ", ".join(repr(f) for f in unknown)))
        if not (isinstance(method["managed"], str) and _IDENTIFIER.match(method["managed"])
                and isinstance(method["python"], str) and _IDENTIFIER.match(method["python"])):
            fail("%s: managed and python must be identifiers" % what)
        _check_overloads(method["overloads"], what, fail)
        _per_overload(method, "static", "statics", lambda v: isinstance(v, bool), what, fail)
        _per_overload(method, "result", "results", lambda v: _kind_ok(v, result=True), what, fail)
        _check_flags(method, what, fail)
        claim(method["python"], what)

    properties = record["properties"]
    if not isinstance(properties, list):
        fail("properties must be a list")
    for prop in properties:
        if not isinstance(prop, dict) or not all(f in prop for f in PROPERTY_FIELDS):
            fail("a property has managed, python, kind and writable")
        what = "property %s" % prop["managed"]
        unknown = sorted(set(prop) - set(PROPERTY_FIELDS + MEMBER_FLAGS))
        if unknown:
            fail("%s: unknown field%s %s" % (what, "s" if len(unknown) > 1 else "",
                                            ", ".join(repr(f) for f in unknown)))
        if not (isinstance(prop["managed"], str) and _IDENTIFIER.match(prop["managed"])
                and isinstance(prop["python"], str) and _IDENTIFIER.match(prop["python"])):
            fail("%s: managed and python must be identifiers" % what)
        if not _kind_ok(prop["kind"]):
            fail("%s: unknown kind %r" % (what, prop["kind"]))
        if not isinstance(prop["writable"], bool):
            fail("%s: writable must be true or false" % what)
        _check_flags(prop, what, fail)
        claim(prop["python"], what)

    names = entry_names(record)
    repeated = sorted(set(name for name in names if names.count(name) > 1))
    if repeated:
        fail("entry %s bound twice" % repeated[0])
    count = record["entry_count"]
    if not isinstance(count, int) or isinstance(count, bool) or count != len(names):
        fail("entry_count %r, but the members give %d entries" % (count, len(names)))


def _check_optional(record, fail):
    """The item class of an own item slot, and the names that carry secrets."""
    if ("item" in record) != ("sq_item" in record["extra_slots"]):
        fail("'item' names the element class exactly when extra_slots holds 'sq_item'")
    if "item" in record and not (isinstance(record["item"], str) and record["item"].startswith("class:")
                                 and _kind_ok(record["item"])):
        fail("item must be a class kind, got %r" % (record["item"],))
    if "secrets" not in record:
        return
    secrets = record["secrets"]
    if not isinstance(secrets, list) or not secrets or not all(isinstance(n, str) for n in secrets) \
            or len(set(secrets)) != len(secrets):
        fail("secrets must be a non-empty list of distinct names")
    if not _has_members(record):
        fail("secrets need the member fields")
    carriers = {}
    for overload in list(record["constructors"] or []) + [o for m in record["methods"] for o in m["overloads"]]:
        for keyword, kind in overload:
            carriers.setdefault(keyword, set()).add(kind)
    for prop in record["properties"]:
        carriers.setdefault(prop["python"], set()).add(prop["kind"])
    for name in secrets:
        if name not in carriers:
            fail("secret %r names no parameter or property" % name)
        if not carriers[name] <= set(SECRET_KINDS):
            fail("secret %r is not a String or Byte[] value" % name)


def _kinds_of(record):
    """(where, kind) of every kind a record names."""
    for field in record.get("static_fields", []):
        yield "static field %s" % field["managed"], field["kind"]
    if not _has_members(record):
        return
    for number, overload in enumerate(record["constructors"] or []):
        for name, kind in overload:
            yield "constructor overload %d" % number, kind
    for method in record["methods"]:
        for number, overload in enumerate(method["overloads"]):
            for name, kind in overload:
                yield "method %s overload %d" % (method["managed"], number), kind
        for kind in method.get("results", [method.get("result")]):
            yield "method %s" % method["managed"], kind
    for prop in record["properties"]:
        yield "property %s" % prop["managed"], prop["kind"]
    if "item" in record:
        yield "item", record["item"]


def _check_references(record, by_module, enum_names):
    label = _label(record["module"], record["name"])

    def fail(text):
        raise DataError("class %s: %s" % (label, text))

    def find_class(module, name):
        return by_module.get(module or "", {}).get(name)

    for where, kind in _kinds_of(record):
        match = _KIND_REF.match(kind)
        if match is not None:
            prefix, module, name = match.groups()
            if prefix == "enum":
                known = None if enum_names is None else enum_names.get(module or "")
                # a submodule's enums are checked once its enum file exists
                if known is not None and name not in known:
                    fail("%s: no enum %s" % (where, kind[len("enum:"):]))
                continue
            target = find_class(module, name)
            if target is None:
                fail("%s: no class %s" % (where, kind.split(":", 1)[1]))
            if target["interface_class"] != (prefix == "iface"):
                fail("%s: %s is %san interface class; write %s:%s" % (
                    where, kind.split(":", 1)[1], "" if target["interface_class"] else "not ",
                    "iface" if target["interface_class"] else "class", kind.split(":", 1)[1]))
            continue
        match = _ARRAY_KIND.match(kind)
        if match is not None:
            module, name = match.groups()
            if module is None and name in ARRAY_VALUE_ELEMENTS:
                continue
            if find_class(module, name) is None:
                fail("%s: array element %s is neither a class nor one of %s"
                     % (where, kind[len("array:"):], ", ".join(ARRAY_VALUE_ELEMENTS)))

    if not _has_members(record):
        return
    # A member that shadows one of a wrapped base class says so; checked as far
    # as the base classes already carry their members.
    inherited = {}
    complete = True
    current = record
    while current["base"] is not None:
        current = by_module[record["module"]][current["base"]]
        if not _has_members(current):
            complete = False
            continue
        for member in current["methods"] + current["properties"]:
            inherited.setdefault(member["python"], current["name"])
    for member in record["methods"] + record["properties"]:
        what = "%s %s" % ("method" if "overloads" in member else "property", member["managed"])
        if member["python"] in inherited and not member.get("redeclared"):
            fail("%s: redeclares %r of %s; mark it \"redeclared\": true"
                 % (what, member["python"], inherited[member["python"]]))
        if member.get("redeclared"):
            if record["base"] is None:
                fail("%s: redeclared, but the class has no base" % what)
            if complete and member["python"] not in inherited:
                fail("%s: redeclared, but no base class has %r" % (what, member["python"]))


def _name_list(record, field, fail):
    value = record[field]
    if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
        fail("%s must be a list of names" % field)
    if len(set(value)) != len(value):
        fail("%s names an entry twice" % field)
    return value


def load_generic_types(repo_root, classes=None, counts=GENERIC_COUNTS):
    """Reads bindings/generic/generic_types.json and returns check_generic_types() of it.

    `classes` are checked class records for the element look-up (load_classes(repo_root)
    when None); `counts` is the expected {"iter": n, "array": m}, None to skip.
    """
    path = os.path.join(repo_root, "bindings", "generic", "generic_types.json")
    types = _read_json(path)
    if classes is None:
        classes = load_classes(repo_root)
    return check_generic_types(types, classes, counts)


def check_generic_types(types, classes, counts=GENERIC_COUNTS):
    """Checks the typed iterator and array records against the class records; returns
    new records, in the given (readying) order, with "hash" and "tp_name" added."""
    if not isinstance(types, list):
        raise DataError("generic types: the file holds a JSON array")
    root_hashes = dict((c["name"], c["hash"]) for c in classes if c["module"] == "")
    result = []
    seen = set()
    found = {"iter": 0, "array": 0}
    for item in types:
        name = item.get("name") if isinstance(item, dict) else None
        label = "generic type %r" % (name,)
        if not isinstance(item, dict) or sorted(item) != ["element", "kind", "name"]:
            raise DataError("%s: a record has exactly name, kind and element" % label)
        match = _GENERIC_NAME.match(name) if isinstance(name, str) else None
        if match is None:
            raise DataError("%s: name is not _IterWrapper_<HASH> or _ArrayWrapper_<HASH>" % label)
        kind = "iter" if match.group(1) == "Iter" else "array"
        if item["kind"] != kind:
            raise DataError("%s: kind must be %r" % (label, kind))
        if name in seen:
            raise DataError("%s: listed twice" % label)
        seen.add(name)
        element = item["element"]
        if element in VALUE_ELEMENTS:
            expected = VALUE_ELEMENTS[element]
        elif element in root_hashes:
            expected = root_hashes[element]
        else:
            raise DataError("%s: element %r is neither a root class nor String, Int64 or Double" % (label, element))
        if match.group(2) != expected:
            raise DataError("%s: hash %s differs from %s of its element %s" % (label, match.group(2), expected, element))
        found[kind] += 1
        checked = dict(item)
        checked["hash"] = match.group(2)
        checked["tp_name"] = "%s._tolmar._generic.%s" % (ROOT_PACKAGE, name)
        result.append(checked)
    if counts is not None and found != counts:
        raise DataError("generic types: expected %d iter and %d array types, found %d and %d"
                        % (counts["iter"], counts["array"], found["iter"], found["array"]))
    return result
