"""Tick calendar, TimeSpan range and the 29-digit decimal arithmetic."""
import datetime as dt
import decimal
import random

import pytest

from zelmio_test import _convert_probe as probe

TICKS_PER_HOUR = 36000000000
TICKS_PER_DAY = 864000000000
MAX_TICKS = 3155378975999999999
MAX_MAGNITUDE = 2**96 - 1
DecimalTuple = decimal.DecimalTuple


def ticks_of(value):
    delta = value - dt.datetime(1, 1, 1)
    return ((delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds) * 10


def parts_of(value, kind=0):
    return (kind, value.year, value.month, value.day, value.hour, value.minute, value.second,
            value.microsecond)


# ---- calendar ---------------------------------------------------------------------------

@pytest.mark.parametrize("value, parts", [
    (0, (0, 1, 1, 1, 0, 0, 0, 0)),
    (MAX_TICKS, (0, 9999, 12, 31, 23, 59, 59, 999999)),
    (9, (0, 1, 1, 1, 0, 0, 0, 0)),
    ((1 << 62) | 10, (1, 1, 1, 1, 0, 0, 0, 1)),
    ((3 << 62) | TICKS_PER_DAY * 59, (3, 1, 3, 1, 0, 0, 0, 0)),
    (MAX_TICKS + 1, (0, 10000, 1, 1, 0, 0, 0, 0)),  # not range-checked
])
def test_ticks_to_date_parts(value, parts):
    assert probe.ticks_to_date_parts(value) == parts


def days_to_sweep():
    rng = random.Random(1234)
    special = [dt.date(1, 1, 1), dt.date(9999, 12, 31), dt.date(2000, 2, 29), dt.date(2000, 3, 1),
               dt.date(1900, 2, 28), dt.date(1900, 3, 1), dt.date(2400, 2, 29),
               dt.date(2100, 3, 1), dt.date(4, 2, 29), dt.date(400, 12, 31), dt.date(401, 1, 1)]
    for year in (1, 4, 100, 400, 1600, 1900, 2000, 2100, 9996, 9999):
        special += [dt.date(year, month, 1) for month in range(1, 13)]
        special += [dt.date(year, 12, 31)]
    return special + [dt.date.fromordinal(rng.randint(1, dt.date.max.toordinal()))
                      for _ in range(3000)]


def test_calendar_agrees_with_python_both_ways():
    rng = random.Random(99)
    for day in days_to_sweep():
        moment = dt.datetime.combine(day, dt.time(rng.randrange(24), rng.randrange(60),
                                                  rng.randrange(60), rng.randrange(1000000)))
        expected = ticks_of(moment)
        assert probe.date_parts_to_ticks(*parts_of(moment)) == expected, moment
        assert probe.ticks_to_date_parts(expected) == parts_of(moment), moment
        assert probe.ticks_to_date_parts(expected + 9) == parts_of(moment), moment


@pytest.mark.parametrize("parts, expected", [
    ((0, 2000, 2, 29, 0, 0, 0, 0), ticks_of(dt.datetime(2000, 2, 29))),
    ((0, 2400, 2, 29, 0, 0, 0, 0), ticks_of(dt.datetime(2400, 2, 29))),
    ((0, 9999, 12, 31, 23, 59, 59, 999999), 3155378975999999990),
    ((1, 1, 1, 1, 0, 0, 0, 0), 1 << 62),
    ((2, 2020, 1, 1, 0, 0, 0, 0), (2 << 62) | ticks_of(dt.datetime(2020, 1, 1))),
    ((0, 2020, 1, 1, 0, 0, 60, 0), ticks_of(dt.datetime(2020, 1, 1, 0, 0, 59))),  # leap second
])
def test_date_parts_to_ticks(parts, expected):
    assert probe.date_parts_to_ticks(*parts) == expected


@pytest.mark.parametrize("parts", [
    (0, 1900, 2, 29, 0, 0, 0, 0), (0, 2100, 2, 29, 0, 0, 0, 0), (0, 2001, 2, 29, 0, 0, 0, 0),
    (0, 10000, 1, 1, 0, 0, 0, 0), (0, 0, 12, 31, 0, 0, 0, 0), (0, 2000, 13, 1, 0, 0, 0, 0),
    (0, 2000, 0, 1, 0, 0, 0, 0), (0, 2000, 4, 31, 0, 0, 0, 0), (0, 2000, 1, 0, 0, 0, 0, 0),
    (0, 2000, 1, 1, 24, 0, 0, 0), (0, 2000, 1, 1, -1, 0, 0, 0), (0, 2000, 1, 1, 0, 0, 0, 10**6),
    (0, 2000, 1, 1, 2**31 - 1, 2**31 - 1, 0, 0),
])
def test_date_parts_to_ticks_refuses(parts):
    assert probe.date_parts_to_ticks(*parts) is None


@pytest.mark.parametrize("parts, offset, expected", [
    ((1, 1, 1, 1, 1, 0, 0, 0), TICKS_PER_HOUR, 1 << 62),
    ((1, 1, 1, 1, 0, 59, 0, 0), TICKS_PER_HOUR, None),
    ((1, 9999, 12, 31, 22, 59, 59, 999999), -TICKS_PER_HOUR, (1 << 62) | 3155378975999999990),
    ((1, 9999, 12, 31, 23, 0, 0, 0), -TICKS_PER_HOUR, None),
    ((0, 2020, 6, 1, 12, 0, 0, 0), 0, ticks_of(dt.datetime(2020, 6, 1, 12))),
    ((0, 2020, 6, 1, 12, 0, 0, 0), -2**63, None),
    ((0, 2020, 6, 1, 12, 0, 0, 0), 2**63 - 1, None),
])
def test_date_parts_to_utc_ticks(parts, offset, expected):
    assert probe.date_parts_to_utc_ticks(*parts, offset) == expected


@pytest.mark.parametrize("time_parts, offset, expected_hours", [
    ((0, 59), TICKS_PER_HOUR, (23, 59)),
    ((0, 30), TICKS_PER_HOUR, (23, 30)),
    ((23, 30), -TICKS_PER_HOUR, (0, 30)),
    ((12, 0), TICKS_PER_DAY + TICKS_PER_HOUR, (11, 0)),  # the offset wraps into one day
    ((12, 0), 0, (12, 0)),
])
def test_time_parts_to_utc_ticks(time_parts, offset, expected_hours):
    hour, minute = time_parts
    value = probe.time_parts_to_utc_ticks(1, 1, 1, 1, hour, minute, 0, 0, offset)
    expected = expected_hours[0] * TICKS_PER_HOUR + expected_hours[1] * 600000000
    assert value == (1 << 62) | expected


@pytest.mark.parametrize("ticks, parts", [
    (0, (0, 0, 0)), (-10, (0, 0, -1)), (-1, (0, 0, 0)), (TICKS_PER_DAY + 10, (1, 0, 1)),
    (-TICKS_PER_DAY - 10, (-1, 0, -1)), (2**63 - 1, (10675199, 10085, 477580)),
    (-2**63, (-10675199, -10085, -477580)),
])
def test_ticks_to_timespan_parts(ticks, parts):
    assert probe.ticks_to_timespan_parts(ticks) == parts


@pytest.mark.parametrize("parts, expected", [
    ((-1, 86399, 999999), -10),
    ((0, 0, 0), 0),
    ((10675199, 10085, 477580), 9223372036854775800),
    ((-10675200, 76314, 522420), -9223372036854775800),
    ((10675199, 10085, 477581), None),
    ((10675199, 10086, 0), None),
    ((-10675200, 76314, 522419), None),
    ((-10675200, 76313, 0), None),
    ((999999999, 0, 0), None),
    ((-999999999, 0, 0), None),
])
def test_timespan_parts_to_ticks(parts, expected):
    assert probe.timespan_parts_to_ticks(*parts) == expected


@pytest.mark.parametrize("n", range(10))
def test_power_of_ten(n):
    assert probe.power_of_ten(n) == 10 ** n


# ---- decimal digits ------------------------------------------------------------------------

@pytest.mark.parametrize("record, expected", [
    ((12345, 0, 0, (2 << 16) | 0x80000000), (1, (1, 2, 3, 4, 5), 5, 2)),
    ((0, 0, 0, 5 << 16), (0, (0,), 1, 5)),
    ((2**32 - 1,) * 3 + (0,), (0, tuple(int(c) for c in str(MAX_MAGNITUDE)), 29, 0)),
    ((0, 1, 0, 0), (0, tuple(int(c) for c in str(2**32)), 10, 0)),
])
def test_decimal_digits(record, expected):
    negative, digits, count, scale, after = probe.decimal_digits(*record)
    assert (negative, digits, count, scale) == expected
    assert after == (0, 0, 0, record[3])


# ---- decimal to record -------------------------------------------------------------------------

def record_value(record):
    """The value a record stands for, exactly."""
    lo, mid, hi, flags = record
    assert flags & ~(0xFF << 16 | 1 << 31) == 0, "flag bits outside scale and sign"
    scale = (flags >> 16) & 0xFF
    assert scale <= 28
    magnitude = lo | mid << 32 | hi << 64
    sign = -1 if flags >> 31 else 1
    return magnitude, scale, sign


def expect(magnitude, scale=0, negative=False):
    return (magnitude & 0xFFFFFFFF, (magnitude >> 32) & 0xFFFFFFFF, magnitude >> 64,
            (scale << 16) | (0x80000000 if negative else 0))


@pytest.mark.parametrize("text, expected", [
    ("79228162514264337593543950335", expect(MAX_MAGNITUDE)),
    ("-79228162514264337593543950335", expect(MAX_MAGNITUDE, 0, True)),
    ("0.1000000000000000000000000000000001", expect(10**27, 28)),
    ("1E-29", expect(0)),
    ("5E-29", expect(0)),
    ("6E-29", expect(1, 28)),
    ("1.5E-28", expect(2, 28)),
    ("2.5E-28", expect(2, 28)),
    ("3.5E-28", expect(4, 28)),
    ("7.9228162514264337593543950335", expect(MAX_MAGNITUDE, 28)),
    ("7.92281625142643375935439503349", expect(MAX_MAGNITUDE, 28)),
    ("7.92281625142643375935439503355", expect(7922816251426433759354395034, 27)),
    ("9999999999999999999999999999.95", expect(10**28)),
    ("0.123456789012345678901234567890123", expect(1234567890123456789012345679, 28)),
    ("-0.00", expect(0)),
    ("0E+100", expect(0)),
    ("0E-100", expect(0)),
    ("-0E-5", expect(0)),
    ("1E+28", expect(10**28)),
    ("-123.45", expect(12345, 2, True)),
    ("1.00", expect(100, 2)),
    ("12345678901234567890123456789", expect(12345678901234567890123456789)),
    ("1234567890123456789012345678.95", expect(12345678901234567890123456790, 1)),
    ("0.00000000001234567890123456775", expect(123456789012345678, 28)),  # tie, odd digit
    ("0.00000000001234567890123456785", expect(123456789012345678, 28)),  # tie, even digit
    ("0." + "0" * 19 + "1234567895", expect(123456790, 28)),  # the tie alone in its chunk
    ("0.00000000000000000000000000015", expect(2, 28)),
])
def test_decimal_to_record(text, expected):
    assert probe.decimal_to_record(decimal.Decimal(text)) == expected


@pytest.mark.parametrize("text, message", [
    ("79228162514264337593543950336", "value too large for .Net decimal"),
    ("1E+29", "value too large for .Net decimal"),
    ("-1E+29", "value too large for .Net decimal"),
    ("123456789012345678901234567890", "value too large for .Net decimal"),
    ("8E+28", "value too large for .Net decimal"),
    ("Infinity", "value too large for .Net 'Decimal'"),
    ("-Infinity", "value too large for .Net 'Decimal'"),
    ("NaN", "value is not a number"),
    ("sNaN", "value is not a number"),
])
def test_decimal_out_of_range(text, message):
    with pytest.raises(OverflowError) as caught:
        probe.decimal_to_record(decimal.Decimal(text))
    assert str(caught.value) == message


HUGE_EXPONENTS = ["1E+999999999999999999", "-9E+999999999999999999", "1E+100000000"]

CONVERT_HUGE_EXPONENTS = r"""
import decimal
from zelmio_test import _convert_probe as probe
context = decimal.Context(Emax=decimal.MAX_EMAX, Emin=decimal.MIN_EMIN)
for text in %r:
    try:
        probe.decimal_to_record(context.create_decimal(text))
        print("converted")
    except OverflowError as error:
        print(error)
"""


def test_huge_positive_exponent_stops_at_the_first_overflow(run_python):
    # Scaling on past the first overflow would take about 10**17 steps: run where
    # that shows as a timeout rather than a suite that never ends.
    result = run_python(CONVERT_HUGE_EXPONENTS % (HUGE_EXPONENTS,))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["value too large for .Net decimal"] * len(HUGE_EXPONENTS)


def test_decimal_to_record_refuses_other_types():
    with pytest.raises(TypeError) as caught:
        probe.decimal_to_record(1.5)
    assert str(caught.value) == "can't build Decimal from 'float'"


# ---- hand-made DecimalTuples ---------------------------------------------------------------------

@pytest.mark.parametrize("value, error, message", [
    (DecimalTuple(0, (1, 10), 0), ValueError, "the digits of a decimal tuple must be 0 to 9, not 10"),
    (DecimalTuple(0, (-1,), 0), ValueError, "the digits of a decimal tuple must be 0 to 9, not -1"),
    (DecimalTuple(0, (2**64,), 0), ValueError,
     "the digits of a decimal tuple must be 0 to 9, not 18446744073709551616"),
    (DecimalTuple(0, (1, "2"), 0), TypeError, "the digits of a decimal tuple must be ints, not 'str'"),
    (DecimalTuple(0, (1.0,), 0), TypeError, "the digits of a decimal tuple must be ints, not 'float'"),
    (DecimalTuple(0, [1, 2], 0), TypeError, "the digits of a decimal tuple must be a tuple, not 'list'"),
    (DecimalTuple(0, "12", 0), TypeError, "the digits of a decimal tuple must be a tuple, not 'str'"),
    (DecimalTuple(0, None, 0), TypeError,
     "the digits of a decimal tuple must be a tuple, not 'NoneType'"),
    (DecimalTuple(2, (1,), 0), ValueError, "the sign of a decimal tuple must be 0 or 1, not 2"),
    (DecimalTuple(-1, (1,), 0), ValueError, "the sign of a decimal tuple must be 0 or 1, not -1"),
    (DecimalTuple(2**70, (1,), 0), ValueError,
     "the sign of a decimal tuple must be 0 or 1, not 1180591620717411303424"),
    (DecimalTuple("0", (1,), 0), TypeError, "the sign of a decimal tuple must be an int, not 'str'"),
    (DecimalTuple(None, (1,), 0), TypeError,
     "the sign of a decimal tuple must be an int, not 'NoneType'"),
    (DecimalTuple(0, (1,), 2**63), ValueError,
     "the exponent (9223372036854775808) is out of the INT64 range"),
    (DecimalTuple(0, (1,), -2**63 - 1), ValueError,
     "the exponent (-9223372036854775809) is out of the INT64 range"),
    (DecimalTuple(0, (1,), 10**100), ValueError,
     "the exponent (%d) is out of the INT64 range" % 10**100),
    (DecimalTuple(0, (1,), 1.5), TypeError, "unknown exponent type 'float'"),
    (DecimalTuple(0, (1,), None), TypeError, "unknown exponent type 'NoneType'"),
    (DecimalTuple(0, (1,), "x"), TypeError, "can't build 'Decimal' from exponent value 'x'"),
    (DecimalTuple(0, (1,), "NaN"), TypeError, "can't build 'Decimal' from exponent value 'NaN'"),
    (DecimalTuple(0, (), "F"), OverflowError, "value too large for .Net 'Decimal'"),
    (DecimalTuple(1, (), "n"), OverflowError, "value is not a number"),
    (DecimalTuple(0, (1,), 2**63 - 1), OverflowError, "value too large for .Net decimal"),
    (DecimalTuple(0, (1, 2), 2**63 - 1), OverflowError, "value too large for .Net decimal"),
])
def test_hand_made_decimal_tuples_refused(value, error, message):
    for convert in (probe.decimal_to_record, probe.decimal_tuple_to_record):
        with pytest.raises(error) as caught:
            convert(value)
        assert str(caught.value) == message


@pytest.mark.parametrize("value, expected", [
    (DecimalTuple(0, (), 0), expect(0)),
    (DecimalTuple(0, (0, 0, 1), 27), expect(10**27)),  # leading zeros carry no value
    (DecimalTuple(1, (0,) * 40 + (4, 2), -1), expect(42, 1, True)),
    (DecimalTuple(0, (1,), -2**63), expect(0)),
    (DecimalTuple(0, (5,) * 1000, -1000), expect(5555555555555555555555555556, 28)),
    (DecimalTuple(True, (True, False), False), expect(10, 0, True)),
])
def test_hand_made_decimal_tuples_accepted(value, expected):
    assert probe.decimal_tuple_to_record(value) == expected


def test_decimal_tuple_without_its_attributes():
    with pytest.raises(AttributeError):
        probe.decimal_tuple_to_record(object())


# ---- the arithmetic against a model of it ---------------------------------------------------------

def model(sign, digits, exponent):
    """The record value the conversion gives: 29 digits at most, scale 28 at most,
    half to even on the first dropped digit alone."""
    digits = list(digits)
    while digits and digits[0] == 0:
        digits.pop(0)
    n = len(digits)
    if n > 1 and exponent > 29 - n:
        return None
    dropped = None
    if exponent < -28:
        drop = -28 - exponent
        if n < drop:
            digits, n = [], 0
        else:
            dropped = digits[n - drop]
            digits, n = digits[:n - drop], n - drop
        exponent = -28
    if n > 29:
        exponent += n - 29
        dropped = digits[29]
        digits, n = digits[:29], 29
    value = int("".join(map(str, digits)) or "0")
    if dropped is not None and (dropped > 5 or (dropped == 5 and value % 2)):
        value += 1
    if n == 29 and exponent < 0 and value > MAX_MAGNITUDE:
        exponent += 1
        value, last = divmod(value, 10)
        if last > 5 or (last == 5 and value % 2):
            value += 1
    if value == 0:
        return 0, 0, 1
    if exponent > 0:
        value *= 10 ** exponent
        exponent = 0
    if value > MAX_MAGNITUDE:
        return None
    return value, -exponent, -1 if sign else 1


def random_tuples(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        n = rng.choice([1, 2, 5, 9, 10, 18, 27, 28, 29, 30, 31, 35, 60])
        digits = [rng.randint(1, 9)] + [rng.choice([0, 5, 9, rng.randint(0, 9)])
                                        for _ in range(n - 1)]
        exponent = rng.randint(-70, 30) - (n if rng.random() < 0.5 else 0)
        yield DecimalTuple(rng.randint(0, 1), tuple(digits), exponent)


def test_conversion_follows_the_model():
    for value in random_tuples(4000, 7):
        expected = model(*value)
        if expected is None:
            with pytest.raises(OverflowError):
                probe.decimal_tuple_to_record(value)
        else:
            assert record_value(probe.decimal_tuple_to_record(value)) == expected, value


def test_rounding_is_half_to_even_like_pythons_own():
    """Where only one digit is dropped, the result is Python's own half-even rounding."""
    rng = random.Random(3)
    context = decimal.Context(prec=100, rounding=decimal.ROUND_HALF_EVEN)
    for _ in range(3000):
        kept = rng.randint(1, 28)
        digits = [rng.randint(1, 9)] + [rng.randint(0, 9) for _ in range(kept - 1)] + \
                 [rng.choice([0, 4, 5, 6, rng.randint(0, 9)])]
        value = decimal.Decimal(DecimalTuple(rng.randint(0, 1), tuple(digits), -28 - 1))
        expected = context.quantize(value, decimal.Decimal("1E-28"))
        magnitude, scale, sign = record_value(probe.decimal_to_record(value))
        got = sign * decimal.Decimal(magnitude).scaleb(-scale, context)
        assert got == expected, value
