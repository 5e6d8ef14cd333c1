import os
import sys

import pytest

import zelmio.diagram as diagram

VERSION = diagram.VERSION
THRESHOLD = diagram._BACKWARD_COMPATIBILITY_THRESHOLD


def test_version_values():
    assert (VERSION.major, VERSION.minor, VERSION.patch, VERSION.sub) == (26, 8, 0, 0)
    assert (THRESHOLD.major, THRESHOLD.minor, THRESHOLD.patch, THRESHOLD.sub) == (22, 6, 0, 0)
    assert type(VERSION) is diagram._ModuleVersionType
    assert type(VERSION).__name__ == "_ModuleVersionType"
    assert type(VERSION).__module__ == "zelmio.diagram"


def test_text_forms():
    assert repr(VERSION) == "<zelmio.diagram._ModuleVersionType: 26.8.0.0>"
    assert str(VERSION) == "26.8.0.0"
    assert str(VERSION) is VERSION.view
    assert str(THRESHOLD) == "22.6.0.0"


def test_hash_is_fnv1a_of_the_components():
    assert hash(VERSION) == 508613143
    assert hash(THRESHOLD) == -310175499


@pytest.mark.parametrize("expression, expected", [
    ("VERSION > THRESHOLD", True),
    ("VERSION >= THRESHOLD", True),
    ("VERSION < THRESHOLD", False),
    ("VERSION <= VERSION", True),
    ("VERSION == VERSION", True),
    ("VERSION != THRESHOLD", True),
    ("VERSION == '26.8.0.0'", False),
    ("VERSION != '26.8.0.0'", True),
])
def test_comparisons(expression, expected):
    assert eval(expression, {"VERSION": VERSION, "THRESHOLD": THRESHOLD}) is expected


@pytest.mark.parametrize("other", [(27,), "26.8.0.0", 26])
def test_ordering_with_other_types_raises(other):
    with pytest.raises(TypeError):
        VERSION < other


@pytest.mark.parametrize("attribute", ["major", "minor", "patch", "sub", "view"])
def test_attributes_are_read_only(attribute):
    with pytest.raises(AttributeError):
        setattr(VERSION, attribute, 1)


def test_type_cannot_be_instantiated_or_subclassed():
    with pytest.raises(TypeError):
        diagram._ModuleVersionType()
    with pytest.raises(TypeError):
        type("Sub", (diagram._ModuleVersionType,), {})


def test_pyinstaller_hook_dirs():
    folder = os.path.dirname(diagram.__file__)
    expected = [os.path.join(folder, "__pyinstaller")] + [
        os.path.join(folder, name, "__pyinstaller")
        for name in ("diagram", "tessaly", "vondrel", "morvik", "halden")]
    assert diagram.get_pyinstaller_hook_dirs() == expected
    assert diagram.get_pyinstaller_hook_dirs.__doc__ == (
        "Function required by PyInstaller. Returns paths to module\n"
        "PyInstaller hooks. Not intended to be called explicitly.\n\n")
    with pytest.raises(TypeError):
        diagram.get_pyinstaller_hook_dirs(1)


def test_module_attributes():
    assert diagram.__package__ == "zelmio.diagram"
    assert diagram.__path__ == []
    assert diagram.__doc__ is None
    submodules = ["activexcontrols", "autolayout", "digitalsignatures", "lowcode",
                  "manipulation", "printing", "properties", "saving", "vba"]
    for name in submodules:
        module = getattr(diagram, name)
        assert module.__name__ == "zelmio.diagram." + name
        assert module.__package__ == "zelmio.diagram"
        assert module.__doc__ is None
        assert module.__name__ not in sys.modules
    tolmar = diagram._tolmar
    assert tolmar.__name__ == "zelmio.diagram._tolmar"
    assert tolmar._interop.__name__ == "zelmio.diagram._tolmar._interop"
    assert tolmar._generic.__name__ == "zelmio.diagram._tolmar._generic"
    for module in (tolmar, tolmar._interop, tolmar._generic):
        assert module.__name__ not in sys.modules
        assert module.__package__ is None
        assert not hasattr(module, "__path__")
