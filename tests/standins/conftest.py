import gc

import pytest


@pytest.fixture
def managed():
    """The stand-in's control package once zelmio.diagram runs in this process,
    with the call log on and empty and no script left over."""
    import zelmio.diagram  # noqa: F401  (starts the runtime and hands the callbacks over)
    from zelmio_standin import control
    gc.collect()  # wrappers of earlier tests free their handles now, not mid-test
    control.clear_scripts()
    control.set_call_logging(True)
    control.clear_call_log()
    yield control
    control.clear_scripts()
    control.set_call_logging(True)
