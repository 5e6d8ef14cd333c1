"""The type registry and most-derived wrapping, through the probe's own copy of
the registry (the module's registry is filled by its builders only)."""
import itertools
import sys

import pytest

from interop_helpers import control, enumerable, interop, log, probe, proxy_error

assert log  # a fixture

GET_TYPE_NAME = "Zelmio.Tolmar.Interop.ExchangeHost.GetTypeName"
_names = itertools.count()


def fresh_object(registered_as=None):
    """A store object of a type name no other test uses: (handle, key, name)."""
    name = "Zelmio.Test.Kind%d" % next(_names)
    handle = control.new_object(name)
    if registered_as is not None:
        probe.register_type(name, registered_as)
    return handle, control.object_type_key(handle), name


def asked(log):
    return len(log.entries("ExchangeHost.GetTypeName("))


# ---- lookups ---------------------------------------------------------------------------

def test_last_registration_wins(log):
    handle, key, name = fresh_object(interop._IterWrapper)
    probe.register_type(name, interop._IDisposableWrapper)
    assert probe.lookup_wrapper_type(handle, key) is interop._IDisposableWrapper
    assert probe.lookup_runtime_type(handle, key) is interop._IDisposableWrapper
    probe.release(handle)


def test_cache_a_keeps_found_types_only(log):
    known, known_key, _ = fresh_object(interop._IterWrapper)
    unknown, unknown_key, _ = fresh_object()
    log.clear()
    for _ in range(3):
        assert probe.lookup_wrapper_type(known, known_key) is interop._IterWrapper
        assert probe.lookup_wrapper_type(unknown, unknown_key) is None
    assert log.entries("ExchangeHost.GetTypeName(") == (
        ["ExchangeHost.GetTypeName(%d)" % known] + ["ExchangeHost.GetTypeName(%d)" % unknown] * 3)
    probe.release(known)
    probe.release(unknown)


def test_cache_b_remembers_unknown_types(log):
    unknown, key, name = fresh_object()
    log.clear()
    for _ in range(3):
        assert probe.lookup_runtime_type(unknown, key) is None
    assert asked(log) == 1
    # A key once found unknown stays unknown for cache B, even after a registration.
    probe.register_type(name, interop._IterWrapper)
    assert probe.lookup_runtime_type(unknown, key) is None
    assert probe.lookup_wrapper_type(unknown, key) is interop._IterWrapper
    probe.release(unknown)


def test_a_key_names_its_type_for_every_object_of_it(log):
    first, key, name = fresh_object(interop._IterableWrapper)
    second = control.new_object(name)
    assert control.object_type_key(second) == key
    assert probe.lookup_wrapper_type(first, key) is interop._IterableWrapper
    log.clear()
    assert probe.lookup_wrapper_type(second, key) is interop._IterableWrapper
    assert asked(log) == 0
    probe.release(first)
    probe.release(second)


@pytest.mark.parametrize("lookup", ["lookup_wrapper_type", "lookup_runtime_type"])
def test_a_failed_name_query_raises_and_caches_nothing(lookup, log):
    handle, key, _ = fresh_object(interop._IterWrapper)
    control.script_exception(GET_TYPE_NAME, "System.Exception", "no name")
    with pytest.raises(RuntimeError) as caught:
        getattr(probe, lookup)(handle, key)
    assert str(caught.value) == proxy_error("System.Exception", "no name")
    log.clear()
    assert getattr(probe, lookup)(handle, key) is interop._IterWrapper
    assert asked(log) == 1
    probe.release(handle)


@pytest.mark.parametrize("call", ["lookup_wrapper_type", "lookup_runtime_type",
                                  "wrap_by_runtime_type", "try_wrap_by_runtime_type"])
def test_a_pending_error_fails_at_once(call, log):
    handle, key, _ = fresh_object(interop._IterWrapper)
    log.clear()
    with pytest.raises(ValueError) as caught:
        probe.with_pending_error(call, handle, key)
    assert str(caught.value) == "pending before the call"
    assert asked(log) == 0
    # The wrapping functions took the handle over and released it; the lookups did not.
    assert control.object_exists(handle) == call.startswith("lookup")
    if call.startswith("lookup"):
        assert getattr(probe, call)(handle, key) is interop._IterWrapper
        probe.release(handle)


def test_a_null_name_counts_as_not_registered(log):
    handle, key, _ = fresh_object(interop._IterWrapper)
    control.script_result(GET_TYPE_NAME, 0)  # null wide string, no exception
    assert probe.lookup_wrapper_type(handle, key) is None
    assert probe.lookup_wrapper_type(handle, key) is interop._IterWrapper
    probe.release(handle)


# ---- wrapping ---------------------------------------------------------------------------

def test_wrap_by_runtime_type():
    handle, key, _ = fresh_object(interop._IDisposableWrapper)
    wrapper = probe.wrap_by_runtime_type(handle, key)
    assert type(wrapper) is interop._IDisposableWrapper and probe.handle_of(wrapper) == handle
    del wrapper
    assert not control.object_exists(handle)


def test_wrap_by_runtime_type_of_an_unknown_type_releases_the_handle(log):
    handle, key, _ = fresh_object()
    with pytest.raises(TypeError) as caught:
        probe.wrap_by_runtime_type(handle, key)
    assert str(caught.value) == "unknown wrapper type"
    assert not control.object_exists(handle)
    assert log.entries("ExchangeHost.FreeInstance(") == ["ExchangeHost.FreeInstance(%d)" % handle]


def test_wrap_by_runtime_type_with_a_failed_query_releases_the_handle():
    handle, key, _ = fresh_object(interop._IDisposableWrapper)
    control.script_exception(GET_TYPE_NAME, "System.Exception", "broken")
    with pytest.raises(RuntimeError) as caught:
        probe.wrap_by_runtime_type(handle, key)
    assert str(caught.value) == proxy_error("System.Exception", "broken")
    assert not control.object_exists(handle)


def test_try_wrap_by_runtime_type():
    handle, key, _ = fresh_object(interop._IterableWrapper)
    status, wrapper, untouched = probe.try_wrap_by_runtime_type(handle, key)
    assert (status, type(wrapper), untouched) == (1, interop._IterableWrapper, False)
    unknown, unknown_key, _ = fresh_object()
    assert probe.try_wrap_by_runtime_type(unknown, unknown_key) == (0, None, True)
    assert not control.object_exists(unknown)
    failing, failing_key, _ = fresh_object(interop._IterableWrapper)
    control.script_exception(GET_TYPE_NAME, "System.Exception", "broken")
    with pytest.raises(RuntimeError):
        probe.try_wrap_by_runtime_type(failing, failing_key)
    assert not control.object_exists(failing)


def test_wrap_interface_handle_uses_the_runtime_type_only_when_implicit():
    # _StreamWrapper lists _IDisposableWrapper among its implicit interfaces.
    handle, key, _ = fresh_object(interop._StreamWrapper)
    as_disposable = probe.wrap_interface_handle(handle, key, interop._IDisposableWrapper)
    assert type(as_disposable) is interop._StreamWrapper
    other = control.alias_handle(handle)
    as_iterator = probe.wrap_interface_handle(other, key, interop._IterWrapper)
    assert type(as_iterator) is interop._IterWrapper
    plain, plain_key, _ = fresh_object()
    assert type(probe.wrap_interface_handle(plain, plain_key, interop._IterableWrapper)) is \
        interop._IterableWrapper
    assert probe.wrap_interface_handle(0, plain_key, interop._IterableWrapper) is None


def test_wrap_stream_results():
    python_stream = object()
    before = sys.getrefcount(python_stream)
    assert probe.wrap_stream(2, python_stream, 0, interop._StreamWrapper) is python_stream
    assert sys.getrefcount(python_stream) == before  # the record's reference was taken over
    assert probe.wrap_stream(2, None, 0, interop._StreamWrapper) is None
    assert probe.wrap_stream(0, 0, 0, interop._StreamWrapper) is None
    assert probe.wrap_stream(1, 0, 0, interop._StreamWrapper) is None
    registered, key, _ = fresh_object(interop._IterWrapper)  # no interface test for streams
    assert type(probe.wrap_stream(0, registered, key, interop._StreamWrapper)) is interop._IterWrapper
    plain, plain_key, _ = fresh_object()
    assert type(probe.wrap_stream(1, plain, plain_key, interop._StreamWrapper)) is \
        interop._StreamWrapper


def test_wrap_array_list_results(log):
    registered, key, _ = fresh_object(interop._IterableWrapper)
    log.clear()
    declared = probe.wrap_array_list(0, registered, key, interop._IDisposableWrapper)
    assert type(declared) is interop._IDisposableWrapper and asked(log) == 0
    other = control.alias_handle(registered)
    assert type(probe.wrap_array_list(1, other, key, interop._IDisposableWrapper)) is \
        interop._IterableWrapper
    plain, plain_key, _ = fresh_object()
    assert type(probe.wrap_array_list(1, plain, plain_key, interop._IDisposableWrapper)) is \
        interop._IDisposableWrapper
    assert probe.wrap_array_list(1, 0, 0, interop._IDisposableWrapper) is None


@pytest.mark.parametrize("wrap", ["wrap_stream", "wrap_array_list"])
def test_failed_lookup_while_wrapping_a_result_releases_it(wrap):
    handle, key, _ = fresh_object()
    control.script_exception(GET_TYPE_NAME, "System.Exception", "broken")
    with pytest.raises(RuntimeError):
        getattr(probe, wrap)(1, handle, key, interop._StreamWrapper)
    assert not control.object_exists(handle)


def test_iteration_uses_a_registered_iterator_type_listing_the_iterator_interface():
    own = probe.own_types()
    name = "Zelmio.Test.Items%d" % next(_names)
    source = control.new_enumerable(["a", "b"], type_full_name=name)
    iterable = probe.wrap(interop._IterableWrapper, source)
    # The probe's own _IterableWrapper copy stands in for a typed iterator type.
    probe.register_type(name + "+Enumerator", own["_IterableWrapper"])
    assert type(probe.iterable_iter(iterable)) is own["_IterWrapper"]  # not implicit
    try:
        probe.set_implicit_interfaces(own["_IterableWrapper"], [own["_IterWrapper"]])
        other_name = "Zelmio.Test.Items%d" % next(_names)
        other = probe.wrap(interop._IterableWrapper,
                           control.new_enumerable(["c"], type_full_name=other_name))
        probe.register_type(other_name + "+Enumerator", own["_IterableWrapper"])
        assert type(probe.iterable_iter(other)) is own["_IterableWrapper"]
    finally:
        probe.set_implicit_interfaces(own["_IterableWrapper"], [])


def test_nothing_leaks(balance):
    for _ in range(20):
        handle, key, _ = fresh_object(interop._IDisposableWrapper)
        probe.wrap_by_runtime_type(handle, key)
        unknown, unknown_key, _ = fresh_object()
        probe.try_wrap_by_runtime_type(unknown, unknown_key)
        wrapper, _ = enumerable(["x"])
        list(wrapper)
        del wrapper
