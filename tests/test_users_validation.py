"""User-defined cells, the time-line helper and its static date functions,
warning information, stream provider options and a document's validation,
driven through the stand-in and checked in its call log."""
import datetime
import io

import pytest

import zelmio.diagram as diagram
from zelmio_standin import control
from zelmio_test import _wrap_probe as probe

from member_helpers import (PRELUDE, NS, calls, entry, interop_of, managed, member_calls,  # noqa: F401
                            nothing_leaks, single_error, texts)
from startup_helpers import MISSING_METHOD, bind_error, run_scenario

UTC = datetime.timezone.utc
EPOCH = datetime.datetime(1, 1, 1)
UTC_KIND = 1 << 62


def ticks(moment, kind=0):
    """How the call log shows a DateTime value: ticks, the kind in the top two bits."""
    naive = moment if isinstance(moment, datetime.datetime) else datetime.datetime.combine(moment, datetime.time())
    if naive.tzinfo is not None:
        naive = naive.astimezone(UTC).replace(tzinfo=None)
    delta = naive - EPOCH
    return '"ticks:%d"' % ((delta.days * 86400 + delta.seconds) * 10 ** 7 + delta.microseconds * 10 + kind)


@pytest.mark.parametrize("name", ["UserCollection", "Validation"])
def test_classes_without_constructor(name):
    with pytest.raises(TypeError) as caught:
        getattr(diagram, name)()
    assert str(caught.value) == "type has no available constructor"


# ---- users ------------------------------------------------------------------------

def test_user_cells():
    control.clear_call_log()
    user = diagram.User()
    value, prompt = managed(diagram.Value), diagram.Str2Value("?")
    user.name, user.name_u = "Cost", None
    assert user.name == "Cost"
    user.id = 9
    user.value = value
    user.prompt = prompt
    user.prompt = None
    assert user.prompt is None and type(user.value) is diagram.Value
    assert user.clone() is None
    assert calls(diagram.User, u=user, v=value, p=prompt) == [
        "ctor_000_User()", 'set_Name(u, "Cost")', "set_NameU(u, None)", "get_Name(u)", "set_ID(u, 9)",
        "set_Value(u, v)", "set_Prompt(u, p)", "set_Prompt(u, 0)", "get_Prompt(u)", "get_Value(u)",
        "call_000_Clone(u)"]


@pytest.mark.parametrize("name, value, text", [
    ("prompt", diagram.StrValue, "can't build Str2Value value from 'zelmio.diagram.StrValue'"),
    ("value", diagram.User, "can't build Value value from 'zelmio.diagram.User'"),
    ("id", lambda: "9", "integer argument expected, got 'str'"),
    ("name", lambda: b"Cost", "can't build String from 'bytes'"),
])
def test_user_refusals(name, value, text):
    user = diagram.User()
    wrong = value("x") if value is diagram.StrValue else value()
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        setattr(user, name, wrong)
    assert str(caught.value) == text
    assert member_calls(diagram.User) == []


# (call, entry reached; n=None stands for a null string)
GET_USER = [
    (lambda c: c.get_user("Cost"), 'call_000_GetUser(c, "Cost")'),
    (lambda c: c.get_user(name="Cost"), 'call_000_GetUser(c, "Cost")'),
    (lambda c: c.get_user(None), "call_000_GetUser(c, None)"),
    (lambda c: c.get_user(3), "call_001_GetUser(c, 3)"),
    (lambda c: c.get_user(id=3), "call_001_GetUser(c, 3)"),
]


@pytest.mark.parametrize("call, logged", GET_USER, ids=[row[1] for row in GET_USER])
def test_get_user_tries_the_name_first(call, logged):
    users = managed(diagram.UserCollection)
    control.clear_call_log()
    assert type(call(users)) is diagram.User
    assert calls(diagram.UserCollection, c=users) == [logged]


def test_get_user_failures_and_null_result():
    users = managed(diagram.UserCollection)
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        users.get_user(True)
    assert texts(caught) == ["can't build String from 'bool'", "integer argument expected, got 'bool'"]
    with pytest.raises(TypeError) as caught:
        users.get_user(1.5)
    assert texts(caught) == ["can't build String from 'float'", "integer argument expected, got 'float'"]
    assert calls(diagram.UserCollection) == []
    control.script_result(entry(diagram.UserCollection, "call_001_GetUser"), 0)
    assert users.get_user(4) is None


def test_user_collection():
    users, user = managed(diagram.UserCollection), diagram.User()
    control.clear_call_log()
    assert users.add(user) == 0
    assert users.add(item=None) == 0
    with pytest.raises(TypeError):
        users.add(window=user)
    with pytest.raises(TypeError) as caught:
        users.add(diagram.Window())
    assert single_error(caught) == "can't build User value from 'zelmio.diagram.Window'"
    assert users.last_index_of(user, 0, 1) == 0
    users.capacity = 1
    assert member_calls(diagram.UserCollection, c=users, u=user) == [
        "call_000_Add(c, u)", "call_000_Add(c, 0)", "call_002_LastIndexOf(c, u, 0, 1)", "set_Capacity(c, 1)"]


# ---- time line ---------------------------------------------------------------------

def test_time_line_helper():
    shape = managed(diagram.Shape)
    control.clear_call_log()
    helper = diagram.TimeLineHelper(shape)
    diagram.TimeLineHelper(shape=None)
    assert helper.refresh_time_line() is None
    start, finish = datetime.datetime(2024, 1, 2, 3, 4, 5), datetime.datetime(2024, 3, 1, tzinfo=UTC)
    helper.time_period_start = start
    helper.time_period_finish = finish
    read_start, read_finish = helper.time_period_start, helper.time_period_finish
    assert read_start == start and read_start.tzinfo is None
    assert read_finish == finish and read_finish.tzinfo is UTC
    helper.time_scale = 2
    assert helper.time_scale == 2
    assert calls(diagram.TimeLineHelper, h=helper, s=shape) == [
        "ctor_000_TimeLineHelper(s)", "ctor_000_TimeLineHelper(0)", "call_000_RefreshTimeLine(h)",
        "set_TimePeriodStart(h, %s)" % ticks(start), "set_TimePeriodFinish(h, %s)" % ticks(finish, UTC_KIND),
        "get_TimePeriodStart(h)", "get_TimePeriodFinish(h)", "set_TimeScale(h, 2)", "get_TimeScale(h)"]


@pytest.mark.parametrize("call, error, text", [
    (lambda: diagram.TimeLineHelper(), TypeError, "function missing required argument 'shape' (pos 1)"),
    (lambda: diagram.TimeLineHelper(diagram.Page()), TypeError, "can't build Shape value from 'zelmio.diagram.Page'"),
    (lambda: diagram.TimeLineHelper(None).refresh_time_line(1), TypeError, None),
])
def test_time_line_helper_refusals(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert text is None or single_error(caught) == text


@pytest.mark.parametrize("name, value, error, text", [
    ("time_period_start", None, TypeError, "can't build DateTime from 'NoneType'"),
    ("time_period_finish", "2024-01-01", TypeError, "can't build DateTime from 'str'"),
    ("time_period_start", datetime.datetime(1, 1, 1, tzinfo=datetime.timezone(datetime.timedelta(hours=1))),
     OverflowError, "value too large or too small for .Net DateTime"),
    ("time_scale", 1.0, TypeError, "integer argument expected, got 'float'"),
])
def test_time_line_value_refusals(name, value, error, text):
    helper = diagram.TimeLineHelper(None)
    control.clear_call_log()
    with pytest.raises(error) as caught:
        setattr(helper, name, value)
    assert str(caught.value) == text
    assert member_calls(diagram.TimeLineHelper) == []


def test_time_line_static_functions_need_no_instance():
    day = datetime.date(2024, 1, 2)
    moment = datetime.datetime(2024, 1, 2, 12, 0)
    control.clear_call_log()
    week_end = diagram.TimeLineHelper.get_week_end(day, 1)
    assert type(week_end) is datetime.datetime
    diagram.TimeLineHelper.get_week_end(start_date=moment, week_start=0)
    diagram.TimeLineHelper(None).get_week_end(moment, week_start=6)
    assert diagram.TimeLineHelper.get_double_string_from_date_time(date_time=moment) is None
    assert diagram.TimeLineHelper.get_double_string_from_date_time(datetime.time(6, 30)) is None
    assert member_calls(diagram.TimeLineHelper) == [
        "call_000_GetWeekEnd(%s, 1)" % ticks(day), "call_000_GetWeekEnd(%s, 0)" % ticks(moment),
        "ctor_000_TimeLineHelper(0)", "call_000_GetWeekEnd(%s, 6)" % ticks(moment),
        "call_000_GetDoubleStringFromDateTime(%s)" % ticks(moment),
        'call_000_GetDoubleStringFromDateTime("ticks:%d")' % ((6 * 60 + 30) * 60 * 10 ** 7)]


@pytest.mark.parametrize("call, error, text", [
    (lambda t: t.get_week_end(1, 1), TypeError, "can't build DateTime from 'int'"),
    (lambda t: t.get_week_end(datetime.date(2024, 1, 2), True), TypeError, "integer argument expected, got 'bool'"),
    (lambda t: t.get_week_end(datetime.date(2024, 1, 2)), TypeError,
     "function missing required argument 'week_start' (pos 2)"),
    (lambda t: t.get_double_string_from_date_time(datetime.datetime(9999, 12, 31, 23, tzinfo=datetime.timezone(
        -datetime.timedelta(hours=2)))), OverflowError, "value too large or too small for .Net DateTime"),
    (lambda t: t.get_double_string_from_date_time(None), TypeError, "can't build DateTime from 'NoneType'"),
])
def test_time_line_static_refusals(call, error, text):
    control.clear_call_log()
    with pytest.raises(error) as caught:
        call(diagram.TimeLineHelper)
    assert single_error(caught) == text
    assert calls(diagram.TimeLineHelper) == []


def test_time_line_statics_check_readiness_first(run_python):
    interop = NS + interop_of(diagram.TimeLineHelper)
    text = bind_error(interop, "btp_CastAs", MISSING_METHOD)
    out = run_scenario(run_python, PRELUDE, interop + ".btp_CastAs", r"""
control.clear_call_log()
out["statics"] = [attempt(diagram.TimeLineHelper.get_week_end, "not a date"),
                  attempt(diagram.TimeLineHelper.get_double_string_from_date_time)]
out["new"] = attempt(diagram.TimeLineHelper, None)
out["calls"] = [line for line in control.call_log() if "TimeLine_" in line]
""")
    assert out["statics"] == [[["TypeError", text, True]]] * 2
    assert out["new"] == [["TypeError", text, True]]
    assert out["calls"] == []


# ---- warnings and stream provider options ----------------------------------------------

def test_warning_info():
    kind = list(diagram.WarningType)[-1]
    callback = probe.wrap(diagram.IWarningCallback, control.new_object("Zelmio.Diagram.IWarningCallback"))
    control.clear_call_log()
    info = diagram.WarningInfo(kind, "font replaced")
    diagram.WarningInfo(warning_type=kind, description=None)
    assert info.warning_type is list(diagram.WarningType)[0]
    assert info.description is None
    callback.warning(info)
    for name in ("warning_type", "description"):
        with pytest.raises(AttributeError):
            setattr(info, name, None)
    assert calls(diagram.WarningInfo, i=info) == [
        'ctor_000_WarningInfo(%d, "font replaced")' % kind, "ctor_000_WarningInfo(%d, None)" % kind,
        "get_WarningType(i)", "get_Description(i)"]
    assert calls(diagram.IWarningCallback, cb=callback, i=info) == ["call_000_Warning(cb, i)"]


@pytest.mark.parametrize("call, text", [
    (lambda: diagram.WarningInfo(0, "x"), "can't build WarningType value from 'int'"),
    (lambda: diagram.WarningInfo(list(diagram.WarningType)[0]),
     "function missing required argument 'description' (pos 2)"),
    (lambda: diagram.WarningInfo(list(diagram.WarningType)[0], b"x"), "can't build String from 'bytes'"),
])
def test_warning_info_refusals(call, text):
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        call()
    assert single_error(caught) == text
    assert calls(diagram.WarningInfo) == []


def test_stream_provider_options():
    buffer = io.BytesIO(b"data")
    control.clear_call_log()
    options = diagram.StreamProviderOptions()
    assert options.default_path is None
    with pytest.raises(AttributeError):
        options.default_path = "out.png"
    options.stream = buffer
    options.stream = None
    assert options.stream is None
    with pytest.raises(TypeError) as caught:
        options.stream = "out.png"
    assert str(caught.value) == "can't build Stream from 'str'"
    with pytest.raises(TypeError):
        diagram.StreamProviderOptions(buffer)
    # A Python byte stream goes across as the object itself, never kept.
    assert calls(diagram.StreamProviderOptions, o=options) == [
        "ctor_000_StreamProviderOptions()", "get_DefaultPath(o)", 'set_Stream(o, "python-object:2")',
        "set_Stream(o, 0)", "get_Stream(o)"]


def test_stream_provider_options_keep_a_managed_stream():
    options = diagram.StreamProviderOptions()
    stream = probe.wrap(diagram._tolmar._interop._StreamWrapper, control.new_stream(b"abc"))
    control.clear_call_log()
    options.stream = stream
    back = options.stream
    assert back == stream and back is not stream
    assert calls(diagram.StreamProviderOptions, o=options, s=stream) == ["set_Stream(o, s)", "get_Stream(o)"]


# ---- validation ----------------------------------------------------------------------------

def test_validation_sections():
    validation = managed(diagram.Validation)
    control.clear_call_log()
    for name, kind in (("rule_sets", diagram.RuleSetCollection), ("issues", diagram.IssueCollection),
                       ("validation_properties", diagram.ValidationProperties)):
        first, second = getattr(validation, name), getattr(validation, name)
        assert type(first) is kind and first is not second
        with pytest.raises(AttributeError):
            setattr(validation, name, first)
    control.script_result(entry(diagram.Validation, "get_Issues"), 0)
    assert validation.issues is None
    assert calls(diagram.Validation, v=validation) == [
        "get_RuleSets(v)", "get_RuleSets(v)", "get_Issues(v)", "get_Issues(v)", "get_ValidationProperties(v)",
        "get_ValidationProperties(v)", "get_Issues(v)"]


def test_validation_properties():
    naive = datetime.datetime(2024, 1, 2, 3, 4, 5)
    aware = datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone(datetime.timedelta(hours=2)))
    control.clear_call_log()
    props = diagram.ValidationProperties(naive, diagram.BOOL.TRUE)
    diagram.ValidationProperties(last_validated=aware, show_ignored=diagram.BOOL.FALSE)
    props.last_validated = aware
    read = props.last_validated
    assert read == aware and read.tzinfo is UTC
    props.show_ignored = diagram.BOOL.UNDEFINED
    assert props.show_ignored is diagram.BOOL.UNDEFINED
    assert calls(diagram.ValidationProperties, p=props) == [
        "ctor_000_ValidationProperties(%s, 2)" % ticks(naive),
        "ctor_000_ValidationProperties(%s, 1)" % ticks(aware, UTC_KIND),
        "set_LastValidated(p, %s)" % ticks(aware, UTC_KIND), "get_LastValidated(p)", "set_ShowIgnored(p, 0)",
        "get_ShowIgnored(p)"]


@pytest.mark.parametrize("call, text", [
    (lambda p: diagram.ValidationProperties(datetime.datetime(2024, 1, 2), True), "can't build BOOL value from 'bool'"),
    (lambda p: diagram.ValidationProperties(datetime.datetime(2024, 1, 2)),
     "function missing required argument 'show_ignored' (pos 2)"),
    (lambda p: diagram.ValidationProperties(show_ignored=diagram.BOOL.TRUE),
     "function missing required argument 'last_validated' (pos 1)"),
    (lambda p: setattr(p, "last_validated", None), "can't build DateTime from 'NoneType'"),
    (lambda p: setattr(p, "show_ignored", 2), "can't build BOOL value from 'int'"),
])
def test_validation_properties_refusals(call, text):
    props = diagram.ValidationProperties(datetime.date(2024, 1, 2), diagram.BOOL.TRUE)
    control.clear_call_log()
    with pytest.raises(TypeError) as caught:
        call(props)
    assert single_error(caught) == text
    assert calls(diagram.ValidationProperties) == []
