"""The item fetchers managed code calls to read a Python list or sequence given
for an E[] argument: the table's layout, every element type from a list and
from a tuple, and the index, error and reference rules of the two forms."""
import ctypes
import sys
import weakref

import pytest

from generic_helpers import (POSITIONED, POSITIONS, control, decode, ids, native_of, refusal,
                             sample)
from interop_helpers import inside_a_managed_call


KEEP_UNTOUCHED = control.KEEP_UNTOUCHED
STRING = POSITIONED[-1]
DOUBLE = POSITIONED[-3]


def test_the_table_is_one_array_of_fetchers_in_slot_order():
    table = control.callback("SetPyGenericCallbacks")
    blocks = (ctypes.c_void_p * (2 * POSITIONS)).from_address(table)
    assert [blocks[k] - blocks[0] for k in range(2 * POSITIONS)] == [8 * k for k in range(2 * POSITIONS)]
    fetchers = (ctypes.c_void_p * (2 * POSITIONS)).from_address(blocks[0])
    assert all(fetchers) and len(set(fetchers)) == 2 * POSITIONS


def fetch(slot, container, index):
    status, words, kept = control.generic_fetch(slot, container, index)
    return status, words, kept


@pytest.mark.parametrize("form", ["list", "tuple"])
@pytest.mark.parametrize("element", POSITIONED, ids=ids(POSITIONED))
def test_each_element_through_its_fetcher(element, form, balance):
    values = sample(element)
    container = list(values) if form == "list" else tuple(values)
    slot = element["position"] + (0 if form == "list" else POSITIONS)
    for index, value in enumerate(values):
        status, words, kept = fetch(slot, container, index)
        assert status == 0 and decode(element, words) == native_of(element, value)
        # a list lends its item; the sequence form hands its reference over
        assert kept is (KEEP_UNTOUCHED if form == "list" else value)
    bad = [7] if form == "list" else (7,)
    with pytest.raises(TypeError) as caught:
        fetch(slot, bad, 0)
    assert str(caught.value) == refusal(element)
    assert control.static_last_status() == -1


class Items:
    """A sized sequence whose item access raises the given error past its end."""

    def __init__(self, items, error=IndexError):
        self.items, self.error = items, error

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        if not 0 <= index < len(self.items):
            raise self.error(index)
        return self.items[index]


class Overrun(IndexError):
    pass


@pytest.mark.parametrize("form, container, index, status, error", [
    ("list", [1.5, 2.5], 2, -2, (IndexError, "list index out of range")),
    ("list", [1.5, 2.5], -1, -2, (IndexError, "list index out of range")),
    ("tuple", (1.5, 2.5), 2, -2, (IndexError, "tuple index out of range")),
    ("tuple", (1.5, 2.5), -1, 0, 2.5),
    ("sequence", Items([1.5], Overrun), 1, -2, (Overrun, "1")),
    ("sequence", Items([1.5], KeyError), 1, -1, (KeyError, "1")),
    # a list fetcher given another object fails with the interpreter's error
    ("list", (1.5,), 0, -1, (SystemError, None)),
], ids=["list end", "list negative", "tuple end", "tuple negative", "IndexError subclass", "KeyError",
        "no list"])
def test_indices_and_item_errors(form, container, index, status, error):
    slot = DOUBLE["position"] + (0 if form == "list" else POSITIONS)
    if status == 0:
        got, words, kept = fetch(slot, container, index)
        assert (got, decode(DOUBLE, words), kept) == (0, error, error)
        return
    with pytest.raises(error[0]) as caught:
        fetch(slot, container, index)
    if error[1] is not None:
        assert str(caught.value) == error[1]
    assert control.static_last_status() == status


def test_a_failed_sequence_conversion_keeps_nothing():
    item = object()
    container = (item,)
    before = sys.getrefcount(item)
    with pytest.raises(TypeError) as caught:
        fetch(STRING["position"] + POSITIONS, container, 0)
    assert str(caught.value) == "can't build String from 'object'"
    assert sys.getrefcount(item) == before
    # the keep slot is left alone, and nothing is written
    status, words, kept = control.generic_fetch(STRING["position"], ["ok"], 0)
    assert (status, kept) == (0, KEEP_UNTOUCHED)


def test_a_string_view_points_into_the_kept_item():
    second = "".join(["second", "\u4e2d"])  # a str of its own, width 2
    status, words, kept = fetch(STRING["position"] + POSITIONS, ("first", second), 1)
    assert status == 0 and kept is second and decode(STRING, words) == second
    assert words[0] & 0xFFFFFFFF == len(second) and words[0] >> 32 == 2


def test_none_in_a_string_list_is_a_view_of_length_minus_one():
    status, words, _ = fetch(STRING["position"], [None], 0)
    assert status == 0 and words[0] & 0xFFFFFFFF == 0xFFFFFFFF and decode(STRING, words) is None


class Text(str):  # can be referred to weakly
    pass


def test_a_list_items_characters_outlive_its_list_until_the_call_ends():
    items = [Text("\u00e9 text of its own")]
    watch = weakref.ref(items[0])

    def read():
        status, words, kept = fetch(STRING["position"], items, 0)
        items.clear()  # the user's code runs while managed code holds the view
        return status, kept, decode(STRING, words), watch() is not None

    assert inside_a_managed_call(read) == (0, KEEP_UNTOUCHED, "\u00e9 text of its own", True)
    assert watch() is None
