"""The callbacks handed to the managed side, driven as managed code drives them."""
import sys
import traceback

import pytest

import zelmio.diagram  # noqa: F401  (starts the runtime and hands the callbacks over)
from zelmio_standin import _probe, control


def address(set_method):
    value = control.callback(set_method)
    assert value, set_method + " received nothing"
    return value


RAISE = "SetExceptionCallback"
CATCH = "SetCatchAndClearErrorCallback"
U16 = "SetU16StrBuilderCallback"
STR = "SetPyStrBuilderCallback"
UNRAISABLE_STR = "SetPyUnraisableStrBuilderCallback"
BYTES = "SetPyBytesBuilderCallback"


def raised(error_type, message):
    try:
        raise error_type(message)
    except error_type as error:
        return error


def utf16(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return data, len(data) // 2


def test_everything_was_handed_over_before_services_started():
    assert control.services_started()
    for method in ("SetPyObjApiCallbacks", "SetPyStaticCallbacks", "SetPyGenericCallbacks"):
        assert address(method)


@pytest.mark.parametrize("type_text, message, expected", [
    ("System.IO.IOException", "disk full", "Proxy error(System.IO.IOException): disk full"),
    (None, "no type", "Proxy error(<unknown>): no type"),
    ("System.Exception", None, "Proxy error(System.Exception): <unknown>"),
    (None, None, "Proxy error(<unknown>): <unknown>"),
])
def test_raise_proxy_error(type_text, message, expected):
    with pytest.raises(RuntimeError) as caught:
        _probe.raise_proxy(address(RAISE), type_text, message, None)
    assert str(caught.value) == expected


def test_raise_proxy_error_replaces_a_pending_error_unchained():
    with pytest.raises(RuntimeError) as caught:
        _probe.raise_proxy(address(RAISE), "T", "m", ValueError("pending"))
    assert caught.value.__cause__ is None and caught.value.__context__ is None


def test_raise_proxy_error_consumes_its_arguments():
    type_text, message = "T" * 50, "m" * 50
    before = sys.getrefcount(type_text), sys.getrefcount(message)
    for _ in range(100):
        with pytest.raises(RuntimeError):
            _probe.raise_proxy(address(RAISE), type_text, message, None)
    assert (sys.getrefcount(type_text), sys.getrefcount(message)) == before


def test_catch_and_clear_with_traceback():
    error = raised(ValueError, "bad value")
    status, text, length, width, same_data, pending = _probe.catch_and_clear(
        address(CATCH), error, True)
    expected = "".join(traceback.format_exception(ValueError, error, error.__traceback__))
    assert (status, text, pending) == (0, expected, 0)
    assert (length, width, same_data) == (len(expected), 1, 1)


def test_catch_and_clear_without_traceback():
    status, text, _, _, _, pending = _probe.catch_and_clear(
        address(CATCH), KeyError("k\u20ac"), False)
    assert (status, pending) == (0, 0)
    assert text == "".join(traceback.format_exception_only(KeyError, KeyError("k\u20ac")))


def test_catch_and_clear_with_nothing_pending():
    assert _probe.catch_and_clear(address(CATCH), None, False) == (-1, None, -7, -7, 0, 0)


@pytest.fixture
def broken_formatter(monkeypatch):
    monkeypatch.setattr(traceback, "format_exception", 42)


def test_catch_and_clear_falls_back_when_formatting_is_unusable(broken_formatter):
    error = raised(ValueError, "bad value")
    status, text, _, _, _, pending = _probe.catch_and_clear(address(CATCH), error, True)
    assert (status, pending) == (0, 0)
    assert text == "ValueError: bad value\n" + str(error.__traceback__)


def test_catch_and_clear_reports_an_unimportable_traceback_module(monkeypatch):
    monkeypatch.setitem(sys.modules, "traceback", None)
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append, raising=False)
    status, text, _, _, _, pending = _probe.catch_and_clear(
        address(CATCH), OSError("gone"), False)
    assert (status, text, pending) == (0, "OSError: gone", 0)
    if sys.version_info >= (3, 8):
        assert len(unraisable) == 1
        assert isinstance(unraisable[0].exc_value, ImportError)
        assert unraisable[0].object == "FormatCallbackException"


@pytest.mark.parametrize("text", ["", "abc", "caf\u00e9", "\u4e2d\u6587", "\U0001f600 astral",
                                  "\ufeffkept BOM"])
def test_build_py_str(text):
    data, count = utf16(text)
    assert _probe.build(address(STR), data, count) == text
    assert _probe.build(address(UNRAISABLE_STR), data, count) == text


def test_build_py_str_refuses_a_lone_surrogate():
    data, count = utf16("a\ud800")
    with pytest.raises(UnicodeDecodeError):
        _probe.build(address(STR), data, count)


def test_unraisable_builder_reports_instead_of_raising(monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append, raising=False)
    data, count = utf16("\udc00")
    assert _probe.build(address(UNRAISABLE_STR), data, count) is None
    if sys.version_info >= (3, 8):
        assert isinstance(unraisable[0].exc_value, UnicodeDecodeError)


@pytest.mark.parametrize("method", [STR, BYTES])
def test_builders_refuse_negative_counts(method):
    with pytest.raises(ValueError):
        _probe.build(address(method), b"", -1)


def test_build_py_bytes_gives_a_bytearray():
    result = _probe.build(address(BYTES), b"\x00\x01\xff", 3)
    assert type(result) is bytearray and result == bytearray(b"\x00\x01\xff")
    assert _probe.build(address(BYTES), b"", 0) == bytearray()


@pytest.mark.parametrize("text", ["", "Zelmio.Diagram.Shape", "\U0001f600"])
def test_build_u16_str_copies_the_units(text):
    data, count = utf16(text)
    assert _probe.build_u16(address(U16), data, count) == data


def test_object_api_callbacks():
    item = object()
    assert _probe.object_api(address("SetPyObjApiCallbacks"), item) == (1, 1, 0)
