"""The managed side's balance over a test or a stretch of one.

What the stand-in counts (live handles, double frees, faults) is compared
with its own count at the start, never with zero: other tests of the same
process may leave double frees and faults behind on purpose.
"""
import contextlib
import gc

from interop_helpers import control, let_go_of_items_read_outside_calls


def managed_counts():
    """What the managed side counts once nothing collectable and no item read
    outside a call is left holding a handle."""
    gc.collect()
    let_go_of_items_read_outside_calls()
    return {"live handles": control.live_handles(), "double frees": control.double_free_count(),
            "faults": control.faults()}


@contextlib.contextmanager
def balanced():
    """Asserts that what ran inside kept no handle, freed none twice and made no fault."""
    before = managed_counts()
    yield
    assert managed_counts() == before
