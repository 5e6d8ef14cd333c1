"""The answer of a cast entry, one rule for classes, enums and interface wrappers:
a pending exception is the outcome, 0 is the failed cast, a status the runtime
does not define is an error, a positive status is handed on with the value."""
import ctypes
import gc
import json
import os

import pytest

import zelmio.diagram as diagram
from zelmio import morvik
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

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
