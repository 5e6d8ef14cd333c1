"""What an entry reports, one rule everywhere: a pending exception is the
outcome whatever the status, and whatever the entry wrote is released. For a
cast, 0 is the failed cast, a status the runtime does not define is an error,
a positive status is handed on with the value; for a MoveNext, 0 is the element,
1 the end, any other status an error; for the entries that write a handle
(btp_TypeOf, btp_GetType, btp_AsUniEnum, btp_ReInterpretObj, GetObjType) the
status adds nothing to the handle."""
import ctypes
import gc
import json
import os
import sys

import pytest

import zelmio.diagram as diagram
from zelmio import morvik, vondrel
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

from interop_helpers import enumerator
from repo_root import REPO

from bindings.generator.class_data import load_classes  # noqa: E402

CLASS_INTEROP = {c["name"]: c["interop"] for c in load_classes(REPO) if not c["module"]}
with open(os.path.join(REPO, "bindings", "enums", "root_enums.json")) as stream:
    ENUM_INTEROP = {record["name"]: record["interop"] for record in json.load(stream)}
interop = diagram._tolmar._interop


class Kind:
    """One kind of castable type: the type, its interop class, a source object
    that casts to it, and what a positive status without a written result gives."""

    def __init__(self, name, cls, interop_class, source, unwritten):
        self.name, self.cls, self.interop_class = name, cls, interop_class
        self.source, self.unwritten = source, unwritten

    def entry(self, method):
        return self.interop_class + {"_cast_to": ".btp_CastTo", "_cast_as": ".btp_CastAs"}[method]


def stream_source():
    return probe.wrap(interop._StreamWrapper, control.new_stream(b"data"))


def boxed_enum_source():
    """A module wrapper over a boxed AlignmentValue.RIGHT (vondrel's own objects
    are not the module's wrappers, so the casts would not ask for them)."""
    box = control.entry(ENUM_INTEROP["AlignmentValue"], "btp_AsUniEnum", ctypes.c_int32,
                        ctypes.c_int32, ctypes.POINTER(ctypes.c_uint64))
    handle = ctypes.c_uint64()
    assert box(int(diagram.AlignmentValue.RIGHT), ctypes.byref(handle)) == 1
    return probe.wrap(interop._IDisposableWrapper, handle.value)


KINDS = [
    # AlignmentValue has a member of value 0, so a cast that reads no value still makes one.
    Kind("enum", diagram.AlignmentValue, ENUM_INTEROP["AlignmentValue"],
         boxed_enum_source, diagram.AlignmentValue.LEFT),
    Kind("class", diagram.Diagram, CLASS_INTEROP["Diagram"], diagram.Diagram, None),
    Kind("interface wrapper", interop._StreamWrapper, "Zelmio.Tolmar.Interop.SiApiStream",
         stream_source, None),
]
IDS = [kind.name for kind in KINDS]
METHODS = ["_cast_to", "_cast_as"]


@pytest.fixture(autouse=True)
def scripts():
    # Wrappers held by tracebacks (pytest.raises) are freed here, not while a
    # later test counts live handles.
    gc.collect()
    control.clear_scripts()
    yield
    control.clear_scripts()
    gc.collect()


def cast(kind, method, source):
    return getattr(kind.cls, method)(source)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("kind", KINDS, ids=IDS)
def test_a_real_cast_wraps_the_result(kind, method):
    source = kind.source()
    result = cast(kind, method, source)
    assert isinstance(result, morvik.CastResult)
    assert result.status == 1
    if kind.name == "enum":
        assert result.value is diagram.AlignmentValue.RIGHT
    else:
        assert type(result.value) is kind.cls


@pytest.mark.parametrize("status", [-1, -2, -2147483648])
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("kind", KINDS, ids=IDS)
def test_a_status_without_meaning_is_an_error_naming_entry_and_type(kind, method, status):
    source = kind.source()
    entry = kind.entry(method)
    control.script_result(entry, status)
    before = control.live_handles()
    with pytest.raises(RuntimeError) as caught:
        cast(kind, method, source)
    text = str(caught.value)
    assert entry.rsplit(".", 1)[1] in text
    assert kind.cls.__name__ in text
    assert str(status) in text
    assert control.live_handles() == before
    assert control.script_pending(entry) == 0
    # The next call of the entry works again.
    assert cast(kind, method, source).status == 1


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("kind", KINDS, ids=IDS)
def test_a_managed_exception_is_the_outcome(kind, method):
    source = kind.source()
    control.script_exception(kind.entry(method), "System.InvalidOperationException", "cast broke")
    before = control.live_handles()
    with pytest.raises(RuntimeError) as caught:
        cast(kind, method, source)
    assert type(caught.value) is RuntimeError
    assert str(caught.value) == "Proxy error(System.InvalidOperationException): cast broke"
    assert control.live_handles() == before


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("kind", KINDS, ids=IDS)
def test_status_zero_is_the_failed_cast(kind, method):
    source = kind.source()
    control.script_result(kind.entry(method), 0)
    before = control.live_handles()
    result = cast(kind, method, source)
    assert isinstance(result, morvik.CastResult)
    assert (result.status, result.value) == (0, None)
    assert control.live_handles() == before


@pytest.mark.parametrize("status", [1, 2, 2147483647])
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("kind", KINDS, ids=IDS)
def test_a_positive_status_is_handed_on_with_what_was_written(kind, method, status):
    # A scripted status writes nothing: no handle (None) or the value 0.
    source = kind.source()
    control.script_result(kind.entry(method), status)
    before = control.live_handles()
    result = cast(kind, method, source)
    assert result.status == status
    assert result.value is kind.unwritten
    assert control.live_handles() == before


# ---- every entry that reports a status and writes a value ------------------------------------

ENUMERATOR = "Zelmio.Tolmar.Interop.SiApiEnumerator"
GENERIC = diagram._tolmar._generic
STATUSES = [0, 1, 2, -1, 7]
SCRIPTED = ("System.InvalidOperationException", "scripted")


class HandleOut:
    """A managed object's handle written to the slot, owned by whoever takes it."""

    def __init__(self):
        self.value = control.new_object("Zelmio.Standin.Test.Written")

    def released(self):
        return not control.object_exists(self.value)

    def is_(self, result):
        if isinstance(result, vondrel.Object):  # the sibling's stand-in never frees it
            found = result.handle
            probe.release(found)
            return found == self.value
        return probe.handle_of(result) == self.value


class ObjectOut:
    """A new reference to a Python object written to the slot."""

    def __init__(self):
        self.object = ["written"]
        self.count = sys.getrefcount(self.object)
        ctypes.pythonapi.Py_IncRef(ctypes.py_object(self.object))
        self.value = id(self.object)

    def released(self):
        return sys.getrefcount(self.object) == self.count

    def is_(self, result):
        return result is self.object


def collection_of(name):
    handle = control.new_collection("Zelmio.Diagram." + name, [])
    return probe.wrap(getattr(diagram, name), handle)


class Road:
    """One entry and the call that reaches it. steps: the entry is a MoveNext
    (0 the element, 1 the end); else every status without an exception gives
    the value. made(result, out): what a value must be."""

    def __init__(self, name, entry, call, out, made, steps=False):
        self.name, self.entry, self.call, self.out = name, entry, call, out
        self.made, self.steps = made, steps


def wrapped_as(cls):
    return lambda result, out: type(result) is cls and out.is_(result)


def reflection(cls):
    return lambda result, out: type(result) is cls and out.is_(result)


ROADS = [
    Road("_IterWrapper next", ENUMERATOR + ".MoveNext",
         lambda: next(enumerator()[0]), ObjectOut,
         lambda result, out: out.is_(result), steps=True),
    Road("typed iterator next, class element", "Zelmio.Tolmar.Generic.SiApiEnumerator_E3EDE5D6.MoveNext",
         lambda: next(iter(collection_of("InfiniteLineCollection"))), HandleOut,
         wrapped_as(diagram.InfiniteLine), steps=True),
    Road("typed iterator next, str element", "Zelmio.Tolmar.Generic.SiApiEnumerator_CBE911FC.MoveNext",
         lambda: next(iter(probe.wrap(GENERIC._ArrayWrapper_CBE911FC,
                                      control.new_element_array("String", [])))),
         ObjectOut, lambda result, out: out.is_(result), steps=True),
    Road("_type_of, interface wrapper", ENUMERATOR + ".btp_TypeOf", interop._IterWrapper._type_of,
         HandleOut, reflection(vondrel.Type)),
    Road("_type_of, class", CLASS_INTEROP["Diagram"] + ".btp_TypeOf", diagram.Diagram._type_of,
         HandleOut, reflection(vondrel.Type)),
    Road("_type_of, enum", ENUM_INTEROP["AlignmentValue"] + ".btp_TypeOf",
         diagram.AlignmentValue._type_of, HandleOut, reflection(vondrel.Type)),
    Road("_type_of, typed iterator", "Zelmio.Tolmar.Generic.SiApiEnumerator_E3EDE5D6.btp_TypeOf",
         GENERIC._IterWrapper_E3EDE5D6._type_of, HandleOut, reflection(vondrel.Type)),
    Road("_type_of, typed array", "Zelmio.Tolmar.Generic.SiApiArray_CBE911FC.btp_TypeOf",
         GENERIC._ArrayWrapper_CBE911FC._type_of, HandleOut, reflection(vondrel.Type)),
    Road("get_type, wrapper", "Zelmio.Tolmar.Interop.ObjectHost.GetObjType",
         lambda: diagram.Diagram().get_type(), HandleOut, reflection(vondrel.Type)),
    Road("get_type, enum member", ENUM_INTEROP["AlignmentValue"] + ".btp_GetType",
         diagram.AlignmentValue.RIGHT.get_type, HandleOut, reflection(vondrel.Type)),
    Road("_as_uni_enum", ENUM_INTEROP["AlignmentValue"] + ".btp_AsUniEnum",
         diagram.AlignmentValue.RIGHT._as_uni_enum, HandleOut, reflection(vondrel.Enum)),
    Road("_reinterpret_obj, class", CLASS_INTEROP["Diagram"] + ".btp_ReInterpretObj",
         lambda: diagram.Diagram._reinterpret_obj(vondrel.Object(handle=1)), HandleOut,
         wrapped_as(diagram.Diagram)),
]


@pytest.mark.parametrize("pending", [False, True], ids=["no error", "error pending"])
@pytest.mark.parametrize("status", STATUSES)
@pytest.mark.parametrize("road", ROADS, ids=[road.name for road in ROADS])
def test_an_entry_outcome_follows_one_rule(road, status, pending, balance):
    out = road.out()
    control.script_outcome(road.entry, status, SCRIPTED if pending else None, out.value)
    if pending:
        expected = (RuntimeError, "Proxy error(%s): %s" % SCRIPTED)
    elif road.steps and status == 1:
        expected = (StopIteration, "")
    elif road.steps and status != 0:
        expected = (RuntimeError, None)
    else:
        expected = None
    if expected is None:
        result = road.call()
        assert road.made(result, out)
        del result
    else:
        with pytest.raises(expected[0]) as caught:
            road.call()
        text = str(caught.value)
        if expected[1] is not None:
            assert text == expected[1]
        else:  # a status the entry does not define, and no error to say why
            assert "MoveNext" in text and str(status) in text
        del caught
    assert control.script_pending(road.entry) == 0
    gc.collect()
    assert out.released()


def test_repr_drops_a_text_written_with_an_error_pending(balance):
    doc = diagram.Diagram()
    out = ObjectOut()
    control.script_outcome("Zelmio.Tolmar.Interop.ObjectHost.ToStringOfObj", 1, SCRIPTED, out.value)
    with pytest.raises(RuntimeError, match="scripted"):
        repr(doc)
    assert out.released()
