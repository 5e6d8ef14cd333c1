"""_IListWrapper and _ColBaseWrapper, and the list protocol shared with _ArrayWrapper
and _ArrListWrapper: checked against Python's own list, operation by operation,
with the managed bulk entries both accepting and declining; then the documented
differences, bad input, and the managed calls each operation makes."""
import operator
import re

import pytest

from adapter_helpers import collection as adapted
from generic_helpers import generic
from interop_helpers import control, interop, log, probe, proxy_error
from list_helpers import INT32_RANGE, KIND_OF_TYPE, bulk, contents, managed

assert log and bulk  # fixtures

INTS = [3, 1, 4, 1, 5, 9, 2, 6]
MIXED = [None, "a", 2.5, -7, "a", "bc"]
BASES = {"ints": (INTS, 1), "mixed": (MIXED, "a"), "empty": ([], 42)}
ABSENT = 42
# An entry of an _IListWrapper that gave a status it does not define, and no error.
UNDEFINED = ("%s of zelmio.diagram._tolmar._interop._IListWrapper failed with status %d "
             "and no error")


def s(start=None, stop=None, step=None):
    return slice(start, stop, step)


# (name, operation(l, make, x), what it needs): "grows" changes the length, so
# an array has no such operation; "sorts" needs mutually ordered elements;
# "present" needs x in the list; "filled" needs the list not to be empty (on
# an empty list the operation meets a documented difference instead).
# make(values) is the same kind of argument on both sides: a Python list for
# the Python list, a managed list for the wrapper.
OPERATIONS = [
    ("len", lambda l, m, x: len(l), ""),
    ("bool", lambda l, m, x: bool(l), ""),
    ("in present", lambda l, m, x: x in l, ""),
    ("in absent", lambda l, m, x: ABSENT in l, ""),
    ("not in", lambda l, m, x: ABSENT not in l, ""),
    ("count present", lambda l, m, x: l.count(x), ""),
    ("count absent", lambda l, m, x: l.count(ABSENT), ""),
    ("index", lambda l, m, x: l.index(x), "present"),
    ("index start", lambda l, m, x: l.index(x, 2), "present"),
    ("index negative start", lambda l, m, x: l.index(x, -5), "present"),
    ("index start stop", lambda l, m, x: l.index(x, 0, 2), "present"),
    ("index wide range", lambda l, m, x: l.index(x, -100, 100), "present"),
    ("item 0", lambda l, m, x: l[0], ""),
    ("item -1", lambda l, m, x: l[-1], ""),
    ("item 3", lambda l, m, x: l[3], ""),
    ("item len", lambda l, m, x: l[len(l)], ""),
    ("item -len-1", lambda l, m, x: l[-len(l) - 1], ""),
    ("item huge", lambda l, m, x: l[2 ** 64], ""),
    ("item bool key", lambda l, m, x: l[True], ""),
    ("item str key", lambda l, m, x: l["a"], ""),
    ("item float key", lambda l, m, x: l[1.5], ""),
    ("slice all", lambda l, m, x: l[:], ""),
    ("slice 2:5", lambda l, m, x: l[2:5], ""),
    ("slice ::2", lambda l, m, x: l[::2], ""),
    ("slice 1::3", lambda l, m, x: l[1::3], ""),
    ("slice ::-1", lambda l, m, x: l[::-1], ""),
    ("slice ::-2", lambda l, m, x: l[::-2], ""),
    ("slice 5:1:-1", lambda l, m, x: l[5:1:-1], ""),
    ("slice -1:-9:-3", lambda l, m, x: l[-1:-9:-3], ""),
    ("slice -3:", lambda l, m, x: l[-3:], ""),
    ("slice :-3", lambda l, m, x: l[:-3], ""),
    ("slice -100:100", lambda l, m, x: l[-100:100], ""),
    ("slice 100:", lambda l, m, x: l[100:], ""),
    ("slice 3:3", lambda l, m, x: l[3:3], ""),
    ("slice 5:1", lambda l, m, x: l[5:1], ""),
    ("slice 1:7:4", lambda l, m, x: l[1:7:4], ""),
    ("slice huge step", lambda l, m, x: l[::2 ** 40], ""),
    ("slice huge bounds", lambda l, m, x: l[-2 ** 70:2 ** 70], ""),
    ("slice step 0", lambda l, m, x: l[::0], ""),
    ("slice str bound", lambda l, m, x: l["a":], ""),
    ("set item", lambda l, m, x: operator.setitem(l, 2, ABSENT), "filled"),
    ("set item -1", lambda l, m, x: operator.setitem(l, -1, "z"), "filled"),
    ("set slice 2:4", lambda l, m, x: operator.setitem(l, s(2, 4), [ABSENT, 43]), "filled"),
    ("set slice ::2", lambda l, m, x: operator.setitem(l, s(None, None, 2),
                                                       list(range(len(l[::2])))), ""),
    ("set slice ::-3 tuple", lambda l, m, x: operator.setitem(l, s(None, None, -3),
                                                              tuple("xyz"[:len(l[::-3])])), ""),
    ("set slice from managed", lambda l, m, x: operator.setitem(l, s(1, 3), m(["p", "q"])),
     "filled"),
    ("set slice ::-1 from managed", lambda l, m, x: operator.setitem(
        l, s(None, None, -1), m(list(range(len(l))))), ""),
    ("set slice reversed from itself", lambda l, m, x: operator.setitem(l, s(None, None, -1), l),
     ""),
    ("set slice all from itself", lambda l, m, x: operator.setitem(l, s(), l), ""),
    ("set slice 1::2 from a slice", lambda l, m, x: operator.setitem(
        l, s(1, None, 2), l[::2][:len(l[1::2])]), ""),
    ("set slice empty", lambda l, m, x: operator.setitem(l, s(3, 3), []), ""),
    ("set extended slice wrong size", lambda l, m, x: operator.setitem(l, s(None, None, 2), [1]),
     ""),
    ("set extended slice to int", lambda l, m, x: operator.setitem(l, s(None, None, 2), 5), ""),
    ("del item 0", lambda l, m, x: operator.delitem(l, 0), "grows filled"),
    ("del item -1", lambda l, m, x: operator.delitem(l, -1), "grows filled"),
    ("del item 3", lambda l, m, x: operator.delitem(l, 3), "grows filled"),
    ("del slice 1:3", lambda l, m, x: operator.delitem(l, s(1, 3)), "grows"),
    ("del slice ::2", lambda l, m, x: operator.delitem(l, s(None, None, 2)), "grows"),
    ("del slice ::-1", lambda l, m, x: operator.delitem(l, s(None, None, -1)), "grows"),
    ("del slice 5:1:-1", lambda l, m, x: operator.delitem(l, s(5, 1, -1)), "grows"),
    ("del slice ::-3", lambda l, m, x: operator.delitem(l, s(None, None, -3)), "grows"),
    ("del slice 1::3", lambda l, m, x: operator.delitem(l, s(1, None, 3)), "grows"),
    ("del slice 1:7:4", lambda l, m, x: operator.delitem(l, s(1, 7, 4)), "grows"),
    ("del slice 3:3", lambda l, m, x: operator.delitem(l, s(3, 3)), "grows"),
    ("del slice -100:100", lambda l, m, x: operator.delitem(l, s(-100, 100)), "grows"),
    ("del slice 100:", lambda l, m, x: operator.delitem(l, s(100)), "grows"),
    ("del slice huge step", lambda l, m, x: operator.delitem(l, s(None, None, 2 ** 31)), "grows"),
    ("insert 0", lambda l, m, x: l.insert(0, ABSENT), "grows"),
    ("insert -1", lambda l, m, x: l.insert(-1, ABSENT), "grows"),
    ("insert 3", lambda l, m, x: l.insert(3, ABSENT), "grows"),
    ("insert beyond", lambda l, m, x: l.insert(100, ABSENT), "grows"),
    ("insert before", lambda l, m, x: l.insert(-100, ABSENT), "grows"),
    ("append", lambda l, m, x: l.append(ABSENT), "grows"),
    ("extend list", lambda l, m, x: l.extend([ABSENT, "w"]), "grows"),
    ("extend tuple", lambda l, m, x: l.extend((ABSENT,)), "grows"),
    ("extend empty", lambda l, m, x: l.extend([]), "grows"),
    ("extend range", lambda l, m, x: l.extend(range(3)), "grows"),
    ("extend generator", lambda l, m, x: l.extend(v * 2 for v in range(3)), "grows"),
    ("extend str", lambda l, m, x: l.extend("ab"), "grows"),
    ("extend managed", lambda l, m, x: l.extend(m([7, "eight"])), "grows"),
    ("extend itself", lambda l, m, x: l.extend(l), "grows"),
    ("+= list", lambda l, m, x: operator.iadd(l, [ABSENT]), "grows"),
    ("+= managed", lambda l, m, x: operator.iadd(l, m([ABSENT, None])), "grows"),
    ("+= itself", lambda l, m, x: operator.iadd(l, l), "grows"),
    ("+= generator", lambda l, m, x: operator.iadd(l, (v for v in "xy")), "grows"),
    ("*= 2", lambda l, m, x: operator.imul(l, 2), "grows"),
    ("*= 1", lambda l, m, x: operator.imul(l, 1), "grows"),
    ("*= 0", lambda l, m, x: operator.imul(l, 0), "grows"),
    ("*= -1", lambda l, m, x: operator.imul(l, -1), "grows"),
    ("+ list", lambda l, m, x: l + [ABSENT, "w"], ""),
    ("+ empty", lambda l, m, x: l + [], ""),
    ("+ managed", lambda l, m, x: l + m(["p", 0]), ""),
    ("+ itself", lambda l, m, x: l + l, ""),
    ("* 3", lambda l, m, x: l * 3, ""),
    ("* 1", lambda l, m, x: l * 1, ""),
    ("* 0", lambda l, m, x: l * 0, ""),
    ("* -2", lambda l, m, x: l * -2, ""),
    ("2 *", lambda l, m, x: 2 * l, ""),
    ("pop", lambda l, m, x: l.pop(), "grows"),
    ("pop 0", lambda l, m, x: l.pop(0), "grows"),
    ("pop -1", lambda l, m, x: l.pop(-1), "grows"),
    ("pop 2", lambda l, m, x: l.pop(2), "grows"),
    ("pop beyond", lambda l, m, x: l.pop(100), "grows"),
    ("pop before", lambda l, m, x: l.pop(-100), "grows"),
    ("remove present", lambda l, m, x: l.remove(x), "grows"),
    ("remove absent", lambda l, m, x: l.remove(ABSENT), "grows"),
    ("clear", lambda l, m, x: l.clear(), "grows"),
    ("reverse", lambda l, m, x: l.reverse(), ""),
    ("sort", lambda l, m, x: l.sort(), "sorts"),
    ("sort reverse", lambda l, m, x: l.sort(reverse=True), "sorts"),
    ("sort key None", lambda l, m, x: l.sort(key=None), "sorts"),
    ("copy", lambda l, m, x: l.copy(), ""),
    ("iteration", lambda l, m, x: list(iter(l)), ""),
    ("for loop", lambda l, m, x: [v for v in l], ""),
    ("reversed", lambda l, m, x: list(reversed(l)), ""),
    ("sequence unpacking", lambda l, m, x: (lambda *a: a)(*l), ""),
]

KINDS = ["list", "collection_base", "array_list", "array"]


def outcome(operation, target, make, x):
    try:
        result = operation(target, make, x)
    except Exception as error:  # noqa: BLE001 - the exception is the outcome
        return ("raises", type(error), str(error))
    if result is target:
        return ("the list itself",)
    return ("returns", type(result), result)


def cases():
    for name, operation, needs in OPERATIONS:
        for base_name, (values, present) in BASES.items():
            if "sorts" in needs and base_name == "mixed":
                continue
            if "present" in needs and present not in values:
                continue
            if "filled" in needs and not values:
                continue
            for kind in KINDS:
                if kind == "array" and "grows" in needs:
                    continue
                yield pytest.param(operation, values, present, kind,
                                   id="%s-%s-%s" % (name, base_name, kind))


@pytest.mark.parametrize("operation, values, present, kind", list(cases()))
def test_behaves_like_a_python_list(operation, values, present, kind, bulk):
    python = list(values)
    wrapper, handle = managed(values, kind)
    expected = outcome(operation, python, list, present)
    got = outcome(operation, wrapper, lambda items: managed(items, "list")[0], present)
    assert got == expected
    assert contents(handle) == python


# Every combination of bounds with each step: reading, deleting and assigning a
# slice of the right size agree with a Python list, except that a deletion
# whose step would reach managed code beyond 32 bits is refused (see the
# differences).
BOUNDS = [None, 0, 1, 3, -1, -3, 6, 7, 100, -100, 2 ** 70, -2 ** 70]
STEPS = [None, 1, 2, 3, -1, -2, -3, 2 ** 31, -2 ** 31, 2 ** 40, -2 ** 40, 2 ** 70, -2 ** 70]


@pytest.mark.parametrize("step", STEPS)
@pytest.mark.parametrize("kind", ["list", "array_list"])
def test_every_slice(step, kind):
    base = list(range(7))
    for start in BOUNDS:
        for stop in BOUNDS:
            key = slice(start, stop, step)
            wrapper, handle = managed(base, kind)
            assert wrapper[key] == base[key], key
            python = list(base)
            replacement = ["r%d" % i for i in range(len(python[key]))]
            python[key] = replacement
            wrapper[key] = replacement
            assert contents(handle) == python, key
            python = list(base)
            del python[key]
            wrapper, handle = managed(base, kind)
            # deletion passes a positive step negated
            if step is None or -2 ** 31 <= (-step if step > 0 else step):
                del wrapper[key]
                assert contents(handle) == python, key
            else:
                with pytest.raises(OverflowError):
                    del wrapper[key]


# ---- the documented differences -------------------------------------------------------------------
# Each row: the operation on [1, 2, 3, 4]; what the wrapper does and the
# managed list afterwards; what a Python list does and holds afterwards (None:
# not checked). An outcome is ("returns", value) or ("raises", type, text),
# a text of None when the interpreter's own wording varies.

def raises(error, text=None):
    return ("raises", error, text)


def returns(value):
    return ("returns", value)


DIFFERENCES = [
    ("slice assignment never shrinks", lambda l: operator.setitem(l, s(1, 3), ["x"]),
     raises(ValueError, "attempt to assign sequence of size 1 to extended slice of size 2"),
     [1, 2, 3, 4], returns(None), [1, "x", 4]),
    ("slice assignment never grows", lambda l: operator.setitem(l, s(4, None), ["x"]),
     raises(ValueError, "attempt to assign sequence of size 1 to extended slice of size 0"),
     [1, 2, 3, 4], returns(None), [1, 2, 3, 4, "x"]),
    ("a managed source never changes the size either",
     lambda l: operator.setitem(l, s(0, 2), managed(["x", "y", "z"])[0]),
     raises(ValueError, "attempt to assign sequence of size 3 to extended slice of size 2"),
     [1, 2, 3, 4], returns(None), ["x", "y", "z", 3, 4]),
    ("slice assignment of a non-iterable", lambda l: operator.setitem(l, s(1, 2), 5),
     raises(TypeError, "must assign iterable to extended slice"), [1, 2, 3, 4],
     raises(TypeError), [1, 2, 3, 4]),
    ("slice assignment takes sized sequences only",
     lambda l: operator.setitem(l, s(0, 2), iter("xy")),
     raises(TypeError, "must assign iterable to extended slice"), [1, 2, 3, 4],
     returns(None), ["x", "y", 3, 4]),
    ("sort keys are refused", lambda l: l.sort(key=abs),
     raises(ValueError, "custom sorting key is not supported"), [1, 2, 3, 4],
     returns(None), [1, 2, 3, 4]),
    ("sort takes its arguments also by position", lambda l: l.sort(None, True),
     returns(None), [4, 3, 2, 1], raises(TypeError), [1, 2, 3, 4]),
    ("index of a missing value", lambda l: l.index(42),
     raises(ValueError, "value is not in list"), [1, 2, 3, 4],
     raises(ValueError, "42 is not in list"), [1, 2, 3, 4]),
    ("item assignment out of range", lambda l: operator.setitem(l, 4, 0),
     raises(IndexError, "list index out of range"), [1, 2, 3, 4],
     raises(IndexError, "list assignment index out of range"), [1, 2, 3, 4]),
    ("item deletion out of range", lambda l: operator.delitem(l, -5),
     raises(IndexError, "list index out of range"), [1, 2, 3, 4],
     raises(IndexError, "list assignment index out of range"), [1, 2, 3, 4]),
    ("+ a tuple", lambda l: l + (5, 6), returns([1, 2, 3, 4, 5, 6]), [1, 2, 3, 4],
     raises(TypeError), [1, 2, 3, 4]),
    ("+ an iterator", lambda l: l + iter([5]), returns([1, 2, 3, 4, 5]), [1, 2, 3, 4],
     raises(TypeError), [1, 2, 3, 4]),
    ("+ a non-iterable", lambda l: l + 5,
     raises(ValueError, "argument must be iterable or sequence"), [1, 2, 3, 4],
     raises(TypeError), [1, 2, 3, 4]),
    ("a Python list + the wrapper", lambda l: [0] + l, raises(TypeError), [1, 2, 3, 4],
     returns([0, 1, 2, 3, 4]), [1, 2, 3, 4]),
    ("extend by a non-iterable", lambda l: l.extend(5),
     raises(ValueError, "argument must be iterable or sequence"), [1, 2, 3, 4],
     raises(TypeError, "'int' object is not iterable"), [1, 2, 3, 4]),
    ("+= a non-iterable", lambda l: operator.iadd(l, 5),
     raises(ValueError, "argument must be iterable or sequence"), [1, 2, 3, 4],
     raises(TypeError), [1, 2, 3, 4]),
    ("equality with a Python list", lambda l: l == [1, 2, 3, 4], returns(False), [1, 2, 3, 4],
     returns(True), [1, 2, 3, 4]),
    ("pop(None) pops the last element", lambda l: l.pop(None), returns(4), [1, 2, 3],
     raises(TypeError), [1, 2, 3, 4]),
    ("managed equality: True is not 1", lambda l: True in l, returns(False), [1, 2, 3, 4],
     returns(True), [1, 2, 3, 4]),
    ("managed equality: 1.0 is not 1", lambda l: l.count(1.0), returns(0), [1, 2, 3, 4],
     returns(1), [1, 2, 3, 4]),
    ("sorting values of different kinds", lambda l: (l.append("x"), l.sort()),
     raises(RuntimeError, proxy_error("System.InvalidOperationException",
                                      "Failed to compare two elements in the array.")),
     [1, 2, 3, 4, "x"], raises(TypeError), None),
    ("steps beyond 32 bits are refused", lambda l: operator.delitem(l, s(None, None, 2 ** 32)),
     raises(OverflowError, INT32_RANGE % -2 ** 32), [1, 2, 3, 4], returns(None), [2, 3, 4]),
    ("indices beyond 32 bits are refused", lambda l: l.insert(2 ** 31, 5),
     raises(OverflowError, INT32_RANGE % 2 ** 31), [1, 2, 3, 4], returns(None),
     [1, 2, 3, 4, 5]),
    ("values beyond 64 bits have no managed form", lambda l: l.append(2 ** 64),
     raises(TypeError, "can't build integer value from 'int'"), [1, 2, 3, 4], returns(None),
     [1, 2, 3, 4, 2 ** 64]),
    ("values of other types have no managed form", lambda l: l.append(Ellipsis),
     raises(TypeError, "unknown variant type"), [1, 2, 3, 4], returns(None),
     [1, 2, 3, 4, Ellipsis]),
]


def observe(operation, target):
    try:
        return returns(operation(target))
    except Exception as error:  # noqa: BLE001 - the exception is the outcome
        return ("raises", type(error), str(error))


def matches(got, expected):
    if expected[0] == "raises" and expected[2] is None:
        return got[:2] == expected[:2]
    return got == expected


@pytest.mark.parametrize("operation, ours, ours_after, theirs, theirs_after",
                         [pytest.param(*row[1:], id=row[0]) for row in DIFFERENCES])
def test_documented_differences(operation, ours, ours_after, theirs, theirs_after, bulk):
    wrapper, handle = managed([1, 2, 3, 4])
    got = observe(operation, wrapper)
    assert matches(got, ours), got
    assert contents(handle) == ours_after
    plain = [1, 2, 3, 4]
    got = observe(operation, plain)
    assert matches(got, theirs), got
    if theirs_after is not None:
        assert plain == theirs_after


# ---- the mends ------------------------------------------------------------------------------------

@pytest.mark.parametrize("kind", ["list", "collection_base", "array_list", "array"])
@pytest.mark.parametrize("source", ["itself", "another view of it"])
def test_slice_assignment_from_itself_reads_before_writing(kind, source, bulk):
    # Element by element, l[::-1] = l used to read elements it had already
    # overwritten: [a, b, c] became [a, b, a].
    wrapper, handle = managed(["a", "b", "c"], kind)
    value = wrapper
    if source == "another view of it":
        value = interop._IListWrapper._cast_to(wrapper).value
        assert value is not wrapper and probe.handle_of(value) != handle
    wrapper[::-1] = value
    assert contents(handle) == ["c", "b", "a"]
    wrapper[1::-1] = value[1:]
    assert contents(handle) == ["a", "b", "a"]


@pytest.mark.parametrize("operation, value", [
    (lambda l: operator.setitem(l, s(None, None, 2 ** 32), managed(["x"])[0]), 2 ** 32),
    (lambda l: operator.setitem(l, s(None, None, -2 ** 31 - 1), managed(["x"])[0]), -2 ** 31 - 1),
    (lambda l: operator.delitem(l, s(None, None, 2 ** 32)), -2 ** 32),
    (lambda l: operator.delitem(l, s(None, None, -2 ** 32 - 1)), -2 ** 32 - 1),
    (lambda l: operator.delitem(l, s(None, None, 2 ** 31 + 1)), -2 ** 31 - 1),
], ids=["set managed step 2**32", "set managed step -2**31-1", "del step 2**32",
        "del step -2**32-1", "del step 2**31+1"])
def test_steps_beyond_32_bits_never_reach_managed_code(operation, value, log, bulk):
    # Narrowed to 32 bits these became 0 or changed their sign.
    wrapper, handle = managed([1, 2, 3])
    log.clear()
    with pytest.raises(OverflowError) as caught:
        operation(wrapper)
    assert str(caught.value) == INT32_RANGE % value
    assert contents(handle) == [1, 2, 3]
    assert [line.split("(")[0] for line in log.entries("SiApiCntList.")] == []


# Item by item the positions of a slice are worked out in 64 bits, so a list or
# tuple is stored with any step, as in a Python list; each family the protocol
# serves: (make(values) -> (collection, handle), its values, a new value,
# fixed size).
def typed_strings(values):
    handle = control.new_element_array("String", values)
    return probe.wrap(generic._ArrayWrapper_CBE911FC, handle), handle


HUGE_STEP_FAMILIES = {
    "_IListWrapper": (lambda v: managed(v, "list"), ["a", "b", "c"], "z", False),
    "_ArrListWrapper": (lambda v: managed(v, "array_list"), ["a", "b", "c"], "z", False),
    "_ArrayWrapper": (lambda v: managed(v, "array"), ["a", "b", "c"], "z", True),
    "typed list adapter": (lambda v: adapted("FloatPointNumCollection", v), [1.0, 2.0, 3.0], 9.0,
                           False),
    "typed array": (typed_strings, ["a", "b", "c"], "z", True),
}
HUGE_STEP_ASSIGNMENTS = [
    ("2**40", 2 ** 40, lambda x: [x]),
    ("-2**40", -2 ** 40, lambda x: [x]),
    ("2**70 tuple", 2 ** 70, lambda x: (x,)),
    ("-2**63 tuple", -2 ** 63, lambda x: (x,)),
    ("2**40 wrong size", 2 ** 40, lambda x: [x, x]),
    ("-2**40 wrong size", -2 ** 40, lambda x: []),
]


def list_outcome(operation):
    try:
        return ("returns", operation())
    except Exception as error:  # noqa: BLE001 - the exception is the outcome
        return ("raises", type(error), str(error))


@pytest.mark.parametrize("filled", [True, False], ids=["filled", "empty"])
@pytest.mark.parametrize("name, step, value", HUGE_STEP_ASSIGNMENTS,
                         ids=[row[0] for row in HUGE_STEP_ASSIGNMENTS])
@pytest.mark.parametrize("family", HUGE_STEP_FAMILIES)
def test_a_list_or_tuple_is_stored_with_a_step_beyond_32_bits(family, name, step, value, filled,
                                                              log, balance):
    make, values, new, _ = HUGE_STEP_FAMILIES[family]
    values = values if filled else []
    collection, handle = make(values)
    python = list(values)
    key = s(None, None, step)
    expected = list_outcome(lambda: operator.setitem(python, key, value(new)))
    log.clear()
    assert list_outcome(lambda: operator.setitem(collection, key, value(new))) == expected
    assert contents(handle) == python
    # only item stores reach managed code, never a step
    assert not [line for line in log.entries() if "MpSetItems" in line]


@pytest.mark.parametrize("family", HUGE_STEP_FAMILIES)
def test_deleting_with_a_step_beyond_32_bits(family, log, balance):
    # MpRemoveItems takes the (negated) step as it is; an array removes nothing.
    make, values, _, fixed_size = HUGE_STEP_FAMILIES[family]
    collection, handle = make(values)
    log.clear()
    with pytest.raises((OverflowError, ValueError)) as caught:
        del collection[::2 ** 40]
    assert (type(caught.value), str(caught.value)) == (
        (ValueError, "elements removing not supported") if fixed_size
        else (OverflowError, INT32_RANGE % -2 ** 40))
    assert contents(handle) == values
    assert not [line for line in log.entries() if "MpRemoveItems" in line]


def test_a_step_that_fits_after_negation_still_deletes(log):
    wrapper, handle = managed([1, 2, 3])
    log.clear()
    del wrapper[::2 ** 31]
    assert contents(handle) == [2, 3]
    assert log.entries("SiApiCntList.") == ["SiApiCntList.MpRemoveItems(%d, 0, 1, %d)" % (
        handle, -2 ** 31)]


@pytest.mark.parametrize("slot, name", [(8, "_IListWrapper"), (9, "_ArrListWrapper"),
                                        (10, "_ArrayWrapper")])
def test_wrap_slots_give_none_for_handle_0(slot, name, balance):
    # They used to make a wrapper of handle 0.
    assert control.static_wrap_list(slot, 0) is None
    handle = control.new_list([1, 2], KIND_OF_TYPE[name])
    wrapper = control.static_wrap_list(slot, handle)
    assert type(wrapper) is getattr(interop, name)
    assert probe.handle_of(wrapper) == handle
    assert list(wrapper) == [1, 2] and len(wrapper) == 2


# ---- bad input ---------------------------------------------------------------------------------
# The exception and its text, and the managed list afterwards.

def _partial(l):
    l.extend([5, 6, object(), 7])


BAD_INPUT = [
    ("item 2**31", lambda l: l[2 ** 31], OverflowError, INT32_RANGE % 2 ** 31, [1, 2, 3]),
    ("item below -2**31", lambda l: l[-2 ** 31 - 4], OverflowError, INT32_RANGE % (-2 ** 31 - 1),
     [1, 2, 3]),
    ("set item 2**31", lambda l: operator.setitem(l, 2 ** 31, 0), OverflowError,
     INT32_RANGE % 2 ** 31, [1, 2, 3]),
    ("set item 2**31 to a bad value", lambda l: operator.setitem(l, 2 ** 31, object()),
     OverflowError, INT32_RANGE % 2 ** 31, [1, 2, 3]),
    ("del item 2**31", lambda l: operator.delitem(l, 2 ** 31), OverflowError,
     INT32_RANGE % 2 ** 31, [1, 2, 3]),
    ("item beyond 64 bits", lambda l: l[2 ** 70], IndexError,
     "cannot fit 'int' into an index-sized integer", [1, 2, 3]),
    ("insert 2**31", lambda l: l.insert(2 ** 31, 0), OverflowError, INT32_RANGE % 2 ** 31,
     [1, 2, 3]),
    ("insert -2**31-1", lambda l: l.insert(-2 ** 31 - 1, 0), OverflowError,
     INT32_RANGE % (-2 ** 31 - 1), [1, 2, 3]),
    ("insert a bad value", lambda l: l.insert(0, object()), TypeError, "unknown variant type",
     [1, 2, 3]),
    ("index start 2**40", lambda l: l.index(1, 2 ** 40), OverflowError, INT32_RANGE % 2 ** 40,
     [1, 2, 3]),
    ("index stop 2**40", lambda l: l.index(1, 0, 2 ** 40), OverflowError, INT32_RANGE % 2 ** 40,
     [1, 2, 3]),
    ("index start -2**40 before stop", lambda l: l.index(1, -2 ** 40, 2 ** 40), OverflowError,
     INT32_RANGE % -2 ** 40, [1, 2, 3]),
    ("index of a bad value", lambda l: l.index(object()), TypeError, "unknown variant type",
     [1, 2, 3]),
    ("pop 2**31", lambda l: l.pop(2 ** 31), OverflowError, INT32_RANGE % 2 ** 31, [1, 2, 3]),
    ("pop str", lambda l: l.pop("x"), TypeError,
     "argument should be integer or None, not 'str'", [1, 2, 3]),
    ("pop two arguments", lambda l: l.pop(1, 2), TypeError,
     "pop() takes at most 1 argument (2 given)", [1, 2, 3]),
    ("*= 2**31", lambda l: operator.imul(l, 2 ** 31), OverflowError,
     "the value of 'count' (2147483648) is out of the INT32 range", [1, 2, 3]),
    ("*= -2**31-1", lambda l: operator.imul(l, -2 ** 31 - 1), OverflowError,
     "the value of 'count' (-2147483649) is out of the INT32 range", [1, 2, 3]),
    ("* beyond memory", lambda l: l * (2 ** 62), MemoryError, "", [1, 2, 3]),
    ("append a bad value", lambda l: l.append(object()), TypeError, "unknown variant type",
     [1, 2, 3]),
    ("append beyond 64 bits", lambda l: l.append(-2 ** 63 - 1), TypeError,
     "can't build integer value from 'int'", [1, 2, 3]),
    ("extend stops at a bad value", _partial, TypeError, "unknown variant type",
     [1, 2, 3, 5, 6]),
    ("+= stops at a bad value", lambda l: operator.iadd(l, (8, object())), TypeError,
     "unknown variant type", [1, 2, 3, 8]),
    ("extend a non-iterable", lambda l: l.extend(None), ValueError,
     "argument must be iterable or sequence", [1, 2, 3]),
    ("extend an iterable that fails", lambda l: l.extend(iter(Failing())), ZeroDivisionError,
     "division by zero", [1, 2, 3, 10]),
    ("slice assignment stops at a bad value",
     lambda l: operator.setitem(l, s(None, None, -1), [7, object(), 9]), TypeError,
     "unknown variant type", [1, 2, 7]),
    ("slice assignment of too few", lambda l: operator.setitem(l, s(None, None, 2), (0,)),
     ValueError, "attempt to assign sequence of size 1 to extended slice of size 2", [1, 2, 3]),
    ("slice assignment of a sequence that fails", lambda l: operator.setitem(l, s(0, 2), Failing()),
     ZeroDivisionError, "division by zero", [1, 2, 3]),
    ("slice assignment of a set", lambda l: operator.setitem(l, s(0, 2), {1, 2}), TypeError,
     "must assign iterable to extended slice", [1, 2, 3]),
    ("remove a bad value", lambda l: l.remove(object()), TypeError, "unknown variant type",
     [1, 2, 3]),
    ("in a bad value", lambda l: object() in l, TypeError, "unknown variant type", [1, 2, 3]),
    ("count a bad value", lambda l: l.count(object()), TypeError, "unknown variant type",
     [1, 2, 3]),
    ("sort by a key", lambda l: l.sort(key=lambda v: -v), ValueError,
     "custom sorting key is not supported", [1, 2, 3]),
    ("sort with an unreadable reverse flag", lambda l: l.sort(reverse=Untruthful()),
     ZeroDivisionError, "division by zero", [1, 2, 3]),
    ("sort by an unknown keyword", lambda l: l.sort(order=1), TypeError, None, [1, 2, 3]),
    ("key of a wrong type", lambda l: l[None], TypeError,
     "list indices must be integers or slices, not NoneType", [1, 2, 3]),
    ("slice bound of a wrong type", lambda l: operator.delitem(l, s(None, 2.0)), TypeError,
     "slice indices must be integers or None or have an __index__ method", [1, 2, 3]),
]


class Failing:
    """A sized sequence and an iterable whose second element cannot be had."""

    def __len__(self):
        return 2

    def __getitem__(self, index):
        if index >= 1:
            return 1 / 0
        return 10

    def __iter__(self):
        yield 10
        yield 1 / 0


class Untruthful:
    def __bool__(self):
        return bool(1 / 0)


@pytest.mark.parametrize("kind", ["list", "array_list"])
@pytest.mark.parametrize("operation, error, text, after",
                         [pytest.param(*row[1:], id=row[0]) for row in BAD_INPUT])
def test_bad_input(operation, error, text, after, kind, bulk, balance):
    wrapper, handle = managed([1, 2, 3], kind)
    with pytest.raises(error) as caught:
        operation(wrapper)
    if text is not None:
        assert str(caught.value) == text
    assert contents(handle) == after


@pytest.mark.parametrize("call, error", [
    (lambda l: l.insert(0), TypeError), (lambda l: l.insert(1.5, 0), TypeError),
    (lambda l: l.index(), TypeError), (lambda l: l.index(1, "a"), TypeError),
    (lambda l: l.index(1, 0, 2, 3), TypeError), (lambda l: l.append(), TypeError),
    (lambda l: l.clear(1), TypeError), (lambda l: l.sort(1, 2, 3), TypeError),
])
def test_argument_parsing_errors_come_from_the_interpreter(call, error, log):
    # Their texts are the interpreter's own and differ between versions.
    wrapper, handle = managed([1, 2, 3])
    log.clear()
    with pytest.raises(error):
        call(wrapper)
    assert log.entries("SiApiCntList.") == []
    assert contents(handle) == [1, 2, 3]


# ---- the managed calls ---------------------------------------------------------------------------

def calls(log, handle, prefixes=("SiApiCntList.", "SiApiCntCollection.")):
    """The logged entry calls, with the list's handle written as h."""
    own = re.compile(r"\(%d(?=[,)])" % handle)
    return [own.sub("(h", line) for line in log.entries() if line.startswith(prefixes)]


def test_slice_assignment_from_a_managed_list_is_one_call(log):
    wrapper, handle = managed([1, 2, 3, 4])
    source, source_handle = managed(["x", "y"])
    log.clear()
    wrapper[0:2] = source
    assert calls(log, handle) == [
        "SiApiCntCollection.SqLength(h)",
        "SiApiCntCollection.SqLength(%d)" % source_handle,
        "SiApiCntList.MpSetItems(h, ref:%d, 0, 2, 1)" % source_handle]
    assert contents(handle) == ["x", "y", 3, 4]


def test_declined_slice_assignment_takes_the_elements_then_stores_them(log):
    control.set_list_bulk(False, decline_result=7)
    try:
        wrapper, handle = managed([1, 2, 3, 4])
        source, source_handle = managed(["x", "y"])
        log.clear()
        wrapper[3::-2] = source
    finally:
        control.set_list_bulk(True)
    assert calls(log, handle)[2:] == [
        "SiApiCntList.MpSetItems(h, ref:%d, 3, 2, -2)" % source_handle,
        "SiApiCntList.SqGetItem(%d, 0, out)" % source_handle,
        "SiApiCntList.SqGetItem(%d, 1, out)" % source_handle,
        'SiApiCntList.SqSetItemNoCheck(h, 3, "variant:3")',
        'SiApiCntList.SqSetItemNoCheck(h, 1, "variant:3")']
    assert contents(handle) == [1, "y", 3, "x"]


def test_slice_assignment_from_a_python_list_stores_each_element(log):
    wrapper, handle = managed([1, 2, 3, 4])
    log.clear()
    wrapper[::2] = ("a", None)
    assert calls(log, handle) == [
        "SiApiCntCollection.SqLength(h)",
        'SiApiCntList.SqSetItemNoCheck(h, 0, "variant:3")',
        'SiApiCntList.SqSetItemNoCheck(h, 2, "variant:0")']
    assert contents(handle) == ["a", 2, None, 4]


def test_size_mismatch_asks_nothing_more(log):
    wrapper, handle = managed([1, 2, 3, 4])
    source, source_handle = managed(["x", "y", "z"])
    log.clear()
    with pytest.raises(ValueError):
        wrapper[0:2] = source
    assert calls(log, handle) == ["SiApiCntCollection.SqLength(h)",
                                  "SiApiCntCollection.SqLength(%d)" % source_handle]


@pytest.mark.parametrize("key, entry", [
    (s(0, 4, 2), "MpRemoveItems(h, 2, 2, -2)"),
    (s(3, 0, -1), "MpRemoveItems(h, 3, 3, -1)"),
    (s(1, 4), "MpRemoveItems(h, 3, 3, -1)"),
    (s(0, 6, 2), "MpRemoveItems(h, 4, 3, -2)"),
    (s(2, 2), "MpRemoveItems(h, 1, 0, -1)"),
    (s(0, 0), "MpRemoveItems(h, 0, 0, -1)"),
    (s(None, None, -1), "MpRemoveItems(h, 5, 6, -1)"),
])
def test_slice_deletion_is_described_from_the_highest_index(key, entry, log):
    wrapper, handle = managed(list(range(6)))
    log.clear()
    del wrapper[key]
    assert calls(log, handle) == ["SiApiCntCollection.SqLength(h)", "SiApiCntList." + entry]


@pytest.mark.parametrize("operation, entries", [
    (lambda l: l[1], ["SqLength(h)", "SqGetItem(h, 1, out)"]),
    (lambda l: l[-1], ["SqLength(h)", "SqGetItem(h, 2, out)"]),
    (lambda l: l[-4], ["SqLength(h)", "SqGetItem(h, -1, out)"]),
    (lambda l: l[::2], ["SqLength(h)", "SqGetItemNoCheck(h, 0)", "SqGetItemNoCheck(h, 2)"]),
    (lambda l: operator.setitem(l, -1, "x"), ["SqLength(h)", 'SqSetItem(h, 2, "variant:3")']),
    (lambda l: operator.delitem(l, 0), ["SqLength(h)", "RemoveAt(h, 0)"]),
    (lambda l: l.copy(), ["SqLength(h)"] + ["SqGetItemNoCheck(h, %d)" % i for i in range(3)]),
    (lambda l: l * 0, ["SqLength(h)"] + ["SqGetItemNoCheck(h, %d)" % i for i in range(3)]),
    (lambda l: l * 4, ["SqLength(h)"] + ["SqGetItemNoCheck(h, %d)" % i for i in range(3)]),
    (lambda l: l + [1], ["SqLength(h)"] + ["SqGetItemNoCheck(h, %d)" % i for i in range(3)]),
    (lambda l: 5 in l, ['SqContains(h, "variant:6")']),
    (lambda l: l.contains(None), ['SqContains(h, "variant:0")']),
    (lambda l: l.count("a"), ['CountOf(h, "variant:3")']),
    (lambda l: len(l), ["SqLength(h)"]),
    (lambda l: l.length, ["SqLength(h)"]),
    (lambda l: operator.imul(l, 0), ["SqInplaceRepeat(h, 0)"]),
    (lambda l: operator.imul(l, -3), ["SqInplaceRepeat(h, -3)"]),
    (lambda l: l.append(2.5), ['Add(h, "variant:7")']),
    (lambda l: l.insert(-1, True), ['Insert(h, -1, "variant:5")']),
    (lambda l: l.insert(-9, True), ['Insert(h, -9, "variant:5")']),
    (lambda l: l.remove(1), ['Remove(h, "variant:6")']),
    (lambda l: l.pop(), ["Pop(h, 0, 0, out)"]),
    (lambda l: l.pop(None), ["Pop(h, 0, 0, out)"]),
    (lambda l: l.pop(-1), ["Pop(h, 1, -1, out)"]),
    (lambda l: l.pop(0), ["Pop(h, 1, 0, out)"]),
    (lambda l: l.index(1), ['IndexBy(h, 0, 0, 0, 0, "variant:6")']),
    (lambda l: l.index(1, -2), ['IndexBy(h, 1, -2, 0, 0, "variant:6")']),
    (lambda l: l.index(1, 0, 5), ['IndexBy(h, 1, 0, 1, 5, "variant:6")']),
    (lambda l: l.sort(), ["Sort(h, 0)"]),
    (lambda l: l.sort(None, 1), ["Sort(h, 1)"]),
    (lambda l: l.sort(reverse=[0]), ["Sort(h, 1)"]),
    (lambda l: l.reverse(), ["Reverse(h)"]),
    (lambda l: l.clear(), ["Clear(h)"]),
    (lambda l: l.extend((1, "a")), ['Add(h, "variant:6")', 'Add(h, "variant:3")']),
    (lambda l: l.extend(iter([1])), ['Add(h, "variant:6")']),
])
def test_the_entries_each_operation_calls(operation, entries, log):
    wrapper, handle = managed([1, 2, 3])
    log.clear()
    try:
        operation(wrapper)
    except Exception:  # noqa: BLE001 - only the calls matter here
        pass
    got = [line.split(".", 1)[1] for line in calls(log, handle)]
    assert got == entries


def test_repetition_fetches_each_element_once_and_repeats_the_same_object():
    wrapper, _ = managed(["a", 2.5])
    result = wrapper * 3
    assert result == ["a", 2.5] * 3
    assert result[0] is result[2] is result[4] and result[1] is result[3] is result[5]
    assert type(wrapper + []) is list and type(wrapper[:]) is list and type(wrapper.copy()) is list


@pytest.mark.parametrize("done, expected", [(1, [1, 2]), (0, [1, 2, 3, 4]), (-1, [1, 2, 3, 4]),
                                            (2, [1, 2, 3, 4])])
def test_extend_by_a_managed_list_offers_it_whole_first(done, expected, log):
    wrapper, handle = managed([1, 2])
    other, other_handle = managed([3, 4])
    if done != 1:
        control.set_list_bulk(False, decline_result=done)
    try:
        log.clear()
        wrapper.extend(other)
    finally:
        control.set_list_bulk(True)
    got = calls(log, handle)
    assert got[0] == "SiApiCntList.SqInplaceConcat(h, ref:%d)" % other_handle
    if done == 1:
        assert got == got[:1]
        assert contents(handle) == [1, 2, 3, 4]
    else:
        assert got[1:] == ["SiApiCntCollection.SqLength(%d)" % other_handle,
                           "SiApiCntList.SqGetItem(%d, 0, out)" % other_handle,
                           'SiApiCntList.Add(h, "variant:6")',
                           "SiApiCntList.SqGetItem(%d, 1, out)" % other_handle,
                           'SiApiCntList.Add(h, "variant:6")']
        assert contents(handle) == expected


def test_in_place_operators_return_the_wrapper_itself(log):
    wrapper, handle = managed([1, 2])
    same = wrapper
    wrapper += [3]
    assert wrapper is same
    wrapper *= 2
    assert wrapper is same
    assert contents(handle) == [1, 2, 3, 1, 2, 3]


def test_contains_and_in_answer_with_bools():
    wrapper, _ = managed([1, None])
    assert wrapper.contains(None) is True and wrapper.contains(2) is False
    assert (1 in wrapper) is True
    assert wrapper.length == 2


@pytest.mark.parametrize("entry, call", [
    ("SqGetItem", lambda l: l[0]),
    ("SqGetItemNoCheck", lambda l: l[0:2]),
    ("SqSetItem", lambda l: operator.setitem(l, 0, 1)),
    ("SqSetItemNoCheck", lambda l: operator.setitem(l, s(0, 1), [1])),
    ("Add", lambda l: l.append(1)),
    ("Insert", lambda l: l.insert(0, 1)),
    ("Remove", lambda l: l.remove(1)),
    ("RemoveAt", lambda l: operator.delitem(l, 0)),
    ("Pop", lambda l: l.pop()),
    ("Clear", lambda l: l.clear()),
    ("SqInplaceConcat", lambda l: l.extend(l)),
    ("SqInplaceRepeat", lambda l: operator.imul(l, 2)),
    ("MpSetItems", lambda l: operator.setitem(l, s(), l)),
    ("MpRemoveItems", lambda l: operator.delitem(l, s(0, 1))),
    ("Reverse", lambda l: l.reverse()),
    ("Sort", lambda l: l.sort()),
    ("IndexBy", lambda l: l.index(1)),
    ("SqContains", lambda l: 1 in l),
    ("CountOf", lambda l: l.count(1)),
])
def test_managed_failures_propagate_and_leave_the_list(entry, call):
    wrapper, handle = managed([1, 2, 3])
    control.script_exception("Zelmio.Tolmar.Interop.SiApiCntList." + entry,
                             "System.InvalidOperationException", "refused")
    with pytest.raises(RuntimeError) as caught:
        call(wrapper)
    assert str(caught.value) == proxy_error("System.InvalidOperationException", "refused")
    assert contents(handle) == [1, 2, 3]


@pytest.mark.parametrize("entry, status, call, error, text", [
    ("SqGetItem", 2, lambda l: l[0], IndexError, "list index out of range"),
    ("SqGetItem", 1, lambda l: l[0], RuntimeError, UNDEFINED % ("SqGetItem", 1)),
    # An unchecked read that hands back nothing gives no status of its own.
    ("SqGetItemNoCheck", 0, lambda l: l[0:1], RuntimeError, UNDEFINED % ("SqGetItemNoCheck", 0)),
    ("SqSetItem", 2, lambda l: operator.setitem(l, 0, 1), IndexError, "list index out of range"),
    ("SqSetItem", 5, lambda l: operator.setitem(l, 0, 1), RuntimeError,
     UNDEFINED % ("SqSetItem", 5)),
    ("RemoveAt", 2, lambda l: operator.delitem(l, 0), IndexError, "list index out of range"),
    ("Pop", 1, lambda l: l.pop(), IndexError, "pop from empty list"),
    ("Pop", 2, lambda l: l.pop(), IndexError, "pop index out of range"),
    ("Pop", 3, lambda l: l.pop(), RuntimeError, UNDEFINED % ("Pop", 3)),
    ("Remove", 0, lambda l: l.remove(1), ValueError, "list.remove(x): x not in list"),
    ("IndexBy", -1, lambda l: l.index(1), ValueError, "value is not in list"),
    ("IndexBy", -5, lambda l: l.index(1), ValueError, "value is not in list"),
])
def test_statuses(entry, status, call, error, text):
    wrapper, handle = managed([1, 2, 3])
    control.script_result("Zelmio.Tolmar.Interop.SiApiCntList." + entry, status)
    with pytest.raises(error) as caught:
        call(wrapper)
    assert str(caught.value) == text
    assert contents(handle) == [1, 2, 3]


@pytest.mark.parametrize("length, error, text", [
    (-1, RuntimeError, UNDEFINED % ("SqLength", -1)),
])
def test_a_negative_length_without_an_exception_is_an_error(length, error, text):
    wrapper, _ = managed([1])
    control.script_result("Zelmio.Tolmar.Interop.SiApiCntCollection.SqLength", length)
    with pytest.raises(error) as caught:
        len(wrapper)
    assert str(caught.value) == text


def test_length_failure_ends_indexing_before_any_other_call(log):
    wrapper, handle = managed([1])
    control.script_exception("Zelmio.Tolmar.Interop.SiApiCntCollection.SqLength",
                             "System.ObjectDisposedException", "gone")
    log.clear()
    with pytest.raises(RuntimeError):
        wrapper[0]
    assert calls(log, handle) == ["SiApiCntCollection.SqLength(h)"]


# ---- the types -----------------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["_IListWrapper", "_ColBaseWrapper"])
def test_method_tables(name):
    cls = getattr(interop, name)
    markers = {"_zelmio_clr_host", "_zelmio_clr_castable_obj", "_additional_interfaces",
               "_implicit_interfaces"}
    own = [key for key in vars(cls) if not key.startswith("__") and key not in markers]
    assert own == ["append", "insert", "extend", "remove", "pop", "clear", "index", "count",
                   "contains", "sort", "reverse", "copy", "get_type", "_type_of", "_cast_to",
                   "_cast_from", "_is_assignable", "_reinterpret_obj", "_cast_as", "length"]
    assert cls.__doc__ is None and cls.length.__doc__ is None
    assert all(getattr(cls, key).__doc__ is None for key in own)


@pytest.mark.parametrize("collection", ["VbaModuleCollection", "VbaProjectReferenceCollection"])
def test_vba_collections_use_the_list_protocol_of_their_base(collection):
    from zelmio.diagram import vba
    cls = getattr(vba, collection)
    assert cls.__base__ is interop._ColBaseWrapper
    handle = control.new_list(["m1", "m2"], "collection_base", "Zelmio.Diagram.Vba." + collection)
    wrapper = probe.wrap(cls, handle)
    wrapper.append("m3")
    assert wrapper[::-1] == ["m3", "m2", "m1"]
    del wrapper[0]
    assert list(wrapper) == ["m2", "m3"] == contents(handle)
