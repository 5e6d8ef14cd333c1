"""_StreamWrapper over a stand-in managed stream, side by side with io.BytesIO,
and _ShlBufferView, the memory lent to one Python call."""
import io
import pickle

import pytest

from interop_helpers import STREAM, control, interop, log, probe, proxy_error, stream

assert log  # a fixture

DATA = b"first line\nsecond\n\nlast without newline"
CLOSED = "I/O operation on closed stream"


def read_entries(entries):
    """The counts asked for by the Read calls of a call log."""
    return [int(line.rsplit(", ", 1)[1][:-1]) for line in entries if ".Read(" in line]


# ---- side by side with io.BytesIO ------------------------------------------------------

def run(target, steps):
    results = []
    for name, *args in steps:
        if name == "iterate":
            results.append(list(target))
        elif name == "readinto":
            buffer = args[0]()
            results.append((target.readinto(buffer), bytes(buffer)))
        else:
            results.append(getattr(target, name)(*args))
    return results


SCENARIOS = {
    "read all": [("read",), ("read",), ("tell",)],
    "read None and -1": [("read", None), ("seek", 0), ("read", -1)],
    "read counts": [("read", 0), ("read", 1), ("read", 5), ("read", 100), ("read", 3)],
    "readline": [("readline",), ("readline",), ("readline",), ("readline",), ("readline",)],
    "readline limits": [("readline", 3), ("readline", 0), ("readline", None), ("readline", -1),
                        ("readline", 100), ("tell",)],
    "readlines": [("readlines",), ("readlines",)],
    "readlines hints": [("readlines", 12), ("seek", 0), ("readlines", 0), ("seek", 0),
                        ("readlines", -4), ("seek", 0), ("readlines", None)],
    "readinto": [("readinto", lambda: bytearray(4)), ("readinto", lambda: bytearray(0)),
                 ("readinto", lambda: memoryview(bytearray(100))), ("readinto", lambda: bytearray(3))],
    "seek whence": [("seek", 3), ("read", 2), ("seek", 2, 1), ("read", 1), ("seek", -4, 2),
                    ("read",), ("seek", 0, 2), ("tell",), ("seek", 1, 0), ("tell",)],
    "seek past the end": [("seek", 100), ("read",), ("tell",), ("write", b"x"), ("tell",),
                          ("seek", 0), ("read",)],
    "truncate": [("seek", 5), ("truncate",), ("tell",), ("read",), ("seek", 0), ("read",),
                 ("truncate", 2), ("tell",), ("seek", 1), ("truncate", None), ("seek", 0),
                 ("read",)],
    "write": [("write", b"ab"), ("write", bytearray(b"cd")), ("write", memoryview(b"efg")),
              ("write", b""), ("tell",), ("seek", 0), ("read",)],
    "writelines": [("seek", 0, 2), ("writelines", [b"1", bytearray(b"22"), memoryview(b"333")]),
                   ("writelines", []), ("seek", 0), ("read",)],
    "state": [("readable",), ("writable",), ("seekable",), ("isatty",), ("flush",), ("closed",)],
    "iterate": [("iterate",), ("iterate",), ("seek", 0), ("readline",), ("iterate",)],
    "close": [("close",), ("close",)],
}
# Scenarios that seek or truncate past the data where the two differ (see
# DIFFERENCES) need data of this length.
MIN_LENGTH = {"seek whence": 6, "truncate": 5}


@pytest.mark.parametrize("data", [DATA, b"", b"\n\n", b"no newline"], ids=["text", "empty",
                                                                            "newlines", "one"])
@pytest.mark.parametrize("scenario", sorted(SCENARIOS))
def test_matches_bytes_io(scenario, data):
    if len(data) < MIN_LENGTH.get(scenario, 0):
        pytest.skip("the scenario moves before the start or truncates past the end")
    steps = SCENARIOS[scenario]
    wrapper, handle = stream(data)
    expected_io = io.BytesIO(data)
    closed_at_end = scenario == "close"

    def normalise(results):
        return [r() if callable(r) else r for r in results]

    expected = normalise(run(expected_io, [s if s[0] != "closed" else ("__getattribute__", "closed")
                                           for s in steps]))
    actual = normalise(run(wrapper, [s if s[0] != "closed" else ("__getattribute__", "closed")
                                     for s in steps]))
    assert actual == expected
    assert wrapper.closed is closed_at_end
    if not closed_at_end:
        assert control.stream_bytes(handle) == expected_io.getvalue()
        assert control.stream_position(handle) == expected_io.tell()


# Where the wrapper differs from io.BytesIO, on purpose or because the managed
# stream decides: (operation, the wrapper's outcome, BytesIO's outcome).
DIFFERENCES = [
    ("read on a closed stream", lambda s: (s.close(), s.read()),
     (ValueError, CLOSED), (ValueError, "I/O operation on closed file.")),
    ("fileno", lambda s: s.fileno(),
     (ValueError, "fileno method is not supported"), (io.UnsupportedOperation, "fileno")),
    ("write a str", lambda s: s.write("text"),
     (TypeError, "write argument must be bytes-like object, not 'str'"),
     (TypeError, "a bytes-like object is required, not 'str'")),
    ("readinto bytes", lambda s: s.readinto(b"abc"),
     (TypeError, "readinto argument must be read-write bytes-like object, not 'bytes'"),
     (TypeError, "readinto() argument must be read-write bytes-like object, not bytes")),
    ("truncate with a bool", lambda s: s.truncate(True),
     (TypeError, "integer argument expected, got 'bool'"), 1),
    ("truncate beyond the end extends the managed stream", lambda s: (s.truncate(50), s.seek(0, 2)),
     (50, 50), (50, len(DATA))),
    ("relative seek before the start", lambda s: (s.seek(2), s.seek(-5, 1)),
     (RuntimeError, proxy_error("System.IO.IOException", "An attempt was made to move the "
                                "position before the beginning of the stream.")), (2, 0)),
    ("two arguments to read", lambda s: s.read(1, 2),
     (TypeError, "read() takes at most 1 argument (2 given)"), TypeError),
]


def outcome(action, target):
    try:
        return action(target)
    except Exception as error:  # noqa: BLE001  (the outcome is compared)
        return error


@pytest.mark.parametrize("name, action, ours, theirs", DIFFERENCES, ids=[d[0] for d in DIFFERENCES])
def test_documented_differences(name, action, ours, theirs):
    wrapper, _ = stream(DATA)
    for result, expected in ((outcome(action, wrapper), ours), (outcome(action, io.BytesIO(DATA)),
                                                                 theirs)):
        if isinstance(expected, tuple) and isinstance(expected[0], type):
            assert type(result) is expected[0] and str(result) == expected[1]
        elif isinstance(expected, type):
            assert isinstance(result, expected)
        else:
            assert result == expected


# ---- bad input --------------------------------------------------------------------------

def whence_error(value):
    return "invalid whence (%d, should be 0, 1 or 2)" % value


BAD_INPUT = [
    ("seek", ("x",), TypeError, "integer argument expected, got 'str'"),
    ("seek", (True,), TypeError, "integer argument expected, got 'bool'"),
    ("seek", (1.0,), TypeError, "integer argument expected, got 'float'"),
    ("seek", (0, 3), ValueError, whence_error(3)),
    ("seek", (0, -1), ValueError, whence_error(-1)),
    ("seek", (0, 2 ** 31 - 1), ValueError, whence_error(2 ** 31 - 1)),
    ("seek", (-1,), ValueError, "negative seek value -1"),
    ("seek", (-2 ** 63, 0), ValueError, "negative seek value -9223372036854775808"),
    ("seek", (2 ** 63,), OverflowError, None),
    ("seek", (), TypeError, None),
    ("read", ("x",), TypeError, "argument should be integer or None, not 'str'"),
    ("read", (1.5,), TypeError, "argument should be integer or None, not 'float'"),
    ("read", (2 ** 63,), OverflowError, None),
    ("read", (1, 2), TypeError, "read() takes at most 1 argument (2 given)"),
    ("readline", (b"x",), TypeError, "argument should be integer or None, not 'bytes'"),
    ("readline", (1, 2), TypeError, "readline() takes at most 1 argument (2 given)"),
    ("readlines", (1, 2, 3), TypeError, "readlines() takes at most 1 argument (3 given)"),
    ("readlines", ([],), TypeError, "argument should be integer or None, not 'list'"),
    ("truncate", (1, 2), TypeError, "truncate() takes at most 1 argument (2 given)"),
    ("truncate", (1.0,), TypeError, "integer argument expected, got 'float'"),
    ("truncate", (True,), TypeError, "integer argument expected, got 'bool'"),
    ("truncate", (2 ** 63,), OverflowError, None),
    ("write", ("text",), TypeError, "write argument must be bytes-like object, not 'str'"),
    ("write", (None,), TypeError, "write argument must be bytes-like object, not 'None'"),
    ("write", (5,), TypeError, "write argument must be bytes-like object, not 'int'"),
    ("write", (memoryview(b"abcd")[::2],), TypeError,
     "write argument must be bytes-like object, not 'memoryview'"),
    ("readinto", (None,), TypeError,
     "readinto argument must be read-write bytes-like object, not 'None'"),
    ("readinto", (b"ab",), TypeError,
     "readinto argument must be read-write bytes-like object, not 'bytes'"),
    ("readinto", (memoryview(bytearray(4))[::2],), TypeError,
     "readinto argument must be read-write bytes-like object, not 'memoryview'"),
    ("writelines", (5,), TypeError, None),
    ("writelines", ([b"a", "b"],), TypeError, "write argument must be bytes-like object, not 'str'"),
]


@pytest.mark.parametrize("method, args, error, text", BAD_INPUT)
def test_bad_input(method, args, error, text, log):
    wrapper, handle = stream(DATA)
    log.clear()
    with pytest.raises(error) as caught:
        getattr(wrapper, method)(*args)
    assert type(caught.value) is error
    if text is not None:
        assert str(caught.value) == text
    if method != "writelines":  # it writes the lines before the bad one
        assert control.stream_position(handle) == 0
        assert log.entries(STREAM.rsplit(".", 1)[1]) == []


def test_writelines_stops_at_the_first_bad_line():
    wrapper, handle = stream()
    with pytest.raises(TypeError):
        wrapper.writelines([b"a", b"b", "c", b"d"])
    assert control.stream_bytes(handle) == b"ab"


CLOSED_METHODS = [
    ("read", ()), ("read", (1,)), ("readall", ()), ("readline", ()), ("readlines", ()),
    ("readinto", (bytearray(1),)), ("write", (b"x",)), ("writelines", ([b"x"],)), ("seek", (0,)),
    ("tell", ()), ("truncate", ()), ("flush", ()), ("readable", ()), ("writable", ()),
    ("seekable", ()), ("isatty", ()), ("__iter__", ()),
]


@pytest.mark.parametrize("method, args", CLOSED_METHODS)
def test_closed_stream_refuses(method, args, log):
    wrapper, handle = stream(DATA)
    wrapper.close()
    log.clear()
    with pytest.raises(ValueError) as caught:
        getattr(wrapper, method)(*args)
    assert str(caught.value) == CLOSED
    assert log.entries() == []


@pytest.mark.parametrize("method, args, text", [
    ("seek", (-1,), "negative seek value -1"),
    ("seek", (0, 9), whence_error(9)),
])
def test_argument_checks_come_before_the_closed_test(method, args, text):
    wrapper, _ = stream(DATA)
    wrapper.close()
    with pytest.raises(ValueError) as caught:
        getattr(wrapper, method)(*args)
    assert str(caught.value) == text


def test_what_works_on_a_closed_stream(log):
    wrapper, handle = stream(DATA)
    wrapper.close()
    log.clear()
    assert wrapper.closed is True
    assert wrapper.close() is None
    with pytest.raises(ValueError) as caught:
        wrapper.fileno()
    assert str(caught.value) == "fileno method is not supported"
    assert wrapper.get_type().full_name == "System.IO.MemoryStream"
    assert wrapper._type_of().full_name == "System.IO.Stream"
    assert wrapper.__enter__() is wrapper
    assert log.entries(STREAM.rsplit(".", 1)[1] + ".Close") == []


# ---- what reaches the managed stream ------------------------------------------------------

def test_read_zero_asks_once_with_count_zero(log):
    wrapper, handle = stream(DATA)
    log.clear()
    assert wrapper.read(0) == b""
    assert log.entries() == ["SiApiStream.Read(%d, ptr, 0)" % handle]


def test_unbounded_read_grows_its_buffer(log):
    data = bytes(range(256)) * 40  # 10240 bytes; the text's 10000-byte case plus a margin
    wrapper, _ = stream(data[:10000])
    log.clear()
    assert wrapper.read() == data[:10000]
    # Buffers 1024, 5120, 9216, 27648: each Read asks for the free part.
    assert read_entries(log.entries()) == [1024, 4096, 4096, 18432, 17648]


def test_read_of_more_than_the_int32_range_takes_the_unbounded_path(log):
    wrapper, _ = stream(b"small")
    log.clear()
    assert wrapper.read(2 ** 31) == b"small"
    assert read_entries(log.entries()) == [2 ** 31 - 1, 2 ** 31 - 5]


def test_readline_reads_ahead_and_seeks_back(log):
    wrapper, handle = stream(b"ab\ncd")
    log.clear()
    assert wrapper.readline() == b"ab\n"
    assert log.entries() == ["SiApiStream.CanSeek(%d)" % handle,
                             "SiApiStream.Read(%d, ptr, 1024)" % handle,
                             "SiApiStream.Seek(%d, -2, 1)" % handle]
    assert control.stream_position(handle) == 3


def test_long_line_grows_the_line_buffer(log):
    line = b"x" * 3000 + b"\n"
    wrapper, handle = stream(line + b"rest")
    log.clear()
    assert wrapper.readline() == line
    assert read_entries(log.entries()) == [1024, 4096]
    assert control.stream_position(handle) == len(line)


@pytest.mark.parametrize("hint, expected", [(5, [b"ab\n", b"c\n"]), (3, [b"ab\n"]),
                                            (6, [b"ab\n", b"c\n", b"def\n"])])
def test_readlines_hint(hint, expected):
    wrapper, _ = stream(b"ab\nc\ndef\n")
    assert wrapper.readlines(hint) == expected


@pytest.mark.parametrize("method, args", [("readline", ()), ("readlines", ()), ("__iter__", ())])
def test_line_operations_need_a_seekable_stream(method, args, log):
    wrapper, handle = stream(DATA, seekable=False)
    log.clear()
    with pytest.raises(TypeError) as caught:
        getattr(wrapper, method)(*args)
    assert str(caught.value) == ("the operation supported only for seekable inner streams. "
                                 "the inner stream is not seekable")
    assert log.entries() == ["SiApiStream.CanSeek(%d)" % handle]


def test_can_seek_failure_is_chained():
    wrapper, _ = stream(DATA)
    control.script_exception(STREAM + ".CanSeek", "System.Exception", "no answer")
    with pytest.raises(TypeError) as caught:
        wrapper.readline()
    assert str(caught.value) == ("the operation supported only for seekable inner streams. "
                                 "an exception was thrown during 'CanSeek' check")
    cause = caught.value.__cause__
    assert cause is caught.value.__context__
    assert type(cause) is RuntimeError and str(cause) == proxy_error("System.Exception", "no answer")


@pytest.mark.parametrize("args, entry", [((), "1, 0"), ((None,), "1, 0"), ((10,), "0, 10"),
                                         ((0,), "0, 0")])
def test_truncate_arguments(args, entry, log):
    wrapper, handle = stream(DATA)
    log.clear()
    wrapper.truncate(*args)
    assert log.entries() == ["SiApiStream.SetLength(%d, %s)" % (handle, entry)]


def test_write_empty_calls_write_once(log):
    wrapper, handle = stream()
    log.clear()
    assert wrapper.write(b"") == 0
    assert log.entries() == ["SiApiStream.Write(%d, ptr, 0)" % handle]


def test_readinto_empty_calls_read_once(log):
    wrapper, handle = stream(DATA)
    log.clear()
    assert wrapper.readinto(bytearray()) == 0
    assert log.entries() == ["SiApiStream.Read(%d, ptr, 0)" % handle]


def test_close_twice_closes_once(log):
    wrapper, handle = stream(DATA)
    log.clear()
    wrapper.close()
    wrapper.close()
    assert log.entries() == ["SiApiStream.Close(%d)" % handle]
    assert control.stream_closed(handle) and control.object_exists(handle)


def test_context_manager_disposes_and_closes(log):
    wrapper, handle = stream(DATA)
    log.clear()
    with wrapper as entered:
        assert entered is wrapper
        assert entered.read(5) == DATA[:5]
    assert wrapper.closed
    assert log.entries()[-1] == "ObjectHost.Dispose(%d)" % handle
    assert control.is_disposed(handle)


def test_readall_and_iteration_of_an_empty_stream():
    wrapper, _ = stream()
    assert wrapper.readall() == b""
    assert list(wrapper) == []


# (capability taken away, its query, an operation that needs it, the managed refusal)
REFUSALS = [
    ("readable", "readable", "read", (1,), "Stream does not support reading."),
    ("writable", "writable", "write", (b"x",), "Stream does not support writing."),
    ("seekable", "seekable", "seek", (1,), "Stream does not support seeking."),
    ("writable", "writable", "truncate", (), "Stream does not support writing and seeking."),
]


@pytest.mark.parametrize("capability, query, method, args, text", REFUSALS)
def test_a_stream_without_a_capability_reports_the_managed_refusal(capability, query, method, args,
                                                                   text):
    wrapper, handle = stream(DATA, **{capability: False})
    assert getattr(wrapper, query)() is False
    with pytest.raises(RuntimeError) as caught:
        getattr(wrapper, method)(*args)
    assert str(caught.value) == proxy_error("System.NotSupportedException", text)
    assert control.stream_bytes(handle) == DATA and control.stream_position(handle) == 0


@pytest.mark.parametrize("capability, query, method, args, text", REFUSALS)
def test_capabilities_are_asked_anew_each_time(capability, query, method, args, text):
    wrapper, handle = stream(DATA, type_full_name="Zelmio.Standin.ByteStream")
    assert getattr(wrapper, query)() is True
    control.set_stream_flags(handle, **{capability: False})
    assert getattr(wrapper, query)() is False
    with pytest.raises(RuntimeError) as caught:
        getattr(wrapper, method)(*args)
    assert str(caught.value) == proxy_error("System.NotSupportedException", text)
    control.set_stream_flags(handle)
    assert getattr(wrapper, query)() is True
    getattr(wrapper, method)(*args)


@pytest.mark.parametrize("method, args, entry", [
    ("read", (), "Read"), ("read", (4,), "Read"), ("readline", (), "Read"),
    ("readinto", (bytearray(4),), "Read"), ("write", (b"x",), "Write"), ("seek", (1,), "Seek"),
    ("tell", (), "Position"), ("truncate", (), "SetLength"), ("flush", (), "Flush"),
    ("readable", (), "CanRead"), ("writable", (), "CanWrite"), ("seekable", (), "CanSeek"),
])
def test_managed_failures_propagate(method, args, entry):
    wrapper, _ = stream(DATA)
    control.script_exception("%s.%s" % (STREAM, entry), "System.IO.IOException", "device lost")
    with pytest.raises(RuntimeError) as caught:
        getattr(wrapper, method)(*args)
    assert str(caught.value) == proxy_error("System.IO.IOException", "device lost")


@pytest.mark.parametrize("method, entry", [("close", STREAM + ".Close"),
                                           ("__exit__", "Zelmio.Tolmar.Interop.ObjectHost.Dispose")])
def test_failed_close_still_closes(method, entry, log):
    wrapper, handle = stream(DATA)
    control.script_exception(entry, "System.Exception", "late")
    with pytest.raises(RuntimeError):
        getattr(wrapper, method)(*((None, None, None) if method == "__exit__" else ()))
    assert wrapper.closed
    log.clear()
    assert wrapper.close() is None
    assert log.entries() == []


def test_reinterpret_obj_through_a_reflection_object():
    from zelmio.vondrel import Object
    handle = control.new_stream(b"shared")
    other = interop._StreamWrapper._reinterpret_obj(Object(handle))
    assert type(other) is interop._StreamWrapper
    assert probe.handle_of(other) != handle
    assert other.read() == b"shared"
    assert control.stream_position(handle) == 6  # one stream behind both handles
    probe.release(handle)


def test_reinterpret_obj_refusals():
    from zelmio.vondrel import Object
    with pytest.raises(TypeError) as caught:
        interop._StreamWrapper._reinterpret_obj(5)
    assert str(caught.value) == "_reinterpret_obj() expects a .Net Object argument, got a int object"
    not_a_stream = control.new_disposable()
    with pytest.raises(RuntimeError) as caught:
        interop._StreamWrapper._reinterpret_obj(Object(not_a_stream))
    assert str(caught.value) == proxy_error("System.InvalidCastException", "The object is not a stream.")
    probe.release(not_a_stream)


# ---- _ShlBufferView: memory lent for one call ---------------------------------------------

def test_read_only_loan():
    seen = []

    def call(view):
        seen.append(bytes(view))
        assert memoryview(view).readonly
        with pytest.raises(TypeError):
            memoryview(view)[0] = 1
        return len(memoryview(view))

    assert probe.lend(call, b"managed", True) == 7
    assert seen == [b"managed"]


def test_writable_loan_writes_through():
    def call(view):
        memoryview(view)[:3] = b"XYZ"
        return io.BytesIO(b"12").readinto(view)

    result, after = probe.lend_keep(call, b"abcdef", False)
    assert (result, after) == (2, b"12Zdef")


def test_kept_view_refuses_after_the_call():
    kept = []
    assert probe.lend(kept.append, b"abc", True) is None
    with pytest.raises(BufferError) as caught:
        bytes(kept[0])
    assert str(caught.value) == "buffer view is no longer valid: the call that lent it has returned"


@pytest.mark.parametrize("keep", [
    lambda view: memoryview(view),
    lambda view: memoryview(view)[1:],
    lambda view: memoryview(memoryview(view)),
    lambda view: memoryview(view).cast("c"),
], ids=["memoryview", "slice", "view of a view", "cast"])
def test_kept_memoryviews_are_released_when_the_call_returns(keep):
    kept = []
    probe.lend(lambda view: kept.append(keep(view)), b"lent bytes", False)
    with pytest.raises(ValueError) as caught:
        kept[0][0]
    assert "released memoryview" in str(caught.value)


def test_an_export_that_cannot_be_taken_back_fails_the_call():
    holders = []

    def keep(view):
        holders.append(pickle.PickleBuffer(view) if hasattr(pickle, "PickleBuffer") else None)

    if not hasattr(pickle, "PickleBuffer"):
        pytest.skip("no buffer holder outside memoryview before 3.8")
    with pytest.raises(BufferError) as caught:
        probe.lend(keep, b"abc", True)
    assert str(caught.value) == "a buffer lent to a Python call is still exported after the call returned"
    holders.clear()  # releasing the holder reads nothing


def test_the_call_error_stays_when_views_are_taken_back():
    kept = []

    def call(view):
        kept.append(memoryview(view))
        raise KeyError("from the stream")

    with pytest.raises(KeyError):
        probe.lend(call, b"abc", True)
    with pytest.raises(ValueError):
        kept[0].tobytes()
