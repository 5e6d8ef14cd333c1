"""Delegate tables and readiness records: a binding whose managed entries did not
all bind raises TypeError instead of calling them, and so does every binding
that refers to it. A failed bind lasts for the process, so each case runs in a
fresh interpreter with a managed entry or class made missing."""

import pytest

from interop_helpers import probe
from startup_helpers import MISSING_CLASS, MISSING_METHOD, SCENARIO_PRELUDE, bind_error, run_scenario

NOT_INITIALIZED = "one or more refereced type is not initialized"
STREAM = "Zelmio.Tolmar.Interop.SiApiStream"
DISPOSABLE = "Zelmio.Tolmar.Interop.SiApiDisposable"
ENUMERABLE = "Zelmio.Tolmar.Interop.SiApiEnumerable"
ENUMERATOR = "Zelmio.Tolmar.Interop.SiApiEnumerator"

PRELUDE = SCENARIO_PRELUDE + r"""
from zelmio.vondrel import Object
interop = diagram._tolmar._interop

def shown(result):
    return "ok"
"""

def run_case(run_python, missing, body):
    return run_scenario(run_python, PRELUDE, missing, body)


def own_failure(text):
    return [["TypeError", text, True]]


def referenced_failure(text):
    return [["TypeError", NOT_INITIALIZED, True], ["TypeError", text, True]]


def test_missing_third_entry(run_python):
    text = bind_error(STREAM, "CanWrite", MISSING_METHOD)
    out = run_case(run_python, STREAM + ".CanWrite", r"""
out["sample table"] = probe.table_state("sample")
for name in ("sample", "derived", "deep", "collection"):
    out[name] = [attempt(probe.check_ready, name), attempt(probe.check_ready, name)]
    out[name + " query"] = probe.ready_query(name)
handle = control.new_stream(b"abc")
control.clear_call_log()
out["type_of"] = [attempt(interop._StreamWrapper._type_of) for _ in range(2)]
out["statics"] = [attempt(getattr(interop._StreamWrapper, name), None)
                  for name in ("_cast_to", "_cast_as", "_is_assignable")]
out["reinterpret"] = attempt(interop._StreamWrapper._reinterpret_obj, Object(handle))
out["new"] = attempt(interop._StreamWrapper.__new__, interop._StreamWrapper)
out["wrap"] = attempt(probe.wrap, interop._StreamWrapper, handle)
out["wrapped handle exists"] = control.object_exists(handle)
other = control.new_stream(b"")
probe.register_type("System.IO.MemoryStream", interop._StreamWrapper)
out["try wrap"] = attempt(probe.try_wrap_by_runtime_type, other, control.object_type_key(other))
out["stream calls"] = [line for line in control.call_log() if line.startswith("SiApiStream.")]
out["disposable type"] = interop._IDisposableWrapper._type_of().full_name
""")
    assert out["sample table"] == [True, text, "TlmInterop.Zelmio.Diagram", [True, True, False, False]]
    assert out["sample"] == [own_failure(text)] * 2
    assert out["derived"] == [referenced_failure(text)] * 2
    assert out["deep"] == [referenced_failure(text)] * 2
    assert out["collection"] == ["ok", "ok"]
    assert [out[n + " query"] for n in ("sample", "derived", "deep", "collection")] == [
        text, text, text, None]
    assert out["type_of"] == [own_failure(text)] * 2
    assert out["statics"] == [own_failure(text)] * 3
    assert out["reinterpret"] == own_failure(text)
    assert out["new"] == own_failure(text)
    assert out["wrap"] == own_failure(text)
    assert out["wrapped handle exists"] is False
    assert out["try wrap"] == own_failure(text)
    assert out["stream calls"] == []
    assert out["disposable type"] == "System.IDisposable"


def test_missing_class(run_python):
    text = bind_error(DISPOSABLE, "btp_IsAssignable", MISSING_CLASS)
    out = run_case(run_python, DISPOSABLE, r"""
out["type_of"] = attempt(interop._IDisposableWrapper._type_of)
out["is_assignable"] = attempt(interop._IDisposableWrapper._is_assignable, None)
for name in ("sample", "derived", "deep"):
    out[name] = attempt(probe.check_ready, name)
out["derived table"] = probe.table_state("derived")
stream = probe.wrap(interop._StreamWrapper, control.new_stream(b"still works"))
out["stream"] = stream.read().decode()
out["disposable cast"] = attempt(interop._IDisposableWrapper._cast_to, stream)
del stream
""")
    assert out["type_of"] == own_failure(text)
    assert out["is_assignable"] == own_failure(text)
    assert out["sample"] == "ok"
    assert out["derived"] == own_failure(text)
    assert out["derived table"] == [True, text, "TlmInterop.Zelmio.Diagram", [False, False]]
    assert out["deep"] == referenced_failure(text)
    assert out["stream"] == "still works"
    assert out["disposable cast"] == own_failure(text)


def test_missing_entry_that_the_module_never_calls(run_python):
    text = bind_error(ENUMERABLE, "CreateInstanceFromPyIterable", MISSING_METHOD)
    out = run_case(run_python, ENUMERABLE + ".CreateInstanceFromPyIterable", r"""
out["collection"] = attempt(probe.check_ready, "collection")
out["wrap"] = attempt(probe.wrap, interop._IterableWrapper, control.new_enumerable(["a"]))
source = control.new_enumerable(["a", "b"])
iterator = probe.wrap(interop._IterWrapper, control.new_enumerator(source))
probe.release(source)
out["iterator"] = list(iterator)
del iterator
""")
    assert out["collection"] == referenced_failure(text)
    assert out["wrap"] == own_failure(text)
    assert out["iterator"] == ["a", "b"]


def test_iterating_when_the_enumerator_type_is_unusable(run_python):
    text = bind_error(ENUMERATOR, "MoveNext", MISSING_METHOD)
    out = run_case(run_python, ENUMERATOR + ".MoveNext", r"""
iterable = probe.wrap(interop._IterableWrapper, control.new_enumerable(["a"]))
before = control.live_handles()
out["iter"] = [attempt(iter, iterable) for _ in range(2)]
gc.collect()
out["enumerators released"] = control.live_handles() == before
out["calls"] = [line for line in control.call_log() if line.startswith("SiApiEnumera")][-2:]
del iterable
""")
    assert out["iter"] == [own_failure(text)] * 2
    assert out["enumerators released"] is True
    assert [line.split("(")[0] for line in out["calls"]] == ["SiApiEnumerable.GetEnumerator"] * 2


def test_every_sample_binding_is_usable_when_everything_binds():
    for name in ("sample", "derived", "deep", "collection"):
        assert probe.check_ready(name) is False
        assert probe.ready_query(name) is None
        failed, error, assembly, slots = probe.table_state(name)
        assert (failed, error, assembly) == (False, "", "TlmInterop.Zelmio.Diagram")
        assert all(slots)


@pytest.mark.parametrize("missing", [STREAM + ".Nothing", "Zelmio.Other.Class"])
def test_names_of_other_classes_change_nothing(run_python, missing):
    out = run_case(run_python, missing, r"""
for name in ("sample", "derived", "deep", "collection"):
    out[name] = attempt(probe.check_ready, name)
""")
    assert out == {"sample": "ok", "derived": "ok", "deep": "ok", "collection": "ok"}
