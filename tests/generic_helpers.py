"""What the tests of the typed arrays, iterators, array arguments and item
fetchers share: the element data, wrapped objects of an element type, and the
native form a fetcher writes, decoded."""
import ctypes
import struct

import zelmio.diagram as diagram
from zelmio import tessaly
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

from repo_root import REPO

from bindings.generator import class_data, element_data  # noqa: E402

generic = diagram._tolmar._generic
POSITIONS = element_data.POSITIONS


def _load():
    classes = class_data.load_classes(REPO)
    types = class_data.load_generic_types(REPO, classes)
    return classes, element_data.load_element_types(REPO, classes, types)


_CLASSES, ELEMENTS = _load()
ROOT_CLASSES = {c["name"]: c for c in _CLASSES if c["module"] == ""}
BY_NAME = {e["element"]: e for e in ELEMENTS}
POSITIONED = [e for e in ELEMENTS if e["position"] is not None]
CLASS_ELEMENTS = [e for e in ELEMENTS if e["kind"] == "class"]
COLLECTIONS = [e for e in ELEMENTS if e["collection"]]


def ids(elements):
    return [e["element"] for e in elements]


def interop_name(name):
    """The short name of a root class's interop class, as the call log shows it."""
    return ROOT_CLASSES[name]["interop"].rpartition(".")[2]


def managed_name(name):
    return "Zelmio.Diagram." + name


def wrapped(name):
    """A new object of the root class `name` over a new managed object of it."""
    return probe.wrap(getattr(diagram, name), control.new_object(managed_name(name)))


def collection(element):
    """The element's collection class over a new, empty managed collection object."""
    return wrapped(element["collection"])


def iterator_type(element):
    return getattr(generic, element["iterator"])


def array_type(element):
    return getattr(generic, element["array_type"])


def sample(element):
    """Two values a fetcher of the element converts, the second one the edge
    case of the kind (None, a subclass instance, a non-ASCII text)."""
    kind = element["kind"]
    if kind == "class":
        return [wrapped(element["element"]), None]
    if kind == "Double":
        class Real(float):
            pass
        return [1.5, Real(-2.25)]
    if kind == "PointF":
        return [tessaly.PointF(1.5, -2.0), tessaly.PointF()]
    return ["abc", "\u00e9\u4e2d"]


def refusal(element, type_name="int"):
    """The TypeError text of the element's conversion of a value of that type."""
    kind = element["kind"]
    if kind == "class":
        return "can't build %s value from '%s'" % (element["element"], type_name)
    return {"Double": "numeric argument expected, got '%s'", "PointF": "can't build PointF from '%s'",
            "String": "can't build String from '%s'"}[kind] % type_name


def decode(element, words):
    """What a fetcher of the element wrote into the two 64-bit words."""
    kind = element["kind"]
    first, second = words
    if kind == "class":
        return first
    if kind == "Double":
        return struct.unpack("<d", struct.pack("<Q", first))[0]
    if kind == "PointF":
        return struct.unpack("<ff", struct.pack("<Q", first))
    length, width = struct.unpack("<ii", struct.pack("<Q", first))
    if length < 0:
        return None
    codec = {1: "latin-1", 2: "utf-16-le", 4: "utf-32-le"}[width]
    return ctypes.string_at(second, length * width).decode(codec)


def native_of(element, value):
    """decode() of what a fetcher must write for value."""
    kind = element["kind"]
    if kind == "class":
        return 0 if value is None else probe.handle_of(value)
    if kind == "PointF":
        return (value.x, value.y)
    return value


def logged(element, value):
    """How the stand-in's call log shows one item it read."""
    kind = element["kind"]
    if kind == "class":
        return str(native_of(element, value))
    if kind == "Double":
        return '"%s"' % ("%.17g" % value)
    if kind == "PointF":
        return '"(%s, %s)"' % ("%.17g" % value.x, "%.17g" % value.y)
    return "None" if value is None else '"%s"' % value
