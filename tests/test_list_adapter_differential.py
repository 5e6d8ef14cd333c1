"""The collection classes' typed list adapters checked against Python's own list:
a table of operations run on a collection and on a list holding the same
elements, for a collection of class elements (ShapeCollection) and for one of
numbers (FloatPointNumCollection), with the managed bulk entries both accepting
and declining; then the documented differences one by one; then every adapted
collection class iterated, indexed and sliced through the stand-in."""
import operator

import pytest

import zelmio.diagram as diagram
from adapter_helpers import (ADAPTED, collection, contents, element, iterator_type,
                             list_class)
from interop_helpers import log, probe, proxy_error
from list_helpers import INT32_RANGE, bulk

assert bulk and log  # fixtures

NAN = float("nan")


def s(start=None, stop=None, step=None):
    return slice(start, stop, step)


class Family:
    """One kind of collection: its class, and the values a test works with."""

    def __init__(self, name, make_values):
        self.name = name
        self.make_values = make_values

    def values(self):
        """(filled base, a present value, an absent value)."""
        return self.make_values()


def _shapes():
    e = [element("Shape") for _ in range(4)]
    return [e[0], e[1], None, e[2], e[1]], e[1], e[3]


def _numbers():
    return [3.5, 1.0, 4.25, 1.0, 5.5, -0.0, 2.0], 1.0, 42.0


FAMILIES = {"objects": Family("ShapeCollection", _shapes),
            "numbers": Family("FloatPointNumCollection", _numbers)}

# (name, operation(l, m, x, a), needs): x is present in a filled list, a is
# absent; m(values) makes the same kind of sequence on both sides (a Python
# list for the Python list, another collection of the class for the
# collection). Needs: "filled" (on an empty collection the operation meets a
# documented difference), "present" (x must be there), "numbers" (a family
# whose elements compare), "objects" (None is an element).
OPERATIONS = [
    ("len", lambda l, m, x, a: len(l), ""),
    ("bool", lambda l, m, x, a: bool(l), ""),
    ("in present", lambda l, m, x, a: x in l, ""),
    ("in absent", lambda l, m, x, a: a in l, ""),
    ("not in", lambda l, m, x, a: a not in l, ""),
    ("in None", lambda l, m, x, a: None in l, "objects"),
    ("contains present", lambda l, m, x, a: (x in l, a in l), ""),
    ("count present", lambda l, m, x, a: l.count(x), ""),
    ("count absent", lambda l, m, x, a: l.count(a), ""),
    ("count None", lambda l, m, x, a: l.count(None), "objects"),
    ("index", lambda l, m, x, a: l.index(x), "present"),
    ("index None", lambda l, m, x, a: l.index(None), "present objects"),
    ("index start", lambda l, m, x, a: l.index(x, 2), "present"),
    ("index negative start", lambda l, m, x, a: l.index(x, -4), "present"),
    ("index start stop", lambda l, m, x, a: l.index(x, 0, 2), "present"),
    ("index wide range", lambda l, m, x, a: l.index(x, -100, 100), "present"),
    ("item 0", lambda l, m, x, a: l[0], ""),
    ("item -1", lambda l, m, x, a: l[-1], ""),
    ("item 3", lambda l, m, x, a: l[3], ""),
    ("item len", lambda l, m, x, a: l[len(l)], ""),
    ("item -len-1", lambda l, m, x, a: l[-len(l) - 1], ""),
    ("item huge", lambda l, m, x, a: l[2 ** 64], ""),
    ("item bool key", lambda l, m, x, a: l[True], ""),
    ("item str key", lambda l, m, x, a: l["a"], ""),
    ("item float key", lambda l, m, x, a: l[1.5], ""),
    ("slice all", lambda l, m, x, a: l[:], ""),
    ("slice 2:5", lambda l, m, x, a: l[2:5], ""),
    ("slice ::2", lambda l, m, x, a: l[::2], ""),
    ("slice ::-1", lambda l, m, x, a: l[::-1], ""),
    ("slice ::-2", lambda l, m, x, a: l[::-2], ""),
    ("slice 5:1:-1", lambda l, m, x, a: l[5:1:-1], ""),
    ("slice 10:0:-3", lambda l, m, x, a: l[10:0:-3], ""),
    ("slice -3:", lambda l, m, x, a: l[-3:], ""),
    ("slice -100:100", lambda l, m, x, a: l[-100:100], ""),
    ("slice 3:1", lambda l, m, x, a: l[3:1], ""),
    ("slice huge step", lambda l, m, x, a: l[::2 ** 40], ""),
    ("slice huge bounds", lambda l, m, x, a: l[-2 ** 70:2 ** 70], ""),
    ("slice step 0", lambda l, m, x, a: l[::0], ""),
    ("slice str bound", lambda l, m, x, a: l["a":], ""),
    ("set item", lambda l, m, x, a: operator.setitem(l, 2, a), "filled"),
    ("set item -1", lambda l, m, x, a: operator.setitem(l, -1, x), "filled"),
    ("set item None", lambda l, m, x, a: operator.setitem(l, 0, None), "filled objects"),
    ("set slice 2:4", lambda l, m, x, a: operator.setitem(l, s(2, 4), [a, x]), "filled"),
    ("set slice ::2 from a reversed slice",
     lambda l, m, x, a: operator.setitem(l, s(None, None, 2), l[::2][::-1]), ""),
    ("set slice ::-3 tuple", lambda l, m, x, a: operator.setitem(l, s(None, None, -3),
                                                                 tuple(l[::3])), ""),
    ("set slice from another", lambda l, m, x, a: operator.setitem(l, s(1, 3), m([a, x])),
     "filled"),
    ("set slice ::-1 from another",
     lambda l, m, x, a: operator.setitem(l, s(None, None, -1), m(l[:])), ""),
    ("set slice reversed from itself",
     lambda l, m, x, a: operator.setitem(l, s(None, None, -1), l), ""),
    ("set slice all from itself", lambda l, m, x, a: operator.setitem(l, s(), l), ""),
    ("set slice 1::2 from a slice", lambda l, m, x, a: operator.setitem(
        l, s(1, None, 2), l[::2][:len(l[1::2])]), ""),
    ("set slice empty", lambda l, m, x, a: operator.setitem(l, s(3, 3), []), ""),
    ("set extended slice wrong size",
     lambda l, m, x, a: operator.setitem(l, s(None, None, 2), [a]), ""),
    ("set extended slice to int",
     lambda l, m, x, a: operator.setitem(l, s(None, None, 2), 5), ""),
    ("del item 0", lambda l, m, x, a: operator.delitem(l, 0), "filled"),
    ("del item -1", lambda l, m, x, a: operator.delitem(l, -1), "filled"),
    ("del slice 1:3", lambda l, m, x, a: operator.delitem(l, s(1, 3)), ""),
    ("del slice ::2", lambda l, m, x, a: operator.delitem(l, s(None, None, 2)), ""),
    ("del slice ::-1", lambda l, m, x, a: operator.delitem(l, s(None, None, -1)), ""),
    ("del slice 5:1:-1", lambda l, m, x, a: operator.delitem(l, s(5, 1, -1)), ""),
    ("del slice 1::3", lambda l, m, x, a: operator.delitem(l, s(1, None, 3)), ""),
    ("del slice 3:3", lambda l, m, x, a: operator.delitem(l, s(3, 3)), ""),
    ("del slice -100:100", lambda l, m, x, a: operator.delitem(l, s(-100, 100)), ""),
    ("del slice huge step", lambda l, m, x, a: operator.delitem(l, s(None, None, 2 ** 31)), ""),
    ("insert 0", lambda l, m, x, a: l.insert(0, a), ""),
    ("insert -1", lambda l, m, x, a: l.insert(-1, a), ""),
    ("insert beyond", lambda l, m, x, a: l.insert(100, a), ""),
    ("insert before", lambda l, m, x, a: l.insert(-100, a), ""),
    ("insert None", lambda l, m, x, a: l.insert(1, None), "objects"),
    ("append", lambda l, m, x, a: l.append(a), ""),
    ("append None", lambda l, m, x, a: l.append(None), "objects"),
    ("extend list", lambda l, m, x, a: l.extend([a, x]), ""),
    ("extend tuple", lambda l, m, x, a: l.extend((a,)), ""),
    ("extend empty", lambda l, m, x, a: l.extend([]), ""),
    ("extend iterator", lambda l, m, x, a: l.extend(iter([a, x])), ""),
    ("extend generator", lambda l, m, x, a: l.extend(v for v in (x, a)), ""),
    ("extend another", lambda l, m, x, a: l.extend(m([a, x])), ""),
    ("extend itself", lambda l, m, x, a: l.extend(l), ""),
    ("+= list", lambda l, m, x, a: operator.iadd(l, [a]), ""),
    ("+= another", lambda l, m, x, a: operator.iadd(l, m([a, x])), ""),
    ("+= itself", lambda l, m, x, a: operator.iadd(l, l), ""),
    ("+= generator", lambda l, m, x, a: operator.iadd(l, (v for v in (a, a))), ""),
    ("*= 2", lambda l, m, x, a: operator.imul(l, 2), ""),
    ("*= 1", lambda l, m, x, a: operator.imul(l, 1), ""),
    ("*= 0", lambda l, m, x, a: operator.imul(l, 0), ""),
    ("*= -1", lambda l, m, x, a: operator.imul(l, -1), ""),
    ("+ list", lambda l, m, x, a: l + [a, "w", 7], ""),
    ("+ empty", lambda l, m, x, a: l + [], ""),
    ("+ another", lambda l, m, x, a: l + m([x, a]), ""),
    ("+ itself", lambda l, m, x, a: l + l, ""),
    ("* 3", lambda l, m, x, a: l * 3, ""),
    ("* 1", lambda l, m, x, a: l * 1, ""),
    ("* 0", lambda l, m, x, a: l * 0, ""),
    ("* -2", lambda l, m, x, a: l * -2, ""),
    ("2 *", lambda l, m, x, a: 2 * l, ""),
    ("pop", lambda l, m, x, a: l.pop(), ""),
    ("pop 0", lambda l, m, x, a: l.pop(0), ""),
    ("pop -1", lambda l, m, x, a: l.pop(-1), ""),
    ("pop 2", lambda l, m, x, a: l.pop(2), ""),
    ("pop beyond", lambda l, m, x, a: l.pop(100), ""),
    ("pop before", lambda l, m, x, a: l.pop(-100), ""),
    ("remove present", lambda l, m, x, a: l.remove(x), ""),
    ("remove absent", lambda l, m, x, a: l.remove(a), ""),
    ("remove None", lambda l, m, x, a: l.remove(None), "objects"),
    ("clear", lambda l, m, x, a: l.clear(), ""),
    ("reverse", lambda l, m, x, a: l.reverse(), ""),
    ("sort", lambda l, m, x, a: l.sort(), "numbers"),
    ("sort reverse", lambda l, m, x, a: l.sort(reverse=True), "numbers"),
    ("sort key None", lambda l, m, x, a: l.sort(key=None), "numbers"),
    ("copy", lambda l, m, x, a: l.copy(), ""),
    ("reversed", lambda l, m, x, a: list(reversed(l)), ""),
    ("iteration", lambda l, m, x, a: list(iter(l)), ""),
    ("for loop", lambda l, m, x, a: [v for v in l], ""),
    ("sequence unpacking", lambda l, m, x, a: (lambda *v: v)(*l), ""),
    ("in after changes", lambda l, m, x, a: (l.append(a), l.remove(x), a in l, x in l), ""),
]


def outcome(operation, target, make, x, a):
    try:
        result = operation(target, make, x, a)
    except Exception as error:  # noqa: BLE001 - the exception is the outcome
        return ("raises", type(error), str(error))
    if result is target:
        return ("the list itself",)
    return ("returns", type(result), result)


def cases():
    for name, operation, needs in OPERATIONS:
        for family in FAMILIES:
            if ("numbers" in needs and family != "numbers") or (
                    "objects" in needs and family != "objects"):
                continue
            for base in ("filled", "empty"):
                if base == "empty" and ("filled" in needs or "present" in needs):
                    continue
                yield pytest.param(operation, family, base, id="%s-%s-%s" % (name, family, base))


@pytest.mark.parametrize("operation, family, base", list(cases()))
def test_behaves_like_a_python_list(operation, family, base, bulk):
    kind = FAMILIES[family]
    values, present, absent = kind.values()
    if base == "empty":
        values = []
    python = list(values)
    adapted, handle = collection(kind.name, values)
    expected = outcome(operation, python, list, present, absent)
    got = outcome(operation, adapted, lambda items: collection(kind.name, items)[0], present,
                  absent)
    assert got == expected
    assert contents(handle) == python


# ---- the documented differences -------------------------------------------------------------
# Each row works on a collection and a list of four elements V[0..3]; V[4] is
# a fifth, absent one. What the collection does and holds afterwards, then
# what a Python list does and holds (None: not checked), the holdings as
# indices into V. An outcome is ("returns", value) or ("raises", type, text),
# a text of None where the interpreter's own wording varies.

def raises(error, text=None):
    return ("raises", error, text)


def returns(value):
    return ("returns", value)


UNCHANGED = [0, 1, 2, 3]
BOTH = ("objects", "numbers")
OBJECTS = ("objects",)
NUMBERS = ("numbers",)


class Sub(float):
    pass


DIFFERENCES = [
    ("slice assignment never shrinks", BOTH, lambda l, v, m: operator.setitem(l, s(1, 3), [v[4]]),
     raises(ValueError, "attempt to assign sequence of size 1 to extended slice of size 2"),
     UNCHANGED, returns(None), [0, 4, 3]),
    ("slice assignment never grows", BOTH, lambda l, v, m: operator.setitem(l, s(4, None), [v[4]]),
     raises(ValueError, "attempt to assign sequence of size 1 to extended slice of size 0"),
     UNCHANGED, returns(None), [0, 1, 2, 3, 4]),
    ("another collection never changes the size either", BOTH,
     lambda l, v, m: operator.setitem(l, s(0, 2), m([v[4]] * 3)),
     raises(ValueError, "attempt to assign sequence of size 3 to extended slice of size 2"),
     UNCHANGED, returns(None), [4, 4, 4, 2, 3]),
    ("slice assignment takes sized sequences only", BOTH,
     lambda l, v, m: operator.setitem(l, s(0, 2), iter([v[4], v[4]])),
     raises(TypeError, "must assign iterable to extended slice"), UNCHANGED,
     returns(None), [4, 4, 2, 3]),
    ("sort keys are refused", NUMBERS, lambda l, v, m: l.sort(key=lambda n: -n),
     raises(ValueError, "custom sorting key is not supported"), UNCHANGED,
     returns(None), [3, 2, 1, 0]),
    ("sort takes its arguments also by position", NUMBERS, lambda l, v, m: l.sort(None, True),
     returns(None), [3, 2, 1, 0], raises(TypeError), UNCHANGED),
    ("elements without an order do not sort", OBJECTS, lambda l, v, m: l.sort(),
     raises(RuntimeError, proxy_error("System.InvalidOperationException",
                                      "Failed to compare two elements in the array.")),
     UNCHANGED, raises(TypeError), None),
    ("index of a missing element", BOTH, lambda l, v, m: l.index(v[4]),
     raises(ValueError, "value is not in list"), UNCHANGED, raises(ValueError), UNCHANGED),
    ("item assignment out of range", BOTH, lambda l, v, m: operator.setitem(l, 4, v[4]),
     raises(IndexError, "list index out of range"), UNCHANGED,
     raises(IndexError, "list assignment index out of range"), UNCHANGED),
    ("item deletion out of range", BOTH, lambda l, v, m: operator.delitem(l, -5),
     raises(IndexError, "list index out of range"), UNCHANGED,
     raises(IndexError, "list assignment index out of range"), UNCHANGED),
    ("+ a tuple", BOTH, lambda l, v, m: l + (v[4],), returns("V0-3, V4"), UNCHANGED,
     raises(TypeError), UNCHANGED),
    ("+ an iterator", BOTH, lambda l, v, m: l + iter([v[4]]), returns("V0-3, V4"), UNCHANGED,
     raises(TypeError), UNCHANGED),
    ("+ a non-iterable", BOTH, lambda l, v, m: l + 5,
     raises(ValueError, "argument must be iterable or sequence"), UNCHANGED,
     raises(TypeError), UNCHANGED),
    ("a Python list + the collection", BOTH, lambda l, v, m: [v[4]] + l, raises(TypeError),
     UNCHANGED, returns("V4, V0-3"), UNCHANGED),
    ("extend by a non-iterable", BOTH, lambda l, v, m: l.extend(5),
     raises(ValueError, "argument must be iterable or sequence"), UNCHANGED,
     raises(TypeError, "'int' object is not iterable"), UNCHANGED),
    ("+= a non-iterable", BOTH, lambda l, v, m: operator.iadd(l, 5),
     raises(ValueError, "argument must be iterable or sequence"), UNCHANGED,
     raises(TypeError), UNCHANGED),
    ("extend by a str takes its characters as elements", BOTH, lambda l, v, m: l.extend("ab"),
     raises(TypeError), UNCHANGED, returns(None), None),
    ("equality with a Python list", BOTH, lambda l, v, m: l == v[:4], returns(False), UNCHANGED,
     returns(True), UNCHANGED),
    ("pop(None) pops as pop()", BOTH, lambda l, v, m: l.pop(None), returns("V3"), [0, 1, 2],
     raises(TypeError), UNCHANGED),
    ("reading makes a new object each time", BOTH, lambda l, v, m: l[0] is l[0], returns(False),
     UNCHANGED, returns(True), UNCHANGED),
    ("steps beyond 32 bits are refused", BOTH, lambda l, v, m: operator.delitem(l, s(None, None, 2 ** 32)),
     raises(OverflowError, INT32_RANGE % -2 ** 32), UNCHANGED, returns(None), [1, 2, 3]),
    ("indices beyond 32 bits are refused", BOTH, lambda l, v, m: l.insert(2 ** 31, v[4]),
     raises(OverflowError, INT32_RANGE % 2 ** 31), UNCHANGED, returns(None), [0, 1, 2, 3, 4]),
    # What is no element is refused, never found wanting.
    ("in a value of another type", OBJECTS, lambda l, v, m: 5 in l,
     raises(TypeError, "can't build Shape value from 'int'"), UNCHANGED, returns(False), UNCHANGED),
    ("count of a value of another type", OBJECTS, lambda l, v, m: l.count("x"),
     raises(TypeError, "can't build Shape value from 'str'"), UNCHANGED, returns(0), UNCHANGED),
    ("remove a value of another type", OBJECTS, lambda l, v, m: l.remove(5),
     raises(TypeError, "can't build Shape value from 'int'"), UNCHANGED,
     raises(ValueError, "list.remove(x): x not in list"), UNCHANGED),
    ("append a value of another type", OBJECTS, lambda l, v, m: l.append(diagram.Diagram()),
     raises(TypeError, "can't build Shape value from 'zelmio.diagram.Diagram'"), UNCHANGED,
     returns(None), None),
    ("an int is no number element", NUMBERS, lambda l, v, m: 2 in l,
     raises(TypeError, "numeric argument expected, got 'int'"), UNCHANGED, returns(True), UNCHANGED),
    ("None is no number element", NUMBERS, lambda l, v, m: None in l,
     raises(TypeError, "numeric argument expected, got 'NoneType'"), UNCHANGED, returns(False),
     UNCHANGED),
    ("a bool is no number element", NUMBERS, lambda l, v, m: l.count(True),
     raises(TypeError, "numeric argument expected, got 'bool'"), UNCHANGED, returns(1), UNCHANGED),
    ("append an int", NUMBERS, lambda l, v, m: l.append(2),
     raises(TypeError, "numeric argument expected, got 'int'"), UNCHANGED, returns(None), None),
    ("managed equality: NaN is not itself", NUMBERS, lambda l, v, m: (l.append(NAN), NAN in l)[1],
     returns(False), None, returns(True), None),
    ("a float subclass comes back as float", NUMBERS,
     lambda l, v, m: (l.append(Sub(0.5)), type(l[-1]))[1], returns(float), [0, 1, 2, 3, 0.5],
     returns(Sub), [0, 1, 2, 3, 0.5]),
]


def materialise(value, v):
    """A holding or result written with V indices, as values."""
    if value == "V0-3, V4":
        return v[:5]
    if value == "V4, V0-3":
        return [v[4]] + v[:4]
    if value == "V3":
        return v[3]
    return value


def observe(operation, target, v, make):
    try:
        return returns(operation(target, v, make))
    except Exception as error:  # noqa: BLE001 - the exception is the outcome
        return ("raises", type(error), str(error))


def matches(got, expected, v):
    if expected[0] == "raises":
        return got[:2] == expected[:2] and (expected[2] is None or got[2] == expected[2])
    return got == returns(materialise(expected[1], v))


def holding(indices, v):
    return [i if isinstance(i, float) else v[i] for i in indices]


def difference_cases():
    for row in DIFFERENCES:
        for family in row[1]:
            yield pytest.param(family, *row[2:], id="%s-%s" % (row[0], family))


@pytest.mark.parametrize("family, operation, ours, ours_after, theirs, theirs_after",
                         list(difference_cases()))
def test_documented_differences(family, operation, ours, ours_after, theirs, theirs_after, bulk):
    name = FAMILIES[family].name
    v = [element("Shape") for _ in range(5)] if family == "objects" else [1.0, 2.0, 3.0, 4.0, 5.0]
    adapted, handle = collection(name, v[:4])
    got = observe(operation, adapted, v, lambda items: collection(name, items)[0])
    assert matches(got, ours, v), got
    if ours_after is not None:
        assert contents(handle) == holding(ours_after, v)
    plain = v[:4]
    got = observe(operation, plain, v, list)
    assert matches(got, theirs, v), got
    if theirs_after is not None:
        assert plain == holding(theirs_after, v)


@pytest.mark.parametrize("read", [lambda c: c[-1], lambda c: c[-1:][0], lambda c: c.copy()[-1],
                                  lambda c: c.pop()],
                         ids=["index", "slice", "copy", "pop"])
def test_elements_of_a_derived_class_come_back_as_the_element_class(read):
    # A Python list keeps the LineTo; the collection gives a Coordinate over it.
    line = element("LineTo")
    coordinates, handle = collection("CoordinateCollection", [element("MoveTo")])
    coordinates.append(line)
    got = read(coordinates)
    assert type(got) is diagram.Coordinate and got == line
    assert type(read([line])) is diagram.LineTo


# ---- every adapted collection ----------------------------------------------------------------

def sample(element_name):
    if element_name == "Double":
        return [0.5, -1.25, 2.0]
    return [element(element_name), None, element(element_name)]


@pytest.mark.parametrize("name, element_name, digits", ADAPTED, ids=[row[0] for row in ADAPTED])
def test_every_collection_is_a_list_of_its_elements(name, element_name, digits, log):
    values = sample(element_name)
    adapted, handle = collection(name, values)
    kind = float if element_name == "Double" else getattr(diagram, element_name)
    log.clear()
    assert len(adapted) == adapted.length == 3
    assert adapted[0] == values[0] and type(adapted[0]) is kind
    assert adapted[-1] == values[-1] and type(adapted[-1]) is kind
    assert adapted[1] == values[1]
    assert adapted[::-1] == values[::-1]
    assert [type(v) for v in adapted[:] if v is not None] == [kind] * (3 if kind is float else 2)
    assert {line.split(".")[0] for line in log.entries("SiApiCnt")} == {
        "SiApiCntCollection_" + digits, "SiApiCntList_" + digits}
    iterator = type(adapted).__iter__(adapted)
    assert type(iterator) is iterator_type(name)
    assert list(iterator) == values
    assert [type(v) for v in adapted if v is not None] == [type(v) for v in values if v is not None]
    assert contents(handle) == values
    assert list_class(name).endswith(digits)
