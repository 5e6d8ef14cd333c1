"""Every wrapper owns exactly one managed handle and releases it once, whatever
was done with it; and a long run of round trips keeps memory flat."""
import copy
import json
import os

import pytest

from interop_helpers import (control, disposable, enumerable, enumerator, interop, probe, stream)
from startup_helpers import HELPERS_IMPORTABLE


def exercise(wrapper):
    """Compares, hashes, copies, casts and disposes a wrapper."""
    cls = type(wrapper)
    assert wrapper == wrapper and not (wrapper == None)  # noqa: E711
    assert hash(wrapper) == hash(wrapper)
    with pytest.raises(TypeError):
        copy.copy(wrapper)  # no way to copy a handle: the interpreter refuses
    same = wrapper
    assert same is wrapper
    results = [cls._cast_to(wrapper), cls._cast_as(wrapper), interop._IDisposableWrapper._cast_as(wrapper)]
    assert cls._is_assignable(wrapper)
    wrapper.get_type()
    if hasattr(wrapper, "__exit__"):
        with wrapper:
            pass
    return results


def test_wrappers_of_every_kind_release_their_handles(balance):
    from zelmio.vondrel import Object
    kept = []
    for _ in range(3):
        kept.append(disposable()[0])
        kept.append(enumerable(["a", 1, None])[0])
        kept.append(enumerator(["a", b"b"])[0])
        wrapper, handle = stream(b"one\ntwo\n")
        kept.append(wrapper)
        kept.append(interop._StreamWrapper._reinterpret_obj(Object(handle)))
    for wrapper in list(kept):
        kept.extend(result.value for result in exercise(wrapper) if result.value is not None)
    iterators = [iter(w) for w in kept if type(w) is interop._IterableWrapper]
    assert all(list(it) == ["a", 1, None] for it in iterators)
    for wrapper in kept:
        if type(wrapper) is interop._StreamWrapper:
            wrapper.close()
    assert len(kept) > 30
    del kept, iterators, wrapper


def test_failed_wraps_release_their_handles(balance):
    handle = control.new_object("Zelmio.Test.Unregistered")
    with pytest.raises(TypeError):
        probe.wrap_by_runtime_type(handle, control.object_type_key(handle))
    assert probe.wrap(interop._StreamWrapper, 0) is None


def test_empty_instances_release_nothing(balance):
    empty = interop._StreamWrapper.__new__(interop._StreamWrapper)
    assert probe.handle_of(empty) == 0
    del empty


# AddressSanitizer holds freed memory in quarantine, so resident size says
# nothing about leaks there; the handle balance still holds.
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")

# The runtime sizes its gen0 budget (what it allocates before its first
# collection) from the CPU's cache, and resident memory grows until that budget
# is reached: the loop runs in a fresh interpreter with the budget pinned small,
# so that what it measures is what the binding keeps.
SMALL_GEN0_BUDGET = {"DOTNET_GCgen0size": "0x200000"}

ROUND_TRIPS = HELPERS_IMPORTABLE + r"""
import gc, json, os
from balance_helpers import managed_counts
from interop_helpers import control, enumerable, interop, stream

def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

before = managed_counts()
wrapper, _ = stream(b"0123456789")
iterable, _ = enumerable(["x"])
control.set_call_logging(False)

def round_trip():
    cast = interop._IDisposableWrapper._cast_to(wrapper).value
    assert cast == wrapper  # one managed object behind both handles
    hash(cast)
    wrapper.seek(0)
    assert wrapper.read(4) == b"0123"
    for _ in iterable:
        pass

# The first batch brings the heap to its working size.
for _ in range(100000):
    round_trip()
gc.collect()
start = resident_bytes()
for _ in range(100000):
    round_trip()
gc.collect()
grown = resident_bytes() - start
del wrapper, iterable
print("RESULT:" + json.dumps({"grown": grown, "counts": [before, managed_counts()]}))
"""


def test_round_trips_keep_memory_flat(run_python):
    result = run_python(ROUND_TRIPS, env=SMALL_GEN0_BUDGET)
    assert result.returncode == 0, result.stderr
    out = json.loads(result.stdout.partition("RESULT:")[2])
    before, after = out["counts"]
    assert after == before
    if not UNDER_ASAN:
        assert out["grown"] < 2 * 1024 * 1024, out["grown"]
