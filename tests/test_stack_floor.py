"""Managed calls on small and huge stacks: each one runs or is refused with a
RecursionError, and re-entry ends in a Python exception; the process never
dies of the runtime's stack overflow."""
import resource
import subprocess
import sys

import pytest

RECURSION = "maximum recursion depth exceeded"
GATE = RECURSION + ": too little stack left to call managed code"

# Runs OPERATION on a thread made with a STACK of that size (None: on the
# main thread) and prints how it ended: the error's type, whether the gate
# raised it, whether it tells of too deep a recursion, and the deepest re-entry.
SCENARIO = r"""
# Imported here, far from the limit, for the error texts formatted at it.
import io, sys, threading, traceback
sys.setrecursionlimit(300)
import zelmio.diagram as d

DOCUMENT = b"zelmio stand-in document\ntype=Zelmio.Diagram.Diagram\n"
deepest = [0, 0]

class SavingSink(io.RawIOBase):
    # Every write saves another document into a sink like itself.
    def writable(self):
        return True
    def write(self, b):
        deepest[0] += 1
        deepest[1] = max(deepest)
        try:
            d.Diagram().save(SavingSink(), d.SaveFileFormat.VSDX)
        finally:
            deepest[0] -= 1
        return len(b)

class LoadingSource(io.RawIOBase):
    # Every read first loads another document from a source like itself.
    def __init__(self):
        self.inner = io.BytesIO(DOCUMENT)
    def readable(self):
        return True
    def readinto(self, b):
        deepest[0] += 1
        deepest[1] = max(deepest)
        try:
            d.Diagram(LoadingSource())
        finally:
            deepest[0] -= 1
        return self.inner.readinto(b)

operations = {
    "save": lambda: d.Diagram().save(io.BytesIO(), d.SaveFileFormat.VSDX),
    "deep save": lambda: d.Diagram().save(SavingSink(), d.SaveFileFormat.VSDX),
    "deep load": lambda: d.Diagram(LoadingSource()),
}

def run():
    try:
        operations[OPERATION]()
        print("ran - - 0")
    except BaseException as error:
        text = str(error)
        print(type(error).__name__, GATE in text, RECURSION in text, deepest[1])

if STACK is None:
    run()
else:
    threading.stack_size(STACK)
    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
"""


def outcome(operation, stack=None, stack_limit=None):
    """(kind, the gate raised it, it tells of too deep a recursion, deepest level) of
    one run in a fresh interpreter, its stack limit set before it starts."""

    def limit_stack():
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (stack_limit, hard))

    code = "OPERATION, STACK, GATE, RECURSION = %r, %r, %r, %r\n" % (
        operation, stack, GATE, RECURSION) + SCENARIO
    result = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=120,
                            preexec_fn=limit_stack if stack_limit is not None else None)
    stderr = result.stderr.decode("utf-8", "replace")
    assert result.returncode == 0, stderr[-3000:]
    kind, gate, recursion, deepest = result.stdout.decode().split()
    return kind, gate == "True", recursion == "True", int(deepest)


def check_save(ends, kind, gate, recursion, deepest):
    if ends == "refused":
        assert (kind, gate) == ("RecursionError", True)
    else:
        assert kind == "ran"


def check_reentry(ends, kind, gate, recursion, deepest):
    if ends == "refused":  # the first call already
        assert (kind, gate, deepest) == ("RecursionError", True, 0)
    elif ends == "gate":  # its RecursionError inside the proxy error of each level above
        assert kind == "RuntimeError" and gate and deepest > 0
    else:  # far down, by the recursion limit or by the gate
        assert kind == "RuntimeError" and recursion and deepest > 50


KIB = 1024

# How re-entry ends on a stack: every call refused (too small to leave the
# floor), stopped by the gate after a few levels, or only far down.
THREAD_STACKS = [
    pytest.param(32 * KIB, "refused", id="32KiB"),
    pytest.param(64 * KIB, "refused", id="64KiB"),
    pytest.param(128 * KIB, "gate", id="128KiB"),
    pytest.param(256 * KIB, "gate", id="256KiB"),
    pytest.param(0, "far down", id="default"),  # threading's default
]


@pytest.mark.parametrize("stack, ends", THREAD_STACKS)
def test_a_save_on_a_thread_runs_or_is_refused(stack, ends):
    check_save(ends, *outcome("save", stack=stack))


@pytest.mark.parametrize("operation", ["deep save", "deep load"])
@pytest.mark.parametrize("stack, ends", THREAD_STACKS)
def test_reentry_on_a_thread_ends_in_a_python_exception(operation, stack, ends):
    check_reentry(ends, *outcome(operation, stack=stack))


needs_unlimited = pytest.mark.skipif(
    resource.getrlimit(resource.RLIMIT_STACK)[1] != resource.RLIM_INFINITY,
    reason="the hard stack limit is not unlimited")

# The main thread's limit as `ulimit -s` sets it. Unlimited, its bounds reach
# down to the next mapping, tens of terabytes away.
MAIN_LIMITS = [
    pytest.param(128 * KIB, "gate", id="128KiB"),
    pytest.param(resource.RLIM_INFINITY, "far down", id="unlimited", marks=needs_unlimited),
]


@pytest.mark.parametrize("operation, check", [("save", check_save), ("deep save", check_reentry)],
                         ids=["save", "deep save"])
@pytest.mark.parametrize("stack_limit, ends", MAIN_LIMITS)
def test_the_main_thread_under_a_stack_limit(stack_limit, ends, operation, check):
    check(ends, *outcome(operation, stack_limit=stack_limit))


# The runtime starts on the thread that imports the module first. What the
# import brings in is compiled beforehand, on the main thread: the
# interpreter's own parser needs more than the smallest thread stacks.
FIRST_IMPORT = r"""
import datetime, decimal, enum, io, os.path, threading, traceback, uuid
import zelmio.halden, zelmio.morvik, zelmio.tessaly, zelmio.vondrel
threading.stack_size(%d)

def run():
    try:
        import zelmio.diagram
        print("imported")
    except ImportError as error:
        print("refused", str(error.__cause__) == %r)

worker = threading.Thread(target=run)
worker.start()
worker.join()
import zelmio.diagram as d
print("then", type(d.Diagram()).__name__)
"""


@pytest.mark.parametrize("stack, first", [(32 * KIB, "refused"), (64 * KIB, "refused"),
                                          (128 * KIB, "imported")], ids=["32KiB", "64KiB", "128KiB"])
def test_a_first_import_on_a_small_thread_is_refused_not_fatal(run_python, stack, first):
    result = run_python(FIRST_IMPORT % (stack, GATE))
    assert result.returncode == 0, result.stderr[-3000:]
    expected = ["refused", "True"] if first == "refused" else ["imported"]
    assert result.stdout.split() == expected + ["then", "Diagram"]
