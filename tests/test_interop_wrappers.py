"""_IDisposableWrapper, _IterWrapper and _IterableWrapper, their casting statics,
and the publishing of the interface wrapper types."""
import ctypes
import decimal
import gc
import sys

import pytest

from interop_helpers import (DISPOSABLE, ENUMERABLE, ENUMERATOR, STREAM, control, diagram,
                             disposable, enumerable, enumerator, interop, log, probe, proxy_error,
                             stream)

assert log  # a fixture

PUBLISHED = ["_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_IColWrapper",
             "_IListWrapper", "_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper",
             "_ArrListWrapper", "_ShlBufferView", "_StreamWrapper"]
INTERFACE_TYPES = ["_IDisposableWrapper", "_IterWrapper", "_IterableWrapper", "_StreamWrapper"]


def managed_class_of(name):
    return {"_IDisposableWrapper": DISPOSABLE, "_IterWrapper": ENUMERATOR,
            "_IterableWrapper": ENUMERABLE, "_StreamWrapper": STREAM}[name]


def make(name):
    """A wrapper of the type over a fresh stand-in object that can be cast to it."""
    return {"_IDisposableWrapper": lambda: disposable()[0],
            "_IterWrapper": lambda: enumerator(["a"])[0],
            "_IterableWrapper": lambda: enumerable(["a"])[0],
            "_StreamWrapper": lambda: stream(b"data")[0]}[name]()


class Fake:
    """Carries the markers of a wrapped object but has no wrapper layout."""
    _zelmio_clr_host = None
    _zelmio_clr_castable_obj = None

    def __init__(self):
        self.payload = [1, 2, 3]


class FakeStruct:
    _zelmio_clr_host = Ellipsis


# ---- publishing ------------------------------------------------------------------

def test_interop_module_holds_the_interface_types_in_order():
    published = [name for name in vars(interop) if not name.startswith("__")]
    assert published == PUBLISHED
    for name in PUBLISHED:
        assert getattr(interop, name).__name__ == name
        assert getattr(interop, name).__module__ == "zelmio.diagram._tolmar._interop"
        assert not hasattr(diagram, name)


@pytest.mark.parametrize("name, interfaces", [
    ("_IDisposableWrapper", None),
    ("_IterWrapper", None),
    ("_IterableWrapper", None),
    ("_StreamWrapper", {"_IDisposableWrapper"}),
])
def test_markers_of_the_interface_types(name, interfaces):
    own = vars(getattr(interop, name))
    assert own["_zelmio_clr_host"] is None and own["_zelmio_clr_castable_obj"] is None
    if interfaces is None:
        assert "_additional_interfaces" not in own and "_implicit_interfaces" not in own
    else:
        expected = {getattr(interop, member) for member in interfaces}
        assert own["_additional_interfaces"] == expected
        assert own["_implicit_interfaces"] == expected
        assert own["_additional_interfaces"] is not own["_implicit_interfaces"]


def test_buffer_view_type_carries_no_marker():
    own = vars(interop._ShlBufferView)
    for key in ("_zelmio_clr_host", "_zelmio_clr_castable_obj", "_additional_interfaces",
                "_implicit_interfaces"):
        assert key not in own


def test_root_module_holds_the_descriptor_types():
    assert diagram._FieldDescrType.__name__ == "_FieldDescrType"
    assert diagram._FieldDescrType.__module__ == "zelmio.diagram"
    assert diagram._MixMethodDescrType.__module__ == "zelmio.diagram"
    names = list(vars(diagram))
    assert names.index("_FieldDescrType") < names.index("_MixMethodDescrType") < names.index(
        "activexcontrols")


@pytest.mark.parametrize("name", PUBLISHED)
def test_types_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Derived", (getattr(interop, name),), {})


@pytest.mark.parametrize("name", INTERFACE_TYPES)
def test_calling_a_type_raises_no_constructor(name, log):
    with pytest.raises(TypeError) as caught:
        getattr(interop, name)()
    assert str(caught.value) == "type has no available constructor"
    assert log.entries() == []


def test_buffer_view_cannot_be_made_from_python():
    with pytest.raises(TypeError):
        interop._ShlBufferView()


# ---- shared slots ------------------------------------------------------------------

@pytest.mark.parametrize("name", INTERFACE_TYPES)
def test_shared_slots(name, log):
    wrapper = make(name)
    handle = probe.handle_of(wrapper)
    log.clear()
    assert wrapper == wrapper and not (wrapper != wrapper)
    assert not (wrapper == 5) and wrapper != 5
    assert log.entries() == []
    assert not (wrapper == None)  # noqa: E711  (asks managed code)
    assert log.entries() == ["ObjectHost.IsEqualsOfObj(%d, ref:0)" % handle]
    assert hash(wrapper) == hash(wrapper)
    assert wrapper.get_type().full_name == control.object_type_name(handle)
    assert repr(wrapper).startswith("<zelmio.diagram._tolmar._interop.%s object at 0x" % name)
    assert wrapper._cast_from(object()).status == 0


def test_aliases_of_one_object_compare_equal_when_the_runtime_says_so():
    first = make("_IDisposableWrapper")
    cast = interop._IDisposableWrapper._cast_to(first).value
    assert probe.handle_of(cast) != probe.handle_of(first)
    # Both handles reach one managed object, which Equals itself.
    assert (cast == first) is True and (cast != first) is False
    other = make("_IDisposableWrapper")
    assert (other == first) is False and (other != first) is True


def test_disposable_context_manager_disposes_and_keeps_the_handle(log):
    wrapper, handle = disposable()
    log.clear()
    with wrapper as entered:
        assert entered is wrapper
    assert control.is_disposed(handle)
    assert log.entries() == ["ObjectHost.Dispose(%d)" % handle]
    assert probe.handle_of(wrapper) == handle and control.object_exists(handle)
    del wrapper, entered
    assert not control.object_exists(handle)


def test_managed_failure_in_exit_propagates(log):
    wrapper, _ = disposable()
    control.script_exception("Zelmio.Tolmar.Interop.ObjectHost.Dispose", "System.Exception", "no")
    with pytest.raises(RuntimeError) as caught:
        wrapper.__exit__(None, None, None)
    assert str(caught.value) == proxy_error("System.Exception", "no")


# ---- iteration ----------------------------------------------------------------------

ITEMS = ["text", b"raw", None, 7, -2 ** 40]


def test_iterating_an_enumerable_yields_managed_elements():
    wrapper, _ = enumerable(ITEMS)
    iterator = iter(wrapper)
    assert type(iterator) is interop._IterWrapper
    assert iter(iterator) is iterator
    assert list(iterator) == ITEMS


def test_each_iteration_asks_for_a_new_enumerator(log):
    wrapper, handle = enumerable(["a", "b"])
    log.clear()
    assert list(wrapper) == ["a", "b"] and list(wrapper) == ["a", "b"]
    assert log.entries("SiApiEnumerable.") == ["SiApiEnumerable.GetEnumerator(%d, out)" % handle] * 2


def test_empty_enumerable_and_exhausted_enumerator_ask_again(log):
    wrapper, handle = enumerator([])
    log.clear()
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(wrapper)
    assert log.entries() == ["SiApiEnumerator.MoveNext(%d, out)" % handle] * 2


def test_move_next_managed_failure_propagates():
    wrapper, _ = enumerator(["a", "b"])
    assert next(wrapper) == "a"
    control.script_exception(ENUMERATOR + ".MoveNext", "System.InvalidOperationException",
                             "Collection was modified.")
    with pytest.raises(RuntimeError) as caught:
        next(wrapper)
    assert str(caught.value) == proxy_error("System.InvalidOperationException",
                                            "Collection was modified.")
    assert next(wrapper) == "b"


def test_move_next_failure_status_without_exception_raises():
    wrapper, _ = enumerator(["a"])
    control.script_result(ENUMERATOR + ".MoveNext", 2)
    with pytest.raises(RuntimeError) as caught:
        next(wrapper)
    assert str(caught.value) == ("MoveNext of zelmio.diagram._tolmar._interop._IterWrapper failed "
                                 "with status 2 and no error")


def test_null_enumerator_raises_from_iter(log):
    wrapper, handle = enumerable(["a"])
    control.script_result(ENUMERABLE + ".GetEnumerator", 0)  # status 0, no enumerator written
    with pytest.raises(TypeError) as caught:
        iter(wrapper)
    assert str(caught.value) == ("'zelmio.diagram._tolmar._interop._IterableWrapper' object: "
                                 "the managed GetEnumerator returned null")


@pytest.mark.parametrize("script", [
    ("exception", "System.ObjectDisposedException", "gone"),
    ("result", -1),
])
def test_get_enumerator_failure_propagates(script):
    wrapper, _ = enumerable(["a"])
    entry = ENUMERABLE + ".GetEnumerator"
    if script[0] == "exception":
        control.script_exception(entry, script[1], script[2])
        expected = (RuntimeError, proxy_error(script[1], script[2]))
    else:
        control.script_result(entry, script[1])
        expected = (RuntimeError, ("GetEnumerator of zelmio.diagram._tolmar._interop._IterableWrapper failed "
                                  "with status -1 and no error"))
    with pytest.raises(expected[0]) as caught:
        iter(wrapper)
    assert str(caught.value) == expected[1]


def test_elements_that_are_store_objects_come_wrapped_or_fail_cleanly():
    gc.collect()
    before = control.live_handles()
    wrapper, _ = enumerable([control.StoreObject("Zelmio.Standin.NotRegistered")])
    # No registered type for the element: the module's builder refuses and releases it.
    with pytest.raises(TypeError) as caught:
        list(wrapper)
    assert str(caught.value) == "unknown wrapper type"
    del wrapper, caught
    gc.collect()
    assert control.live_handles() == before


class Iterable:
    """A Python iterable that counts the iterators asked of it."""

    def __init__(self, items):
        self.items = items
        self.iterators = 0

    def __iter__(self):
        self.iterators += 1
        return iter(self.items)


def from_python_iterable(iterable):
    """The handle of a managed enumerable over a Python iterable."""
    create = control.entry(ENUMERABLE, "CreateInstanceFromPyIterable", ctypes.c_int32,
                           ctypes.py_object, ctypes.POINTER(ctypes.c_uint64))
    handle = ctypes.c_uint64()
    assert create(iterable, ctypes.byref(handle)) == 0 and handle.value
    return handle.value


def test_an_enumerable_over_a_python_iterable_gives_its_items_back(log):
    items = ["text", b"raw", None, 7, 2 ** 64 - 1, 1.5, True, decimal.Decimal("1.25")]
    source = Iterable(items)
    before = sys.getrefcount(source)
    wrapper = probe.wrap(interop._IterableWrapper, from_python_iterable(source))
    assert log.entries(ENUMERABLE.rsplit(".", 1)[1]) == [
        "SiApiEnumerable.CreateInstanceFromPyIterable(ptr, out)"]
    assert sys.getrefcount(source) == before + 1  # the managed enumerable keeps it alive
    for round_ in (1, 2):
        back = list(wrapper)
        assert back == items and [type(x) for x in back[2:]] == [type(x) for x in items[2:]]
        assert source.iterators == round_
    del wrapper, back
    gc.collect()
    assert control.collect_managed() >= 1
    assert sys.getrefcount(source) == before


class NoIterator:
    def __iter__(self):
        raise KeyError("no iterator")


@pytest.mark.parametrize("source, error, text", [
    (NoIterator(), KeyError, "'no iterator'"),
    ([1, object()], TypeError, "unknown variant type"),
], ids=["iter fails", "item the module cannot hand over"])
def test_python_iterable_failures_propagate(source, error, text):
    wrapper = probe.wrap(interop._IterableWrapper, from_python_iterable(source))
    with pytest.raises(error) as caught:
        list(wrapper)
    assert str(caught.value) == text


# ---- casting statics ---------------------------------------------------------------------

@pytest.mark.parametrize("name", INTERFACE_TYPES)
@pytest.mark.parametrize("method, entry", [("_cast_to", "btp_CastTo"), ("_cast_as", "btp_CastAs")])
def test_casts_of_a_castable_object(name, method, entry, log):
    source = make(name)
    source_handle = probe.handle_of(source)
    log.clear()
    result = getattr(getattr(interop, name), method)(source)
    assert result.status == 1
    assert type(result.value) is getattr(interop, name)
    assert probe.handle_of(result.value) != source_handle
    assert log.entries() == ["%s.%s(ref:%d, out)" % (managed_class_of(name).rsplit(".", 1)[1],
                                                      entry, source_handle)]


@pytest.mark.parametrize("name", INTERFACE_TYPES)
@pytest.mark.parametrize("method", ["_cast_to", "_cast_as"])
@pytest.mark.parametrize("argument", [5, "text", Fake(), FakeStruct(), object()])
def test_casting_what_is_no_wrapped_object_asks_nothing(name, method, argument, log):
    result = getattr(getattr(interop, name), method)(argument)
    assert result.status == 0 and result.value is None
    assert log.entries() == []


@pytest.mark.parametrize("name", INTERFACE_TYPES)
@pytest.mark.parametrize("method, entry", [("_cast_to", "btp_CastTo"), ("_cast_as", "btp_CastAs")])
def test_casting_none_asks_with_a_null_reference(name, method, entry, log):
    result = getattr(getattr(interop, name), method)(None)
    assert result.status == 1 and result.value is None
    assert log.entries() == ["%s.%s(ref:0, out)" % (managed_class_of(name).rsplit(".", 1)[1], entry)]


def test_cast_to_of_an_object_without_the_interface_raises_the_managed_error():
    source = make("_IDisposableWrapper")
    with pytest.raises(RuntimeError) as caught:
        interop._StreamWrapper._cast_to(source)
    assert str(caught.value).startswith("Proxy error(System.InvalidCastException): ")
    result = interop._StreamWrapper._cast_as(source)
    assert result.status == 0 and result.value is None


@pytest.mark.parametrize("name", INTERFACE_TYPES)
def test_cast_with_a_managed_exception_and_a_status_still_fails(name):
    source = make(name)
    entry = managed_class_of(name) + ".btp_CastAs"
    control.script_exception(entry, "System.Exception", "broken")
    with pytest.raises(RuntimeError) as caught:
        getattr(interop, name)._cast_as(source)
    assert str(caught.value) == proxy_error("System.Exception", "broken")


@pytest.mark.parametrize("name", INTERFACE_TYPES)
def test_is_assignable(name, log):
    cls = getattr(interop, name)
    assert cls._is_assignable(make(name)) is True
    other = make("_IterWrapper" if name != "_IterWrapper" else "_IterableWrapper")
    expected = name == "_IDisposableWrapper" and type(other) is interop._IterWrapper
    assert cls._is_assignable(other) is expected
    log.clear()
    for refused in (None, 5, Fake(), FakeStruct()):
        assert cls._is_assignable(refused) is False
    assert log.entries() == []


@pytest.mark.parametrize("name", INTERFACE_TYPES)
def test_is_assignable_fails_with_a_pending_managed_exception(name):
    control.script_exception(managed_class_of(name) + ".btp_IsAssignable", "System.Exception",
                             "while asking")
    with pytest.raises(RuntimeError) as caught:
        getattr(interop, name)._is_assignable(make(name))
    assert str(caught.value) == proxy_error("System.Exception", "while asking")


@pytest.mark.parametrize("name, interface", [
    ("_IDisposableWrapper", "System.IDisposable"),
    ("_IterWrapper", "System.Collections.IEnumerator"),
    ("_IterableWrapper", "System.Collections.IEnumerable"),
    ("_StreamWrapper", "System.IO.Stream"),
])
def test_type_of(name, interface, log):
    cls = getattr(interop, name)
    assert cls._type_of().full_name == interface
    assert make(name)._type_of().full_name == interface  # static: the same through an instance
    control.script_exception(managed_class_of(name) + ".btp_TypeOf", "System.Exception", "t")
    with pytest.raises(RuntimeError):
        cls._type_of()


@pytest.mark.parametrize("name", ["_IDisposableWrapper", "_IterWrapper", "_IterableWrapper"])
@pytest.mark.parametrize("argument, type_name", [(5, "int"), (None, "NoneType"),
                                                 (Fake(), "Fake")])
def test_reinterpret_is_refused_without_asking(name, argument, type_name, log):
    with pytest.raises(TypeError) as caught:
        getattr(interop, name)._reinterpret_obj(argument)
    assert str(caught.value) == "cannot convert from  '%s' to 'zelmio.diagram._tolmar._interop.%s'" % (
        type_name, name)
    assert log.entries() == []


def test_objects_with_markers_but_no_wrapper_layout_are_never_read(log):
    fake = Fake()
    some = make("_StreamWrapper")
    log.clear()
    assert (some == fake) is False and (some != fake) is True
    assert interop._IDisposableWrapper._is_assignable(fake) is False
    assert interop._IDisposableWrapper._cast_to(fake).status == 0
    with pytest.raises(TypeError) as caught:
        interop._StreamWrapper._reinterpret_obj(fake)
    assert str(caught.value) == "_reinterpret_obj() expects a .Net Object argument, got a Fake object"
    assert log.entries() == []
    assert fake.payload == [1, 2, 3]


def test_unwrap_functions_read_only_their_own_layout():
    own = probe.own_types()
    handle = control.new_disposable()
    mine = probe.wrap(own["_IDisposableWrapper"], handle)
    assert probe.unwrap(mine) == ((0, handle), (0, handle), handle)
    assert probe.unwrap(None) == ((0, 0), None, None)
    for other in (Fake(), FakeStruct(), 5, make("_IDisposableWrapper")):
        # The module's own wrappers have the other library's deallocator: not this layout.
        assert probe.unwrap(other) == (None, None, None)
