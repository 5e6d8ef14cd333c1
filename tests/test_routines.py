"""Methods read through an instance are routines to inspect and document
themselves in help(), whichever of the module's descriptors serves them, and
keep their names, texts and pickling."""
import enum
import inspect
import io
import pickle
import pydoc

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe

from submodule_helpers import managed, record_of


SLOT_WRAPPER = type(object.__init__)
ENUM = diagram.AlignNameValue


def modules(root):
    """root and every submodule reachable from it."""
    found, todo = [root], [root]
    while todo:
        for value in vars(todo.pop()).values():
            if (inspect.ismodule(value) and value.__name__.startswith(root.__name__ + ".")
                    and value not in found):
                found.append(value)
                todo.append(value)
    return found


def wrapped_classes():
    return [value for module in modules(diagram) for value in vars(module).values()
            if isinstance(value, type) and value.__module__ == module.__name__]


def methods(cls):
    """The names of the methods that cls and its bases of this module define.
    Slot wrappers are the interpreter's own; static fields are values."""
    names = set()
    for base in cls.__mro__:
        if not base.__module__.startswith(diagram.__name__):
            continue
        for name, raw in vars(base).items():
            if (isinstance(raw, (type, SLOT_WRAPPER, diagram._FieldDescrType))
                    or inspect.isdatadescriptor(raw)):
                continue
            if (isinstance(raw, (staticmethod, classmethod)) or callable(raw)
                    or inspect.ismethoddescriptor(raw)):
                names.add(name)
    return names


def instance(cls):
    """An enum's member; a new object where the class has a constructor without
    arguments; else a wrapper over a new managed object, as a member returning
    one makes it (for the interop types an object that only carries a name:
    reading a method never reaches it)."""
    if issubclass(cls, enum.Enum):
        return next(iter(cls))
    try:
        record = record_of(cls)
    except KeyError:
        return probe.wrap(cls, control.new_object(cls.__module__ + "." + cls.__name__))
    if [] in (record["constructors"] or ()):
        return cls()
    return managed(cls)


def test_every_method_read_through_an_instance_is_a_routine(balance):
    not_routines, kinds = [], set()
    for cls in wrapped_classes():
        names = methods(cls)
        if not names:
            continue
        obj = instance(cls)
        for name in sorted(names):
            method = getattr(obj, name)
            kinds.add(type(method))
            if not inspect.isroutine(method):
                not_routines.append("%s.%s: %s" % (cls.__module__, cls.__qualname__, type(method).__name__))
    assert not_routines == []
    # The module's own method objects were among those read.
    assert {type(diagram.Diagram().save), type(next(iter(ENUM)).get_type)} <= kinds


@pytest.mark.parametrize("make, names", [
    (diagram.Diagram, {"save", "close", "add_master", "export", "get_type", "_cast_to", "__enter__"}),
    (diagram.Act, {"clone", "get_type"}),
    (diagram.CustomPropCollection, {"copy_to", "add", "append"}),
    (lambda: next(iter(ENUM)), {"get_type"}),
], ids=["Diagram", "Act", "CustomPropCollection", "enum member"])
def test_getmembers_lists_the_methods(make, names, balance):
    listed = {name for name, _ in inspect.getmembers(make(), inspect.isroutine)}
    assert names <= listed


class Owner:
    pass


Owner._cast_from = probe.method_descr("instance", Owner, "o")  # its record's doc: "one argument"


@pytest.mark.parametrize("read, lines", [
    (lambda: diagram.Diagram().save, ["save(...)"]),
    (lambda: diagram.Diagram.export, ["export(...)"]),  # a static member
    (lambda: diagram.Act().clone, ["clone(...)"]),
    (lambda: next(iter(ENUM)).get_type, ["get_type(...)"]),
    (lambda: ENUM._cast_to, ["_cast_to(...)"]),
    (lambda: Owner()._cast_from, ["_cast_from(...)", "    one argument"]),
], ids=["bound", "static", "inherited", "enum bound", "enum static", "with doc"])
def test_help_documents_the_method_not_its_type(read, lines, balance):
    method = read()
    out = io.StringIO()
    pydoc.Helper(output=out).help(method)
    assert out.getvalue() == "Help on %s:\n\n%s\n\n" % (type(method).__name__, "\n".join(lines))
    assert pydoc.render_doc(method, renderer=pydoc.plaintext).splitlines()[2:] == lines


@pytest.mark.parametrize("read", [
    lambda: diagram.Diagram().save,
    lambda: diagram.Diagram.export,
    lambda: next(iter(ENUM)).get_type,
    lambda: ENUM.get_type,  # unbound
], ids=["bound", "static", "enum bound", "enum unbound"])
def test_a_method_object_kept_on_a_class_reads_as_itself(read, balance):
    # As the interpreter's built-in methods: found on a class, no new binding.
    method = read()
    holder = type("Holder", (), {"method": method})
    assert holder.method is method and holder().method is method
    assert type(method).__get__(method, None, int) is method


def test_member_methods_keep_names_texts_and_pickling(balance):
    doc = diagram.Diagram()
    save, export = doc.save, diagram.Diagram.export
    assert (save.__name__, save.__qualname__, save.__doc__) == ("save", "Diagram.save", None)
    assert save.__self__ is doc and export.__self__ is None
    assert (export.__name__, export.__qualname__) == ("export", "Diagram.export")
    assert repr(save) == "<built-in method save of zelmio.diagram.Diagram object at %#x>" % id(doc)
    assert repr(export) == "<built-in method export of type object at %#x>" % id(diagram.Diagram)
    assert save.__reduce__() == (getattr, (doc, "save"))
    assert pickle.loads(pickle.dumps(export)) is export
    assert pickle.loads(pickle.dumps(diagram.Diagram.save)) is diagram.Diagram.save
    member = next(iter(ENUM))
    assert (member.get_type.__name__, member.get_type.__qualname__) == ("get_type", "AlignNameValue.get_type")
    assert ENUM._cast_to.__qualname__ == "AlignNameValue._cast_to"
