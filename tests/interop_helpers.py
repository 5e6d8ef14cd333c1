"""Shared pieces of the tests of the interface wrapper types."""
import datetime
import gc

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

interop = diagram._tolmar._interop

STREAM = "Zelmio.Tolmar.Interop.SiApiStream"
ENUMERABLE = "Zelmio.Tolmar.Interop.SiApiEnumerable"
ENUMERATOR = "Zelmio.Tolmar.Interop.SiApiEnumerator"
DISPOSABLE = "Zelmio.Tolmar.Interop.SiApiDisposable"


# Items that managed code reads from a list outside any managed call: the
# thread keeps the last this many alive.
OUTSIDE_HOLDS = 256


def let_go_of_items_read_outside_calls():
    """Pushes out what this thread keeps of the list items read outside any call."""
    filler = ["held like any str"]  # None or a bool would need no hold
    for _ in range(OUTSIDE_HOLDS):
        control.static_get_item(filler, 0)


class RunningOffset(datetime.tzinfo):
    """An offset of one hour whose reading runs action(): user code under a reader."""

    def __init__(self, action):
        self.action = action

    def utcoffset(self, _):
        self.action()
        return datetime.timedelta(hours=1)

    def dst(self, _):
        return None


class _RunsInside:
    """A sequence argument whose length runs the function: managed code asks it
    while the call is under way."""

    def __init__(self, function):
        self.function, self.result = function, None

    def __len__(self):
        self.result = self.function()
        return 0

    def __getitem__(self, index):
        raise IndexError(index)


def inside_a_managed_call(function):
    """function() run from a callback of a managed call of this thread; its result."""
    runner = _RunsInside(function)
    diagram.Page().draw_polyline(runner)
    return runner.result


class Log:
    """The stand-in's call log from the moment the fixture was made.

    Wrappers of earlier tests may still be collected at any time, so their
    FreeInstance calls are left out unless asked for by prefix.
    """

    def __init__(self):
        gc.collect()
        control.set_call_logging(True)
        control.clear_call_log()

    def entries(self, prefix=""):
        return [line for line in control.call_log() if line.startswith(prefix)
                and (prefix or not line.startswith("ExchangeHost.FreeInstance("))]

    def clear(self):
        control.clear_call_log()


@pytest.fixture
def log():
    control.clear_scripts()
    yield Log()
    control.clear_scripts()


def stream(data=b"", **flags):
    """A _StreamWrapper owning a new stand-in stream, and the stream's handle."""
    handle = control.new_stream(data, **flags)
    return probe.wrap(interop._StreamWrapper, handle), handle


def enumerable(items=()):
    handle = control.new_enumerable(items)
    return probe.wrap(interop._IterableWrapper, handle), handle


def enumerator(items=()):
    """An _IterWrapper over a new enumerator of the items (its enumerable is released)."""
    source = control.new_enumerable(items)
    handle = control.new_enumerator(source)
    probe.release(source)
    return probe.wrap(interop._IterWrapper, handle), handle


def disposable():
    handle = control.new_disposable()
    return probe.wrap(interop._IDisposableWrapper, handle), handle


def proxy_error(type_text, message):
    return "Proxy error(%s): %s" % (type_text, message)
