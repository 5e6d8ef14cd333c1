"""The stream group of PyStaticCallbacks: a Python byte stream driven from the
managed side (the managed stand-in's drivers) as a Stream."""
import io
import sys

import pytest

import zelmio.diagram  # noqa: F401  (hands the table over)
from zelmio.halden import BytesAsStream
from zelmio_standin import control

WRITE, WRITE_BYTE, READINTO, READ_BYTE, SEEK, SET_LENGTH, FLUSH, CLOSE = range(8)
READABLE, WRITABLE, SEEKABLE, TELL, LENGTH = range(8, 13)


class Raw(io.RawIOBase):
    """A raw stream over a bytearray."""

    def __init__(self, data=b""):
        self.data = bytearray(data)
        self.position = 0

    def readable(self):
        return True

    def writable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        buffer = memoryview(buffer)
        chunk = self.data[self.position:self.position + len(buffer)]
        buffer[:len(chunk)] = chunk
        self.position += len(chunk)
        return len(chunk)

    def write(self, buffer):
        data = bytes(buffer)
        self.data[self.position:self.position + len(data)] = data
        self.position += len(data)
        return len(data)

    def truncate(self, size=None):
        del self.data[self.position if size is None else size:]
        return len(self.data)

    def seek(self, offset, whence=0):
        self.position = [0, self.position, len(self.data)][whence] + offset
        return self.position

    def tell(self):
        return self.position


STREAM_KINDS = {
    "BytesIO": io.BytesIO,
    "BufferedRandom": lambda data: io.BufferedRandom(Raw(data)),
    "RawIOBase": Raw,
    "BytesAsStream": BytesAsStream,
}


@pytest.fixture(params=sorted(STREAM_KINDS))
def make_stream(request):
    return STREAM_KINDS[request.param]


def test_write_and_read_back(make_stream):
    stream = make_stream(b"")
    assert control.static_stream_write(stream, b"hello ") == 6
    assert control.static_stream(WRITE_BYTE, stream, ord("w")) == 1
    assert control.static_stream_write_all(stream, b"orld" * 1000, chunk=333) == 4000
    assert control.static_stream(TELL, stream) == 4007
    assert control.static_stream(LENGTH, stream) == 4007
    assert control.static_stream(SEEK, stream, 0, 0) == 0
    assert control.static_stream_readinto(stream, 5) == (5, b"hello")
    assert control.static_stream(READ_BYTE, stream) == ord(" ")
    assert control.static_stream_read_all(stream, chunk=100) == b"w" + b"orld" * 1000
    assert control.static_stream(READ_BYTE, stream) == -1
    assert control.static_stream_readinto(stream, 8) == (0, b"")
    assert [control.static_stream(slot, stream) for slot in (READABLE, WRITABLE, SEEKABLE)] == [
        1, 1, 1]
    assert control.static_stream(FLUSH, stream) == 0


def test_length_keeps_the_position():
    stream = io.BytesIO(b"0123456789")
    stream.seek(3)
    assert control.static_stream(LENGTH, stream) == 10
    assert stream.tell() == 3
    assert control.static_stream(SEEK, stream, 0, 2) == 10


@pytest.mark.parametrize("position, new_position", [(7, 4), (2, 2), (4, 4)])
def test_set_length(make_stream, position, new_position):
    stream = make_stream(b"0123456789")
    stream.seek(position)
    assert control.static_stream(SET_LENGTH, stream, 4) == 0
    assert stream.tell() == new_position
    stream.seek(0)
    assert stream.read() == b"0123"


def test_set_length_failure_after_the_truncation_does_not_fail():
    class NoTell(io.BytesIO):
        def tell(self):
            raise OSError("no tell")

    stream = NoTell(b"0123456789")
    assert control.static_stream(SET_LENGTH, stream, 4) == 0
    assert stream.getvalue() == b"0123"


class Escape(BaseException):
    pass


class PositionFails(io.BytesIO):
    """At the end of its data; tell or seek (hook) raises the given error."""

    def __init__(self, hook, error, data):
        super().__init__(data)
        io.BytesIO.seek(self, len(data))
        self.hook, self.error = hook, error

    def tell(self):
        if self.hook == "tell":
            raise self.error
        return super().tell()

    def seek(self, *args):
        if self.hook == "seek":
            raise self.error
        return super().seek(*args)


# A failure after the truncation does not fail it; a Ctrl-C or exit there
# still comes out of the slot.
@pytest.mark.parametrize("hook", ["tell", "seek"])
@pytest.mark.parametrize("error, comes_out", [
    pytest.param(error, comes_out, id=type(error).__name__) for error, comes_out in [
        (ValueError("no position"), False),
        (KeyboardInterrupt("stop"), True),
        (SystemExit(3), True),
        (Escape("out"), True),
    ]])
def test_set_length_after_the_truncation(hook, error, comes_out):
    stream = PositionFails(hook, error, b"0123456789")
    if comes_out:
        with pytest.raises(BaseException) as caught:
            control.static_stream(SET_LENGTH, stream, 4)
        assert caught.value is error
        assert control.static_last_status() == -1
    else:
        assert control.static_stream(SET_LENGTH, stream, 4) == 0  # nothing pending either
    assert stream.getvalue() == b"0123"


def test_set_length_truncate_failure():
    class NoTruncate(io.BytesIO):
        def truncate(self, size=None):
            raise OSError("read-only")

    with pytest.raises(OSError, match="read-only"):
        control.static_stream(SET_LENGTH, NoTruncate(b"abc"), 1)
    assert control.static_last_status() == -1


class ScriptedWrite(io.RawIOBase):
    def __init__(self, result):
        self.result = result

    def writable(self):
        return True

    def write(self, buffer):
        return self.result


@pytest.mark.parametrize("result, expected", [(None, 0), (0, 0), (3, 3), (1, 1)])
def test_write_results(result, expected):
    assert control.static_stream_write(ScriptedWrite(result), b"abc") == expected


@pytest.mark.parametrize("result, error, message", [
    (True, TypeError, "integer argument expected, got 'bool'"),
    ("3", TypeError, "integer argument expected, got 'str'"),
    (2**31, OverflowError, "Python int too large to convert to C long"),
])
def test_write_results_refused(result, error, message):
    with pytest.raises(error) as caught:
        control.static_stream_write(ScriptedWrite(result), b"abc")
    assert str(caught.value) == message
    assert control.static_last_status() == -1


class ScriptedReadinto(io.RawIOBase):
    def __init__(self, result, fill=b""):
        self.result, self.fill = result, fill

    def readable(self):
        return True

    def readinto(self, buffer):
        memoryview(buffer)[:len(self.fill)] = self.fill
        if isinstance(self.result, BaseException):
            raise self.result
        return self.result


def test_readinto_none_is_no_data():
    assert control.static_stream_readinto(ScriptedReadinto(None), 4) == (0, b"")


def test_read_byte_results():
    assert control.static_stream(READ_BYTE, ScriptedReadinto(1, b"\xfe")) == 0xFE
    assert control.static_stream(READ_BYTE, ScriptedReadinto(0)) == -1
    with pytest.raises(OSError) as caught:
        control.static_stream(READ_BYTE, ScriptedReadinto(None))
    assert str(caught.value) == "no bytes are available for reading"
    assert control.static_last_status() == -2
    with pytest.raises(TypeError):
        control.static_stream(READ_BYTE, ScriptedReadinto(1.0))
    assert control.static_last_status() == -2
    with pytest.raises(EOFError):
        control.static_stream(READ_BYTE, ScriptedReadinto(EOFError("gone")))
    assert control.static_last_status() == -2


class Counting(io.RawIOBase):
    """Reports count(size lent) from write and readinto, whatever it took."""

    def __init__(self, count):
        self.count = count

    def writable(self):
        return True

    def readable(self):
        return True

    def write(self, buffer):
        return self.count(len(memoryview(buffer)))

    readinto = write


# (slot, driver, size lent, failure result); the drivers call the slot as
# managed code does and give its result.
COUNTED_SLOTS = {
    "write": ("write", lambda s: control.static_stream_write(s, b"abcd"), 4, -1),
    "write_byte": ("write", lambda s: control.static_stream(WRITE_BYTE, s, ord("x")), 1, -1),
    "readinto": ("readinto", lambda s: control.static_stream_readinto(s, 4)[0], 4, -1),
    "read_byte": ("readinto", lambda s: control.static_stream(READ_BYTE, s), 1, -2),
}

BAD_COUNTS = {
    "minus_one": lambda size: -1,
    "minus_five": lambda size: -5,
    "one_over": lambda size: size + 1,
    "far_over": lambda size: size + 1000,
}


@pytest.mark.parametrize("bad", sorted(BAD_COUNTS))
@pytest.mark.parametrize("slot", sorted(COUNTED_SLOTS))
def test_counts_outside_the_lent_buffer_are_errors(slot, bad):
    method, drive, size, failure = COUNTED_SLOTS[slot]
    count = BAD_COUNTS[bad](size)
    with pytest.raises(OSError) as caught:
        drive(Counting(lambda lent: count))
    assert str(caught.value) == (
        "raw %s() returned invalid length %d (should have been between 0 and %d)"
        % (method, count, size))
    assert control.static_last_status() == failure


@pytest.mark.parametrize("slot", sorted(COUNTED_SLOTS))
def test_counts_up_to_the_lent_size_are_kept(slot):
    method, drive, size, failure = COUNTED_SLOTS[slot]
    full = drive(Counting(lambda lent: lent))
    assert full == (size if slot != "read_byte" else 0)  # the local byte stays 0
    assert drive(Counting(lambda lent: 0)) == (0 if slot != "read_byte" else -1)


class Keeper(io.RawIOBase):
    """Keeps what it is given, to look at it after the call."""

    def __init__(self):
        self.kept = []

    def writable(self):
        return True

    def readable(self):
        return True

    def write(self, buffer):
        self.kept.append((type(buffer).__name__, memoryview(buffer).readonly, bytes(buffer)))
        self.kept.append(buffer)
        return len(memoryview(buffer))

    def readinto(self, buffer):
        self.kept.append((type(buffer).__name__, memoryview(buffer).readonly))
        memoryview(buffer)[:2] = b"ok"
        self.kept.append(buffer)
        return 2


def test_bytes_are_lent_as_buffer_views_for_one_call():
    stream = Keeper()
    assert control.static_stream_write(stream, b"lent") == 4
    assert stream.kept[0] == ("_ShlBufferView", True, b"lent")
    assert control.static_stream_readinto(stream, 4) == (2, b"ok")
    assert stream.kept[2] == ("_ShlBufferView", False)
    for view in (stream.kept[1], stream.kept[3]):  # the loans ended with the calls
        with pytest.raises(BufferError):
            memoryview(view)


def test_closed_stream():
    stream = io.BytesIO(b"abc")
    stream.close()
    assert [control.static_stream(slot, stream) for slot in (READABLE, WRITABLE, SEEKABLE)] == [
        0, 0, 0]
    assert control.static_stream(LENGTH, stream) == -3
    with pytest.raises(ValueError):
        control.static_stream(TELL, stream)
    assert control.static_last_status() == -1
    with pytest.raises(ValueError):
        control.static_stream_write(stream, b"x")


def test_length_of_a_non_seekable_stream():
    class Pipe(io.RawIOBase):
        def seekable(self):
            return False
    assert control.static_stream(LENGTH, Pipe()) == -2


class OddStream(io.RawIOBase):
    def __init__(self, **results):
        self.results = results

    def close(self):  # the finaliser's close must not run the odd methods
        pass

    def __getattribute__(self, name):
        results = object.__getattribute__(self, "results")
        if name in results:
            value = results[name]
            if isinstance(value, BaseException):
                raise value
            if name == "closed":
                return value
            return lambda *args: value
        return object.__getattribute__(self, name)


def chain(error):
    links = []
    while error is not None:
        links.append((type(error).__name__, str(error), error.__cause__ is error.__context__))
        error = error.__cause__
    return links


@pytest.mark.parametrize("stream, expected", [
    (OddStream(seekable=1), [
        ("TypeError", "While calculating the length of the stream, an error occurred.", True),
        ("TypeError", "can't build bool from 'int'", True)]),
    (OddStream(seekable=True, seek=OSError("seek failed")), [
        ("TypeError", "While calculating the length of the stream, an error occurred.", True),
        ("OSError", "seek failed", True)]),
    (OddStream(seekable=True, seek="x"), [
        ("TypeError", "While calculating the length of the stream, an error occurred.", True),
        ("TypeError", "integer argument expected, got 'str'", True)]),
    (OddStream(closed=AttributeError("no closed")), [
        ("TypeError", "An error occurred while checking if the stream is closed", True),
        ("AttributeError", "no closed", True)]),
    (OddStream(closed=0), [
        ("TypeError", "An error occurred while checking if the stream is closed", True),
        ("TypeError", "can't build bool from 'int'", True)]),
])
def test_length_failures_are_chained(stream, expected):
    with pytest.raises(TypeError) as caught:
        control.static_stream(LENGTH, stream)
    assert chain(caught.value)[:2] == expected
    assert control.static_last_status() == -1


class NoClosed:
    """A file-like object without a closed attribute."""

    def readable(self):
        return True


@pytest.mark.parametrize("slot", [READABLE, WRITABLE, SEEKABLE])
def test_capability_slots_check_closed_first(slot):
    with pytest.raises(TypeError) as caught:
        control.static_stream(slot, NoClosed())
    links = chain(caught.value)
    assert links[0] == ("TypeError", "An error occurred while checking if the stream is closed",
                        True)
    assert links[1][0] == "AttributeError"


@pytest.mark.parametrize("slot, method", [(READABLE, "readable"), (WRITABLE, "writable"),
                                          (SEEKABLE, "seekable")])
def test_capability_results_must_be_bool(slot, method):
    with pytest.raises(TypeError) as caught:
        control.static_stream(slot, OddStream(**{method: 1}))
    assert str(caught.value) == "can't build bool from 'int'"
    with pytest.raises(LookupError):
        control.static_stream(slot, OddStream(**{method: LookupError("x")}))
    assert control.static_stream(slot, OddStream(**{method: False})) == 0


@pytest.mark.parametrize("slot, method, result, error", [
    (SEEK, "seek", 2**63, OverflowError),
    (SEEK, "seek", None, TypeError),
    (TELL, "tell", 1.0, TypeError),
    (FLUSH, "flush", OSError("full"), OSError),
])
def test_position_and_flush_failures(slot, method, result, error):
    with pytest.raises(error):
        control.static_stream(slot, OddStream(**{method: result}))
    assert control.static_last_status() == -1


def test_seek_positions():
    stream = io.BytesIO(b"0123456789")
    assert control.static_stream(SEEK, stream, 4, 0) == 4
    assert control.static_stream(SEEK, stream, -1, 1) == 3
    assert control.static_stream(SEEK, stream, -2, 2) == 8
    assert control.static_stream(SEEK, stream, 2**40, 0) == 2**40
    with pytest.raises(ValueError):
        control.static_stream(SEEK, stream, -1, 0)


@pytest.fixture
def unraisable(capfd):
    """A context manager that collects the unraisable reports made inside it
    as (exception type, message). Entered in the test body, after pytest has
    put its own hook in place."""
    import contextlib

    @contextlib.contextmanager
    def collect():
        seen = []
        if hasattr(sys, "unraisablehook"):
            saved = sys.unraisablehook
            sys.unraisablehook = lambda report: seen.append(
                (report.exc_type, str(report.exc_value)))
            try:
                yield seen
            finally:
                sys.unraisablehook = saved
        else:  # 3.7: written to standard error
            capfd.readouterr()
            yield seen
            seen.extend((OSError, line.split(": ", 1)[1])
                        for line in capfd.readouterr().err.splitlines()
                        if line.startswith("OSError: "))
    return collect


class FailingClose(io.BytesIO):
    failing = True

    def close(self):
        if self.failing:
            raise OSError("cannot close")
        super().close()


@pytest.fixture
def failing_stream():
    stream = FailingClose()
    yield stream
    stream.failing = False  # its finaliser closes it without a report


def test_close_reports_its_failure_as_unraisable(unraisable, failing_stream):
    with unraisable() as seen:
        assert control.static_stream(CLOSE, failing_stream) == 0  # nothing pending afterwards
    assert seen == [(OSError, "cannot close")]


def test_close_keeps_an_exception_pending_before_it(unraisable, failing_stream):
    with unraisable() as seen, pytest.raises(RuntimeError) as caught:
        control.static_stream(CLOSE, failing_stream, raise_first=True)
    assert str(caught.value) == "Proxy error(System.InvalidOperationException): pending before"
    assert seen == [(OSError, "cannot close")]


class CloseRaises(io.BytesIO):
    """A stream whose first close() raises the given error."""

    def __init__(self, error):
        super().__init__()
        self.error = error

    def close(self):
        error, self.error = self.error, None
        if error:
            raise error
        super().close()


# The driver reaches the slot with no managed call of the module's under way,
# as a finalizer would: nothing would raise a kept Ctrl-C again.
@pytest.mark.skipif(not hasattr(sys, "unraisablehook"), reason="the report is read from the hook")
@pytest.mark.parametrize("error", [KeyboardInterrupt("stop"), Escape("out")],
                         ids=lambda e: type(e).__name__)
def test_close_outside_a_managed_call_reports_a_ctrl_c_as_unraisable(unraisable, error):
    stream = CloseRaises(error)
    with unraisable() as seen:
        assert control.static_stream(CLOSE, stream) == 0  # nothing pending afterwards
    assert seen == [(type(error), str(error))]


def test_close_closes():
    stream = io.BytesIO()
    control.static_stream(CLOSE, stream)
    assert stream.closed


def test_negative_counts_are_refused():
    stream = io.BytesIO()
    with pytest.raises(ValueError):
        control.static_stream_write(stream, b"", count=-1)
    with pytest.raises(ValueError):
        control.static_stream_readinto(stream, -5)
