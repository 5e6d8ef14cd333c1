"""A document saved by managed code into a Python stream and read back from it:
the stream slots driven by real managed code, both ways."""
import gc
import io

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control


@pytest.fixture
def live():
    before = control.live_handles()
    yield
    gc.collect()  # a caught exception's traceback keeps the test's frame in a cycle
    assert control.live_handles() == before


def test_save_into_a_python_stream_and_read_it_back(live):
    doc = diagram.Diagram()
    doc.doc_lang_id = 1049
    stream = io.BytesIO()
    doc.save(stream, diagram.SaveFileFormat.VSDX)
    written = stream.getvalue().decode().splitlines()
    assert written[:3] == ["zelmio stand-in document", "type=Zelmio.Diagram.Diagram",
                           "format=%d" % int(diagram.SaveFileFormat.VSDX)]
    assert "DocLangID=1049" in written
    stream.seek(0)
    assert diagram.Diagram(stream).doc_lang_id == 1049
    assert stream.tell() == len(stream.getvalue())


@pytest.mark.parametrize("stream, exception, text", [
    (io.BytesIO(b"not a document"), "System.IO.InvalidDataException",
     "the stream holds no document this library can read"),
    (io.BytesIO(), "System.IO.InvalidDataException",
     "the stream holds no document this library can read"),
])
def test_unreadable_streams_raise_the_managed_exception(live, stream, exception, text):
    with pytest.raises(RuntimeError) as raised:
        diagram.Diagram(stream)
    assert str(raised.value) == "Proxy error(%s): %s" % (exception, text)


class FailingWrites(io.RawIOBase):
    def writable(self):
        return True

    def write(self, data):
        raise OSError("disk full")


def test_a_failing_python_write_reaches_python_as_a_managed_error(live):
    doc = diagram.Diagram()
    with pytest.raises(RuntimeError) as raised:
        doc.save(FailingWrites(), diagram.SaveFileFormat.VSDX)
    assert str(raised.value).startswith("Proxy error(System.IO.IOException): ")
    assert "disk full" in str(raised.value)


def new_document(**values):
    doc = diagram.Diagram()
    doc.doc_lang_id = 1049
    for name, value in values.items():
        setattr(doc, name, value)
    return doc


def saved_bytes(doc):
    stream = io.BytesIO()
    doc.save(stream, diagram.SaveFileFormat.VSDX)
    return stream.getvalue()


class Scripted(io.RawIOBase):
    """A raw stream over a BytesIO: write and readinto give what
    take(call number, size lent, move) gives, where move(n) passes the first n
    bytes of the buffer through the BytesIO and gives its count. A call past
    the last allowed raises, so a runaway ends quickly."""

    def __init__(self, take, data=b"", calls_allowed=1000):
        self.inner = io.BytesIO(data)
        self.take, self.calls, self.calls_allowed = take, 0, calls_allowed
        self.lent, self.reported = [], []

    def readable(self):
        return True

    def writable(self):
        return True

    def _call(self, buffer, method):
        self.calls += 1
        if self.calls > self.calls_allowed:
            raise OSError("runaway: %d calls" % self.calls)
        buffer = memoryview(buffer)
        self.lent.append(len(buffer))
        self.reported.append(self.take(self.calls, len(buffer), lambda n: method(buffer[:n])))
        return self.reported[-1]

    def write(self, buffer):
        return self._call(buffer, self.inner.write)

    def readinto(self, buffer):
        return self._call(buffer, self.inner.readinto)


def at_most(n):
    return lambda call, size, move: move(min(n, size))


# Each moves what it can, then reports a count the buffer lent cannot hold.
WRONG_COUNTS = {
    "moved_plus_1000": lambda call, size, move: move(size) + 1000,
    "one_over": lambda call, size, move: move(size) and size + 1,
    "minus_one": lambda call, size, move: move(size) and -1,
    "minus_five": lambda call, size, move: move(size) and -5,
}


def invalid_length(method, stream):
    return ("Proxy error(System.IO.IOException): OSError: raw %s() returned invalid length %d "
            "(should have been between 0 and %d)\n"
            % (method, stream.reported[-1], stream.lent[-1]))


@pytest.mark.parametrize("wrong", sorted(WRONG_COUNTS))
def test_a_load_fails_at_once_on_a_count_beyond_the_buffer(live, wrong):
    data = saved_bytes(new_document(key="k" * 5000))  # more than one buffer of the reader
    stream = Scripted(WRONG_COUNTS[wrong], data, calls_allowed=10)
    with pytest.raises(RuntimeError) as raised:
        diagram.Diagram(stream)
    assert str(raised.value) == invalid_length("readinto", stream)
    assert stream.calls == 1


@pytest.mark.parametrize("wrong", sorted(WRONG_COUNTS))
def test_a_save_fails_at_once_on_a_count_beyond_the_buffer(live, wrong):
    doc = new_document()
    stream = Scripted(WRONG_COUNTS[wrong], calls_allowed=10)
    with pytest.raises(RuntimeError) as raised:
        doc.save(stream, diagram.SaveFileFormat.VSDX)
    assert str(raised.value) == invalid_length("write", stream)
    assert stream.calls == 1


SHORT_WRITERS = {
    "1_a_write": at_most(1),
    "3_a_write": at_most(3),
    # up to two writes in a row that take nothing are retried
    "idle_twice_then_2": lambda call, size, move: move(min(2, size)) if call % 3 == 0 else 0,
    "none_twice_then_5": lambda call, size, move: move(min(5, size)) if call % 3 == 0 else None,
}


@pytest.mark.parametrize("writer", sorted(SHORT_WRITERS))
def test_short_writes_lose_nothing(live, writer):
    doc = new_document()
    expected = saved_bytes(doc)
    stream = Scripted(SHORT_WRITERS[writer])
    doc.save(stream, diagram.SaveFileFormat.VSDX)
    assert stream.inner.getvalue() == expected


@pytest.mark.parametrize("idle_result", [0, None])
def test_a_stream_that_takes_nothing_fails_the_save(live, idle_result):
    doc = new_document()
    expected = saved_bytes(doc)
    stream = Scripted(lambda call, size, move: move(min(4, size)) if call == 1 else idle_result)
    with pytest.raises(RuntimeError) as raised:
        doc.save(stream, diagram.SaveFileFormat.VSDX)
    assert str(raised.value) == (
        "Proxy error(System.IO.IOException): the Python stream took none of the %d bytes "
        "left to write in 3 writes in a row" % (len(expected) - 4))
    assert stream.calls == 4
    assert stream.inner.getvalue() == expected[:4]


@pytest.mark.parametrize("reader", [1, 3])
def test_short_reads_lose_nothing(live, reader):
    data = saved_bytes(new_document())
    stream = Scripted(at_most(reader), data)
    assert diagram.Diagram(stream).doc_lang_id == 1049
    assert stream.inner.tell() == len(data)
