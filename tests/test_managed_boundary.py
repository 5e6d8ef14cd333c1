"""The gate around every managed call, under faulty callers: re-entry deeper
than the stack allows, Ctrl-C or exit raised inside a callback, and a second
__init__ whose constructor fails."""
import contextlib
import datetime
import io
import sys
import threading

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control

from interop_helpers import RunningOffset, stream
from member_helpers import calls, entry, nothing_leaks, probe  # noqa: F401  (autouse leak check)
from zelmio_test import _convert_probe as convert_probe

PROXY_IO_ERROR = "Proxy error(System.IO.IOException): "

# A stream whose every write saves another document into a stream like
# itself: managed -> Python -> managed without end. The stack is kept small
# so that the deepest level comes quickly; the bug was the same at 8 MB.
DEEP_SAVE = r"""
import io, resource, sys, threading
stack = 1024 * 1024
resource.setrlimit(resource.RLIMIT_STACK, (stack, resource.getrlimit(resource.RLIMIT_STACK)[1]))
sys.setrecursionlimit({limit})
import zelmio.diagram as d

deepest = [0, 0]
class Recurring(io.RawIOBase):
    def writable(self):
        return True
    def write(self, b):
        deepest[0] += 1
        deepest[1] = max(deepest)
        try:
            d.Diagram().save(Recurring(), d.SaveFileFormat.VSDX)
        finally:
            deepest[0] -= 1
        return len(b)

def run():
    try:
        d.Diagram().save(Recurring(), d.SaveFileFormat.VSDX)
        print("no error")
    except BaseException as error:
        print(type(error).__name__, "RecursionError" in str(error), deepest[1])

if "{where}" == "thread":
    threading.stack_size(stack)
    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
else:
    run()
"""


@pytest.mark.parametrize("where", ["main", "thread"])
@pytest.mark.parametrize("limit", [1000, 3000, 20000])
def test_deep_reentry_ends_in_a_python_exception(run_python, limit, where):
    result = run_python(DEEP_SAVE.format(limit=limit, where=where))
    assert result.returncode == 0, result.stderr[-3000:]
    kind, carries_recursion, deepest = result.stdout.split()
    assert kind in ("RuntimeError", "RecursionError")
    assert kind == "RecursionError" or carries_recursion == "True"
    assert int(deepest) > 10


class Raising(io.RawIOBase):
    """A stream whose writes and reads raise the given error."""

    def __init__(self, error):
        self.error = error

    def readable(self):
        return True

    def writable(self):
        return True

    def write(self, b):
        raise self.error

    def readinto(self, b):
        raise self.error


class Escape(BaseException):
    pass


def save_into(stream):
    diagram.Diagram().save(stream, diagram.SaveFileFormat.VSDX)


def load_from(stream):
    diagram.Diagram(stream)


@pytest.mark.parametrize("use", [save_into, load_from], ids=["save", "load"])
@pytest.mark.parametrize("error", [KeyboardInterrupt("stop"), SystemExit(3), Escape("out")],
                         ids=lambda e: type(e).__name__)
def test_a_base_exception_in_a_callback_comes_back_out(use, error):
    with pytest.raises(BaseException) as caught:
        try:
            use(Raising(error))
        except Exception as swallowed:  # what a program's own handler would catch
            pytest.fail("caught by except Exception: %r" % swallowed)
    assert caught.value is error
    context = caught.value.__context__
    assert isinstance(context, RuntimeError)
    assert str(context).startswith(PROXY_IO_ERROR)
    assert type(error).__name__ in str(context)


@pytest.mark.parametrize("use", [save_into, load_from], ids=["save", "load"])
def test_an_exception_in_a_callback_keeps_the_proxy_error(use):
    with pytest.raises(RuntimeError) as caught:
        use(Raising(ValueError("bad bytes")))
    assert str(caught.value).startswith(PROXY_IO_ERROR)
    assert "ValueError: bad bytes" in str(caught.value)


def test_ctrl_c_deep_inside_nested_calls_reaches_the_top():
    levels = []

    class Nesting(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            levels.append(None)
            if len(levels) == 3:
                raise KeyboardInterrupt("deep")
            save_into(Nesting())
            return len(b)

    with pytest.raises(KeyboardInterrupt, match="deep"):
        save_into(Nesting())
    # Once out, the next call has nothing left over to raise.
    save_into(io.BytesIO())


def test_a_failed_second_init_leaves_the_object_as_it_was():
    doc = diagram.Diagram()
    doc.doc_lang_id = 1033
    with pytest.raises(RuntimeError, match="InvalidDataException"):
        doc.__init__(io.BytesIO(b"not a document"))
    control.script_exception(entry(diagram.Diagram, "ctor_000_Diagram"),
                             "System.InvalidOperationException", "refused")
    with pytest.raises(RuntimeError, match="refused"):
        doc.__init__()
    assert doc.doc_lang_id == 1033


def test_a_second_init_replaces_the_object_and_frees_the_old():
    doc = diagram.Diagram()
    doc.doc_lang_id = 1033
    live = control.live_handles()
    doc.__init__()
    assert control.live_handles() == live
    assert doc.doc_lang_id != 1033


def test_the_sanitizer_build_stops_at_an_entry_reached_with_an_error_pending(run_python):
    from zelmio_test import _wrap_probe as probe
    if not probe.boundary_checked():
        pytest.skip("only the sanitizer build checks the boundary")
    result = run_python(
        "import zelmio.diagram as d\n"
        "from zelmio_test import _wrap_probe as probe\n"
        "probe.call_with_error_pending(d.Diagram().get_type)\n")
    assert result.returncode != 0
    assert "a managed entry was called with a Python exception pending" in result.stderr
    assert "pending before the call" in result.stderr


# ---- a Ctrl-C that managed code catches ----------------------------------------------

class FailsOnce(io.RawIOBase):
    """A stream whose first read or write raises the given error; then it
    reads the given bytes and takes every write."""

    def __init__(self, error, data=b""):
        self.error = error
        self.source = io.BytesIO(data)

    def readable(self):
        return True

    def writable(self):
        return True

    def _fail_once(self):
        error, self.error = self.error, None
        if error:
            raise error

    def write(self, b):
        self._fail_once()
        return memoryview(b).nbytes

    def readinto(self, b):
        self._fail_once()
        return self.source.readinto(b)


def saved_document():
    sink = io.BytesIO()
    save_into(sink)
    return sink.getvalue()


# Each entry touches its stream first, catches the failure there and then
# does its work: a save, a load returning a new object, a static method
# returning an object.
CARRYING_ON = [
    ("save", diagram.Diagram, "call_001_Save", lambda s: save_into(s)),
    ("load", diagram.Diagram, "ctor_002_Diagram", lambda s: load_from(s)),
    ("detect", diagram.FileFormatUtil, "call_000_DetectFileFormat",
     lambda s: diagram.FileFormatUtil.detect_file_format(s)),
]


@pytest.mark.parametrize("error", [KeyboardInterrupt("stop"), SystemExit(3), Escape("out")],
                         ids=lambda e: type(e).__name__)
@pytest.mark.parametrize("cls, name, use", [row[1:] for row in CARRYING_ON],
                         ids=[row[0] for row in CARRYING_ON])
def test_a_base_exception_caught_by_managed_code_still_comes_out(cls, name, use, error):
    stream = FailsOnce(error, saved_document())
    control.carry_on_after_stream_failure(entry(cls, name))
    with pytest.raises(BaseException) as caught:
        use(stream)
    assert caught.value is error
    assert caught.value.__context__ is None  # the call itself did not fail
    assert stream.error is None  # it was raised, and caught by managed code
    # What the call returned was released (the autouse check counts handles).


def test_the_next_call_after_a_caught_ctrl_c_has_nothing_left_over():
    control.carry_on_after_stream_failure(entry(diagram.Diagram, "call_001_Save"))
    with pytest.raises(KeyboardInterrupt):
        save_into(FailsOnce(KeyboardInterrupt("stop")))
    save_into(io.BytesIO())


class FailsInHook(io.BytesIO):
    """A stream at the end of its data whose tell, seek or close (hook)
    raises the given error on its first call; every call of the hook counts."""

    def __init__(self, hook, error, data=b"0123456789"):
        super().__init__(data)
        io.BytesIO.seek(self, len(data))
        self.hook, self.error, self.calls = hook, error, 0

    def _enter(self, name):
        if name == self.hook:
            self.calls += 1
            error, self.error = self.error, None
            if error:
                raise error

    def tell(self):
        self._enter("tell")
        return super().tell()

    def seek(self, *args):
        self._enter("seek")
        return super().seek(*args)

    def close(self):
        self._enter("close")
        super().close()


# Managed code shortens or closes the caller's stream and ignores a failure;
# the slot reaches the hook only after the part it cannot fail (truncate).
TOUCHED_STREAM = [
    ("set_length via tell", "SetLength", "tell"),
    ("set_length via seek after truncate", "SetLength", "seek"),
    ("close", "Close", "close"),
]


# ---- a Ctrl-C or exit from the user's code, wherever the module runs it -----------------------
# Each place gives (run, runs, context) for an error its user's hook raises
# on its first run: run() does what reaches the hook, runs() tells how often
# the hook ran, context() the context the error must come out with.

def touched_stream(action, hook):
    def place(error):
        stream = FailsInHook(hook, error)
        control.touch_stream_on_next_call(entry(diagram.Diagram, "call_001_Save"), action, 4)
        return lambda: save_into(stream), lambda: stream.calls, lambda: None
    return place


class Hook:
    """Raises error on its first run; counts every run."""

    def __init__(self, error):
        self.error, self.runs = error, 0

    def __call__(self):
        self.runs += 1
        error, self.error = self.error, None
        if error:
            raise error


def integer_read(error):
    class Index:
        def __index__(self):
            hook()
            return 2**40

        __int__ = __index__  # what 3.7 converts by

    hook = Hook(error)
    return lambda: control.static_read(2, Index()), lambda: hook.runs, lambda: None


# save() has overloads for a path and a stream; the stream converter asks the
# argument's __class__.
def overload_conversion(error):
    class Sneaky:
        @property
        def __class__(self):
            hook()
            return Sneaky

    hook = Hook(error)
    return lambda: save_into(Sneaky()), lambda: hook.runs, lambda: None


# The error of a failed write is formatted for managed code; formatting it runs
# the code of the error's class. The interrupted formatting leaves that error
# as the context.
def error_formatting(make_class):
    def place(error):
        hook = Hook(error)
        failure = make_class(hook)("bad write")
        return lambda: save_into(Raising(failure)), lambda: hook.runs, lambda: failure
    return place


def qualname_asking(hook):
    class Meta(type):
        def __getattribute__(cls, name):
            if name == "__qualname__":
                hook()
            return super().__getattribute__(name)

    return Meta("Failure", (Exception,), {})


def notes_asking(hook):
    class Failure(Exception):
        @property
        def __notes__(self):
            hook()

    return Failure


# From 3.12 on, a buffer request runs the object's __buffer__.
def buffer_request(use):
    def place(error):
        class Exporter:
            def __buffer__(self, flags):
                hook()
                return memoryview(bytearray(4))

        hook = Hook(error)
        return lambda: use(Exporter()), lambda: hook.runs, lambda: None
    return place


def written_to_a_stream_wrapper(data):
    stream(b"")[0].write(data)


def read_into_a_stream_wrapper(data):
    stream(b"abcd")[0].readinto(data)


BUFFER_PLACES = [
    ("byte[] argument", convert_probe.convert_byte_array),
    ("buffer holder", control.static_hold_buffer),
    ("stream write", written_to_a_stream_wrapper),
    ("stream readinto", read_into_a_stream_wrapper),
]

INTERRUPTED_PLACES = [pytest.param(touched_stream(*row[1:]), id=row[0]) for row in TOUCHED_STREAM] + [
    pytest.param(buffer_request(use), id=name,
                 marks=pytest.mark.skipif(sys.version_info < (3, 12),
                                          reason="__buffer__ is asked from 3.12 on"))
    for name, use in BUFFER_PLACES] + [
    pytest.param(integer_read, id="read_integer"),
    pytest.param(overload_conversion, id="overload resolution"),
    pytest.param(error_formatting(qualname_asking), id="formatting: the type's name"),
    pytest.param(error_formatting(notes_asking), id="formatting: the notes",
                 marks=pytest.mark.skipif(sys.version_info < (3, 11),
                                          reason="notes are formatted from 3.11 on")),
]


# Made afresh for each case: a context set in one case must not reach another.
@pytest.mark.parametrize("make_error", [lambda: KeyboardInterrupt("stop"), lambda: SystemExit(3),
                                        lambda: Escape("out")],
                         ids=["KeyboardInterrupt", "SystemExit", "Escape"])
@pytest.mark.parametrize("place", INTERRUPTED_PLACES)
def test_a_base_exception_from_user_code_comes_out_as_itself(place, make_error):
    error = make_error()
    run, runs, context = place(error)
    with pytest.raises(BaseException) as caught:
        run()
    assert caught.value is error
    assert caught.value.__context__ is context()
    assert runs() == 1


class FailsTwice(FailsOnce):
    """Its first read raises one error, its first write another."""

    def __init__(self, first, second):
        super().__init__(first)
        self.second = second

    def write(self, b):
        error, self.second = self.second, None
        if error:
            raise error
        return memoryview(b).nbytes


def test_a_later_kept_exit_keeps_the_earlier_ctrl_c_as_its_context():
    """Managed code catches a Ctrl-C from the stream's read and goes on; the
    stream's write then raises an exit."""
    ctrl_c, exit_ = KeyboardInterrupt("first"), SystemExit("second")
    control.carry_on_after_stream_failure(entry(diagram.Diagram, "call_001_Save"))
    with pytest.raises(SystemExit) as caught:
        save_into(FailsTwice(ctrl_c, exit_))
    assert caught.value is exit_
    assert caught.value.__context__ is ctrl_c


@contextlib.contextmanager
def unraisable_reports():
    """The exceptions reported unraisable inside it. Entered in the test body,
    after pytest has put its own hook in place."""
    seen = []
    saved = sys.unraisablehook
    sys.unraisablehook = lambda report: seen.append(report.exc_value)
    try:
        yield seen
    finally:
        sys.unraisablehook = saved


@pytest.mark.skipif(not hasattr(sys, "unraisablehook"), reason="the report is read from the hook")
@pytest.mark.parametrize("action, hook", [row[1:] for row in TOUCHED_STREAM],
                         ids=[row[0] for row in TOUCHED_STREAM])
def test_an_exception_from_a_set_length_or_close_hook_does_not_fail_the_call(action, hook):
    error = OSError("no position")
    stream = FailsInHook(hook, error)
    control.touch_stream_on_next_call(entry(diagram.Diagram, "call_001_Save"), action, 4)
    with unraisable_reports() as seen:
        save_into(stream)
    assert stream.calls == 1
    # close() has no way to report to managed code; the others were told.
    assert seen == ([error] if hook == "close" else [])
    assert b"zelmio stand-in document" in stream.getvalue()  # the save went on


def test_a_kept_exception_keeps_a_context_of_its_own():
    class RaisingWhileHandling(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            try:
                raise ValueError("while handling")
            except ValueError:
                raise KeyboardInterrupt("stop")

    with pytest.raises(KeyboardInterrupt) as caught:
        save_into(RaisingWhileHandling())
    context = caught.value.__context__
    assert isinstance(context, ValueError) and str(context) == "while handling"


# A pending error whose __context__ chain loops without passing the kept
# exception: walking the chain must stop. The callback clears its
# KeyboardInterrupt's own context so that the chain is walked.
CONTEXT_CYCLE = r"""
import io, sys
import zelmio.diagram as d

class Stream(io.RawIOBase):
    def writable(self):
        return True
    def write(self, b):
        try:
            raise KeyboardInterrupt("stop")
        except KeyboardInterrupt as error:
            error.__context__ = None
            raise

a, b = ValueError("a"), ValueError("b")
a.__context__, b.__context__ = b, a
try:
    raise a
except ValueError:
    try:
        d.Diagram().save(Stream(), d.SaveFileFormat.VSDX)
    except KeyboardInterrupt as error:
        print(type(error.__context__).__name__, str(error.__context__).startswith("Proxy error"))
"""


@pytest.mark.skipif(sys.version_info < (3, 9),
                    reason="the interpreter's own chaining loops on such a chain before 3.9")
def test_a_cycle_in_the_managed_error_context_ends_the_walk(run_python):
    result = run_python(CONTEXT_CYCLE)
    assert result.returncode == 0, result.stderr[-3000:]
    assert result.stdout.split() == ["RuntimeError", "True"]


# ---- self's handle is read when the call is made ---------------------------------------

class Reinitialising:
    """Runs target.__init__() the first time the conversion asks it anything."""

    def __init__(self, target):
        self.target = target
        self.done = False

    def reinit(self):
        if not self.done:
            self.done = True
            self.target.__init__()


class SneakyStream(Reinitialising):
    """Passes for an io stream by its __class__, read during conversion."""

    @property
    def __class__(self):
        self.reinit()
        return io.BytesIO

    def writable(self):
        return True

    def readable(self):
        return False

    def seekable(self):
        return False

    def write(self, b):
        return memoryview(b).nbytes

    def flush(self):
        pass

    def close(self):
        pass


def save_with(doc, value):
    doc.save(value, diagram.SaveFileFormat.VSDX)


def set_stream(options, value):
    options.stream = value


def set_date(custom, value):
    custom.value_date = datetime.datetime(2020, 1, 2, 3, 4, 5, tzinfo=RunningOffset(value.reinit))


# (class, entry, how the value is used, the value made for the target)
REINITIALISED_WHILE_CONVERTED = [
    ("method", diagram.Diagram, "call_001_Save", save_with, SneakyStream),
    ("setter of a stream", diagram.StreamProviderOptions, "set_Stream", set_stream, SneakyStream),
    ("setter of a date", diagram.CustomValue, "set_ValueDate", set_date, Reinitialising),
]


@pytest.mark.parametrize("cls, name, use, make", [row[1:] for row in REINITIALISED_WHILE_CONVERTED],
                         ids=[row[0] for row in REINITIALISED_WHILE_CONVERTED])
def test_a_call_acts_on_the_object_its_arguments_left(cls, name, use, make):
    target = cls()
    first = probe.handle_of(target)
    value = make(target)
    control.clear_call_log()
    use(target, value)
    assert value.done
    assert probe.handle_of(target) != first
    made = [line for line in calls(cls, target=target) if line.startswith(name + "(")]
    assert len(made) == 1 and made[0].startswith(name + "(target")


def test_an_object_reinitialised_during_its_managed_call_stays_alive_until_the_call_ends():
    page = diagram.Page()
    first = probe.handle_of(page)

    class Points(Reinitialising):
        def __len__(self):
            self.reinit()
            return 2

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError(i)
            return 1.0

    live = control.live_handles()
    points = Points(page)
    page.draw_polyline(points)  # managed code reads the points, then the page
    assert points.done and probe.handle_of(page) != first
    assert control.live_handles() == live  # the old page was freed after the call


class WaitingPoints:
    """Points whose length waits to be released: the call stays under way meanwhile."""

    def __init__(self):
        self.entered, self.released = threading.Event(), threading.Event()

    def __len__(self):
        self.entered.set()
        assert self.released.wait(30)
        return 2

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return 1.0


def test_an_object_reinitialised_by_another_thread_stays_alive_until_the_call_ends():
    """The call waits in a callback; meanwhile another thread re-initialises
    the object whose handle the call holds."""
    page = diagram.Page()
    first = probe.handle_of(page)
    points = WaitingPoints()
    seen = {}

    def renew():
        assert points.entered.wait(30)
        page.__init__()
        seen["kept while the call is under way"] = control.object_exists(first)
        # Calls of this thread begin and end meanwhile; the handle stays.
        diagram.Page().draw_polyline([1.0, 2.0])
        seen["kept after a call of this thread"] = control.object_exists(first)
        points.released.set()

    live = control.live_handles()
    other = threading.Thread(target=renew)
    other.start()
    try:
        page.draw_polyline(points)  # managed code reads the points, then the page
    finally:
        points.released.set()
        other.join()
    assert seen == {"kept while the call is under way": True, "kept after a call of this thread": True}
    assert probe.handle_of(page) != first
    assert not control.object_exists(first)
    assert control.live_handles() == live


class CallUnderWay:
    """A managed call on a thread of its own, waiting in a callback."""

    def __init__(self):
        self.points = WaitingPoints()
        self.thread = threading.Thread(target=diagram.Page().draw_polyline, args=(self.points,))
        self.thread.start()
        assert self.points.entered.wait(30)

    def end(self):
        self.points.released.set()
        self.thread.join()


def test_replaced_handles_drain_while_calls_from_other_threads_overlap():
    """There is always a call under way; each old object goes once the calls
    that were under way when it was replaced have ended."""
    target = diagram.Page()
    live = control.live_handles()
    calls, replaced = [CallUnderWay()], []
    try:
        for _ in range(4):
            replaced.append(probe.handle_of(target))
            target.__init__()
            calls.append(CallUnderWay())  # begins after the replacement
            calls.pop(0).end()
            assert not control.object_exists(replaced[-1])
    finally:
        for call in calls:
            call.end()
    assert control.live_handles() == live


class ClosedAsks(io.RawIOBase):
    """A stream whose `closed` raises the given error when asked."""

    def __init__(self, error):
        self.error = error

    @property
    def closed(self):
        raise self.error

    def readable(self):
        return True

    def seekable(self):
        return True


def test_a_ctrl_c_in_a_stream_check_is_not_turned_into_an_error():
    with pytest.raises(KeyboardInterrupt, match="stop"):
        load_from(ClosedAsks(KeyboardInterrupt("stop")))
    with pytest.raises(RuntimeError, match="checking if the stream is closed"):
        load_from(ClosedAsks(ValueError("bad")))
