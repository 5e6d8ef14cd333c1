"""PyStaticCallbacks as the managed side uses it: the managed stand-in's drivers
call the slots of the table that zelmio.diagram handed over."""
import datetime as dt
import decimal
import sys
import threading
import uuid
import weakref

import pytest

import zelmio.diagram  # noqa: F401  (hands the table over)
from zelmio import tessaly
from generic_helpers import BY_NAME
from interop_helpers import (OUTSIDE_HOLDS, RunningOffset, diagram, inside_a_managed_call,
                             let_go_of_items_read_outside_calls, probe)
from startup_helpers import HELPERS_IMPORTABLE
from zelmio_standin import control

TICKS_PER_HOUR = 36000000000
KIND_UTC = 1 << 62


def tz(hours=0, minutes=0):
    return dt.timezone(dt.timedelta(hours=hours, minutes=minutes))


def signed(word):
    return word - (1 << 64) if word >= (1 << 63) else word


def test_table_layout_and_every_slot_set():
    groups = control.static_groups()
    assert [size for size, _ in groups] == [11, 14, 4, 1, 1, 11, 11, 3, 13]
    assert [set_ for _, set_ in groups] == [11, 14, 4, 1, 1, 11, 11, 3, 13]
    assert sum(size for size, _ in groups) == 69


# ---- round trips: each value read by managed code and built back ------------------------

ROUND_TRIPS = [
    (None, 0, None),
    ("", 3, ""), ("latin \xe9", 3, "latin \xe9"), ("bmp \u20ac\uffff", 3, "bmp \u20ac\uffff"),
    ("astral \U0001F600\U0010FFFF", 3, "astral \U0001F600\U0010FFFF"),
    (b"", 4, bytearray()), (b"\x00\xff", 4, bytearray(b"\x00\xff")),
    (bytearray(b"ba"), 4, bytearray(b"ba")), (memoryview(b"mv"), 4, bytearray(b"mv")),
    (True, 5, True), (False, 5, False),
    (0, 6, 0), (-2**31, 6, -2**31), (2**31, 6, 2**31), (-2**63, 6, -2**63),
    (2**64 - 1, 6, 2**64 - 1),
    (1.25, 7, 1.25), (float("-inf"), 7, float("-inf")),
    (decimal.Decimal("-123.45"), 8, decimal.Decimal("-123.45")),
    (decimal.Decimal("79228162514264337593543950335"), 8,
     decimal.Decimal("79228162514264337593543950335")),
    (decimal.Decimal("0.1000000000000000000000000000000001"), 8,
     decimal.Decimal("0.1000000000000000000000000000")),
    (decimal.Decimal("1.5").as_tuple(), 9, decimal.Decimal("1.5")),
    (dt.datetime(2020, 1, 2, 3, 4, 5, 6), 10, dt.datetime(2020, 1, 2, 3, 4, 5, 6)),
    (dt.datetime.max, 10, dt.datetime.max), (dt.datetime.min, 10, dt.datetime.min),
    (dt.datetime(2020, 1, 2, 3, tzinfo=tz(5, 30)), 10, dt.datetime(2020, 1, 2, 3, tzinfo=tz(5, 30))),
    (dt.datetime(1, 1, 1, tzinfo=tz(5)), 10, dt.datetime(1, 1, 1, tzinfo=tz(5))),
    (dt.datetime.max.replace(tzinfo=tz(-23, -59)), 10, dt.datetime.max.replace(tzinfo=tz(-23, -59))),
    (dt.date(2000, 2, 29), 11, dt.datetime(2000, 2, 29)),
    (dt.time(12, 30), 12, dt.datetime(1, 1, 1, 12, 30)),
    (dt.time(12, 30, tzinfo=tz(1)), 12, dt.datetime(1, 1, 1, 12, 30, tzinfo=tz(1))),
    (dt.timedelta(days=-1, seconds=86399, microseconds=999999), 13,
     dt.timedelta(microseconds=-1)),
    (uuid.UUID("12345678-9abc-def0-1234-56789abcdef0"), 14,
     uuid.UUID("12345678-9abc-def0-1234-56789abcdef0")),
    ([1, "two", [3.0, None]], 15, [1, "two", [3.0, None]]),
    ((1, (2, b"x"), []), 16, [1, [2, bytearray(b"x")], []]),
]


@pytest.mark.parametrize("value, code, expected", ROUND_TRIPS)
def test_round_trip(value, code, expected):
    got_code, back = control.static_roundtrip(value)
    assert got_code == code
    assert back == expected and type(back) is type(expected)
    if isinstance(expected, dt.datetime):
        assert back.utcoffset() == expected.utcoffset()


def test_round_trips_leave_no_references_behind():
    text, number, items = "x" * 40, 2**40, [1, 2]
    nested = [text, (text, number), items]
    before = [sys.getrefcount(o) for o in (text, number, items)]
    for _ in range(50):
        control.static_roundtrip(nested)
        control.static_iterate(iter(nested))
        control.static_get_item((text, number), 0, sequence=True)
        with pytest.raises(TypeError):
            control.static_roundtrip((text, object()))
    let_go_of_items_read_outside_calls()
    assert [sys.getrefcount(o) for o in (text, number, items)] == before


def test_round_trip_of_an_unsupported_item_fails_classification():
    with pytest.raises(TypeError, match="^unknown variant type$"):
        control.static_roundtrip([object()])
    assert control.static_last_status() == -1


def test_round_trip_of_a_lone_surrogate_fails_in_the_str_builder():
    # The view carries it, but the text managed code builds back is decoded strictly.
    with pytest.raises(UnicodeDecodeError):
        control.static_roundtrip("a\ud800")


# ---- group 0: value readers ----------------------------------------------------------------

@pytest.mark.parametrize("text, width", [("", 1), ("abc", 1), ("\xff", 1), ("\u0100", 2),
                                         ("a\ud800", 2), ("\U0001F600x", 4)])
def test_fill_str_view(text, width):
    length, got_width, read, _ = control.static_read_str(text)
    assert (length, got_width, read) == (len(text), width, text)


def test_fill_str_view_refuses_non_str():
    with pytest.raises(TypeError) as caught:
        control.static_read(0, b"bytes")
    assert str(caught.value) == "can't build String from 'bytes'"


@pytest.mark.parametrize("value, expected", [(True, 1), (False, 0), ([], 0), ([0], 1)])
def test_read_truth(value, expected):
    assert control.static_read(1, value)[0] == expected


class Index:
    def __init__(self, value):
        self.value, self.runs = value, 0

    def __index__(self):
        self.runs += 1
        return self.value


@pytest.mark.parametrize("value, form, expected", [
    (0, 1, 0), (-1, 1, -1), (2**31 - 1, 1, 2**31 - 1), (-2**31, 1, -2**31),
    (2**31, 2, 2**31), (-2**31 - 1, 2, -2**31 - 1), (-2**63, 2, -2**63),
    (2**63 - 1, 2, 2**63 - 1), (2**63, 3, 2**63), (2**64 - 1, 3, 2**64 - 1),
    (True, 1, 1),
])
def test_read_integer(value, form, expected):
    result, (word, _, _, _) = control.static_read(2, value)
    assert result == form
    assert (word if form == 3 else signed(word)) == expected


@pytest.mark.skipif(sys.version_info < (3, 8), reason="__index__ is read from 3.8 on")
@pytest.mark.parametrize("value, form", [(5, 1), (-2**31, 1), (2**40, 2), (-2**63, 2)])
def test_read_integer_reads_index_objects_converting_them_once(value, form):
    index = Index(value)
    result, (word, _, _, _) = control.static_read(2, index)
    assert (result, signed(word), index.runs) == (form, value, 1)


@pytest.mark.skipif(sys.version_info < (3, 8), reason="__index__ is read from 3.8 on")
def test_read_integer_refuses_an_index_object_beyond_64_bits_after_one_conversion():
    index = Index(2**63)  # only an int itself is read as unsigned
    with pytest.raises(TypeError, match="^can't build integer value from 'Index'$"):
        control.static_read(2, index)
    assert index.runs == 1


@pytest.mark.parametrize("value, type_name", [(2**64, "int"), (-2**63 - 1, "int"),
                                              ("1", "str"), (None, "NoneType")])
def test_read_integer_refuses(value, type_name):
    with pytest.raises(TypeError) as caught:
        control.static_read(2, value)
    assert str(caught.value) == "can't build integer value from '%s'" % type_name
    assert control.static_last_status() == 0


def test_read_double():
    import struct
    for value, expected in [(1.5, 1.5), (3, 3.0), (-1.0, -1.0)]:
        result, (bits, _, _, _) = control.static_read(3, value)
        assert result == 1
        assert struct.unpack("<d", struct.pack("<Q", bits))[0] == expected
    with pytest.raises(TypeError):
        control.static_read(3, "1.5")


@pytest.mark.parametrize("slot, value, record", [
    (4, decimal.Decimal("-123.45"), (12345, 0, 0, (2 << 16) | 1 << 31)),
    (4, decimal.Decimal("-123.45").as_tuple(), (12345, 0, 0, (2 << 16) | 1 << 31)),
    (5, decimal.DecimalTuple(0, (1, 5), -29), (2, 0, 0, 28 << 16)),
])
def test_read_decimal(slot, value, record):
    assert control.static_read(slot, value) == (1, record)


@pytest.mark.parametrize("slot, value, error, message", [
    (4, 1.5, TypeError, "can't build Decimal from 'float'"),
    (4, decimal.Decimal("NaN"), OverflowError, "value is not a number"),
    (5, decimal.DecimalTuple(3, (1,), 0), ValueError,
     "the sign of a decimal tuple must be 0 or 1, not 3"),
    (5, decimal.DecimalTuple(0, (12,), 0), ValueError,
     "the digits of a decimal tuple must be 0 to 9, not 12"),
    (5, decimal.DecimalTuple(0, (1,), 2**64), ValueError,
     "the exponent (18446744073709551616) is out of the INT64 range"),
])
def test_read_decimal_refuses(slot, value, error, message):
    with pytest.raises(error) as caught:
        control.static_read(slot, value)
    assert str(caught.value) == message


def test_decimal_tuple_reader_on_an_object_without_fields():
    with pytest.raises(AttributeError):
        control.static_read(5, object())


def clock_ticks(value):
    delta = value.replace(tzinfo=None) - dt.datetime(1, 1, 1)
    return ((delta.days * 86400 + delta.seconds) * 1000000 + delta.microseconds) * 10


@pytest.mark.parametrize("value, form, offset", [
    (dt.datetime(2020, 5, 6, 7, 8, 9, 10), 1, 0),
    (dt.datetime(2020, 5, 6, 7, 8, tzinfo=tz(5, 30)), 2, 198000000000),
    (dt.datetime(1, 1, 1, tzinfo=tz(1)), 2, TICKS_PER_HOUR),  # the clock time, not UTC
    (dt.datetime.max.replace(tzinfo=tz(-1)), 2, -TICKS_PER_HOUR),
    (dt.datetime(2020, 1, 1, tzinfo=dt.timezone.utc), 2, 0),
])
def test_read_datetime(value, form, offset):
    assert control.static_read(6, value) == (form, (clock_ticks(value), offset & (2**64 - 1), 0, 0))


@pytest.mark.parametrize("slot, value", [(6, dt.date(2020, 1, 1)), (6, "2020"), (8, dt.datetime(2020, 1, 1)),
                                         (7, dt.time(1)), (9, 5)])
def test_date_readers_refuse_other_types(slot, value):
    with pytest.raises(TypeError):
        control.static_read(slot, value)


def test_read_date_and_time():
    assert control.static_read(7, dt.date(2000, 2, 29)) == (
        1, (clock_ticks(dt.datetime(2000, 2, 29)), 0, 0, 0))
    assert control.static_read(7, dt.datetime(2000, 2, 29, 13)) == (
        1, (clock_ticks(dt.datetime(2000, 2, 29)), 0, 0, 0))
    assert control.static_read(8, dt.time(12, tzinfo=tz(1))) == (2, (12 * TICKS_PER_HOUR, TICKS_PER_HOUR, 0, 0))
    assert control.static_read(8, dt.time(12)) == (1, (12 * TICKS_PER_HOUR, 0, 0, 0))


def test_read_timedelta():
    assert control.static_read(9, dt.timedelta(microseconds=-1)) == (1, (2**64 - 10, 0, 0, 0))
    with pytest.raises(OverflowError) as caught:
        control.static_read(9, dt.timedelta.max)
    assert str(caught.value) == "value too large or too small for .Net TimeSpan"


def guid_words(value):
    data = value.bytes_le
    return tuple(int.from_bytes(data[i:i + 8], "little") for i in (0, 8)) + (0, 0)


def test_read_guid():
    value = uuid.UUID("00112233-4455-6677-8899-aabbccddeeff")
    assert control.static_read(10, value) == (1, guid_words(value))


class MissingBytesLe(uuid.UUID):
    @property
    def bytes_le(self):
        raise AttributeError("bytes_le is gone")


class ShortBytesLe(uuid.UUID):
    @property
    def bytes_le(self):
        return b"short"


@pytest.mark.parametrize("value, error, message", [
    (MissingBytesLe(int=1), AttributeError, "bytes_le is gone"),
    (ShortBytesLe(int=1), ValueError, "bytes_le must be 16 bytes long, not 5"),
    (object(), AttributeError, "'object' object has no attribute 'bytes_le'"),
])
def test_read_guid_reports_a_missing_or_bad_bytes_le(value, error, message):
    with pytest.raises(error) as caught:
        control.static_read(10, value)
    assert str(caught.value) == message


# ---- group 1: value builders -------------------------------------------------------------------

@pytest.mark.parametrize("slot, args, expected", [
    (1, (0,), False), (1, (2,), True),
    (2, (-1,), -1), (2, (2**31,), -2**31),
    (3, (2**32 - 1,), 2**32 - 1), (4, (-2**63,), -2**63), (5, (2**64 - 1,), 2**64 - 1),
    (7, (12345, 0, 0, (2 << 16) | 1 << 31), decimal.Decimal("-123.45")),
    (8, (0,), dt.datetime(1, 1, 1)),
    (8, (3155378975999999999,), dt.datetime.max),
    (8, (KIND_UTC,), dt.datetime(1, 1, 1, tzinfo=dt.timezone.utc)),
    (8, ((2 << 62) | TICKS_PER_HOUR, TICKS_PER_HOUR), dt.datetime(1, 1, 1, 1, tzinfo=tz(1))),
    (9, (KIND_UTC | TICKS_PER_HOUR, 2 * TICKS_PER_HOUR), dt.datetime(1, 1, 1, 1, tzinfo=tz(2))),
    (10, (-10,), dt.timedelta(microseconds=-1)),
    (13, (0x41,), "A"),
])
def test_builders(slot, args, expected):
    result = control.static_build(slot, *args)
    assert result == expected and type(result) is type(expected)
    if isinstance(expected, dt.datetime):
        assert result.utcoffset() == expected.utcoffset()


def test_build_double():
    assert control.static_build_double(-2.5) == -2.5


def test_build_guid():
    value = uuid.uuid4()
    assert control.static_build(12, data=value.bytes_le) == value


@pytest.mark.parametrize("name, length, offset, expected_name", [
    (b"", -1, 0, "UTC"), ("AB".encode("utf-16-le"), 2, TICKS_PER_HOUR, "AB"),
])
def test_build_timezone(name, length, offset, expected_name):
    zone = control.static_build(11, length, offset, data=name)
    assert zone.utcoffset(None) == dt.timedelta(microseconds=offset // 10)
    assert zone.tzname(None) == expected_name


def test_build_timezone_refuses_negative_name_lengths():
    with pytest.raises(ValueError) as caught:
        control.static_build(11, -5, 0, data=b"AB")
    assert str(caught.value) == "negative length (-5)"


def test_build_char_refuses_lone_surrogates():
    with pytest.raises(UnicodeDecodeError):
        control.static_build(13, 0xDC00)


def test_wrap_by_runtime_type_of_an_unregistered_type_releases_the_handle():
    before = control.live_handles()
    handle = control.new_object("Zelmio.Nowhere.Unregistered")
    with pytest.raises(TypeError) as caught:
        control.static_build(0, handle, 12345)
    assert str(caught.value) == "unknown wrapper type"
    assert control.live_handles() == before


# ---- group 2: buffer holder ----------------------------------------------------------------

def test_buffer_holder_reads_bytes():
    assert control.static_hold_buffer(b"hello") == (1, 80, 1, 5, False, b"hello")


def test_buffer_holder_writes_in_place():
    data = bytearray(b"abc")
    control.static_hold_buffer(data, fill=ord("z"))
    assert data == b"zzz"
    data.extend(b"!")  # released: resizable again


def test_buffer_holder_non_contiguous_is_held_and_must_be_released():
    view = memoryview(bytearray(8))[::2]
    with pytest.raises(BufferError) as caught:
        control.static_hold_buffer(view)
    assert str(caught.value) == "buffer is not contiguous"
    assert (control.static_last_status(), control.static_last_detail()) == (0, 1)
    view.release()


def test_buffer_holder_without_a_buffer_holds_nothing():
    with pytest.raises(BufferError) as caught:
        control.static_hold_buffer("text")
    assert str(caught.value) == "can't get internal buffer"
    assert control.static_last_detail() == 0


# ---- group 3: try wrap -------------------------------------------------------------------------

def test_try_wrap_of_an_unregistered_type():
    before = control.live_handles()
    handle = control.new_object("Zelmio.Nowhere.Unregistered")
    assert control.static_try_wrap(handle, 777) == (0, None)
    assert control.live_handles() == before


# ---- group 4: iterator -------------------------------------------------------------------------

def test_iterate_reads_every_item():
    assert control.static_iterate(iter([1, "a", (2, None)])) == [1, "a", [2, None]]
    assert control.static_iterate(x * 2 for x in range(3)) == [0, 2, 4]
    assert control.static_iterate({"k": 1}) == ["k"]


def test_iterator_step_at_the_end():
    assert control.static_iterator_step(iter([])) == (1, -1, None)


def test_iterator_step_hands_the_item_over():
    item = "an item"
    assert control.static_iterator_step(iter([item])) == (0, 3, item)


def test_iterator_step_unsupported_item():
    with pytest.raises(TypeError) as caught:
        control.static_iterator_step(iter([object()]))
    assert str(caught.value) == "unknown variant type"
    assert control.static_last_status() == 2


def failing():
    yield 1
    raise LookupError("stop here")


def test_iterator_step_error():
    iterator = failing()
    assert control.static_iterator_step(iterator)[0] == 0
    with pytest.raises(LookupError, match="stop here"):
        control.static_iterator_step(iterator)
    assert control.static_last_status() == 2


def test_iterator_step_on_a_non_iterator():
    with pytest.raises(TypeError) as caught:
        control.static_iterator_step([1])
    assert str(caught.value) == "'list' object is not an iterator"


# ---- group 5: collections ----------------------------------------------------------------------

class Huge:
    def __len__(self):
        return 2**31

    def __getitem__(self, index):
        return index


@pytest.mark.parametrize("slot, target, expected", [
    (0, [1, 2, 3], 3), (1, [], 0), (4, (1, 2), 2), (4, "abc", 3), (5, range(10), 10),
    (7, {"a": 1}, 1), (7, {1, 2, 3}, 3), (5, Huge(), 2**31),
])
def test_lengths(slot, target, expected):
    assert control.static_collection(slot, target) == expected


@pytest.mark.parametrize("slot", [4, 7])
def test_int32_lengths_must_fit(slot):
    with pytest.raises(OverflowError) as caught:
        control.static_collection(slot, Huge())
    assert str(caught.value) == "the value of 'length' (2147483648) is out of the INT32 range"
    assert control.static_last_status() == -1


@pytest.mark.parametrize("slot, target, error", [(0, (1,), SystemError), (1, "s", SystemError),
                                                 (4, 5, TypeError), (7, 5, TypeError)])
def test_lengths_of_the_wrong_kind(slot, target, error):
    with pytest.raises(error):
        control.static_collection(slot, target)
    assert control.static_last_status() == -1


def test_pop_and_clear():
    items = [1, 2, 3]
    assert control.static_collection(2, items, 0) == 0
    assert items == [2, 3]
    assert control.static_collection(2, items, -1) == 0
    assert items == [2]
    with pytest.raises(IndexError):
        control.static_collection(2, [], 0)
    assert control.static_last_status() == -2
    with pytest.raises(KeyError):
        control.static_collection(2, {}, 0)
    assert control.static_last_status() == -1
    assert control.static_collection(3, items) == 0 and items == []
    with pytest.raises(AttributeError):
        control.static_collection(3, (1,))
    assert control.static_last_status() == -1


def test_get_iterator():
    assert type(control.static_get_iterator([1])).__name__ == "list_iterator"
    with pytest.raises(TypeError):
        control.static_get_iterator(5)


@pytest.mark.parametrize("wide", [False, True])
@pytest.mark.parametrize("count", [0, 1, 5])
def test_new_list_filled_by_managed_code(wide, count):
    assert control.static_new_list(count, 100, wide=wide) == list(range(100, 100 + count))


def test_new_list_of_a_negative_size_fails():
    with pytest.raises(SystemError):
        control.static_new_list(-1)


@pytest.mark.parametrize("text, units", [
    ("a", 1), ("", 0), ("ab", 2), ("\ufeff", 1), ("\xe9t\xe9", 3), ("\U0001F600", 2),
    ("x\U0010FFFFy", 4),
])
def test_encode_utf16_units_starts_after_the_mark(text, units):
    assert control.static_encode_utf16(text) == (text, units)


@pytest.mark.parametrize("value, error, message", [
    (5, TypeError, "can't build Char from 'int'"),
    (b"a", TypeError, "can't build Char from 'bytes'"),
    ("\ud800", UnicodeEncodeError,
     "'utf-16' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
])
def test_encode_utf16_units_refuses(value, error, message):
    with pytest.raises(error) as caught:
        control.static_encode_utf16(value)
    assert str(caught.value) == message


# ---- group 6: list items --------------------------------------------------------------------------

def test_list_get_item():
    items = [10, "x", [1.5]]
    assert control.static_get_item(items, 0) == (6, 10)
    assert control.static_get_item(items, 2) == (15, [1.5])
    for index in (-1, 3):
        with pytest.raises(IndexError):
            control.static_get_item(items, index)
        assert control.static_last_status() == -2
    with pytest.raises(TypeError, match="unknown variant type"):
        control.static_get_item([object()], 0)
    assert control.static_last_status() == -1


class ClassifiedAsUuid:
    """An item whose classification (isinstance reads __class__) runs hook."""
    bytes_le = bytes(range(16))

    def __init__(self, hook):
        self.hook = hook

    @property
    def __class__(self):
        self.hook(self)
        return uuid.UUID


# What the item's own code does to the list while the item is classified.
LIST_CHANGES = [
    ("clears the list", lambda items, item: items.clear()),
    ("replaces the item", lambda items, item: items.__setitem__(0, 5)),
    ("moves the item", lambda items, item: items.insert(0, 1)),
    ("grows the list", lambda items, item: items.append(1)),
]


@pytest.mark.parametrize("change", [row[1] for row in LIST_CHANGES],
                         ids=[row[0] for row in LIST_CHANGES])
def test_list_get_item_hands_on_the_item_it_classified_whatever_that_did_to_the_list(change):
    items = []
    item = ClassifiedAsUuid(lambda self: change(items, self))
    items.append(item)
    watch = weakref.ref(item)
    del item
    assert control.static_get_item(items, 0) == (14, uuid.UUID(bytes_le=bytes(range(16))))
    items.clear()
    let_go_of_items_read_outside_calls()
    assert watch() is None


# ---- items that leave their list while managed code reads them ----------------------------

class DateTime(dt.datetime):  # these and the ones below can be referred to weakly
    pass


class Time(dt.time):
    pass


class Real(float):
    pass


class Text(str):
    pass


class LeavingDecimal(decimal.Decimal):
    def as_tuple(self):
        self.leave()
        return super().as_tuple()


class LeavingUuid(uuid.UUID):
    @property
    def bytes_le(self):
        self.leave()
        return super().bytes_le


def leaving_decimal(leave):
    item = LeavingDecimal("-123.45")
    item.leave = leave
    return item


def leaving_uuid(leave):
    item = LeavingUuid("12345678-9abc-def0-1234-56789abcdef0")
    object.__setattr__(item, "leave", leave)  # a UUID refuses plain assignment
    return item


def leaving_datetime(leave):
    return DateTime(2020, 1, 2, 3, 4, 5, tzinfo=RunningOffset(leave))


# (reader, make(leave) -> the item, the object whose life shows the item's)
READ_WHILE_LEAVING = [
    ("datetime", leaving_datetime, lambda item: item),
    ("time", lambda leave: Time(3, 4, 5, tzinfo=RunningOffset(leave)), lambda item: item),
    ("Decimal subclass", leaving_decimal, lambda item: item),
    ("UUID subclass", leaving_uuid, lambda item: item),
    # read item by item through the same slot; the list goes with its first item
    ("list", lambda leave: [DateTime(2001, 1, 1), leaving_datetime(leave)], lambda item: item[0]),
]
WHERE = ["inside a managed call", "outside any call"]


def run_where(where, function):
    return inside_a_managed_call(function) if where == WHERE[0] else function()


@pytest.mark.parametrize("where", WHERE)
@pytest.mark.parametrize("make, watched", [row[1:] for row in READ_WHILE_LEAVING],
                         ids=[row[0] for row in READ_WHILE_LEAVING])
def test_an_item_taken_out_of_its_list_by_its_reader_stays_alive_while_managed_code_reads_it(
        make, watched, where):
    expected = control.static_get_item([make(lambda: None)], 0)
    items = []
    items.append(make(items.clear))
    watch = weakref.ref(watched(items[0]))

    def read():
        return control.static_get_item(items, 0), items == [], watch() is not None

    assert run_where(where, read) == (expected, True, True)
    if where != WHERE[0]:
        let_go_of_items_read_outside_calls()
    assert watch() is None


@pytest.mark.parametrize("where", WHERE)
def test_a_wrapper_read_from_a_list_keeps_its_handle_while_a_later_read_drops_it(where, balance):
    pages = [diagram.Page()]
    handle = probe.handle_of(pages[0])
    dates = [leaving_datetime(pages.clear)]  # its reader drops the page's last reference

    def read():
        first = control.static_get_item(pages, 0)
        control.static_get_item(dates, 0)
        return first, pages == [], control.object_exists(handle)

    assert run_where(where, read) == ((1, handle), True, True)
    if where != WHERE[0]:
        assert control.object_exists(handle)
        let_go_of_items_read_outside_calls()
    assert not control.object_exists(handle)


def test_an_item_taken_out_by_another_thread_stays_alive_until_the_call_ends():
    items = [DateTime(2020, 1, 2)]
    watch = weakref.ref(items[0])

    def read():
        code, value = control.static_get_item(items, 0)
        other = threading.Thread(target=items.clear)
        other.start()
        other.join()
        return value, items == [], watch() is not None

    assert inside_a_managed_call(read) == (dt.datetime(2020, 1, 2), True, True)
    assert watch() is None


def test_outside_any_call_a_thread_keeps_only_its_last_items_read():
    let_go_of_items_read_outside_calls()
    items = [DateTime(2000, 1, 1 + i % 28) for i in range(OUTSIDE_HOLDS + 10)]
    watches = [weakref.ref(item) for item in items]
    for index in range(len(items)):
        control.static_get_item(items, index)
    items.clear()
    assert [watch() is not None for watch in watches] == [False] * 10 + [True] * OUTSIDE_HOLDS
    let_go_of_items_read_outside_calls()
    assert all(watch() is None for watch in watches)


def test_a_thread_lets_go_of_the_items_it_read_outside_any_call_when_it_ends():
    items = [DateTime(2020, 1, 2)]
    watch = weakref.ref(items[0])
    reader = threading.Thread(target=control.static_get_item, args=(items, 0))
    reader.start()
    reader.join()
    items.clear()
    assert watch() is None


def test_a_call_made_from_a_callback_lets_go_of_its_items_when_it_ends():
    items = [DateTime(2020, 1, 2) for _ in range(3 * OUTSIDE_HOLDS)]
    watches = [weakref.ref(item) for item in items]

    def outer():
        inside_a_managed_call(lambda: [control.static_get_item(items, i) for i in range(len(items))])
        items.clear()
        return [watch() is None for watch in watches]

    assert all(inside_a_managed_call(outer))


# Each finalizer makes a managed call while the items read in a call are let
# go; done in a fresh interpreter, since finalizers nested one inside another
# would overflow its stack.
FINALIZERS_THAT_CALL = HELPERS_IMPORTABLE + r"""
import weakref
from interop_helpers import control, diagram, inside_a_managed_call

done = []
def finalize(*_):
    diagram.Page()
    done.append(1)

class Text(str):
    def __del__(self):
        finalize()

if KIND == "str subclass with __del__":
    items = [Text("item %d" % i) for i in range(3000)]
else:
    items = [(lambda: None) for _ in range(3000)]
    watches = [weakref.ref(item, finalize) for item in items]

def read_all():
    for index in range(len(items)):
        try:
            control.static_get_item(items, index)
        except TypeError:  # a function is no value managed code takes
            pass
    items.clear()

inside_a_managed_call(read_all)
print("finalized", len(done))
"""


@pytest.mark.parametrize("kind", ["str subclass with __del__", "weakref callbacks on functions"])
def test_the_items_of_a_call_are_let_go_one_call_deep_whatever_their_finalizers_call(
        run_python, kind):
    result = run_python("KIND = %r\n" % kind + FINALIZERS_THAT_CALL)
    assert (result.returncode, result.stdout.split()) == (0, ["finalized", "3000"]), result.stderr
    assert "Exception ignored" not in result.stderr


def test_a_nested_call_lets_go_of_all_its_items_while_their_finalizers_hold_items_of_the_outer_call():
    outer_items = [Text("read at the outer call's depth") for _ in range(10)]
    outer_watches = [weakref.ref(item) for item in outer_items]
    read_outer = iter(range(10))
    items = [DateTime(2020, 1, 1 + i) for i in range(10)]
    watches = [weakref.ref(item, lambda _: control.static_get_item(outer_items, next(read_outer)))
               for item in items]

    def nested():
        for index in range(len(items)):
            control.static_get_item(items, index)
        items.clear()

    def outer():
        inside_a_managed_call(nested)
        outer_items.clear()
        return [watch() is None for watch in watches], [watch() is None for watch in outer_watches]

    assert inside_a_managed_call(outer) == ([True] * 10, [False] * 10)
    assert all(watch() is None for watch in outer_watches)


# (what is read, the item, how it is read, whether managed code is handed a
# payload borrowed from it)
BORROWED_OR_COPIED = [
    ("Double element", lambda: Real(2.5), lambda items: fetch_element("Double", items), False),
    ("PointF element", lambda: tessaly.PointF(1.5, 2.0), lambda items: fetch_element("PointF", items),
     False),
    ("String element", lambda: Text("characters"), lambda items: fetch_element("String", items), True),
    ("class element", diagram.Page, lambda items: fetch_element("Page", items), True),
    ("variant of a float", lambda: Real(2.5), lambda items: control.static_get_item(items, 0), True),
    ("variant of a str", lambda: Text("characters"), lambda items: control.static_get_item(items, 0),
     True),
]


def fetch_element(name, items):
    return control.generic_fetch(BY_NAME[name]["position"], items, 0)


@pytest.mark.parametrize("make, read, borrowed", [row[1:] for row in BORROWED_OR_COPIED],
                         ids=[row[0] for row in BORROWED_OR_COPIED])
def test_only_an_item_whose_payload_is_borrowed_is_held_after_it_leaves_its_list(make, read, borrowed):
    item = make()
    items = [item]
    in_the_list = sys.getrefcount(item)

    def read_and_take_out():
        read(items)
        items.clear()
        return sys.getrefcount(item)

    assert inside_a_managed_call(read_and_take_out) == in_the_list - (0 if borrowed else 1)
    assert sys.getrefcount(item) == in_the_list - 1


class Token:
    pass


def consumed(call):
    """Runs call(item): (its result or the type of the exception it raised, the
    change of the item's reference count)."""
    item = Token()
    before = sys.getrefcount(item)
    try:
        outcome = call(item)
    except Exception as error:  # dropped at once: its traceback refers to item
        outcome = type(error)
    return outcome, sys.getrefcount(item) - before


def test_list_set_item():
    items = [1, 2]
    (result, change) = consumed(lambda item: control.static_item(6, 1, items, item, 1))
    assert result == 0 and change == 1 and isinstance(items[1], Token)
    (result, change) = consumed(lambda item: control.static_item(6, 1, items, item, 5))
    assert (result, change) == (IndexError, 0)  # the reference is gone with the failure
    assert control.static_last_status() == -2


def test_list_set_item_error_is_pending():
    with pytest.raises(IndexError):
        control.static_item(6, 1, [1], "x", 5)
    assert control.static_last_status() == -2


def test_list_append_and_insert():
    items = [1]
    result, change = consumed(lambda item: control.static_item(6, 2, items, item))
    assert (result, change) == (2, 1)
    result, change = consumed(lambda item: control.static_item(6, 3, items, item, 100))
    assert (result, change) == (0, 1)
    assert len(items) == 3 and isinstance(items[2], Token)
    assert control.static_item(6, 3, items, "first", -100) == 0
    assert items[0] == "first"
    with pytest.raises(SystemError):
        control.static_item(6, 2, (1,), "x")


def test_call_remove():
    items = [1, 2, 1]
    assert control.static_item(6, 4, items, 1) == 0 and items == [2, 1]
    result, change = consumed(lambda item: control.static_item(6, 4, items, item))
    assert (result, change) == (ValueError, 0)
    assert control.static_last_status() == -1


def test_call_index_contains():
    assert control.static_item(6, 5, [1, 2, 3], 3) == 1
    assert control.static_item(6, 5, [1, 2, 3], 4) == 0
    assert control.static_item(6, 5, (1, 2), 2) == 1
    result, change = consumed(lambda item: control.static_item(6, 5, [1], item))
    assert (result, change) == (0, 0)
    with pytest.raises(AttributeError):
        control.static_item(6, 5, 5, 1)
    assert control.static_last_status() == -1


class OddIndex(list):
    def __init__(self, result):
        super().__init__()
        self.result = result

    def index(self, item):
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


def test_call_index():
    assert control.static_item(6, 6, [1, 2, 3], 3) == 2
    assert control.static_item(6, 6, [1, 2, 3], 4) == -1  # no exception left
    result, change = consumed(lambda item: control.static_item(6, 6, [item], item))
    assert (result, change) == (0, 0)


@pytest.mark.parametrize("result, error, message", [
    ("2", TypeError, "argument should be integer or None, not 'str'"),
    (2**31, OverflowError, "the index (2147483648) is out of the INT32 range"),
    (KeyError("k"), KeyError, "'k'"),
])
def test_call_index_errors(result, error, message):
    with pytest.raises(error) as caught:
        control.static_item(6, 6, OddIndex(result), 1)
    assert str(caught.value) == message
    assert control.static_last_status() == -2


@pytest.mark.parametrize("slot, type_name", [(8, "_IListWrapper"), (9, "_ArrListWrapper"),
                                             (10, "_ArrayWrapper")])
def test_list_wrap_slots_own_the_handle(slot, type_name):
    before = control.live_handles()
    handle = control.new_object("Zelmio.Nowhere.List")
    try:
        wrapper = control.static_wrap_list(slot, handle)
    except TypeError:
        assert control.live_handles() == before  # released when no wrapper is made
    else:
        assert type(wrapper).__name__ == type_name
        del wrapper
        assert control.live_handles() == before


# ---- group 7: sequence items ------------------------------------------------------------------

def test_sequence_get_item():
    assert control.static_get_item((1, 2, 3), -1, sequence=True) == (6, 3)
    assert control.static_get_item("abc", 1, sequence=True) == (3, "b")
    assert control.static_get_item(range(5), 4, sequence=True) == (6, 4)
    with pytest.raises(IndexError):
        control.static_get_item((1,), 5, sequence=True)
    assert control.static_last_status() == -2
    with pytest.raises(TypeError):
        control.static_get_item(5, 0, sequence=True)
    assert control.static_last_status() == -1


class Grumpy:
    def __eq__(self, other):
        raise ArithmeticError("no comparing")

    __hash__ = object.__hash__


class Counting:
    """A sequence of three items that counts how often its length is asked."""

    def __init__(self):
        self.asked = 0

    def __len__(self):
        self.asked += 1
        return 3

    def __getitem__(self, index):
        if not 0 <= index < 3:
            raise IndexError(index)
        return index


def test_sequence_contains():
    assert control.static_item(7, 1, (1, 2, 3), 2) == 1
    assert control.static_item(7, 1, (1, 2, 3), 4) == 0
    assert control.static_item(7, 1, (), 4) == 0
    with pytest.raises(ArithmeticError, match="no comparing"):
        control.static_item(7, 1, (Grumpy(),), 1)
    assert control.static_last_status() == -1
    for expected_change, call in [(0, lambda item: control.static_item(7, 1, (1,), item)),
                                  (0, lambda item: control.static_item(7, 1, (item,), item))]:
        assert consumed(call)[1] == expected_change


def test_contains_reads_the_length_at_every_step_index_once():
    sequence = Counting()
    assert control.static_item(7, 1, sequence, 99) == 0
    assert sequence.asked == 4
    sequence = Counting()
    assert control.static_item(7, 2, sequence, 99) == -1
    assert sequence.asked == 1


def test_sequence_index():
    assert control.static_item(7, 2, (5, 6, 7), 7) == 2
    assert control.static_item(7, 2, "abc", "b") == 1
    assert control.static_item(7, 2, (5, 6, 7), 8) == -1
    with pytest.raises(ArithmeticError):
        control.static_item(7, 2, (Grumpy(),), 1)
    assert control.static_last_status() == -2
    with pytest.raises(TypeError):
        control.static_item(7, 2, 5, 1)
    assert control.static_last_status() == -2
