"""Every record that crosses to managed code has one layout on both sides."""
import pytest

zelmio_diagram = pytest.importorskip("zelmio.diagram")
from zelmio_standin import control  # noqa: E402
from zelmio_test import _layout_probe  # noqa: E402


def test_managed_records_match_the_native_header():
    native = _layout_probe.record_layouts()
    managed = control.record_layouts()
    assert sorted(managed) == sorted(native)
    for name, (size, fields) in native.items():
        assert managed[name] == (size, fields), name
