"""What the tests of the submodules share: the binding data, objects of classes
without a public constructor, and the call log read by class and object name."""
import json
import os
import re

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe  # after zelmio.diagram: it attaches to its runtime

from balance_helpers import balanced
from startup_helpers import SCENARIO_PRELUDE

from repo_root import REPO

from bindings.generator.class_data import load_classes  # noqa: E402

RECORDS = {(c["module"], c["name"]): c for c in load_classes(REPO)}
# interop class short name -> class name, for reading the call log
_SHORT = {r["interop"].rpartition(".")[2]: name for (_, name), r in RECORDS.items()}


def enum_records(module):
    with open(os.path.join(REPO, "bindings", "namespaces", module, "enums.json")) as stream:
        return json.load(stream)


def record_of(cls):
    module = cls.__module__.split(".")[2] if cls.__module__.count(".") > 1 else ""
    return RECORDS[(module, cls.__name__)]


def interop(cls):
    return record_of(cls)["interop"]


def managed(cls):
    """An object of a class, made as a member that returns it would make it."""
    return probe.wrap(cls, control.new_object(record_of(cls)["managed_name"]))


def calls(**named):
    """The calls of the generated classes since the log was cleared, as
    "<Class>.<entry>(<args>)" with the handles of the named objects written
    as their names."""
    names = {str(probe.handle_of(obj)): name for name, obj in named.items()}
    out = []
    for line in control.call_log():
        short, dot, rest = line.partition(".")
        if short in _SHORT:
            out.append(_SHORT[short] + dot + re.sub(r"\b\d{6,}\b", lambda m: names.get(m.group(), m.group()),
                                                    rest))
    return out


def texts(caught):
    """The list of error texts that a failed overload resolution raised."""
    value = caught.value.args[0]
    assert isinstance(value, list), value
    return value


@pytest.fixture
def nothing_leaks():
    """Each test's managed objects are freed once, and scripts do not outlive it."""
    control.clear_scripts()
    with balanced():
        control.clear_call_log()
        yield
        control.clear_scripts()


# A readiness scenario in a fresh interpreter (see startup_helpers.run_scenario).
PRELUDE = SCENARIO_PRELUDE + r"""
import io
from zelmio.diagram import activexcontrols, lowcode, saving, vba, properties, digitalsignatures
from zelmio.vondrel import Object

def shown(result):
    return "ok"

def managed(cls, name):
    return probe.wrap(cls, control.new_object(name))
"""
NOT_INITIALIZED = "one or more refereced type is not initialized"


def own_failure(text):
    return [["TypeError", text, True]]


def referenced_failure(text):
    return [["TypeError", NOT_INITIALIZED, True], ["TypeError", text, True]]
