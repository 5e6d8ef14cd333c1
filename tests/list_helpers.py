"""Shared pieces of the tests of the collection, list and array wrapper types."""

import pytest

from interop_helpers import control, interop, probe

TYPE_OF_KIND = {"collection": "_IColWrapper", "ro_collection": "_RoColBaseWrapper",
                "list": "_IListWrapper", "collection_base": "_ColBaseWrapper",
                "array": "_ArrayWrapper", "array_list": "_ArrListWrapper"}
KIND_OF_TYPE = {name: kind for kind, name in TYPE_OF_KIND.items()}

MANAGED_CLASS = {"_IColWrapper": "SiApiCntCollection",
                 "_RoColBaseWrapper": "SiApiReadOnlyCollectionBase",
                 "_IListWrapper": "SiApiCntList", "_ColBaseWrapper": "SiApiCollectionBase",
                 "_ArrayWrapper": "SiApiArray", "_ArrListWrapper": "SiApiArrayList"}
INTERFACE = {"_IColWrapper": "System.Collections.ICollection",
             "_RoColBaseWrapper": "System.Collections.ReadOnlyCollectionBase",
             "_IListWrapper": "System.Collections.IList",
             "_ColBaseWrapper": "System.Collections.CollectionBase",
             "_ArrayWrapper": "System.Array", "_ArrListWrapper": "System.Collections.ArrayList"}

# The managed class whose entries a type's list operations call.
LIST_CLASS = {"list": "SiApiCntList", "collection_base": "SiApiCntList", "array": "SiApiArray",
              "array_list": "SiApiArrayList"}
# ...and the one that answers its length.
LENGTH_CLASS = {"list": "SiApiCntCollection", "collection_base": "SiApiCntCollection",
                "array": "SiApiArray", "array_list": "SiApiArrayList",
                "collection": "SiApiCntCollection", "ro_collection": "SiApiCntCollection"}

INT32_RANGE = "the index (%d) is out of the INT32 range"


def full_class(short):
    return "Zelmio.Tolmar.Interop." + short


def managed(values=(), kind="list"):
    """A wrapper of the kind's type over a new managed collection of the values, and its handle."""
    handle = control.new_list(values, kind)
    return probe.wrap(getattr(interop, TYPE_OF_KIND[kind]), handle), handle


def contents(handle):
    return control.list_values(handle)


@pytest.fixture(params=["bulk accepted", "bulk declined"])
def bulk(request):
    """Runs a test with the managed bulk entries doing the work, then handing it back."""
    control.set_list_bulk(request.param == "bulk accepted")
    yield request.param
    control.set_list_bulk(True)
