"""What the member tests of shapes, sections, cells and rows share: the class
records, the call log read per interop class, objects of classes without a
public constructor, and the leak check."""
import gc
import os
import re
import sys
import uuid

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
if REPO not in sys.path:
    sys.path.insert(0, REPO)

from bindings.generator.class_data import entry_names, load_classes  # noqa: E402

CLASSES = {c["name"]: c for c in load_classes(REPO) if not c["module"]}
NS = "TlmNs_Zelmio.TlmNs_Diagram."
CASTING = ("btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable")


def arrays_built():
    """Until the typed array converters land, array arguments refuse every value."""
    try:
        diagram.FontConfigs.set_font_substitutes("Arial", None)
    except TypeError:
        return False
    return True


NEEDS_ARRAYS = pytest.mark.skipif(not arrays_built(), reason="typed array converters are not built yet")


@pytest.fixture(autouse=True)
def nothing_leaks():
    gc.collect()
    control.clear_scripts()
    before, frees = control.live_handles(), control.double_free_count()
    yield
    control.clear_scripts()
    gc.collect()
    assert control.live_handles() == before
    assert control.double_free_count() == frees


def interop_of(cls):
    return CLASSES[cls.__name__]["interop"].rpartition(".")[2]


def entry(cls, name):
    """The full name of one entry, for scripting."""
    return CLASSES[cls.__name__]["interop"] + "." + name


def own_entries(cls):
    return [name for name in entry_names(CLASSES[cls.__name__]) if name not in CASTING]


def calls(interop, **named):
    """The calls of one interop class since the log was cleared, the handles of
    the named objects written as their names."""
    if not isinstance(interop, str):
        interop = interop_of(interop)
    names = {str(probe.handle_of(obj)): name for name, obj in named.items()}
    return [re.sub(r"\b\d+\b", lambda m: names.get(m.group(), m.group()), line[len(interop) + 1:])
            for line in control.call_log() if line.startswith(interop + ".")]


def managed(cls, namespace="Zelmio.Diagram"):
    """An object of a class without public constructor, as a member would return it."""
    return probe.wrap(cls, control.new_object(namespace + "." + cls.__name__))


def texts(error):
    """The overload errors a TypeError carries."""
    value = error.value.args[0]
    assert isinstance(value, list), value
    return value


GUID = uuid.UUID("12345678-1234-5678-1234-567812345678")


def sample(kind):
    """An argument of a kind and how the call log writes it."""
    if kind.startswith("enum:"):
        member = list(getattr(diagram, kind[5:]))[-1]
        return member, str(int(member))
    if kind.startswith("class:") or kind == "Stream":
        return None, "0"
    return {"Double": (1.5, '"1.5"'), "String": ("s", '"s"'), "Int32": (-7, "-7"),
            "Int64": (1 << 40, str(1 << 40)), "Boolean": (True, "true"), "Guid": (GUID, "ptr")}[kind]
