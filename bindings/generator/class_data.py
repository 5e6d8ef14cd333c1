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

The loader adds the derived fields module, managed_name, hash and tp_name.

The typed iterator and array types of _tolmar._generic live in
bindings/generic/generic_types.json: an array, in readying order, of
{"name": "_IterWrapper_<HASH>" | "_ArrayWrapper_<HASH>", "kind": "iter" | "array",
 "element": <root class name> | "String" | "Int64" | "Double"}.

Stdlib only; the generator runs under every supported interpreter, 3.6 included.
"""

import json
import os
import re

from .enum_data import DataError

__all__ = [
    "DataError", "load_classes", "check_classes", "load_generic_types",
    "check_generic_types", "SUBMODULES", "CLASS_COUNTS", "GENERIC_COUNTS",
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
# Element types without an interop class, with their fixed hashes.
VALUE_ELEMENTS = {"String": "CBE911FC", "Int64": "E7C32114", "Double": "1BA766B5"}
ADAPTER_VALUE_ELEMENTS = ("Double",)

_CLASS_NAME = re.compile(r"[A-Z][A-Za-z0-9]*\Z")
_IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*\Z")
_KIND_REF = re.compile(r"(enum|class):(?:[a-z]+\.)?[A-Z][A-Za-z0-9]*\Z")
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
                json_files = [f for f in os.listdir(path) if f.endswith(".json")]
                if json_files:
                    raise DataError("class files in %s, which is no submodule with classes" % path)
                continue
            directories.append((entry, path))
    for module, directory in directories:
        if not os.path.isdir(directory):
            continue
        for entry in sorted(os.listdir(directory)):
            if entry.endswith(".json"):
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
    return check_classes(records, counts)


def check_classes(records, counts=CLASS_COUNTS):
    """Checks records (each with a "module" field: "" or a submodule) and returns new
    records with the derived fields, root classes first, each module in byte order."""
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
        if not isinstance(kind, str) or not (kind in STATIC_KINDS or _KIND_REF.match(kind)):
            fail("static field %r has unknown kind %r" % (field["python"], kind))
        if not isinstance(field["writable"], bool):
            fail("static field %r: writable must be true or false" % field["python"])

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
