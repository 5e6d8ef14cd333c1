"""Random Python values thrown at every converter and every value reader: each is
accepted or refused with one of the documented exceptions, never a crash."""
import datetime as dt
import decimal
import enum
import io
import uuid

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import given, settings, HealthCheck  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import zelmio.diagram  # noqa: E402,F401  (hands the table over)
from zelmio_standin import control  # noqa: E402
from zelmio_test import _convert_probe as probe  # noqa: E402

REFUSALS = (TypeError, OverflowError, ValueError, BufferError)

CONVERTERS = [
    probe.convert_bool, probe.convert_int32, probe.convert_int64, probe.convert_uint32,
    probe.convert_uint16, probe.convert_double, probe.convert_single, probe.convert_string,
    probe.convert_char, probe.convert_byte_array, probe.convert_guid, probe.convert_datetime,
    probe.convert_object, probe.convert_array_list, probe.convert_stream,
    probe.decimal_to_record, probe.date_to_ticks, probe.timedelta_to_ticks,
]


class Shade(enum.IntEnum):
    DARK = 1


class Bits(enum.IntFlag):
    ONE = 1


class SubInt(int):
    pass


class SubStr(str):
    pass


class SubList(list):
    pass


offsets = st.timedeltas(min_value=dt.timedelta(hours=-23, minutes=-59),
                        max_value=dt.timedelta(hours=23, minutes=59)).map(
    lambda delta: dt.timezone(dt.timedelta(minutes=delta // dt.timedelta(minutes=1))))
zones = st.one_of(st.none(), st.just(dt.timezone.utc), offsets)

text = st.text(alphabet=st.characters(blacklist_categories=()), max_size=8)

digits = st.lists(st.integers(min_value=-2, max_value=12), max_size=40)
hand_made_tuples = st.builds(
    decimal.DecimalTuple,
    st.one_of(st.integers(min_value=-1, max_value=2), st.booleans(), st.just("0")),
    st.one_of(digits.map(tuple), digits, st.just("12")),
    st.one_of(st.integers(min_value=-2**70, max_value=2**70),
              st.integers(min_value=-40, max_value=40),
              st.sampled_from(["n", "N", "F", "x", 1.5, None])))

scalars = st.one_of(
    st.none(), st.booleans(),
    st.integers(), st.integers(min_value=-2**65, max_value=2**65),
    st.sampled_from([2**31 - 1, 2**31, -2**31, -2**31 - 1, 2**32 - 1, 2**32, 2**63 - 1, 2**63,
                     -2**63, -2**63 - 1, 2**64 - 1, 2**64, 65535, 65536, -1, 0]),
    st.floats(), text, text.map(SubStr), st.binary(max_size=16),
    st.binary(max_size=16).map(bytearray),
    st.binary(min_size=2, max_size=16).map(lambda b: memoryview(b)[::2]),
    st.binary(max_size=16).map(memoryview),
    st.decimals(allow_nan=True, allow_infinity=True),
    st.decimals(allow_nan=False, allow_infinity=False).map(lambda d: d.as_tuple()),
    hand_made_tuples,
    st.datetimes(timezones=zones), st.dates(), st.times(timezones=zones), st.timedeltas(),
    st.uuids(), st.sampled_from([Shade.DARK, Bits.ONE, SubInt(3), io.BytesIO(), io.StringIO(),
                                 object(), 1j, range(3), {1: 2}, frozenset([1])]),
)
values = st.recursive(scalars, lambda inner: st.one_of(
    st.lists(inner, max_size=3), st.lists(inner, max_size=3).map(tuple),
    st.lists(inner, max_size=3).map(SubList)), max_leaves=6)

SETTINGS = settings(derandomize=True, max_examples=150, deadline=None, database=None,
                    suppress_health_check=list(HealthCheck))


@SETTINGS
@given(values)
def test_converters_accept_or_refuse(value):
    for convert in CONVERTERS:
        try:
            convert(value)
        except REFUSALS:
            pass


READER_REFUSALS = REFUSALS + (AttributeError,)


@SETTINGS
@given(values)
def test_value_readers_accept_or_refuse(value):
    for slot in (0, 2, 3, 4, 5, 6, 7, 8, 9, 10):
        try:
            control.static_read(slot, value)
        except READER_REFUSALS:
            pass


@SETTINGS
@given(values)
def test_round_trip_or_refuse(value):
    try:
        code, back = control.static_roundtrip(value)
    except REFUSALS:
        return
    assert 0 <= code <= 16
