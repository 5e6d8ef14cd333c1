"""Helpers for start-up scenarios, each run in a fresh interpreter."""
import glob
import json
import os

BUILD_DIR = os.environ.get("ZELMIO_BUILD_DIR", "")
RUNTIME_ROOT = os.path.join(BUILD_DIR, "runtime")
# The build names the runtime folder after the installed runtime (netcore10.0, ...).
RUNTIME_FOLDER = os.path.basename((glob.glob(os.path.join(RUNTIME_ROOT, "netcore*")) or ["netcore"])[0])
RUNTIME_DIR = os.path.join(RUNTIME_ROOT, RUNTIME_FOLDER)
WRAPPER = os.path.join(RUNTIME_DIR, "libzelmio.embed.brindle.so")
VARIANTS_DIR = os.path.join(BUILD_DIR, "standins", "variants")

# A scenario's first lines: the tests' helpers import in the fresh interpreter.
HELPERS_IMPORTABLE = "import sys\nsys.path.insert(0, %r)\n" % os.path.dirname(os.path.abspath(__file__))

# Prints the exception chain of a failed import (or null) as JSON: a list of
# [type name, text, cause is context] from the outermost error inward.
IMPORT_CHAIN = r"""
import json, sys
def chain_of(error):
    links = []
    while error is not None:
        links.append([type(error).__name__, str(error), error.__cause__ is error.__context__])
        error = error.__cause__
    return links
def attempt():
    try:
        import zelmio.diagram
    except BaseException as error:
        return chain_of(error)
    return None
print("CHAIN:" + json.dumps(attempt()))
"""

# Two attempts in one process: the second import after a failed first.
TWO_IMPORTS = IMPORT_CHAIN.replace(
    'print("CHAIN:" + json.dumps(attempt()))',
    "first = attempt()\nsys.modules.pop('zelmio.diagram', None)\n"
    'print("CHAIN:" + json.dumps([first, attempt()]))')


def import_chain(run_python, env=None, unset=(), code=IMPORT_CHAIN):
    """The chain of a failed import as a list of (type, text, cause is context)."""
    result = run_python(code, env=env, unset=unset)
    assert result.returncode == 0, result.stderr
    marked = [line for line in result.stdout.splitlines() if line.startswith("CHAIN:")]
    assert len(marked) == 1, result.stdout
    return json.loads(marked[0][len("CHAIN:"):]), result


def load_error(code):
    return ["ImportError",
            "One or more errors occurred while loading the module 'zelmio.diagram' (%d)" % code,
            True]


def bind_error(class_name, method, status):
    return ("While initializing the host for the '%s (Assembly=TlmInterop.Zelmio.Diagram)' "
            "type, an error occurred - Method '%s' not found (error=%d)"
            % (class_name, method, status))


def to_signed32(value):
    return value - (1 << 32) if value >= (1 << 31) else value


MISSING_METHOD = to_signed32(0x80131513)
MISSING_CLASS = to_signed32(0x80131522)


# The start of a readiness scenario: `attempt` gives a call's result as
# shown(result) or the exception chain as [type, text, cause is context] links;
# a scenario may define shown again to show results its own way.
SCENARIO_PRELUDE = r"""
import gc, json
import zelmio.diagram as diagram
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe

def chain(error):
    links = []
    while error is not None:
        links.append([type(error).__name__, str(error), error.__cause__ is error.__context__])
        error = error.__cause__
    return links

def attempt(call, *args):
    try:
        result = call(*args)
    except Exception as error:
        return chain(error)
    return shown(result)

def shown(result):
    return type(result).__name__

out = {}
"""

# The end of a readiness scenario: nothing leaked, then the result as one line.
SCENARIO_EPILOGUE = r"""
gc.collect()
out["live"] = control.live_handles()
out["double frees"] = control.double_free_count()
print("RESULT:" + json.dumps(out))
"""


def run_scenario(run_python, prelude, missing, body):
    """Runs prelude + body in a fresh interpreter with the managed entries or
    classes in `missing` absent; returns its `out` dict after checking that no
    handle leaked and none was freed twice."""
    result = run_python(prelude + body + SCENARIO_EPILOGUE, env={"ZELMIO_STANDIN_MISSING": missing})
    assert result.returncode == 0, result.stderr
    lines = [line for line in result.stdout.splitlines() if line.startswith("RESULT:")]
    assert len(lines) == 1, result.stdout + result.stderr
    out = json.loads(lines[0][len("RESULT:"):])
    assert (out.pop("live"), out.pop("double frees")) == (0, 0)
    return out
