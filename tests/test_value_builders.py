"""The value builders, and round trips between Python values, the managed
records the converters write and the objects the builders make from them."""
import datetime as dt
import decimal
import uuid

import pytest

from zelmio_test import _convert_probe as probe

TICKS_PER_HOUR = 36000000000
MAX_TICKS = 3155378975999999999
KIND_UTC, KIND_LOCAL = 1 << 62, 2 << 62


def tz(hours=0, minutes=0):
    return dt.timezone(dt.timedelta(hours=hours, minutes=minutes))


# ---- numbers and chars -----------------------------------------------------------------

@pytest.mark.parametrize("builder, value, expected", [
    (probe.build_bool, 0, False), (probe.build_bool, 1, True), (probe.build_bool, 255, True),
    (probe.build_int32, -2**31, -2**31), (probe.build_int32, 2**31 - 1, 2**31 - 1),
    (probe.build_uint32, 2**32 - 1, 2**32 - 1), (probe.build_int64, -2**63, -2**63),
    (probe.build_int64, 2**63 - 1, 2**63 - 1), (probe.build_uint64, 2**64 - 1, 2**64 - 1),
    (probe.build_double, -0.5, -0.5), (probe.build_double, float("inf"), float("inf")),
])
def test_number_builders(builder, value, expected):
    result = builder(value)
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize("unit, text", [(0x41, "A"), (0, "\0"), (0xFEFF, "\ufeff"),
                                        (0xFFFF, "\uffff"), (0xE9, "\xe9")])
def test_char_builder(unit, text):
    assert probe.build_char(unit) == text


@pytest.mark.parametrize("unit", [0xD800, 0xDBFF, 0xDC00, 0xDFFF])
def test_char_builder_refuses_lone_surrogates(unit):
    with pytest.raises(UnicodeDecodeError):
        probe.build_char(unit)


@pytest.mark.parametrize("text", ["", "a", "\ufeffmark kept", "caf\xe9", "\U0001F600 astral",
                                  "\U0010FFFF"])
def test_decode_utf16_is_little_endian_and_keeps_a_leading_mark(text):
    data = text.encode("utf-16-le")
    assert probe.decode_utf16(data, len(data) // 2) == text


@pytest.mark.parametrize("data", ["\ud800".encode("utf-16-le", "surrogatepass"),
                                  "a\udc00b".encode("utf-16-le", "surrogatepass"),
                                  "\U0001F600".encode("utf-16-le")[:2]])
def test_decode_utf16_is_strict(data):
    with pytest.raises(UnicodeDecodeError):
        probe.decode_utf16(data, len(data) // 2)


def test_decode_utf16_refuses_negative_counts():
    with pytest.raises(ValueError) as caught:
        probe.decode_utf16(b"ab", -1)
    assert str(caught.value) == "negative length (-1)"


# ---- TimeSpan ----------------------------------------------------------------------------

@pytest.mark.parametrize("ticks, expected", [
    (0, dt.timedelta(0)),
    (-1, dt.timedelta(0)),  # below one microsecond, toward zero
    (9, dt.timedelta(0)),
    (-10, dt.timedelta(microseconds=-1)),
    (10, dt.timedelta(microseconds=1)),
    (TICKS_PER_HOUR * 25, dt.timedelta(days=1, hours=1)),
    (-TICKS_PER_HOUR * 25, dt.timedelta(days=-1, hours=-1)),
    (2**63 - 1, dt.timedelta(microseconds=(2**63 - 1) // 10)),
    (-2**63, dt.timedelta(microseconds=-(2**63 // 10))),
])
def test_build_timespan(ticks, expected):
    assert probe.build_timespan(ticks) == expected


@pytest.mark.parametrize("delta", [
    dt.timedelta(0), dt.timedelta(microseconds=-1), dt.timedelta(days=-1, seconds=86399),
    dt.timedelta(days=3, seconds=5, microseconds=7), dt.timedelta(days=-10675199, seconds=2,
                                                                   microseconds=522420),
    dt.timedelta(seconds=922337203685, microseconds=477580),
    dt.timedelta(seconds=-922337203685, microseconds=-477580),
])
def test_timedelta_round_trip(delta):
    assert probe.build_timespan(probe.timedelta_to_ticks(delta)) == delta


@pytest.mark.parametrize("delta", [
    dt.timedelta(seconds=922337203685, microseconds=477581),
    dt.timedelta(seconds=922337203686),
    dt.timedelta(seconds=-922337203685, microseconds=-477581),
    dt.timedelta.max, dt.timedelta.min,
])
def test_timedelta_beyond_the_timespan_range(delta):
    with pytest.raises(OverflowError) as caught:
        probe.timedelta_to_ticks(delta)
    assert str(caught.value) == "value too large or too small for .Net TimeSpan"


def test_timedelta_to_ticks_refuses_non_timedeltas():
    with pytest.raises(TypeError) as caught:
        probe.timedelta_to_ticks(5)
    assert str(caught.value) == "can't build TimeSpan from 'int'"


# ---- DateTime ------------------------------------------------------------------------------

@pytest.mark.parametrize("value, offset, expected", [
    (0, 0, dt.datetime(1, 1, 1)),
    (MAX_TICKS, 0, dt.datetime(9999, 12, 31, 23, 59, 59, 999999)),
    (KIND_UTC, 0, dt.datetime(1, 1, 1, tzinfo=dt.timezone.utc)),
    (KIND_LOCAL | TICKS_PER_HOUR, TICKS_PER_HOUR, dt.datetime(1, 1, 1, 1, tzinfo=tz(1))),
    ((3 << 62) | TICKS_PER_HOUR, TICKS_PER_HOUR, dt.datetime(1, 1, 1, 1, tzinfo=tz(1))),
    (KIND_LOCAL, -TICKS_PER_HOUR * 5 - 18000000000, dt.datetime(1, 1, 1, tzinfo=tz(-5, -30))),
])
def test_build_datetime(value, offset, expected):
    result = probe.build_datetime(value, offset)
    assert result == expected
    assert result.utcoffset() == expected.utcoffset()
    if value >> 62 == 1:
        assert result.tzinfo is dt.timezone.utc


def test_build_datetime_offset_uses_the_record_offset_whatever_the_kind():
    result = probe.build_datetime_offset(KIND_UTC | TICKS_PER_HOUR * 3, TICKS_PER_HOUR * 2)
    assert result == dt.datetime(1, 1, 1, 3, tzinfo=tz(2))
    assert result.utcoffset() == dt.timedelta(hours=2)


@pytest.mark.parametrize("value, error", [
    (MAX_TICKS + 864000000000, ValueError),  # year 10000
    ((1 << 62) - 1, ValueError),
])
def test_build_datetime_beyond_year_9999(value, error):
    with pytest.raises(error):
        probe.build_datetime(value)


def test_build_datetime_with_an_offset_of_a_day():
    with pytest.raises(ValueError):
        probe.build_datetime(KIND_LOCAL, 864000000000)


NAIVE = [dt.datetime(1, 1, 1), dt.datetime(1, 1, 1, 0, 0, 0, 1), dt.datetime.max,
         dt.datetime(9999, 12, 31), dt.datetime(2000, 2, 29, 23, 59, 59, 999999),
         dt.datetime(1970, 1, 1), dt.datetime(1600, 12, 31, 12)]


@pytest.mark.parametrize("value", NAIVE)
def test_naive_datetime_round_trip(value):
    result = probe.build_datetime(probe.convert_datetime(value))
    assert result == value and result.tzinfo is None


AWARE = [
    dt.datetime(2020, 6, 1, 12, tzinfo=dt.timezone.utc),
    dt.datetime(2020, 6, 1, 12, tzinfo=tz(2)),
    dt.datetime(2020, 6, 1, 12, 0, 0, 999999, tzinfo=tz(-9, -30)),
    dt.datetime(1, 1, 1, 23, 59, tzinfo=tz(23, 59)),
    dt.datetime(1, 1, 1, 5, tzinfo=tz(5)),
    dt.datetime(9999, 12, 31, 0, 0, 59, 999999, tzinfo=tz(-23, -59)),
    dt.datetime.max.replace(tzinfo=tz(1)),
    dt.datetime(2021, 3, 4, 5, 6, 7).astimezone(),  # local
]


@pytest.mark.parametrize("value", AWARE)
def test_aware_datetime_round_trips_as_utc(value):
    result = probe.build_datetime(probe.convert_datetime(value))
    assert result == value
    assert result.tzinfo is dt.timezone.utc


@pytest.mark.parametrize("value", NAIVE + AWARE)
def test_date_round_trip(value):
    date = value.date()
    assert probe.build_datetime(probe.date_to_ticks(date)) == dt.datetime.combine(date, dt.time())


@pytest.mark.parametrize("value, expected", [
    (dt.time(0), dt.datetime(1, 1, 1)),
    (dt.time(23, 59, 59, 999999), dt.datetime(1, 1, 1, 23, 59, 59, 999999)),
    (dt.time(0, 30, tzinfo=tz(1)), dt.datetime(1, 1, 1, 23, 30, tzinfo=dt.timezone.utc)),
    (dt.time(23, 30, tzinfo=tz(-1)), dt.datetime(1, 1, 1, 0, 30, tzinfo=dt.timezone.utc)),
])
def test_time_round_trip(value, expected):
    assert probe.build_datetime(probe.convert_datetime(value)) == expected


# ---- TimeZone ---------------------------------------------------------------------------------

@pytest.mark.parametrize("name, length, offset, expected", [
    (None, -1, 0, dt.timezone(dt.timedelta(0))),
    (None, -1, -TICKS_PER_HOUR * 8, dt.timezone(dt.timedelta(hours=-8))),
    ("AB", 2, TICKS_PER_HOUR, dt.timezone(dt.timedelta(hours=1), "AB")),
    ("", 0, 0, dt.timezone(dt.timedelta(0), "")),
    ("Zone \u00e9\U0001F600", 8, 0, dt.timezone(dt.timedelta(0), "Zone \u00e9\U0001F600")),
])
def test_build_timezone(name, length, offset, expected):
    data = None if name is None else name.encode("utf-16-le")
    result = probe.build_timezone(data, length, offset)
    assert result == expected
    assert result.tzname(None) == expected.tzname(None)


@pytest.mark.parametrize("length", [-2, -100, -2**31])
def test_build_timezone_refuses_negative_lengths(length):
    with pytest.raises(ValueError) as caught:
        probe.build_timezone(b"AB", length, 0)
    assert str(caught.value) == "negative length (%d)" % length


def test_build_timezone_refuses_an_offset_of_a_day():
    with pytest.raises(ValueError):
        probe.build_timezone(None, -1, 864000000000)


def test_build_timezone_name_is_decoded_strictly():
    with pytest.raises(UnicodeDecodeError):
        probe.build_timezone("\ud800".encode("utf-16-le", "surrogatepass"), 1, 0)


# ---- Guid --------------------------------------------------------------------------------

@pytest.mark.parametrize("value", [uuid.UUID(int=0), uuid.UUID(int=2**128 - 1),
                                   uuid.UUID("00112233-4455-6677-8899-aabbccddeeff"),
                                   uuid.uuid1(), uuid.uuid4(), uuid.uuid5(uuid.NAMESPACE_DNS, "x")])
def test_guid_round_trip(value):
    record = probe.convert_guid(value)
    assert record == value.bytes_le
    result = probe.build_guid(record)
    assert result == value and type(result) is uuid.UUID


# ---- Decimal ------------------------------------------------------------------------------

def test_build_decimal_reads_the_record_in_place():
    value, after = probe.build_decimal(12345, 0, 0, (2 << 16) | 0x80000000)
    assert value.as_tuple() == decimal.Decimal("-123.45").as_tuple()
    assert after == (0, 0, 0, (2 << 16) | 0x80000000)


@pytest.mark.parametrize("record, text", [
    ((0, 0, 0, 2 << 16), "0.00"),
    ((0, 0, 0, (2 << 16) | 0x80000000), "-0.00"),
    ((2**32 - 1, 2**32 - 1, 2**32 - 1, 0), "79228162514264337593543950335"),
    ((2**32 - 1, 2**32 - 1, 2**32 - 1, 28 << 16), "7.9228162514264337593543950335"),
    ((1, 0, 0, 28 << 16), "1E-28"),
    ((0, 0, 1, 0), str(2**64)),
])
def test_build_decimal(record, text):
    value, _ = probe.build_decimal(*record)
    assert value.as_tuple() == decimal.Decimal(text).as_tuple()


def decimals_that_fit():
    yield from ["0", "1", "-1", "0.5", "123.456", "-0.0000000000000000000000000001",
                "79228162514264337593543950335", "-79228162514264337593543950335",
                "7.9228162514264337593543950335", "0.1000000000000000000000000000",
                "1234567890123456789012345678.9", "9999999999999999999999999999",
                "12345678901234567890123456789", "0.0000000000000000000000000001"]
    for scale in range(29):  # every scale, with 2, 28 and 29 digits
        for digits in ("17", "9" * 28, "1" + "2" * 28):
            whole, fraction = digits[:len(digits) - scale], digits[len(digits) - scale:]
            text = (whole or "0") + ("." + fraction.rjust(scale, "0") if scale else "")
            yield text
            yield "-" + text


@pytest.mark.parametrize("text", sorted(set(decimals_that_fit())))
def test_decimal_round_trip(text):
    value = decimal.Decimal(text)
    result, _ = probe.build_decimal(*probe.decimal_to_record(value))
    assert result == value
    if value:  # zeros come back positive with scale 0
        assert result.as_tuple() == value.as_tuple()
