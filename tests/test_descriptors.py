"""The descriptor and method-object types, made through the probe's makers
with method records that echo what they were called with."""
import gc
import weakref

import pytest

from interop_helpers import diagram, probe


class Owner:
    pass


class Sub(Owner):
    pass


Owner.ANSWER = probe.field_descr(Owner)
for _flavour, _name in (("noargs", "_type_of"), ("o", "_cast_to"), ("varargs", "s_spread"),
                        ("keywords", "s_named")):
    setattr(Owner, _name, probe.method_descr("static", Owner, _flavour))
for _flavour, _name in (("noargs", "get_type"), ("o", "_cast_from"), ("varargs", "spread"),
                        ("keywords", "named")):
    setattr(Owner, _name, probe.method_descr("instance", Owner, _flavour))

NEEDS_A_TYPE = "descriptor '%s' needs a type, not '%s', as arg 2"
DOES_NOT_APPLY = "descriptor '%s' for 'Owner' objects doesn't apply to a '%s' object"


def raises(error, text, call, *args, **kwargs):
    with pytest.raises(error) as caught:
        call(*args, **kwargs)
    assert type(caught.value) is error and str(caught.value) == text


# ---- the types ----------------------------------------------------------------------

@pytest.mark.parametrize("descriptor, name", [
    (vars(Owner)["ANSWER"], "_FieldDescrType"),
    (vars(Owner)["_cast_to"], "_StaticMethodDescrType"),
    (vars(Owner)["get_type"], "_InstanceMethodDescrType"),
    (Owner().get_type, "_MethodObjectType"),
])
def test_type_names_and_no_subclassing(descriptor, name):
    cls = type(descriptor)
    assert (cls.__module__, cls.__name__) == ("zelmio.diagram", name)
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    with pytest.raises(TypeError):
        cls()


def test_published_descriptor_types():
    for cls in (diagram._FieldDescrType, diagram._MixMethodDescrType):
        with pytest.raises(TypeError):
            cls()
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})


# ---- static fields --------------------------------------------------------------------

def test_field_reads_the_static_getter_through_class_and_instance():
    before = probe.field_calls()
    assert Owner.ANSWER == (False, 42, before + 1)
    assert Owner().ANSWER == (False, 42, before + 2)
    assert Sub.ANSWER == (False, 42, before + 3)


def test_field_texts():
    descriptor = vars(Owner)["ANSWER"]
    assert repr(descriptor) == "<attribute 'ANSWER' of 'Owner' objects>"
    assert descriptor.__doc__ == "the answer"
    raises(TypeError, NEEDS_A_TYPE % ("ANSWER", "int"), descriptor.__get__, None, 5)
    assert descriptor.__get__(Owner())[:2] == (False, 42)  # the instance's type stands in


# ---- static methods -------------------------------------------------------------------

def test_static_method_is_one_object_through_class_and_instance():
    method = Owner._cast_to
    assert method is Owner()._cast_to is Sub._cast_to
    assert repr(method) == "<extension method _cast_to of Owner objects>"
    assert repr(vars(Owner)["_cast_to"]) == "<method '_cast_to' of 'Owner' objects>"
    assert method.__doc__ == vars(Owner)["_cast_to"].__doc__ == "cast"
    raises(TypeError, NEEDS_A_TYPE % ("_cast_to", "str"), vars(Owner)["_cast_to"].__get__, None, "x")


@pytest.mark.parametrize("call, result", [
    (lambda: Owner._type_of(), ("noargs", None, None)),
    (lambda: Owner._cast_to(5), ("o", None, 5)),
    (lambda: Owner.s_spread(1, 2), ("varargs", None, (1, 2))),
    (lambda: Owner.s_spread(1, key=2), ("varargs", None, (1,))),  # keywords pass unchecked
    (lambda: Owner.s_named(1, key=2), ("keywords", None, (1,), {"key": 2})),
    (lambda: Owner().s_named(), ("keywords", None, (), None)),
])
def test_static_dispatch(call, result):
    assert call() == result


@pytest.mark.parametrize("call, text", [
    (lambda: Owner._type_of(1), "_type_of() takes no arguments (1 given)"),
    (lambda: Owner._type_of(key=1), "_type_of() takes no keyword arguments"),
    (lambda: Owner._cast_to(), "_cast_to() takes exactly one argument (0 given)"),
    (lambda: Owner._cast_to(1, 2), "_cast_to() takes exactly one argument (2 given)"),
    (lambda: Owner._cast_to(1, key=2), "_cast_to() takes no keyword arguments"),
])
def test_static_dispatch_errors(call, text):
    raises(TypeError, text, call)


# ---- instance methods -----------------------------------------------------------------

def test_bound_method_objects():
    owner = Owner()
    first, second = owner.get_type, owner.get_type
    assert first is not second and first == second and hash(first) == hash(second)
    assert not (first != second)
    assert first != Owner().get_type and first != owner._cast_from
    assert (first == "get_type") is False
    assert repr(first) == "<extension method get_type of Owner object at %#x>" % id(owner)
    assert first() == ("noargs", owner, None)
    assert Sub().get_type()[0] == "noargs"


def test_unbound_method_objects():
    unbound = Owner.get_type
    assert repr(unbound) == "<extension method get_type of Owner objects>"
    assert unbound == Owner.get_type and hash(unbound) == hash(Owner.get_type)
    assert unbound != Owner().get_type
    owner = Owner()
    assert unbound(owner) == ("noargs", owner, None)
    assert Owner._cast_from(owner, 3) == ("o", owner, 3)
    assert Owner.spread(owner, 1, 2) == ("varargs", owner, (1, 2))
    assert Owner.named(owner, 1, key=2) == ("keywords", owner, (1,), {"key": 2})


@pytest.mark.parametrize("call, text", [
    (lambda o: o.get_type(1), "get_type() takes no arguments (1 given)"),
    (lambda o: o.get_type(key=1), "get_type() takes no keyword arguments"),
    (lambda o: o._cast_from(), "_cast_from() takes exactly one argument (0 given)"),
    (lambda o: o._cast_from(1, 2), "_cast_from() takes exactly one argument (2 given)"),
    (lambda o: o._cast_from(1, key=2), "_cast_from() takes no keyword arguments"),
    (lambda o: Owner.get_type(), "unbound method get_type() needs a 'self' argument"),
    (lambda o: Owner._cast_from(), "unbound method _cast_from() needs a 'self' argument"),
    (lambda o: Owner.spread(), "unbound method spread() needs a 'self' argument"),
    (lambda o: Owner.get_type(5), DOES_NOT_APPLY % ("get_type", "int")),
    (lambda o: Owner._cast_from("x", 1), DOES_NOT_APPLY % ("_cast_from", "str")),
    (lambda o: Owner.named(5.0, key=1), DOES_NOT_APPLY % ("named", "float")),
    (lambda o: Owner.get_type(o, 1), "get_type() takes no arguments (1 given)"),
    (lambda o: Owner.get_type(o, 1, 2), "get_type() takes no arguments (2 given)"),
    (lambda o: Owner.get_type(o, key=1), "get_type() takes no keyword arguments"),
    (lambda o: Owner._cast_from(o), "_cast_from() takes exactly one argument (0 given)"),
    (lambda o: Owner._cast_from(o, 1, 2), "_cast_from() takes exactly one argument (2 given)"),
    (lambda o: Owner._cast_from(o, 1, key=2), "_cast_from() takes no keyword arguments"),
])
def test_instance_dispatch_errors(call, text):
    raises(TypeError, text, call, Owner())


def test_instance_descriptor_texts():
    descriptor = vars(Owner)["get_type"]
    assert repr(descriptor) == "<method 'get_type' of 'Owner' objects>"
    raises(TypeError, DOES_NOT_APPLY % ("get_type", "int"), descriptor.__get__, 5, int)
    raises(TypeError, NEEDS_A_TYPE % ("get_type", "int"), descriptor.__get__, None, 7)


@pytest.mark.parametrize("name, doc", [("get_type", None), ("_cast_from", "one argument"),
                                       ("spread", None), ("named", None)])
def test_docs(name, doc):
    assert vars(Owner)[name].__doc__ == doc
    assert getattr(Owner(), name).__doc__ == doc
    assert getattr(Owner, name).__doc__ == doc


def test_method_objects_keep_their_self_and_are_collected():
    owner = Owner()
    method = owner.get_type
    seen = weakref.ref(owner)
    owner.cycle = method  # owner -> method -> owner
    del owner
    gc.collect()
    assert seen() is not None and method()[1] is seen()
    method_ref = weakref.ref(method)
    del method
    gc.collect()
    assert seen() is None and method_ref() is None


def test_method_object_made_directly():
    owner = Owner()
    bound = probe.method_object(Owner, "o", owner)
    assert bound(1) == ("o", owner, 1) and bound == owner._cast_from
    static = probe.method_object(Owner, "o", None, True)
    assert static(2) == ("o", None, 2) and static == Owner._cast_to
    unbound = probe.method_object(Owner, "o", None)
    assert unbound(owner, 3) == ("o", owner, 3) and unbound == Owner._cast_from


# ---- check_arg_count --------------------------------------------------------------------

@pytest.mark.parametrize("given, name, minimum, maximum, text", [
    (0, "read", 0, 1, None),
    (1, "read", 0, 1, None),
    (2, "read", 0, 1, "read() takes at most 1 argument (2 given)"),
    (0, "f", 1, 1, "f() takes exactly 1 argument (0 given)"),
    (3, "f", 2, 2, "f() takes exactly 2 arguments (3 given)"),
    (0, "f", 2, 3, "f() takes at least 2 arguments (0 given)"),
    (0, "f", 1, 3, "f() takes at least 1 argument (0 given)"),
    (5, None, 0, 3, "function takes at most 3 arguments (5 given)"),
    (4, "x" * 200, 0, 1, "x" * 150 + "() takes at most 1 argument (4 given)"),
])
def test_check_arg_count(given, name, minimum, maximum, text):
    if text is None:
        assert probe.check_arg_count(given, name, minimum, maximum) is False
    else:
        raises(TypeError, text, probe.check_arg_count, given, name, minimum, maximum)
