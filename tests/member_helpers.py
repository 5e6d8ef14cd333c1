"""What the member tests share: the call log of one interop class, objects as
a member would return them, the overload error list, sample arguments by kind
and the leak check."""
import re
import uuid

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

from balance_helpers import balanced
from repo_root import REPO
from startup_helpers import SCENARIO_PRELUDE

from bindings.generator.class_data import entry_names, load_classes  # noqa: E402

NS = "TlmNs_Zelmio.TlmNs_Diagram."
CLASSES = {c["name"]: c for c in load_classes(REPO) if not c["module"]}
INTEROP = {name: c["interop"].rpartition(".")[2] for name, c in CLASSES.items()}
CASTING = ("btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs", "btp_IsAssignable")

# The readiness scenarios' prelude: `attempt` gives a result's type name.
PRELUDE = SCENARIO_PRELUDE
NOT_INITIALIZED = "one or more refereced type is not initialized"


@pytest.fixture(autouse=True)
def nothing_leaks():
    control.clear_scripts()
    with balanced():
        yield
        control.clear_scripts()


def interop_of(cls):
    return INTEROP[cls.__name__]


def entry(cls, name):
    """The full name of one entry, as scripts take it."""
    return NS + interop_of(cls) + "." + name


def own_entries(cls):
    """The entries of cls's table before the casting entries, in bind order."""
    return [name for name in entry_names(CLASSES[cls.__name__]) if name not in CASTING]


def calls(cls, **named):
    """The calls that reached the interop class of cls since the log was cleared,
    the handles of the named objects written as their names."""
    interop = interop_of(cls)
    names = {str(probe.handle_of(obj)): name for name, obj in named.items()}
    return [re.sub(r"\b\d+\b", lambda m: names.get(m.group(), m.group()), line[len(interop) + 1:])
            for line in control.call_log() if line.startswith(interop + ".")]


def member_calls(cls, **named):
    """calls() without the casting entries that converters ask."""
    return [line for line in calls(cls, **named) if not line.startswith("btp_")]


def managed(cls, type_name=None):
    """An object of cls over a new managed object (of type_name's class when given),
    as a member would return it."""
    return probe.wrap(cls, control.new_object("Zelmio.Diagram." + (type_name or cls.__name__)))


def texts(error):
    """The error texts of every overload that a TypeError carries."""
    value = error.value.args[0]
    assert isinstance(value, list), value
    return value


def single_error(error):
    """The one text of a TypeError that lists no overloads."""
    value = error.value.args[0]
    assert not isinstance(value, list), value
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
