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
