"""The "O&" argument converters, called directly through the test probe."""
import array
import contextlib
import datetime as dt
import decimal
import enum
import io
import sys
import uuid

import pytest

from zelmio_test import _convert_probe as probe

TICKS_PER_SECOND = 10000000
TICKS_PER_HOUR = 3600 * TICKS_PER_SECOND
TICKS_PER_DAY = 24 * TICKS_PER_HOUR
MAX_TICKS = 3155378975999999999
KIND_UTC = 1 << 62

INT32_OVERFLOW = "Python int too large to convert to C long"
INT64_OVERFLOW = "int too big to convert"
UINT32_NEGATIVE = "can't convert negative value to unsigned int"
UINT32_OVERFLOW = "Python int too large to convert to C unsigned long"


class Color(enum.IntEnum):
    RED = 1


class Flag(enum.IntFlag):
    A = 1


class MyInt(int):
    pass


class MyFloat(float):
    pass


class MyStr(str):
    pass


def tz(hours=0, minutes=0):
    return dt.timezone(dt.timedelta(hours=hours, minutes=minutes))


def ticks(value, kind=0):
    """The DateTime value of a naive datetime, computed by Python's own calendar."""
    delta = value - dt.datetime(1, 1, 1)
    return ((delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds) * 10 | (kind << 62)


# ---- integers ----------------------------------------------------------------------

INTEGER_CONVERTERS = {
    "int32": probe.convert_int32,
    "int64": probe.convert_int64,
    "uint32": probe.convert_uint32,
    "uint16": probe.convert_uint16,
}


@pytest.mark.parametrize("name, value", [
    ("int32", 0), ("int32", -2**31), ("int32", 2**31 - 1),
    ("int64", -2**63), ("int64", 2**63 - 1), ("int64", 0),
    ("uint32", 0), ("uint32", 2**32 - 1),
    ("uint16", 0), ("uint16", 65535),
])
def test_integer_limits_convert(name, value):
    assert INTEGER_CONVERTERS[name](value) == value


@pytest.mark.parametrize("name, value, error, text", [
    ("int32", 2**31, OverflowError, INT32_OVERFLOW),
    ("int32", -2**31 - 1, OverflowError, INT32_OVERFLOW),
    ("int32", 2**63, OverflowError, INT32_OVERFLOW),  # past the 64-bit long too
    ("int32", -2**200, OverflowError, INT32_OVERFLOW),
    ("int64", 2**63, OverflowError, INT64_OVERFLOW),
    ("int64", -2**63 - 1, OverflowError, INT64_OVERFLOW),
    ("uint32", -1, OverflowError, UINT32_NEGATIVE),
    ("uint32", 2**32, OverflowError, UINT32_OVERFLOW),
    ("uint32", 2**64, OverflowError, UINT32_OVERFLOW),
    ("uint16", -1, OverflowError, UINT32_NEGATIVE),
    ("uint16", 65536, OverflowError, "value '65536' is out of the UINT16 range"),
    ("uint16", 2**32 - 1, OverflowError, "value '4294967295' is out of the UINT16 range"),
    ("uint16", 2**32, OverflowError, UINT32_OVERFLOW),
])
def test_integer_out_of_range(name, value, error, text):
    with pytest.raises(error) as caught:
        INTEGER_CONVERTERS[name](value)
    assert str(caught.value) == text


@pytest.mark.parametrize("name", sorted(INTEGER_CONVERTERS))
@pytest.mark.parametrize("value, type_name", [
    (True, "bool"), (False, "bool"), (Color.RED, "Color"), (Flag.A, "Flag"),
    (MyInt(3), "MyInt"), (1.0, "float"), ("1", "str"), (None, "NoneType"),
    (decimal.Decimal(1), "decimal.Decimal"), (b"1", "bytes"),
])
def test_integers_accept_exactly_int(name, value, type_name):
    with pytest.raises(TypeError) as caught:
        INTEGER_CONVERTERS[name](value)
    assert str(caught.value) == "integer argument expected, got '%s'" % type_name


# ---- floats and bools -------------------------------------------------------------------

@pytest.mark.parametrize("value", [0.0, -1.5, 1e308, float("inf"), MyFloat(2.5)])
def test_double_takes_floats(value):
    assert probe.convert_double(value) == value


@pytest.mark.parametrize("value, expected", [
    (1.5, 1.5), (0.1, 0.10000000149011612), (MyFloat(-2.0), -2.0),
    (1e300, float("inf")), (-1e300, float("-inf")),  # narrowed without a range check
])
def test_single_narrows(value, expected):
    assert probe.convert_single(value) == expected


@pytest.mark.parametrize("converter", [probe.convert_double, probe.convert_single])
@pytest.mark.parametrize("value, type_name", [
    (1, "int"), (True, "bool"), ("1.0", "str"), (decimal.Decimal("1.0"), "decimal.Decimal"),
    (None, "NoneType"),
])
def test_floats_refuse_other_numbers(converter, value, type_name):
    with pytest.raises(TypeError) as caught:
        converter(value)
    assert str(caught.value) == "numeric argument expected, got '%s'" % type_name


@pytest.mark.parametrize("value, expected", [(True, 1), (False, 0)])
def test_bool(value, expected):
    assert probe.convert_bool(value) == expected


@pytest.mark.parametrize("value, type_name", [(1, "int"), (0, "int"), (None, "NoneType"),
                                              ("True", "str"), (Color.RED, "Color")])
def test_bool_accepts_exactly_bool(value, type_name):
    with pytest.raises(TypeError) as caught:
        probe.convert_bool(value)
    assert str(caught.value) == "can't build bool from '%s'" % type_name


# ---- strings and chars ---------------------------------------------------------------

@pytest.mark.parametrize("text, width", [
    ("", 1), ("plain", 1), ("caf\xe9", 1), ("\u20ac uro", 2), ("\ufffd", 2),
    ("astral \U0001F600", 4), ("\U0010FFFF", 4), (MyStr("sub"), 1),
    ("lone \ud800 surrogate", 2),  # passed as is: nothing is encoded
])
def test_string_view_is_the_str_itself(text, width):
    length, view_width, view_text, own_data = probe.convert_string(text)
    assert (length, view_width, view_text, own_data) == (len(text), width, text, True)


def test_string_none_gives_minus_one():
    assert probe.convert_string(None)[0] == -1


@pytest.mark.parametrize("value, type_name", [(b"x", "bytes"), (1, "int"), (["x"], "list"),
                                              (bytearray(b"x"), "bytearray")])
def test_string_refuses(value, type_name):
    with pytest.raises(TypeError) as caught:
        probe.convert_string(value)
    assert str(caught.value) == "can't build String from '%s'" % type_name


def test_string_of_2_to_the_31_code_points_overflows_the_view():
    try:
        huge = probe.unfilled_str(2**31)
    except MemoryError:
        pytest.skip("no address space for a 2 GiB str")
    with pytest.raises(OverflowError) as caught:
        probe.convert_string(huge)
    assert str(caught.value) == "the string length (2147483648) is out of the INT32 range"


@pytest.mark.parametrize("text, unit", [("A", 0x41), ("\xe9", 0xE9), ("\uffff", 0xFFFF),
                                        ("\ufeff", 0xFEFF), (MyStr("z"), 0x7A)])
def test_char(text, unit):
    assert probe.convert_char(text) == unit


@pytest.mark.parametrize("value, error, text", [
    ("", TypeError, "string must contain one UTF-16 code unit"),
    ("ab", TypeError, "string must contain one UTF-16 code unit"),
    ("\U0001F600", TypeError, "string must contain one UTF-16 code unit"),
    (65, TypeError, "can't build Char from 'int'"),
    (b"A", TypeError, "can't build Char from 'bytes'"),
    (None, TypeError, "can't build Char from 'NoneType'"),
    ("\ud800", UnicodeEncodeError,
     "'utf-16' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
    ("\udfff", UnicodeEncodeError,
     "'utf-16' codec can't encode character '\\udfff' in position 0: surrogates not allowed"),
])
def test_char_refuses(value, error, text):
    with pytest.raises(error) as caught:
        probe.convert_char(value)
    assert str(caught.value) == text


# ---- byte arrays ---------------------------------------------------------------------------

@pytest.mark.parametrize("value, expected", [
    (b"", b""), (b"\x00\xffabc", b"\x00\xffabc"), (bytearray(b"xyz"), b"xyz"),
    (memoryview(b"0123456789")[2:5], b"234"),
    (array.array("i", [1, 2]), array.array("i", [1, 2]).tobytes()),
    (memoryview(bytearray(b"abcdef")).cast("B", (2, 3)), b"abcdef"),  # C-contiguous 2-D
])
def test_byte_array_views_the_buffer(value, expected):
    assert probe.convert_byte_array(value) == (1, len(expected), expected)


def test_byte_array_none():
    assert probe.convert_byte_array(None) == (0, -1, None)


@pytest.mark.parametrize("value, type_name", [("text", "str"), (1, "int"), ([1], "list")])
def test_byte_array_refuses_objects_without_a_buffer(value, type_name):
    with pytest.raises(TypeError) as caught:
        probe.convert_byte_array(value)
    assert str(caught.value) == "can't build byte[] from '%s'" % type_name


def non_contiguous_views():
    data = bytearray(range(12))
    yield memoryview(data)[::2]
    yield memoryview(data)[::-1]
    yield memoryview(bytearray(16)).cast("i")[::2]


@pytest.mark.parametrize("index", range(3))
def test_byte_array_refuses_non_contiguous_buffers_and_releases_them(index):
    view = list(non_contiguous_views())[index]
    with pytest.raises(BufferError) as caught:
        probe.convert_byte_array(view)
    assert str(caught.value) == "buffer is not contiguous"
    view.release()  # raises BufferError if the converter still held an export


def test_byte_array_releases_after_success():
    data = bytearray(b"abc")
    probe.convert_byte_array(data)
    data.extend(b"d")  # a bytearray with an export cannot be resized
    assert data == b"abcd"


def test_byte_array_record_reused_for_another_overload_releases_the_first_buffer():
    first = bytearray(b"one")
    assert probe.convert_byte_array_twice(first, b"three") == (1, 5)
    first.extend(b"!")
    assert probe.convert_byte_array_twice(bytearray(b"x"), None) == (0, -1)


def test_byte_array_request_failure_becomes_buffer_error():
    # A released memoryview still has the protocol but refuses every request.
    view = memoryview(b"abc")
    view.release()
    with pytest.raises(BufferError) as caught:
        probe.convert_byte_array(view)
    assert str(caught.value) == "can't get internal buffer"
    assert caught.value.__context__ is None


# ---- Guid ------------------------------------------------------------------------------------

class MyUUID(uuid.UUID):
    pass


@pytest.mark.parametrize("value", [
    uuid.UUID("12345678-9abc-def0-1234-56789abcdef0"), uuid.UUID(int=0),
    uuid.UUID(int=2**128 - 1), MyUUID("00112233-4455-6677-8899-aabbccddeeff"), uuid.uuid4(),
])
def test_guid_is_bytes_le(value):
    assert probe.convert_guid(value) == value.bytes_le


@pytest.mark.parametrize("value, type_name", [
    ("12345678-9abc-def0-1234-56789abcdef0", "str"), (b"\x00" * 16, "bytes"), (0, "int"),
    (None, "NoneType"),
])
def test_guid_refuses(value, type_name):
    with pytest.raises(TypeError) as caught:
        probe.convert_guid(value)
    assert str(caught.value) == "can't build Guid from '%s'" % type_name


def uuid_with_bytes_le(value):
    class Odd(uuid.UUID):
        @property
        def bytes_le(self):
            if isinstance(value, BaseException):
                raise value
            return value
    return Odd(int=1)


@pytest.mark.parametrize("bytes_le, error, text", [
    (AttributeError("bytes_le"), AttributeError, "bytes_le"),
    (b"\x00" * 15, ValueError, "bytes_le must be 16 bytes long, not 15"),
    ("0" * 16, TypeError, "bytes_le must be bytes, not 'str'"),
])
def test_guid_with_a_broken_bytes_le(bytes_le, error, text):
    with pytest.raises(error) as caught:
        probe.convert_guid(uuid_with_bytes_le(bytes_le))
    assert str(caught.value) == text


# ---- DateTime ----------------------------------------------------------------------------------

@pytest.mark.parametrize("value, expected", [
    (dt.datetime(1, 1, 1), 0),
    (dt.datetime.max, MAX_TICKS - 9),
    (dt.datetime(2000, 2, 29, 12, 30, 15, 123456), None),
    (dt.datetime(1900, 3, 1), None),
    (dt.date(1, 1, 1), 0),
    (dt.date(9999, 12, 31), ticks(dt.datetime(9999, 12, 31))),
    (dt.date(2024, 2, 29), ticks(dt.datetime(2024, 2, 29))),
    (dt.time(0, 0), 0),
    (dt.time(23, 59, 59, 999999), TICKS_PER_DAY - 10),
    (dt.time(12, 0, tzinfo=tz(1)), KIND_UTC | 11 * TICKS_PER_HOUR),
    (dt.time(0, 30, tzinfo=tz(1)), KIND_UTC | (23 * TICKS_PER_HOUR + 30 * 60 * TICKS_PER_SECOND)),
    (dt.time(23, 30, tzinfo=tz(-1)), KIND_UTC | 30 * 60 * TICKS_PER_SECOND),
    (dt.time(12, 0, tzinfo=dt.timezone.utc), KIND_UTC | 12 * TICKS_PER_HOUR),
])
def test_datetime_values(value, expected):
    if expected is None:
        expected = ticks(value)
    assert probe.convert_datetime(value) == expected


@pytest.mark.parametrize("value, utc", [
    (dt.datetime(2020, 6, 1, 12, tzinfo=tz(2)), dt.datetime(2020, 6, 1, 10)),
    (dt.datetime(2020, 6, 1, 12, tzinfo=tz(-5, -30)), dt.datetime(2020, 6, 1, 17, 30)),
    (dt.datetime(2020, 6, 1, 12, tzinfo=dt.timezone.utc), dt.datetime(2020, 6, 1, 12)),
    (dt.datetime(1, 1, 1, 1, 0, tzinfo=tz(1)), dt.datetime(1, 1, 1)),
    (dt.datetime(9999, 12, 31, 22, 59, 59, 999999, tzinfo=tz(-1)), dt.datetime.max),
    (dt.datetime(9999, 12, 31, 23, 59, tzinfo=tz(23, 59)), dt.datetime(9999, 12, 31, 0, 0)),
])
def test_aware_datetime_converts_to_utc(value, utc):
    assert probe.convert_datetime(value) == ticks(utc, kind=1)


def test_local_datetime_converts_to_utc():
    local = dt.datetime(2021, 3, 4, 5, 6, 7).astimezone()
    expected = (local - local.utcoffset()).replace(tzinfo=None)
    assert probe.convert_datetime(local) == ticks(expected, kind=1)


@pytest.mark.parametrize("value", [
    dt.datetime(1, 1, 1, 0, 30, tzinfo=tz(1)),
    dt.datetime(1, 1, 1, 0, 59, 59, 999999, tzinfo=tz(1)),
    dt.datetime(1, 1, 1, tzinfo=tz(0, 1)),
    dt.datetime(9999, 12, 31, 23, 0, tzinfo=tz(-1)),
    dt.datetime.max.replace(tzinfo=tz(-23, -59)),
])
def test_aware_datetime_beyond_the_calendar(value):
    with pytest.raises(OverflowError) as caught:
        probe.convert_datetime(value)
    assert str(caught.value) == "value too large or too small for .Net DateTime"


@pytest.mark.parametrize("value, type_name", [
    ("2020-01-01", "str"), (0, "int"), (dt.timedelta(1), "datetime.timedelta"),
    (None, "NoneType"), (1.5, "float"),
])
def test_datetime_refuses(value, type_name):
    with pytest.raises(TypeError) as caught:
        probe.convert_datetime(value)
    assert str(caught.value) == "can't build DateTime from '%s'" % type_name


class RaisingZone(dt.tzinfo):
    def utcoffset(self, value):
        raise LookupError("no offset")


class NoneZone(dt.tzinfo):
    def utcoffset(self, value):
        return None


def test_datetime_with_a_tzinfo_that_raises():
    with pytest.raises(LookupError, match="no offset"):
        probe.convert_datetime(dt.datetime(2000, 1, 1, tzinfo=RaisingZone()))
    with pytest.raises(LookupError, match="no offset"):
        probe.convert_datetime(dt.time(1, tzinfo=RaisingZone()))


def test_datetime_with_a_tzinfo_without_offset_is_naive():
    value = dt.datetime(2000, 1, 1, tzinfo=NoneZone())
    assert probe.convert_datetime(value) == ticks(dt.datetime(2000, 1, 1))


class OddOffsetDateTime(dt.datetime):
    """A datetime whose utcoffset() skips the interpreter's own checks."""
    offset = None

    def utcoffset(self):
        return self.offset


@pytest.mark.parametrize("offset, error, text", [
    (3600, TypeError, "instance utcoffset() return wrong value"),
    (dt.timedelta(days=10675200), OverflowError, "value too large or too small utc offset"),
])
def test_utcoffset_results_that_are_refused(offset, error, text):
    value = OddOffsetDateTime(2000, 1, 1, tzinfo=dt.timezone.utc)
    value.offset = offset
    with pytest.raises(error) as caught:
        probe.read_utcoffset(value)
    assert str(caught.value) == text
    with pytest.raises(error):
        probe.convert_datetime(value)


@pytest.mark.parametrize("value, expected", [
    (dt.datetime(2000, 1, 1), (0, 0)),
    (dt.datetime(2000, 1, 1, tzinfo=tz(5, 30)), (1, 198000000000)),
    (dt.time(1, tzinfo=tz(-1)), (1, -TICKS_PER_HOUR)),
    (dt.time(1), (0, 0)),
    (dt.datetime(2000, 1, 1, tzinfo=NoneZone()), (0, 0)),
])
def test_read_utcoffset(value, expected):
    assert probe.read_utcoffset(value) == expected


def test_date_to_ticks_refuses_non_dates():
    with pytest.raises(TypeError) as caught:
        probe.date_to_ticks(dt.time(1))
    assert str(caught.value) == "can't build DateTime from 'datetime.time'"


# ---- Object --------------------------------------------------------------------------------------

class ListSub(list):
    pass


class TupleSub(tuple):
    pass


@pytest.mark.parametrize("value, code", [
    (None, 0), ("s", 3), (MyStr("s"), 3), (b"b", 4), (bytearray(b"b"), 4),
    (memoryview(b"m"), 4), (True, 5), (False, 5), (7, 6), (2**100, 6), (1.5, 7), (MyFloat(1), 7),
    (decimal.Decimal("1.5"), 8), (decimal.Decimal("1.5").as_tuple(), 9),
    (dt.datetime(2000, 1, 1), 10), (dt.date(2000, 1, 1), 11), (dt.time(1), 12),
    (dt.timedelta(1), 13), (uuid.UUID(int=1), 14), (MyUUID(int=1), 14), ([1], 15), ((1,), 16),
])
def test_object_codes(value, code):
    got_code, payload = probe.convert_object(value)
    assert got_code == code
    assert payload is value


@pytest.mark.parametrize("value", [
    ListSub([1]), TupleSub((1,)), Color.RED, Flag.A, MyInt(1), object(), {1: 2}, {1},
    array.array("b"), 1j, io.BytesIO(), type,
])
def test_object_refuses_unknown_types(value):
    with pytest.raises(TypeError) as caught:
        probe.convert_object(value)
    assert str(caught.value) == "unknown variant type"


@contextlib.contextmanager
def wrapped(type_, handle):
    """A probe wrapper holding handle; the handle is taken back before it dies."""
    value = probe.make_wrapped(type_, handle)
    try:
        yield value
    finally:
        probe.set_handle(value, 0)


def test_object_wrapped_objects():
    with wrapped(probe.ObjectWrapper, 4242) as value:
        assert probe.convert_object(value) == (1, 4242)
    with wrapped(probe.StructWrapper, 4343) as value:
        assert probe.convert_object(value) == (2, 4343)


def test_object_wrapped_kind_from_the_marker_of_a_derived_type():
    class Derived(probe.ObjectWrapper):
        _zelmio_clr_host = Ellipsis

    class Unmarked(probe.ObjectWrapper):
        pass

    with wrapped(Derived, 77) as value:
        assert probe.convert_object(value) == (2, 77)
    with wrapped(Unmarked, 78) as value:
        with pytest.raises(TypeError, match="unknown variant type"):
            probe.convert_object(value)


def test_object_refuses_a_wrapped_object_without_handle():
    value = probe.make_wrapped(probe.ObjectWrapper, 0)
    with pytest.raises(TypeError) as caught:
        probe.convert_object(value)
    assert str(caught.value) == "unknown variant type"


def test_object_marker_without_wrapper_layout_is_not_read_as_a_handle():
    class Pretender:
        _zelmio_clr_host = None
    with pytest.raises(TypeError, match="unknown variant type"):
        probe.convert_object(Pretender())


# ---- ArrayList and Stream ----------------------------------------------------------------------------

class Sized:
    def __len__(self):
        return 2

    def __getitem__(self, index):
        return index


@pytest.mark.parametrize("value, kind", [
    ([1, 2], 2), (ListSub([1]), 2), ((1, 2), 3), ("ab", 3), (b"ab", 3), (range(3), 3),
    (Sized(), 3),
])
def test_array_list_python_objects(value, kind):
    assert probe.convert_array_list(value) == (kind, value)


def test_array_list_none():
    assert probe.convert_array_list(None) == (0, 0)


@pytest.mark.parametrize("value, type_name", [
    ({1: 2}, "dict"), ({1}, "set"), (iter([1]), "list_iterator"), (5, "int"),
    ((x for x in ()), "generator"),
])
def test_array_list_refuses(value, type_name):
    with pytest.raises(TypeError) as caught:
        probe.convert_array_list(value)
    assert str(caught.value) == "can't build ArrayList value from '%s'" % type_name


def test_array_list_refuses_wrapped_objects_that_are_no_array_list(attached):
    value = probe.make_wrapped(probe.ObjectWrapper, attached.new_object("Zelmio.Diagram.Shape"))
    attached.clear_call_log()
    with pytest.raises(TypeError) as caught:
        probe.convert_array_list(value)
    assert str(caught.value) == (
        "can't build ArrayList value from 'zelmio_test._convert_probe.ObjectWrapper'")
    assert attached.call_log() == ["SiApiArrayList.btp_IsAssignable(ref:%d)" % probe.convert_object(
        value)[1]]


class RawStream(io.RawIOBase):
    pass


@pytest.mark.parametrize("make", [io.BytesIO, RawStream, lambda: io.BufferedReader(io.BytesIO())])
def test_stream_python_byte_streams(make):
    value = make()
    assert probe.convert_stream(value) == (2, value)


def test_stream_bytes_as_stream():
    from zelmio.halden import BytesAsStream
    value = BytesAsStream(b"abc")
    assert probe.convert_stream(value) == (2, value)


def test_stream_none():
    assert probe.convert_stream(None) == (0, 0)


@pytest.mark.parametrize("value, type_name", [
    (io.StringIO(), "_io.StringIO"), (io.TextIOWrapper(io.BytesIO()), "_io.TextIOWrapper"),
    (b"bytes", "bytes"), (object(), "object"), (3, "int"), ([b"x"], "list"),
])
def test_stream_refuses(value, type_name):
    with pytest.raises(TypeError) as caught:
        probe.convert_stream(value)
    assert str(caught.value) == "can't build Stream from '%s'" % type_name


class BrokenInstanceCheck(type):
    def __instancecheck__(cls, instance):
        raise RuntimeError("isinstance failed")


def test_stream_isinstance_errors_fail_the_conversion(monkeypatch):
    import zelmio.halden
    monkeypatch.setattr(zelmio.halden, "BytesAsStream", BrokenInstanceCheck("B", (), {}))
    with pytest.raises(RuntimeError, match="isinstance failed"):
        probe.convert_stream(object())


def test_stream_missing_halden_class_fails_with_import_error(monkeypatch):
    import zelmio.halden
    monkeypatch.delattr(zelmio.halden, "BytesAsStream")
    with pytest.raises(ImportError):
        probe.convert_stream(object())
    assert probe.convert_stream(io.BytesIO())[0] == 2  # found before halden is asked


def test_is_iterable_or_sequence():
    assert probe.is_iterable_or_sequence([1])
    assert probe.is_iterable_or_sequence(iter([]))
    assert probe.is_iterable_or_sequence(Sized())
    assert not probe.is_iterable_or_sequence(5)
    assert not probe.is_iterable_or_sequence(object())


@pytest.fixture
def attached():
    """The probe's own exchange host bound to the running stand-in runtime, so
    its wrappers release their handles and its converters can ask managed code."""
    import zelmio.diagram  # noqa: F401  (starts the runtime)
    from zelmio_standin import control
    probe.attach_host()
    return control


def test_stream_wrapped_object_assignable_to_stream(attached):
    before = attached.live_handles()
    handle = attached.new_stream(b"abc")
    value = probe.make_wrapped(probe.ObjectWrapper, handle)
    assert probe.convert_stream(value) == (0, handle)
    del value
    assert attached.live_handles() == before


def test_stream_wrapped_object_not_assignable_to_stream(attached):
    value = probe.make_wrapped(probe.ObjectWrapper, attached.new_object("Zelmio.Diagram.Shape"))
    attached.clear_call_log()
    with pytest.raises(TypeError) as caught:
        probe.convert_stream(value)
    assert str(caught.value) == (
        "can't build Stream from 'zelmio_test._convert_probe.ObjectWrapper'")
    assert attached.call_log() == ["SiApiStream.btp_IsAssignable(ref:%d)" % probe.convert_object(
        value)[1]]


def test_stream_managed_failure_while_asking(attached):
    value = probe.make_wrapped(probe.ObjectWrapper, attached.new_stream(b""))
    attached.script_exception("Zelmio.Tolmar.Interop.SiApiStream.btp_IsAssignable",
                              "System.Exception", "cannot tell")
    with pytest.raises(RuntimeError) as caught:
        probe.convert_stream(value)
    assert str(caught.value) == "Proxy error(System.Exception): cannot tell"


def test_stream_wrapped_object_when_the_stream_wrapper_is_not_ready(run_python):
    result = run_python(
        "import zelmio.diagram\n"
        "from zelmio_test import _convert_probe as probe\n"
        "from zelmio_standin import control\n"
        "import io\n"
        "probe.attach_host()\n"
        "value = probe.make_wrapped(probe.ObjectWrapper, control.new_stream(b''))\n"
        "try:\n"
        "    probe.convert_stream(value)\n"
        "except TypeError as error:\n"
        "    print('REFUSED:' + str(error))\n"
        "print('PYTHON STREAM:%d' % probe.convert_stream(io.BytesIO())[0])\n",
        env={"ZELMIO_STANDIN_MISSING": "Zelmio.Tolmar.Interop.SiApiStream.Write"})
    assert result.returncode == 0, result.stderr
    assert ("REFUSED:While initializing the host for the 'Zelmio.Tolmar.Interop.SiApiStream "
            "(Assembly=TlmInterop.Zelmio.Diagram)' type, an error occurred - Method 'Write' not "
            "found (error=-2146233069)") in result.stdout
    assert "PYTHON STREAM:2" in result.stdout


def test_standard_classes_are_fetched_once(monkeypatch):
    # After a first use, replacing the standard modules does not reach the converters.
    value, number, stream = uuid.UUID(int=7), decimal.Decimal("1.5"), io.BytesIO()
    first = (probe.convert_guid(value), probe.convert_object(number), probe.convert_stream(stream))
    for name in ("uuid", "decimal", "io", "datetime"):
        monkeypatch.setitem(sys.modules, name, None)
    assert (probe.convert_guid(value), probe.convert_object(number),
            probe.convert_stream(stream)) == first
