"""Loads and checks the element types of the typed arrays, iterators, array
arguments and element fetchers.

bindings/generic/element_types.json is an array of records, in the order of
their positions, the element without a position last:

  element         a root class name, or one of the value elements Double,
                  PointF, String and Int64
  hash            the eight hex digits that name the element's managed generic
                  classes and Python types: a class element's own class hash,
                  the fixed hash of a value element
  position        the element's place in the fetcher table (list-item fetcher
                  in slot p, sequence-item fetcher in slot POSITIONS + p), or
                  null: the class elements in case-insensitive order of their
                  names, then Double, PointF and String
  array_argument  E[] parameters take the array-argument converter; the
                  other elements with a position take E[] through their typed
                  array type

What else an element has follows from the other data: its typed iterator and
typed array type from generic_types.json, the collection that hands out its
iterator from the class records' list_adapter. Parameters of an element
without a position, whose items managed code cannot read, are refused.

Stdlib only.
"""

import os

from .class_data import VALUE_ELEMENTS, _read_json
from .enum_data import DataError

__all__ = ["load_element_types", "check_element_types", "ELEMENT_COUNTS", "POSITIONS",
           "GENERIC_NAMESPACE"]

# The fetcher table's contract with managed code: one list-item and one
# sequence-item fetcher per position.
POSITIONS = 61
ELEMENT_COUNTS = {"class": 58, "value": 4}
VALUE_ORDER = ("Double", "PointF", "String", "Int64")
GENERIC_NAMESPACE = "Zelmio.Tolmar.Generic."
FIELDS = ["array_argument", "element", "hash", "position"]


def load_element_types(repo_root, classes, generic_types, counts=ELEMENT_COUNTS):
    """Reads bindings/generic/element_types.json and returns check_element_types() of it."""
    path = os.path.join(repo_root, "bindings", "generic", "element_types.json")
    return check_element_types(_read_json(path), classes, generic_types, counts)


def check_element_types(items, classes, generic_types, counts=ELEMENT_COUNTS):
    """Checks the element records against the class records and the generic types
    (check_generic_types() results); returns new records in the same order with
    "kind" ("class" or the value element's name), "iterator", "array_type" (the
    generic type names or None), "collection" (the collection class handing out
    the iterator, or None) and the managed generic class names added."""
    if not isinstance(items, list):
        raise DataError("element types: the file holds a JSON array")
    roots = dict((c["name"], c) for c in classes if c["module"] == "")
    iterators, arrays = {}, {}
    for generic in generic_types:
        (iterators if generic["kind"] == "iter" else arrays)[generic["element"]] = generic["name"]
    collections = {}
    for record in roots.values():
        if record.get("list_adapter"):
            collections.setdefault(record["list_adapter"], []).append(record["name"])

    result, seen = [], set()
    for index, item in enumerate(items):
        name = item.get("element") if isinstance(item, dict) else None
        label = "element type %r" % (name,)
        if not isinstance(item, dict) or sorted(item) != FIELDS:
            raise DataError("%s: a record has exactly %s" % (label, ", ".join(FIELDS)))
        if name in seen:
            raise DataError("%s: listed twice" % label)
        seen.add(name)
        if name in VALUE_ELEMENTS:
            kind, expected = name, VALUE_ELEMENTS[name]
        elif name in roots:
            kind, expected = "class", roots[name]["hash"]
        else:
            raise DataError("%s: neither a root class nor one of %s" % (label, ", ".join(VALUE_ORDER)))
        if item["hash"] != expected:
            raise DataError("%s: hash %s differs from %s" % (label, item["hash"], expected))
        if item["position"] is not None and item["position"] != index:
            raise DataError("%s: position %r is not its place %d in the file" % (label, item["position"], index))
        if not isinstance(item["array_argument"], bool):
            raise DataError("%s: array_argument is true or false" % label)
        providers = collections.get(name, []) + ([arrays[name]] if name in arrays else [])
        if len(providers) > 1:
            raise DataError("%s: iterators handed out by %s" % (label, " and ".join(providers)))
        if (name in iterators) != bool(providers):
            raise DataError("%s: %s" % (label, "no collection or array type hands out its iterator"
                                        if name in iterators else "its iterator type is missing"))
        positioned = item["position"] is not None
        if positioned and item["array_argument"] == (name in arrays):
            raise DataError("%s: takes E[] through %s" % (
                label, "both an array-argument converter and its array type" if item["array_argument"]
                else "neither an array-argument converter nor an array type"))
        if not positioned and item["array_argument"]:
            raise DataError("%s: an array-argument converter needs a position" % label)
        checked = dict(item)
        checked.update({
            "kind": kind, "iterator": iterators.get(name), "array_type": arrays.get(name),
            "collection": (collections.get(name) or [None])[0],
            "array_class": GENERIC_NAMESPACE + "SiApiArray_" + item["hash"],
            "enumerator_class": GENERIC_NAMESPACE + "SiApiEnumerator_" + item["hash"],
            "enumerable_class": GENERIC_NAMESPACE + "SiApiEnumerable_" + item["hash"],
        })
        result.append(checked)

    missing = sorted((set(iterators) | set(arrays) | set(collections)) - seen)
    if missing:
        raise DataError("element types: %s missing" % ", ".join(missing))
    _check_order(result)
    if counts is not None:
        found = {"class": sum(r["kind"] == "class" for r in result),
                 "value": sum(r["kind"] != "class" for r in result)}
        positions = sum(r["position"] is not None for r in result)
        if found != counts or positions != POSITIONS:
            raise DataError("element types: expected %d class and %d value elements with %d positions, "
                            "found %d, %d and %d" % (counts["class"], counts["value"], POSITIONS,
                                                     found["class"], found["value"], positions))
    return result


def _check_order(records):
    """Class elements by case-insensitive name, then the value elements in
    their fixed order; those without a position last."""
    positioned = [r for r in records if r["position"] is not None]
    if positioned != records[:len(positioned)]:
        raise DataError("element types: the elements without a position come last")
    classes = [r["element"] for r in records if r["kind"] == "class"]
    values = [r["element"] for r in records if r["kind"] != "class"]
    expected = sorted(classes, key=lambda n: (n.lower(), n)) + [v for v in VALUE_ORDER if v in values]
    positioned_names = [r["element"] for r in positioned]
    order = [n for n in expected if n in positioned_names]
    if positioned_names != order:
        raise DataError("element types: positions must follow %s" % ", ".join(order))
    for record in records[len(positioned):]:
        if record["kind"] == "class":
            raise DataError("element type %r: a class element has a position" % record["element"])
