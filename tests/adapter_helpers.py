"""What the tests of the collection classes' typed list adapters share."""

import zelmio.diagram as diagram
from interop_helpers import control, probe

from repo_root import REPO

from bindings.generator import class_data  # noqa: E402

GENERIC = "Zelmio.Tolmar.Generic."
VALUE_HASHES = class_data.VALUE_ELEMENTS


def _adapted():
    classes = class_data.load_classes(REPO)
    hashes = {c["name"]: c["hash"] for c in classes if c["module"] == ""}
    hashes.update(VALUE_HASHES)
    return [(c["name"], c["list_adapter"], hashes[c["list_adapter"]])
            for c in classes if c["list_adapter"]]


# (collection class, element class or "Double", hash), in the order of the names.
ADAPTED = _adapted()
HASH = {name: digits for name, _, digits in ADAPTED}


def element(name):
    """A wrapper of a new managed object of the root class."""
    return probe.wrap(getattr(diagram, name), control.new_object("Zelmio.Diagram." + name))


def collection(name, elements=()):
    """A wrapper of a new managed collection of the class holding the elements
    (wrappers or None, or floats), and its handle."""
    handle = control.new_collection("Zelmio.Diagram." + name, [
        e if isinstance(e, float) else (probe.handle_of(e) if e is not None else 0)
        for e in elements])
    return probe.wrap(getattr(diagram, name), handle), handle


def contents(handle):
    """The managed collection's elements, read past the adapter."""
    return control.list_values(handle)


def list_class(name):
    return GENERIC + "SiApiCntList_" + HASH[name]


def collection_class(name):
    return GENERIC + "SiApiCntCollection_" + HASH[name]


def enumerable_class(name):
    return GENERIC + "SiApiEnumerable_" + HASH[name]


def iterator_type(name):
    return getattr(diagram._tolmar._generic, "_IterWrapper_" + HASH[name])
