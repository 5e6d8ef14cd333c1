import gc
import os
import subprocess
import sys

import pytest

BUILD_DIR = os.environ.get("ZELMIO_BUILD_DIR")


def pytest_collection_modifyitems(config, items):
    if BUILD_DIR:
        return
    skip = pytest.mark.skip(reason="ZELMIO_BUILD_DIR is not set (source build/activate)")
    for item in items:
        if item.get_closest_marker("no_build") is None:
            item.add_marker(skip)


def _collect_and_freeze():
    # Tests collect garbage to see handles released; freezing what survives keeps
    # each of those collections to the objects of the running test.
    gc.collect()
    if hasattr(gc, "freeze"):
        gc.freeze()


def pytest_collection_finish(session):
    _collect_and_freeze()


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_setup(item):
    _collect_and_freeze()


def pytest_configure(config):
    config.addinivalue_line("markers", "no_build: the test needs no build tree")


@pytest.fixture
def balance():
    """Nothing leaked, freed twice or faulted on the managed side during the test."""
    from balance_helpers import balanced  # needs the build: imported only when asked for
    with balanced():
        yield


@pytest.fixture
def run_python():
    """Runs code in a fresh interpreter with extra environment variables.

    Import failures last for the process, so every failed-import scenario runs here.
    """

    def run(code, env=None, unset=()):
        full_env = dict(os.environ)
        for name in unset:
            full_env.pop(name, None)
        full_env.update(env or {})
        result = subprocess.run([sys.executable, "-c", code], env=full_env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        # Decoded by hand so that "\r\n" line ends stay visible.
        result.stdout = result.stdout.decode("utf-8", "replace")
        result.stderr = result.stderr.decode("utf-8", "replace")
        return result

    return run
