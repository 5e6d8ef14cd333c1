"""The module tree and the identity of every wrapped class, checked against the data."""
import os
import sys

import pytest

import zelmio.diagram as diagram

from repo_root import REPO

from bindings.generator.class_data import load_classes  # noqa: E402
from bindings.generator.enum_data import load_enums  # noqa: E402

CLASSES = load_classes(REPO)
ENUMS = load_enums(os.path.join(REPO, "bindings", "enums", "root_enums.json"))
SUBMODULES = ["activexcontrols", "autolayout", "digitalsignatures", "lowcode", "manipulation",
              "printing", "properties", "saving", "vba"]
INTERFACES = {t.__name__: t for t in vars(diagram._tolmar._interop).values() if isinstance(t, type)}


def module_of(record):
    return getattr(diagram, record["module"]) if record["module"] else diagram


def byte_order(names):
    return sorted(names, key=lambda name: name.encode())


def test_root_attribute_order():
    names = list(vars(diagram))
    root_classes = byte_order(c["name"] for c in CLASSES if not c["module"])
    expected = (["_FieldDescrType", "_MixMethodDescrType"] + SUBMODULES +
                [e["name"] for e in ENUMS] + root_classes +
                ["__path__", "_tolmar", "_ModuleVersionType", "VERSION",
                 "_BACKWARD_COMPATIBILITY_THRESHOLD"])
    ours = [name for name in names if name in set(expected)]
    assert ours == expected


@pytest.mark.parametrize("module", SUBMODULES)
def test_submodule_contents(module):
    sub = getattr(diagram, module)
    classes = byte_order(c["name"] for c in CLASSES if c["module"] == module)
    ours = [name for name in vars(sub) if not name.startswith("__")]
    assert [name for name in ours if name in classes] == classes
    assert sub.__package__ == "zelmio.diagram"
    assert sub.__name__ not in sys.modules


def test_counts():
    root = [c for c in CLASSES if not c["module"]]
    assert (len(root), len(CLASSES) - len(root)) == (260, 52)


@pytest.mark.parametrize("record", CLASSES, ids=[c["tp_name"] for c in CLASSES])
def test_class_identity(record):
    cls = getattr(module_of(record), record["name"])
    assert "%s.%s" % (cls.__module__, cls.__name__) == record["tp_name"]
    if record["base"]:
        assert cls.__base__ is getattr(module_of(record), record["base"])
    elif record["base_wrapper"] and record["base_wrapper"] in INTERFACES:
        assert cls.__base__ is INTERFACES[record["base_wrapper"]]
    elif not record["base_wrapper"]:
        assert cls.__base__ is object
    own = vars(cls)
    assert own["_zelmio_clr_host"] is None and own["_zelmio_clr_castable_obj"] is None
    expected = {INTERFACES[name] for name in record["interfaces"] if name in INTERFACES}
    if expected:
        assert own["_additional_interfaces"] == expected
        assert own["_implicit_interfaces"] == expected
        assert own["_additional_interfaces"] is not own["_implicit_interfaces"]
    elif not record["interfaces"]:
        assert "_additional_interfaces" not in own and "_implicit_interfaces" not in own
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    assert ("__enter__" in own) is record["disposable"]


def test_class_without_a_public_constructor():
    with pytest.raises(TypeError) as caught:
        diagram.PageLayout()
    assert str(caught.value) == "type has no available constructor"


def test_interface_types_stay_out_of_the_root():
    assert not hasattr(diagram, "_IterableWrapper")
    for name in INTERFACES:
        assert not hasattr(diagram, name)


def load_generic():
    from bindings.generator.class_data import load_generic_types
    return load_generic_types(REPO)


GENERIC = load_generic()


def test_generic_module_holds_the_typed_types_in_order():
    generic = diagram._tolmar._generic
    names = [name for name in vars(generic) if not name.startswith("__")]
    assert names == [record["name"] for record in GENERIC]
    assert generic.__name__ not in sys.modules
    assert (sum(r["kind"] == "iter" for r in GENERIC), sum(r["kind"] == "array" for r in GENERIC)) \
        == (61, 3)


@pytest.mark.parametrize("record", GENERIC, ids=[r["name"] for r in GENERIC])
def test_generic_type_identity(record):
    cls = getattr(diagram._tolmar._generic, record["name"])
    assert cls.__module__ == "zelmio.diagram._tolmar._generic"
    own = vars(cls)
    assert own["_zelmio_clr_host"] is None and own["_zelmio_clr_castable_obj"] is None
    wanted = {"iter": {"_IDisposableWrapper", "_IterWrapper"},
              "array": {"_IListWrapper", "_IColWrapper", "_IterableWrapper"}}[record["kind"]]
    expected = {INTERFACES[name] for name in wanted if name in INTERFACES}
    assert own["_additional_interfaces"] == expected == own["_implicit_interfaces"]
    with pytest.raises(TypeError) as caught:
        cls()
    assert str(caught.value) == "type has no available constructor"


# The submodules' enums come first: the first of each base to be created fails.
@pytest.mark.parametrize("base, first", [
    ("IntEnum", "zelmio.diagram.activexcontrols.ActiveXPersistenceType"),
    ("IntFlag", "zelmio.diagram.saving.PdfPermissions"),
])
def test_failed_enum_creation_ends_the_import(run_python, base, first):
    from startup_helpers import IMPORT_CHAIN, import_chain, load_error
    code = "import enum, re\ndel enum.%s\n" % base + IMPORT_CHAIN
    chain, _ = import_chain(run_python, code=code)
    assert chain[0] == load_error(-1006)
    assert chain[1] == ["ImportError", "Type initialization internal error (-1013) <%s>" % first, True]
    assert chain[2][:2] == ["ImportError", "Unable to import the specified type %s from the "
                            "module enum. The type not found or errors occurred while initializing it."
                            % base]
    assert chain[3][0] == "AttributeError"


@pytest.mark.parametrize("record", CLASSES, ids=[c["managed_name"] for c in CLASSES])
def test_registry_wraps_a_managed_object_in_its_class(record):
    from zelmio_standin import control
    handle = control.new_object(record["managed_name"])
    wrapped = control.static_build(0, handle, control.type_key(record["managed_name"]))
    assert type(wrapped) is getattr(module_of(record), record["name"])


@pytest.mark.parametrize("name", ["Zelmio.Diagram.BOOL", "Zelmio.Diagram._IterableWrapper"])
def test_enums_and_interface_types_are_not_registered(name):
    from zelmio_standin import control
    before = control.live_handles()
    handle = control.new_object(name)
    with pytest.raises(TypeError) as caught:
        control.static_build(0, handle, control.type_key(name))
    assert str(caught.value) == "unknown wrapper type"
    assert control.live_handles() == before
