"""Overload resolution screens arguments by type before it converts any: a
parameter's kind refuses some values at once. The screen must never refuse
what the kind's converter would take, or a call that converts would fail.
Every kind that a constructor or method parameter has in the data is walked
with a table of values of every type; a refused value is handed to the
converter, and a converter that takes it surfaces as the SystemError "a
converter accepted what it refused"."""
import array
import collections
import datetime
import decimal
import enum
import fractions
import io
import uuid

import pytest

import zelmio.diagram as diagram
from zelmio import halden, tessaly
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

from repo_root import REPO

from bindings.generator import class_data, element_data  # noqa: E402
from bindings.generator.generate import standin_kind  # noqa: E402

MISMATCH = "a converter accepted what it refused"


# Arguments that every kind takes, for the parameters ahead of the one screened.
LEADING = {"Int32": 1, "Int64": 1, "UInt32": 1, "Double": 1.5, "Single": 1.5, "Boolean": True,
           "String": None, "ByteArray": None, "Class": None, "Stream": None, "Array": None}


def _parameter_kinds():
    """{kind key: (class record, member name or None for the constructor, position)}:
    for every kind a parameter has, the member of the data where it stands
    first, or as early as it stands. Enums split by whether the module has
    them, arrays by their converter."""
    classes = class_data.load_classes(REPO)
    elements = {e["element"]: e for e in element_data.load_element_types(
        REPO, classes, class_data.load_generic_types(REPO, classes))}
    enums = {name for name in dir(diagram) if isinstance(getattr(diagram, name), enum.EnumMeta)}

    def key(kind):
        prefix, _, name = kind.partition(":")
        if prefix == "enum":
            return "enum" if name in enums else "enum unavailable"
        if prefix == "array":
            return "array typed" if elements[name]["array_type"] else "array argument"
        return standin_kind(kind)

    found = {}
    for record in classes:
        if record["module"]:
            continue
        sets = [(None, record.get("constructors") or [])]
        sets += [(m["python"], m["overloads"]) for m in record.get("methods") or []]
        for member, overloads in sets:
            for params in overloads:
                kinds = [standin_kind(k) for _, k in params]
                for position, (_, kind) in enumerate(params):
                    if not all(k in LEADING for k in kinds[:position]):
                        break
                    best = found.get(key(kind))
                    if best is None or position < best[2]:
                        found[key(kind)] = (record, member, position, kinds[:position])
    return found


KINDS = _parameter_kinds()


class IntSub(int):
    pass


class FloatSub(float):
    pass


class StrSub(str):
    pass


class ListSub(list):
    pass


class Color(enum.IntEnum):
    RED = 1


class Sized:
    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index:
            raise IndexError(index)
        return 1.5


class Indexable:
    def __index__(self):
        return 3


def _values():
    """(id, factory): one value of every type a caller may pass."""
    def managed(name):
        return lambda: probe.wrap(getattr(diagram, name), control.new_object("Zelmio.Diagram." + name))

    return [
        ("None", lambda: None), ("True", lambda: True), ("int", lambda: 7), ("big int", lambda: 1 << 70),
        ("int subclass", lambda: IntSub(3)), ("IntEnum", lambda: Color.RED), ("index", Indexable),
        ("float", lambda: 1.5), ("float subclass", lambda: FloatSub(2.5)), ("complex", lambda: 1j),
        ("Decimal", lambda: decimal.Decimal("1.5")), ("Fraction", lambda: fractions.Fraction(1, 2)),
        ("str", lambda: "s"), ("one char", lambda: "c"), ("str subclass", lambda: StrSub("x")),
        ("bytes", lambda: b"b"), ("bytearray", lambda: bytearray(b"ba")),
        ("memoryview", lambda: memoryview(b"m")), ("array", lambda: array.array("d", [1.0])),
        ("list", lambda: [1.5]), ("list subclass", lambda: ListSub()), ("tuple", lambda: (1.5,)),
        ("dict", lambda: {}), ("set", lambda: set()), ("range", lambda: range(2)),
        ("deque", lambda: collections.deque()), ("sized", Sized), ("generator", lambda: (x for x in ())),
        ("iterator", lambda: iter([])), ("datetime", lambda: datetime.datetime(2020, 1, 2)),
        ("date", lambda: datetime.date(2020, 1, 2)), ("time", lambda: datetime.time(1, 2)),
        ("timedelta", lambda: datetime.timedelta(1)), ("uuid", lambda: uuid.UUID(int=5)),
        ("BytesIO", io.BytesIO), ("StringIO", io.StringIO), ("BytesAsStream", lambda: halden.BytesAsStream(b"")),
        ("Color", lambda: tessaly.Color(1)), ("object", object), ("type", lambda: int),
        ("enum member", lambda: list(diagram.LoadFileFormat)[0]),
        ("other enum member", lambda: list(diagram.SaveFileFormat)[0]),
        ("wrapper", managed("Act")), ("another wrapper", managed("Page")),
        ("constructed", diagram.Diagram),
    ]


VALUES = _values()


def _callable(record, member, leading):
    """The member, called with the leading arguments and then the screened one."""
    cls = getattr(diagram, record["name"])
    target = cls if member is None else getattr(
        probe.wrap(cls, control.new_object(record["managed_name"])), member)
    head = [LEADING[kind] for kind in leading]
    return lambda value: target(*head, value)


def _texts(error):
    args = error.args[0] if error.args else ""
    return args if isinstance(args, list) else [str(args)]


@pytest.mark.parametrize("kind", sorted(KINDS))
def test_the_screen_refuses_nothing_its_converter_takes(kind):
    record, member, _, leading = KINDS[kind]
    call = _callable(record, member, leading)
    mismatched = []
    for name, make in VALUES:
        try:
            call(make())
        except Exception as error:  # every refusal is fine; only the mismatch is not
            if isinstance(error, SystemError) or any(MISMATCH in text for text in _texts(error)):
                mismatched.append((name, repr(error)))
    assert mismatched == []


def test_every_kind_of_the_data_is_walked():
    # The screen's own kinds and the converter roads that differ behind one kind.
    assert set(KINDS) >= {"Int32", "Int64", "UInt32", "Double", "Single", "Boolean", "String",
                          "ByteArray", "DateTime", "Stream", "PrinterSettings", "Class", "enum",
                          "array typed", "array argument"}
