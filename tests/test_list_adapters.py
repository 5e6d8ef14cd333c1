"""The typed list adapters of the collection classes: the type rows they fill, the
managed calls each operation makes, statuses, failures and element conversions,
the mended faults, iteration, and readiness when a managed class of an adapter
is missing. How the operations compare with Python's list is
test_list_adapter_differential.py."""
import gc
import math
import operator
import re

import pytest

import zelmio.diagram as diagram
from adapter_helpers import (collection, collection_class, contents, element, enumerable_class,
                             iterator_type, list_class)
from interop_helpers import control, log, probe, proxy_error
from list_helpers import INT32_RANGE, bulk
from startup_helpers import MISSING_CLASS, MISSING_METHOD, SCENARIO_PRELUDE, bind_error, run_scenario

assert bulk and log  # fixtures

LIST_METHODS = ["extend", "insert", "pop", "index", "count", "sort", "reverse", "copy", "append",
                "remove", "clear", "contains"]
CASTING = ["get_type", "_type_of", "_cast_to", "_cast_from", "_reinterpret_obj", "_cast_as",
           "_is_assignable"]
MARKERS = {"_zelmio_clr_host", "_zelmio_clr_castable_obj", "_additional_interfaces",
           "_implicit_interfaces"}
NOT_INITIALIZED = "one or more refereced type is not initialized"
# An entry of a ShapeCollection that gave a status it does not define, and no error.
UNDEFINED = "%s of zelmio.diagram.ShapeCollection failed with status %d and no error"


def own_keys(cls):
    return [key for key in vars(cls)
            if key not in MARKERS and (not key.startswith("__") or key in ("__enter__", "__exit__"))]


# ---- the type --------------------------------------------------------------------------------

@pytest.mark.parametrize("name, disposable", [("ShapeCollection", False), ("PageCollection", True),
                                              ("FloatPointNumCollection", False),
                                              ("TabsCollection", False)])
def test_list_methods_head_the_method_table_and_length_the_properties(name, disposable):
    cls = getattr(diagram, name)
    keys = own_keys(cls)
    assert keys[:12] == LIST_METHODS
    rest = keys[12:]
    if disposable:
        assert rest[:2] == ["__enter__", "__exit__"]
    assert "__enter__" not in rest[2:]
    methods_end = rest.index("get_type")
    assert rest[methods_end:methods_end + 7] == CASTING
    assert rest[methods_end + 7] == "length"
    assert all(getattr(cls, key).__doc__ is None for key in LIST_METHODS + ["length"])


def test_length_is_read_only_and_agrees_with_len():
    shapes, _ = collection("ShapeCollection", [element("Shape"), None])
    assert shapes.length == len(shapes) == 2
    with pytest.raises(AttributeError):
        shapes.length = 5


def test_with_on_a_page_collection():
    pages, handle = collection("PageCollection", [element("Page")])
    with pages as inside:
        assert inside is pages
        assert len(inside) == 1
    assert control.is_disposed(handle)


# ---- the managed calls ---------------------------------------------------------------------

def calls(log, handle, names):
    """The adapter's logged calls: the class shortened to List, Collection or
    Enumerable, the collection's handle written h and element handles by name."""
    got = []
    for line in log.entries("SiApi"):
        if not re.match(r"SiApi(CntList|CntCollection|Enumerable)_", line):
            continue
        kind, _, rest = line.partition("_")
        call = rest.split(".", 1)[1]
        call = re.sub(r"\b%d\b" % handle, "h", call)
        for name, value in names.items():
            call = re.sub(r"\b%d\b" % value, name, call)
        got.append({"SiApiCntList": "List", "SiApiCntCollection": "Collection",
                    "SiApiEnumerable": "Enumerable"}[kind] + "." + call)
    return got


def objects():
    """A ShapeCollection of three shapes, the shapes and a fourth one, and their handle names."""
    shapes = [element("Shape") for _ in range(4)]
    adapted, handle = collection("ShapeCollection", shapes[:3])
    names = {"e%d" % i: probe.handle_of(shape) for i, shape in enumerate(shapes)}
    return adapted, handle, shapes, names


READ = ["Collection.SqLength(h)"] + ["List.SqGetItemNoCheck(h, %d)" % i for i in range(3)]

OBJECT_CALLS = [
    (lambda c, e: c[1], ["Collection.SqLength(h)", "List.SqGetItem(h, 1, out)"]),
    (lambda c, e: c[-1], ["Collection.SqLength(h)", "List.SqGetItem(h, 2, out)"]),
    (lambda c, e: c[-4], ["Collection.SqLength(h)", "List.SqGetItem(h, -1, out)"]),
    (lambda c, e: c[::2], ["Collection.SqLength(h)", "List.SqGetItemNoCheck(h, 0)",
                           "List.SqGetItemNoCheck(h, 2)"]),
    (lambda c, e: operator.setitem(c, -1, e[0]), ["Collection.SqLength(h)", "List.SqSetItem(h, 2, e0)"]),
    (lambda c, e: operator.setitem(c, 0, None), ["Collection.SqLength(h)", "List.SqSetItem(h, 0, 0)"]),
    (lambda c, e: operator.delitem(c, 0), ["Collection.SqLength(h)", "List.RemoveAt(h, 0)"]),
    (lambda c, e: operator.setitem(c, slice(None, None, 2), (e[3], None)),
     ["Collection.SqLength(h)", "List.SqSetItemNoChek(h, 0, e3)", "List.SqSetItemNoChek(h, 2, 0)"]),
    (lambda c, e: operator.setitem(c, slice(None, None, -1), [e[3], e[0], None]),
     ["Collection.SqLength(h)", "List.SqSetItemNoChek(h, 2, e3)", "List.SqSetItemNoChek(h, 1, e0)",
      "List.SqSetItemNoChek(h, 0, 0)"]),
    (lambda c, e: operator.delitem(c, slice(0, 3, 2)), ["Collection.SqLength(h)",
                                                        "List.MpRemoveItems(h, 2, 2, -2)"]),
    (lambda c, e: operator.delitem(c, slice(1, 1)), ["Collection.SqLength(h)",
                                                     "List.MpRemoveItems(h, 0, 0, -1)"]),
    (lambda c, e: c.copy(), READ),
    (lambda c, e: c * 0, READ),
    (lambda c, e: c * 3, READ),
    (lambda c, e: c + [1], READ),
    (lambda c, e: e[0] in c, ["Collection.SqContains(h, e0)"]),
    (lambda c, e: None in c, ["Collection.SqContains(h, 0)"]),
    (lambda c, e: c.contains(e[1]), ["Collection.SqContains(h, e1)"]),
    (lambda c, e: c.count(None), ["List.CountOf(h, 0)"]),
    (lambda c, e: len(c), ["Collection.SqLength(h)"]),
    (lambda c, e: c.length, ["Collection.SqLength(h)"]),
    (lambda c, e: operator.imul(c, 0), ["List.SqInplaceRepeat(h, 0)"]),
    (lambda c, e: operator.imul(c, -3), ["List.SqInplaceRepeat(h, -3)"]),
    (lambda c, e: c.append(None), ["Collection.Add(h, 0)"]),
    (lambda c, e: c.append(e[3]), ["Collection.Add(h, e3)"]),
    (lambda c, e: c.insert(-1, e[3]), ["List.Insert(h, -1, e3)"]),
    (lambda c, e: c.insert(100, None), ["List.Insert(h, 100, 0)"]),
    (lambda c, e: c.remove(e[0]), ["Collection.Remove(h, e0)"]),
    (lambda c, e: c.pop(), ["List.Pop(h, 0, 0, out)"]),
    (lambda c, e: c.pop(None), ["List.Pop(h, 0, 0, out)"]),
    (lambda c, e: c.pop(-1), ["List.Pop(h, 1, -1, out)"]),
    (lambda c, e: c.pop(2), ["List.Pop(h, 1, 2, out)"]),
    (lambda c, e: c.index(e[1]), ["List.IndexBy(h, 0, 0, 0, 0, e1)"]),
    (lambda c, e: c.index(e[1], -1), ["List.IndexBy(h, 1, -1, 0, 0, e1)"]),
    (lambda c, e: c.index(e[1], 0, 5), ["List.IndexBy(h, 1, 0, 1, 5, e1)"]),
    (lambda c, e: c.sort(), ["List.Sort(h, 0)"]),
    (lambda c, e: c.sort(None, True), ["List.Sort(h, 1)"]),
    (lambda c, e: c.sort(key=None, reverse=[]), ["List.Sort(h, 0)"]),
    (lambda c, e: c.sort(reverse=2), ["List.Sort(h, 1)"]),
    (lambda c, e: c.reverse(), ["List.Reverse(h)"]),
    (lambda c, e: c.clear(), ["Collection.Clear(h)"]),
    (lambda c, e: c.extend((e[3], None)), ["Collection.Add(h, e3)", "Collection.Add(h, 0)"]),
    (lambda c, e: c.extend(iter([e[3]])), ["Collection.Add(h, e3)"]),
    (lambda c, e: type(c).__iter__(c), ["Enumerable.GetEnumerator(h, out)"]),
]


@pytest.mark.parametrize("operation, entries", OBJECT_CALLS)
def test_the_entries_each_operation_calls(operation, entries, log):
    adapted, handle, shapes, names = objects()
    log.clear()
    try:
        operation(adapted, shapes)
    except Exception:  # noqa: BLE001 - only the calls matter here
        pass
    assert calls(log, handle, names) == entries


NUMBER_CALLS = [
    (lambda c: c.append(2.5), ["Collection.Add(h, 2.5)"]),
    (lambda c: operator.setitem(c, 0, -0.0), ["Collection.SqLength(h)", "List.SqSetItem(h, 0, -0)"]),
    (lambda c: c.insert(-1, 1e300), ["List.Insert(h, -1, 1E+300)"]),
    (lambda c: c.index(2.5, 1), ["List.IndexBy(h, 1, 1, 0, 0, 2.5)"]),
    (lambda c: c.count(math.inf), ["List.CountOf(h, Infinity)"]),
    (lambda c: math.nan in c, ["Collection.SqContains(h, NaN)"]),
    (lambda c: c.remove(-math.inf), ["Collection.Remove(h, -Infinity)"]),
    (lambda c: operator.setitem(c, slice(None, None, 2), (0.5, 1.0)),
     ["Collection.SqLength(h)", "List.SqSetItemNoChek(h, 0, 0.5)", "List.SqSetItemNoChek(h, 2, 1)"]),
    (lambda c: c[1], ["Collection.SqLength(h)", "List.SqGetItem(h, 1, out)"]),
    (lambda c: c.pop(), ["List.Pop(h, 0, 0, out)"]),
]


@pytest.mark.parametrize("operation, entries", NUMBER_CALLS)
def test_numbers_cross_as_doubles(operation, entries, log):
    numbers, handle = collection("FloatPointNumCollection", [1.5, 2.5, 3.5])
    log.clear()
    try:
        operation(numbers)
    except ValueError:  # an absent number: only the calls matter here
        pass
    assert calls(log, handle, {}) == entries


def test_another_collection_is_offered_whole_first(log):
    adapted, handle, shapes, names = objects()
    other, other_handle = collection("ShapeCollection", [shapes[3]])
    names["o"] = other_handle
    log.clear()
    adapted.extend(other)
    adapted[0:1] = other
    assert calls(log, handle, names) == [
        "List.SqInplaceConcat(h, ref:o)", "Collection.SqLength(h)", "Collection.SqLength(o)",
        "List.MpSetItems(h, ref:o, 0, 1, 1)"]
    assert contents(handle) == [shapes[3], shapes[1], shapes[2], shapes[3]]


def test_repetition_reads_each_element_once_and_repeats_the_object():
    adapted, _, shapes, _ = objects()
    result = adapted * 2
    assert result == shapes[:3] * 2
    assert all(result[i] is result[i + 3] for i in range(3))
    assert type(adapted + []) is list and type(adapted[:]) is list and type(adapted.copy()) is list


# ---- statuses and failures -----------------------------------------------------------------------

def entry(table, name):
    return (list_class if table == "List" else collection_class)("ShapeCollection") + "." + name


STATUSES = [
    ("List", "SqGetItem", 2, lambda c: c[0], IndexError, "list index out of range"),
    ("List", "SqGetItem", 1, lambda c: c[0], RuntimeError, UNDEFINED % ("SqGetItem", 1)),
    ("List", "SqSetItem", 2, lambda c: operator.setitem(c, 0, None), IndexError,
     "list index out of range"),
    ("List", "SqSetItem", 5, lambda c: operator.setitem(c, 0, None), RuntimeError,
     UNDEFINED % ("SqSetItem", 5)),
    ("List", "RemoveAt", 2, lambda c: operator.delitem(c, 0), IndexError, "list index out of range"),
    ("List", "Pop", 1, lambda c: c.pop(), IndexError, "pop from empty list"),
    ("List", "Pop", 2, lambda c: c.pop(7), IndexError, "pop index out of range"),
    ("List", "Pop", 3, lambda c: c.pop(), RuntimeError, UNDEFINED % ("Pop", 3)),
    ("Collection", "Remove", 0, lambda c: c.remove(None), ValueError,
     "list.remove(x): x not in list"),
    ("List", "IndexBy", -1, lambda c: c.index(None), ValueError, "value is not in list"),
    ("List", "IndexBy", -7, lambda c: c.index(None), ValueError, "value is not in list"),
    # A negative answer to `in` without an exception never reaches the interpreter.
    ("Collection", "SqContains", -1, lambda c: None in c, RuntimeError,
     UNDEFINED % ("SqContains", -1)),
    ("Collection", "SqContains", -2, lambda c: c.contains(None), RuntimeError,
     UNDEFINED % ("SqContains", -2)),
]


@pytest.mark.parametrize("table, name, status, call, error, text", STATUSES)
def test_statuses(table, name, status, call, error, text, log, balance):
    adapted, handle, shapes, _ = objects()
    control.script_result(entry(table, name), status)
    with pytest.raises(error) as caught:
        call(adapted)
    assert str(caught.value) == text
    assert contents(handle) == shapes[:3]


def test_membership_answers_with_bools():
    adapted, handle, shapes, _ = objects()
    control.script_result(entry("Collection", "SqContains"), 7)
    assert (None in adapted) is True
    assert adapted.contains(shapes[3]) is False and adapted.contains(shapes[0]) is True


NEGATIVE_COUNT = UNDEFINED % ("SqLength", -1)


@pytest.mark.parametrize("call", [
    len, lambda c: c.length, bool, lambda c: c[0],
    lambda c: c[:], lambda c: c.copy(), lambda c: c + [], lambda c: c * 2,
    lambda c: operator.setitem(c, 0, None), lambda c: operator.delitem(c, slice(None)),
    lambda c: list(reversed(c)),
], ids=["len", "length", "bool", "item", "slice", "copy", "+", "*", "set item",
        "del slice", "reversed"])
def test_a_negative_count_is_an_error(call, log, balance):
    # The count goes to the interpreter and sizes lists: a negative one without
    # an exception must not be taken as a length.
    adapted, handle, shapes, _ = objects()
    control.script_result(entry("Collection", "SqLength"), -1)
    with pytest.raises(RuntimeError) as caught:
        call(adapted)
    assert str(caught.value) == NEGATIVE_COUNT
    assert contents(handle) == shapes[:3]
    assert control.script_pending(entry("Collection", "SqLength")) == 0


class Unconvertible:
    def __index__(self):
        raise ZeroDivisionError("no index")


# A key is converted before the count is read, as a Python list does: a bad
# key is what is reported, and the count is never asked for.
@pytest.mark.parametrize("failure", [
    lambda name: control.script_exception(name, "System.ObjectDisposedException", "gone"),
    lambda name: control.script_result(name, -1),
], ids=["failing count", "negative count"])
@pytest.mark.parametrize("key, error, text", [
    ("a", TypeError, "list indices must be integers or slices, not str"),
    (Unconvertible(), ZeroDivisionError, "no index"),
    (slice("a", None), TypeError,
     "slice indices must be integers or None or have an __index__ method"),
    (slice(0, None, Unconvertible()), ZeroDivisionError, "no index"),
], ids=["wrong key", "failing index", "wrong bound", "failing bound"])
@pytest.mark.parametrize("operation", [
    operator.getitem, lambda c, k: operator.setitem(c, k, None), operator.delitem,
], ids=["get", "set", "del"])
def test_a_bad_key_is_reported_before_the_count(operation, key, error, text, failure, log):
    adapted, handle, _, names = objects()
    failure(entry("Collection", "SqLength"))
    log.clear()
    with pytest.raises(error) as caught:
        operation(adapted, key)
    assert str(caught.value) == text
    assert calls(log, handle, names) == []


MANAGED_FAILURES = [
    ("List", "SqGetItem", lambda c, e: c[0]),
    ("List", "SqGetItemNoCheck", lambda c, e: c[0:2]),
    ("List", "SqSetItem", lambda c, e: operator.setitem(c, 0, e)),
    ("List", "SqSetItemNoChek", lambda c, e: operator.setitem(c, slice(0, 1), [e])),
    ("List", "Insert", lambda c, e: c.insert(0, e)),
    ("List", "RemoveAt", lambda c, e: operator.delitem(c, 0)),
    ("List", "Pop", lambda c, e: c.pop()),
    ("List", "SqInplaceConcat", lambda c, e: c.extend(c)),
    ("List", "SqInplaceRepeat", lambda c, e: operator.imul(c, 2)),
    ("List", "MpSetItems", lambda c, e: operator.setitem(c, slice(None), c)),
    ("List", "MpRemoveItems", lambda c, e: operator.delitem(c, slice(0, 1))),
    ("List", "Reverse", lambda c, e: c.reverse()),
    ("List", "Sort", lambda c, e: c.sort()),
    ("List", "IndexBy", lambda c, e: c.index(e)),
    ("List", "CountOf", lambda c, e: c.count(e)),
    ("Collection", "SqLength", lambda c, e: len(c)),
    ("Collection", "Add", lambda c, e: c.append(e)),
    ("Collection", "Remove", lambda c, e: c.remove(e)),
    ("Collection", "Clear", lambda c, e: c.clear()),
    ("Collection", "SqContains", lambda c, e: e in c),
]


@pytest.mark.parametrize("table, name, call", MANAGED_FAILURES,
                         ids=["%s.%s" % row[:2] for row in MANAGED_FAILURES])
def test_managed_failures_propagate_and_leave_the_collection(table, name, call, balance):
    adapted, handle, shapes, _ = objects()
    control.script_exception(entry(table, name), "System.InvalidOperationException", "refused")
    with pytest.raises(RuntimeError) as caught:
        call(adapted, shapes[3])
    assert str(caught.value) == proxy_error("System.InvalidOperationException", "refused")
    assert contents(handle) == shapes[:3]


class Failing:
    """A sized sequence and an iterable whose second item cannot be had."""

    def __init__(self, first):
        self.first = first

    def __len__(self):
        return 3

    def __getitem__(self, index):
        if index >= 1:
            raise ZeroDivisionError("division by zero")
        return self.first

    def __iter__(self):
        yield self.first
        raise ZeroDivisionError("division by zero")


BAD_INPUT = [
    ("append an int", lambda c, e: c.append(5), TypeError, "can't build Shape value from 'int'",
     [0, 1, 2]),
    ("append another class", lambda c, e: c.append(diagram.Diagram()), TypeError,
     "can't build Shape value from 'zelmio.diagram.Diagram'", [0, 1, 2]),
    ("extend stops at a bad value", lambda c, e: c.extend([e, 5, e]), TypeError,
     "can't build Shape value from 'int'", [0, 1, 2, 3]),
    ("extend by a str", lambda c, e: c.extend("ab"), TypeError, "can't build Shape value from 'str'",
     [0, 1, 2]),
    ("extend by an iterable that fails", lambda c, e: c.extend(iter(Failing(e))),
     ZeroDivisionError, "division by zero", [0, 1, 2, 3]),
    ("extend an element", lambda c, e: c.extend(e), ValueError,
     "argument must be iterable or sequence", [0, 1, 2]),
    ("+ a sequence that fails", lambda c, e: c + Failing(e), ZeroDivisionError, "division by zero",
     [0, 1, 2]),
    ("+ an iterable that fails", lambda c, e: c + iter(Failing(e)), ZeroDivisionError,
     "division by zero", [0, 1, 2]),
    ("* beyond memory", lambda c, e: c * 2 ** 62, MemoryError, "", [0, 1, 2]),
    ("*= beyond 32 bits", lambda c, e: operator.imul(c, 2 ** 31), OverflowError,
     "the value of 'count' (2147483648) is out of the INT32 range", [0, 1, 2]),
    ("*= below 32 bits", lambda c, e: operator.imul(c, -2 ** 31 - 1), OverflowError,
     "the value of 'count' (-2147483649) is out of the INT32 range", [0, 1, 2]),
    ("slice assignment of a sequence that fails",
     lambda c, e: operator.setitem(c, slice(None), Failing(e)), ZeroDivisionError,
     "division by zero", [0, 1, 2]),
    ("slice assignment stops at a bad value",
     lambda c, e: operator.setitem(c, slice(None, None, -1), [e, 5, e]), TypeError,
     "can't build Shape value from 'int'", [0, 1, 3]),
    ("slice assignment of a str", lambda c, e: operator.setitem(c, slice(None), "abc"), TypeError,
     "can't build Shape value from 'str'", [0, 1, 2]),
    ("slice assignment of a set", lambda c, e: operator.setitem(c, slice(0, 1), {e}), TypeError,
     "must assign iterable to extended slice", [0, 1, 2]),
    ("item 2**31", lambda c, e: c[2 ** 31], OverflowError, INT32_RANGE % 2 ** 31, [0, 1, 2]),
    ("item five below -2**31", lambda c, e: c[-2 ** 31 - 6], OverflowError,
     INT32_RANGE % (-2 ** 31 - 3), [0, 1, 2]),
    ("item three below -2**31 fits", lambda c, e: c[-2 ** 31 - 3], IndexError,
     "list index out of range", [0, 1, 2]),
    ("set item 2**31 to a bad value", lambda c, e: operator.setitem(c, 2 ** 31, 5), OverflowError,
     INT32_RANGE % 2 ** 31, [0, 1, 2]),
    ("set item to an int", lambda c, e: operator.setitem(c, 0, 5), TypeError,
     "can't build Shape value from 'int'", [0, 1, 2]),
    ("insert 2**31", lambda c, e: c.insert(2 ** 31, e), OverflowError, INT32_RANGE % 2 ** 31,
     [0, 1, 2]),
    ("insert an int at 2**31", lambda c, e: c.insert(2 ** 31, 5), TypeError,
     "can't build Shape value from 'int'", [0, 1, 2]),
    ("index stop 2**31", lambda c, e: c.index(e, 0, 2 ** 31), OverflowError,
     INT32_RANGE % 2 ** 31, [0, 1, 2]),
    ("index start reported first", lambda c, e: c.index(e, -2 ** 31 - 1, 2 ** 40), OverflowError,
     INT32_RANGE % (-2 ** 31 - 1), [0, 1, 2]),
    ("index of an int", lambda c, e: c.index(5, 2 ** 40), TypeError,
     "can't build Shape value from 'int'", [0, 1, 2]),
    ("pop 2**31", lambda c, e: c.pop(2 ** 31), OverflowError, INT32_RANGE % 2 ** 31, [0, 1, 2]),
    ("pop str", lambda c, e: c.pop("x"), TypeError, "argument should be integer or None, not 'str'",
     [0, 1, 2]),
    ("pop two arguments", lambda c, e: c.pop(1, 2), TypeError,
     "pop() takes at most 1 argument (2 given)", [0, 1, 2]),
    ("sort by a key", lambda c, e: c.sort(key=len), ValueError,
     "custom sorting key is not supported", [0, 1, 2]),
    ("sort by a key with a failing reverse", lambda c, e: c.sort(key=len, reverse=Untruthful()),
     ZeroDivisionError, "division by zero", [0, 1, 2]),
    ("key of a wrong type", lambda c, e: operator.setitem(c, 1.5, e), TypeError,
     "list indices must be integers or slices, not float", [0, 1, 2]),
    ("slice step 0", lambda c, e: operator.delitem(c, slice(None, None, 0)), ValueError,
     "slice step cannot be zero", [0, 1, 2]),
]


class Untruthful:
    def __bool__(self):
        raise ZeroDivisionError("division by zero")


@pytest.mark.parametrize("operation, error, text, after",
                         [pytest.param(*row[1:], id=row[0]) for row in BAD_INPUT])
def test_bad_input(operation, error, text, after, bulk, balance):
    adapted, handle, shapes, _ = objects()
    with pytest.raises(error) as caught:
        operation(adapted, shapes[3])
    assert str(caught.value) == text
    assert contents(handle) == [shapes[i] for i in after]


@pytest.mark.parametrize("call", [
    lambda c: c.insert(0), lambda c: c.insert(1.5, None), lambda c: c.index(),
    lambda c: c.index(None, "a"), lambda c: c.index(None, 0, 2, 3), lambda c: c.index(None, start=1),
    lambda c: c.index(None, None), lambda c: c.append(), lambda c: c.clear(1),
    lambda c: c.sort(1, 2, 3), lambda c: c.sort(order=1),
])
def test_argument_parsing_errors_come_from_the_interpreter(call, log):
    adapted, handle, shapes, names = objects()
    log.clear()
    with pytest.raises(TypeError):
        call(adapted)
    assert calls(log, handle, names) == []


# ---- numbers --------------------------------------------------------------------------------

@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, -0.0, 5e-324, 1.7976931348623157e308])
def test_numbers_pass_unchanged_both_ways(value):
    numbers, handle = collection("FloatPointNumCollection")
    numbers.append(value)
    numbers.extend([value])
    got = [numbers[0], numbers[-1:][0], numbers.copy()[0], numbers.pop()]
    assert all(type(v) is float for v in got)
    assert all(math.copysign(1, v) == math.copysign(1, value) for v in got)
    assert all(v == value or (math.isnan(v) and math.isnan(value)) for v in got)


def test_a_value_of_a_wrong_type_is_reported_before_a_position_out_of_range():
    numbers, handle = collection("FloatPointNumCollection", [1.0])
    with pytest.raises(TypeError) as caught:
        numbers.insert(2 ** 31, "x")
    assert str(caught.value) == "numeric argument expected, got 'str'"
    with pytest.raises(OverflowError) as caught:
        numbers.insert(2 ** 31, 1.0)
    assert str(caught.value) == INT32_RANGE % 2 ** 31
    with pytest.raises(TypeError) as caught:
        numbers.extend([2.0, 2, 3.0])
    assert str(caught.value) == "numeric argument expected, got 'int'"
    assert contents(handle) == [1.0, 2.0]


# ---- elements -------------------------------------------------------------------------------

def is_assignable_calls(log, element_name):
    return [line for line in log.entries() if ".btp_IsAssignable(" in line
            and "TlmCs_%s_" % element_name[:8] in line]


def test_an_element_of_a_derived_class_needs_no_managed_question(log):
    coordinates, handle = collection("CoordinateCollection")
    line = element("LineTo")
    log.clear()
    coordinates.append(line)
    assert line in coordinates and coordinates.count(line) == 1 and coordinates.index(line) == 0
    assert [line for line in log.entries() if "btp_IsAssignable" in line] == []
    assert type(coordinates[0]) is diagram.Coordinate


def test_an_object_of_the_base_class_is_taken_when_the_managed_side_assigns_it(log):
    lines, handle = collection("LineToCollection")
    plain = element("Coordinate")
    with pytest.raises(TypeError) as caught:
        lines.append(plain)
    assert str(caught.value) == "can't build LineTo value from 'zelmio.diagram.Coordinate'"
    # A Coordinate over a managed LineTo, as a CoordinateCollection gives it.
    coordinates, _ = collection("CoordinateCollection", [element("LineTo")])
    over_a_line = coordinates[0]
    assert type(over_a_line) is diagram.Coordinate
    log.clear()
    lines.append(over_a_line)
    assert len(is_assignable_calls(log, "LineTo")) == 1
    assert contents(handle) == [over_a_line] and type(lines[0]) is diagram.LineTo


def test_elements_of_a_format_text_collection_are_format_texts():
    texts, _ = collection("FormatTxtCollection", [element("Txt"), element("Cp")])
    assert [type(t) for t in texts[:]] == [diagram.FormatTxt] * 2
    assert type(texts.pop(0)) is diagram.FormatTxt


def test_a_tabs_collection_holds_tab_collections():
    tab = element("Tab")
    inner, inner_handle = collection("TabCollection", [tab])
    tabs, handle = collection("TabsCollection", [inner])
    first = tabs[0]
    assert type(first) is diagram.TabCollection and first == inner
    assert type(first[0]) is diagram.Tab and first[0] == tab
    tabs.append(first)
    assert contents(handle) == [inner, inner]


def test_reading_twice_gives_two_objects_and_releases_both(balance):
    adapted, _, shapes, _ = objects()
    before = control.live_handles()
    first, second = adapted[0], adapted[0]
    assert first is not second and first == second
    assert control.live_handles() == before + 2
    del first, second
    gc.collect()
    assert control.live_handles() == before


# ---- the mends ------------------------------------------------------------------------------

@pytest.mark.parametrize("name", ["ShapeCollection", "FloatPointNumCollection"])
@pytest.mark.parametrize("source", ["itself", "another view of it"])
def test_reversed_self_assignment_reads_before_writing(name, source, log):
    # Element by element, c[::-1] = c used to read elements it had already
    # overwritten: [a, b, c] became [c, b, c].
    values = [1.0, 2.0, 3.0] if name == "FloatPointNumCollection" else [element("Shape") for _ in range(3)]
    adapted, handle = collection(name, values)
    value = adapted if source == "itself" else type(adapted)._cast_to(adapted).value
    control.set_list_bulk(False)
    try:
        log.clear()
        adapted[::-1] = value
    finally:
        control.set_list_bulk(True)
    assert contents(handle) == values[::-1]
    entries = [line.split("(")[0].split(".")[1] for line in log.entries("SiApiCnt")]
    first_store = entries.index("SqSetItemNoChek")
    assert entries[first_store:] == ["SqSetItemNoChek"] * 3
    assert entries.count("SqGetItem") == 3


def test_pop_none_is_pop(log):
    adapted, handle, shapes, names = objects()
    log.clear()
    assert adapted.pop(None) == shapes[2]
    assert adapted.pop() == shapes[1]
    assert calls(log, handle, names) == ["List.Pop(h, 0, 0, out)"] * 2
    assert contents(handle) == shapes[:1]


# ---- iteration ------------------------------------------------------------------------------

def test_iter_gives_the_element_types_iterator_which_owns_the_enumerator(balance):
    adapted, handle, _, _ = objects()
    before = control.live_handles()
    iterator = type(adapted).__iter__(adapted)
    assert type(iterator) is iterator_type("ShapeCollection")
    assert control.live_handles() == before + 1
    del iterator
    gc.collect()
    assert control.live_handles() == before


def test_iteration_failures(log, balance):
    adapted, handle, _, _ = objects()
    name = enumerable_class("ShapeCollection") + ".GetEnumerator"
    control.script_exception(name, "System.InvalidOperationException", "no")
    with pytest.raises(RuntimeError) as caught:
        iter(adapted)
    assert str(caught.value) == proxy_error("System.InvalidOperationException", "no")
    control.script_result(name, -1)
    with pytest.raises(RuntimeError) as caught:
        iter(adapted)
    assert str(caught.value) == UNDEFINED % ("GetEnumerator", -1)
    # No enumerator: None, which iter() refuses.
    control.script_result(name, 0)
    assert type(adapted).__iter__(adapted) is None
    control.script_result(name, 0)
    with pytest.raises(TypeError):
        iter(adapted)


# ---- readiness --------------------------------------------------------------------------------
# A failed bind lasts for the process: each scenario runs in a fresh interpreter.

PRELUDE = SCENARIO_PRELUDE + r"""
def shown(result):
    return "ok" if result is None else repr(type(result).__name__)

def managed(name):
    return control.new_object("Zelmio.Diagram." + name)

def made(name, elements=()):
    # The collection refers to the element objects; the handles made here go.
    handles = [managed(e) if e else 0 for e in elements]
    made = control.new_collection("Zelmio.Diagram." + name, handles)
    for handle in handles:
        if handle:
            probe.release(handle)
    return probe.wrap(getattr(diagram, name), made)

def creations(name):
    cls = getattr(diagram, name)
    return [attempt(probe.wrap, cls, managed(name)), attempt(probe.wrap, cls, managed(name)),
            attempt(cls._type_of), attempt(cls._cast_as, None)]
"""


def referenced(text):
    return [["TypeError", NOT_INITIALIZED, True], ["TypeError", text, True]]


def own(text):
    return [["TypeError", text, True]]


def generic(kind, digits):
    return "Zelmio.Tolmar.Generic.%s_%s" % (kind, digits)


def test_a_missing_managed_class_or_entry_disables_its_collection_only(run_python):
    act_pop = generic("SiApiCntList", "2D372A74")
    connect = generic("SiApiCntCollection", "2D7B2168")
    char = generic("SiApiEnumerable", "A34C487D")
    color_own = "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_ColorEnt_4C95F8EF"
    missing = ",".join([act_pop + ".Pop", connect + ".CountOf", char,
                        color_own + ".btp_TypeOf", generic("SiApiCntList", "42C9445B")])
    out = run_scenario(run_python, PRELUDE, missing, r"""
for name in ("ActCollection", "ConnectCollection", "CharCollection", "ColorEntryCollection"):
    out[name] = creations(name)
annotations = made("AnnotationCollection", ["Annotation"])
annotations.append(None)
out["AnnotationCollection"] = [len(annotations), type(annotations[0]).__name__, annotations[1]]
del annotations
out["shapes"] = attempt(probe.wrap, diagram.ShapeCollection, managed("ShapeCollection"))
""")
    act = bind_error(act_pop, "Pop", MISSING_METHOD)
    assert out["ActCollection"] == [referenced(act)] * 4
    count_of = bind_error(connect, "CountOf", MISSING_METHOD)
    assert out["ConnectCollection"] == [referenced(count_of)] * 4
    enumerable = bind_error(char, "GetEnumerator", MISSING_CLASS)
    assert out["CharCollection"] == [referenced(enumerable)] * 4
    # Its own table failed first: the adapter's is never asked, nothing is chained.
    assert out["ColorEntryCollection"] == [own(bind_error(color_own, "btp_TypeOf", MISSING_METHOD))] * 4
    assert out["AnnotationCollection"] == [2, "Annotation", None]
    assert out["shapes"] == "'ShapeCollection'"


@pytest.mark.parametrize("missing, failing", [
    ("Zelmio.Tolmar.Interop.SiApiDisposable", "disposable"),
    ("Zelmio.Tolmar.Interop.SiApiDisposable," + generic("SiApiEnumerable", "D86D7C46"), "adapter"),
])
def test_a_page_collection_asks_the_disposable_type_after_its_adapter(run_python, missing, failing):
    out = run_scenario(run_python, PRELUDE, missing, r"""
out["pages"] = creations("PageCollection")
out["masters"] = attempt(probe.wrap, diagram.MasterCollection, managed("MasterCollection"))
""")
    if failing == "disposable":
        text = bind_error("Zelmio.Tolmar.Interop.SiApiDisposable", "btp_IsAssignable", MISSING_CLASS)
    else:
        text = bind_error(generic("SiApiEnumerable", "D86D7C46"), "GetEnumerator", MISSING_CLASS)
    assert out["pages"] == [referenced(text)] * 4
    assert out["masters"] == "'MasterCollection'"


def test_a_collection_whose_element_class_is_not_ready(run_python):
    annotation = "TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Annotati_44FAF46A"
    tab_list = generic("SiApiCntList", "148CCE19")
    out = run_scenario(run_python, PRELUDE, annotation + ".btp_IsAssignable," + tab_list + ".Sort", r"""
notes = made("AnnotationCollection", ["Annotation", None])
out["usable"] = [len(notes), notes.length, attempt(notes.reverse), attempt(notes.sort)]
before = control.live_handles()
# reversed and sorted: the null element first
out["reads"] = [attempt(lambda: notes[0]), attempt(lambda: notes[1]), attempt(lambda: notes[:]),
                attempt(notes.copy), attempt(lambda: notes * 2), attempt(notes.pop, 1)]
gc.collect()
out["reads leave no handle"] = control.live_handles() == before
out["takes"] = [attempt(notes.append, None), attempt(notes.append, diagram.Diagram()),
                attempt(notes.append, 5), attempt(notes.count, None)]
out["after"] = [len(notes), attempt(notes.clear), len(notes)]
tabs = made("TabsCollection", ["TabCollection", None])
out["tabs"] = [len(tabs), attempt(lambda: tabs[1]), attempt(lambda: tabs[0]),
               attempt(tabs.append, None), attempt(tabs.append, diagram.Diagram())]
del notes, tabs
""")
    text = own(bind_error(annotation, "btp_IsAssignable", MISSING_METHOD))
    assert out["usable"] == [2, 2, "ok", "ok"]
    assert out["reads"] == ["ok", text, text, text, text, text]
    assert out["reads leave no handle"] is True
    assert out["takes"] == ["ok", text, [["TypeError", "can't build Annotation value from 'int'", True]],
                            "'int'"]
    assert out["after"] == [2, "ok", 0]  # one popped, None appended
    tab = referenced(bind_error(tab_list, "Sort", MISSING_METHOD))
    assert out["tabs"] == [2, "ok", tab, "ok", tab]
