"""What the arguments of the list protocol may do, across every list and
collection type: make + or * pass the largest list length, and run Python
code that re-initialises the very object a call is about to reach."""
import operator
import re
import sys

import pytest

import zelmio.diagram as diagram
from adapter_helpers import collection, element
from generic_helpers import generic
from interop_helpers import control, log, probe
from list_helpers import contents, managed

assert log  # fixture


def typed(element_name, values):
    handle = control.new_element_array(element_name, values)
    return probe.wrap(getattr(generic, TYPED[element_name]), handle)


TYPED = {"String": "_ArrayWrapper_CBE911FC", "Int64": "_ArrayWrapper_E7C32114",
         "FontSourceBase": "_ArrayWrapper_487D88D9"}

# ---- lengths past the largest list ------------------------------------------------------------

# Each makes an object of two elements.
TWO_ELEMENTS = [
    ("_IListWrapper", lambda: managed([1, 2], "list")[0]),
    ("_ColBaseWrapper", lambda: managed([1, 2], "collection_base")[0]),
    ("_ArrayWrapper", lambda: managed([1, 2], "array")[0]),
    ("_ArrListWrapper", lambda: managed([1, 2], "array_list")[0]),
    ("_IColWrapper", lambda: managed([1, 2], "collection")[0]),
    ("_RoColBaseWrapper", lambda: managed([1, 2], "ro_collection")[0]),
    ("ShapeCollection", lambda: collection("ShapeCollection", [element("Shape"), None])[0]),
    ("FloatPointNumCollection", lambda: collection("FloatPointNumCollection", [1.0, 2.0])[0]),
    ("String[]", lambda: typed("String", ["a", "b"])),
    ("Int64[]", lambda: typed("Int64", [1, 2])),
    ("FontSourceBase[]", lambda: typed("FontSourceBase", [None, None])),
]


class Huge:
    """A sequence that reports the largest length and has no items to give."""

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, index):
        raise AssertionError("no item is read once the length is refused")


@pytest.mark.parametrize("operation", [
    lambda w: w + range(sys.maxsize),
    lambda w: w + Huge(),
    lambda w: w * sys.maxsize,
    lambda w: w * (sys.maxsize // 2 + 1),
], ids=["+ range", "+ sized", "* maxsize", "* half"])
@pytest.mark.parametrize("make", [row[1] for row in TWO_ELEMENTS],
                         ids=[row[0] for row in TWO_ELEMENTS])
def test_a_result_longer_than_any_list_is_a_memory_error(make, operation, balance):
    wrapper = make()
    with pytest.raises(MemoryError):
        operation(wrapper)
    assert len(wrapper) == 2
    del wrapper


# ---- an argument that re-initialises the target ---------------------------------------------
# A constructible collection's __init__ frees its managed collection and takes
# a new one. Python code run while an argument is converted may call it; the
# call must then reach the new collection, and the freed handle never reaches
# managed code.

class Converted:
    """An index or a truth value, renewing as the interpreter reads it."""

    def __init__(self, renew, value):
        self.renew, self.value = renew, value

    def __index__(self):
        self.renew()
        return self.value

    def __bool__(self):
        self.renew()
        return self.value


class Iterable:
    def __init__(self, renew, items):
        self.renew, self.items = renew, items

    def __iter__(self):
        self.renew()
        return iter(self.items)


class Sized(Iterable):
    """Read by its length and items: the iterator is never asked for."""

    def __len__(self):
        self.renew()
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


def extend_in_place(target, other):
    target += other


def renewing(target, fresh):
    """A callable that re-initialises target, once, to a new collection of fresh."""
    done = []

    def renew():
        if not done:
            done.append(True)
            target.__init__()
            target.extend(fresh)
    return renew


def freed_then_reached(lines, handle):
    """The calls that named handle after it was freed (asserting it was)."""
    freed = "ExchangeHost.FreeInstance(%d)" % handle
    assert freed in lines
    after = lines[lines.index(freed) + 1:]
    return [line for line in after if re.search(r"\b%d\b" % handle, line)]


# (id, operation(c, r, x, y), result(x, y) or None, contents(x, y) after): r
# re-initialises c to a collection of x; y is one more element.
RENEWING = [
    ("get item", lambda c, r, x, y: c[Converted(r, 1)], lambda x, y: x[1], lambda x, y: x),
    ("set item", lambda c, r, x, y: operator.setitem(c, Converted(r, 0), y), None,
     lambda x, y: [y] + x[1:]),
    ("del item", lambda c, r, x, y: operator.delitem(c, Converted(r, 0)), None, lambda x, y: x[1:]),
    ("insert", lambda c, r, x, y: c.insert(Converted(r, 1), y), None,
     lambda x, y: x[:1] + [y] + x[1:]),
    ("pop", lambda c, r, x, y: c.pop(Converted(r, 0)), lambda x, y: x[0], lambda x, y: x[1:]),
    ("index from", lambda c, r, x, y: c.index(x[2], Converted(r, 1)), lambda x, y: 2,
     lambda x, y: x),
    ("get slice", lambda c, r, x, y: c[Converted(r, 1):], lambda x, y: x[1:], lambda x, y: x),
    ("set slice", lambda c, r, x, y: operator.setitem(c, slice(Converted(r, 0), 1), [y]), None,
     lambda x, y: [y] + x[1:]),
    ("del slice", lambda c, r, x, y: operator.delitem(c, slice(Converted(r, 0), 1)), None,
     lambda x, y: x[1:]),
    ("set slice from a sized", lambda c, r, x, y: operator.setitem(c, slice(0, 1), Sized(r, [y])),
     None, lambda x, y: [y] + x[1:]),
    ("extend by a sized", lambda c, r, x, y: c.extend(Sized(r, [y])), None, lambda x, y: x + [y]),
    ("extend by an iterable", lambda c, r, x, y: c.extend(Iterable(r, [y])), None,
     lambda x, y: x + [y]),
    ("+= an iterable", lambda c, r, x, y: extend_in_place(c, Iterable(r, [y])), None,
     lambda x, y: x + [y]),
    ("+ a sized", lambda c, r, x, y: c + Sized(r, [y]), lambda x, y: x + [y], lambda x, y: x),
]
# Numbers only: fonts have no order.
SORTING = ("sort", lambda c, r, x, y: c.sort(reverse=Converted(r, True)), None,
           lambda x, y: sorted(x, reverse=True))

# Each class and what makes its old elements, the fresh ones and one more.
RENEWABLE = {
    "FontCollection": lambda: ([element("Font") for _ in range(3)],
                               [element("Font") for _ in range(3)], element("Font")),
    "FloatPointNumCollection": lambda: ([1.0, 2.0, 3.0], [10.0, 30.0, 20.0], 5.0),
}


@pytest.mark.parametrize("name, operation, result, after", [
    pytest.param(name, *row[1:], id="%s-%s" % (name, row[0]))
    for name in RENEWABLE
    for row in RENEWING + ([SORTING] if name == "FloatPointNumCollection" else [])])
def test_an_argument_that_renews_the_collection_leads_the_call_to_the_new_one(
        name, operation, result, after, log, balance):
    old, fresh, more = RENEWABLE[name]()
    target, old_handle = collection(name, old)
    log.clear()
    got = operation(target, renewing(target, fresh), fresh, more)
    assert freed_then_reached(control.call_log(), old_handle) == []
    new_handle = probe.handle_of(target)
    assert new_handle != old_handle
    if result is not None:
        assert got == result(fresh, more)
    assert contents(new_handle) == after(fresh, more)
    del target, got, old, fresh, more


# An element given to index() whose bounds, converted after it, re-initialise
# it and store it at position 1: index() must look for the new object.
def interop_list(kind):
    return lambda: managed([1, 2, 3], kind)[0]


SEARCHED = [
    ("_IListWrapper", interop_list("list"), lambda: element("Shape"), ()),
    ("_ColBaseWrapper", interop_list("collection_base"), lambda: element("Shape"), ()),
    ("_ArrayWrapper", interop_list("array"), lambda: element("Shape"), ()),
    ("_ArrListWrapper", interop_list("array_list"), lambda: element("Shape"), ()),
    ("ShapeCollection",
     lambda: collection("ShapeCollection", [element("Shape") for _ in range(3)])[0],
     lambda: element("Shape"), ()),
    ("FontSourceBase[]", lambda: typed("FontSourceBase", [None, None, None]),
     lambda: diagram.FileFontSource("a.ttf"), ("b.ttf",)),
]


@pytest.mark.parametrize("make, make_value, init_args", [row[1:] for row in SEARCHED],
                         ids=[row[0] for row in SEARCHED])
def test_index_converts_its_value_after_the_bounds_that_may_renew_it(
        make, make_value, init_args, log, balance):
    target, value = make(), make_value()
    old_handle = probe.handle_of(value)

    def renew():
        value.__init__(*init_args)
        target[1] = value

    log.clear()
    assert target.index(value, Converted(renew, 0)) == 1
    assert freed_then_reached(control.call_log(), old_handle) == []
    del target, value


# ---- a key that renews the collection to another length ---------------------------------------
# The key is converted before the length is read, as a Python list does: the
# positions it gives are those of the new collection, whatever its length.

# (id, operation(c, k, x, y)): k(v) is a key of value v, x the new contents,
# y one more element. Each runs on the collection and on a list of x.
RESIZING = [
    ("get [-1]", lambda c, k, x, y: c[k(-1)]),
    ("set [-1]", lambda c, k, x, y: operator.setitem(c, k(-1), y)),
    ("del [-1]", lambda c, k, x, y: operator.delitem(c, k(-1))),
    ("get [a:]", lambda c, k, x, y: c[k(1):]),
    ("get [a:b]", lambda c, k, x, y: c[k(1):10]),
    ("get [a:b] by stop", lambda c, k, x, y: c[1:k(10)]),
    ("get [:-1]", lambda c, k, x, y: c[:k(-1)]),
    ("get [::-1]", lambda c, k, x, y: c[::k(-1)]),
    ("del [a:]", lambda c, k, x, y: operator.delitem(c, slice(k(1), None))),
    ("del [a:b] past the end", lambda c, k, x, y: operator.delitem(c, slice(k(1), 10))),
    ("del [:-1]", lambda c, k, x, y: operator.delitem(c, slice(None, k(-1)))),
    ("set [-2:]", lambda c, k, x, y: operator.setitem(c, slice(k(-2), None), [y, y])),
    ("set [a:b] past the end",
     lambda c, k, x, y: operator.setitem(c, slice(k(1), 10), [y] * (len(x) - 1))),
    ("set [a::2]",
     lambda c, k, x, y: operator.setitem(c, slice(k(0), None, 2), [y] * len(x[::2]))),
    ("+ a sized", lambda c, k, x, y: plus(c, Sized(lambda: operator.index(k(0)), [y]))),
    ("+ an iterable", lambda c, k, x, y: plus(c, Iterable(lambda: operator.index(k(0)), [y]))),
]


def plus(target, other):
    """target + other; a plain list, the model, adds only a list."""
    return target + (list(other) if isinstance(target, list) else other)

# Each class and what makes n new elements; the old collection has three.
RESIZED = {
    "FontCollection": lambda n: [element("Font") for _ in range(n)],
    "FloatPointNumCollection": lambda n: [10.0 * (i + 1) for i in range(n)],
}


@pytest.mark.parametrize("size", [2, 5], ids=["shorter", "longer"])
@pytest.mark.parametrize("name, operation", [
    pytest.param(name, row[1], id="%s-%s" % (name, row[0]))
    for name in RESIZED for row in RESIZING])
def test_a_key_that_renews_the_collection_reads_the_new_length(
        name, operation, size, log, balance):
    old, _, more = RENEWABLE[name]()
    fresh = RESIZED[name](size)
    model = list(fresh)
    expected = operation(model, int, fresh, more)
    target, old_handle = collection(name, old)
    renew = renewing(target, fresh)
    log.clear()
    got = operation(target, lambda value: Converted(renew, value), fresh, more)
    assert freed_then_reached(control.call_log(), old_handle) == []
    assert got == expected
    assert contents(probe.handle_of(target)) == model
    del target, got, expected, old, fresh, model, more
