"""The gate around every managed call, under faulty callers: re-entry deeper
than the stack allows, Ctrl-C or exit raised inside a callback, and a second
__init__ whose constructor fails."""
import io

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control

from member_helpers import entry, nothing_leaks  # noqa: F401  (autouse leak check)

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
