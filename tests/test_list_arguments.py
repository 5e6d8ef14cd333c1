"""What the arguments of the list protocol may do, across every list and
collection type: make + or * pass the largest list length."""
import gc
import sys

import pytest

from adapter_helpers import collection, element
from generic_helpers import generic
from interop_helpers import control, probe
from list_helpers import managed


@pytest.fixture
def untouched():
    """Nothing leaked, freed twice or faulted on the managed side."""
    gc.collect()
    before = control.live_handles(), control.double_free_count(), list(control.faults())
    yield
    gc.collect()
    assert (control.live_handles(), control.double_free_count(), list(control.faults())) == before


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
@pytest.mark.parametrize("make", [row[1] for row in TWO_ELEMENTS], ids=[row[0] for row in TWO_ELEMENTS])
def test_a_result_longer_than_any_list_is_a_memory_error(make, operation, untouched):
    wrapper = make()
    with pytest.raises(MemoryError):
        operation(wrapper)
    assert len(wrapper) == 2
    del wrapper
