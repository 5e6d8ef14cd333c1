"""ExchangeHost and ObjectHost of the managed stand-in, seen through the
control entries and through zelmio.diagram's own wrappers: handles, type
handles, the System.Object services, faults, scripted outcomes and the call log.

Entries the module gives no road to are called directly, bound by name
through the wrapper like any other entry. Errors they raise come through the
module's exception callback. Scenarios without zelmio.diagram run this file as
a script in a fresh interpreter.
"""
import ctypes
import itertools
import os
import sys

import pytest

from fresh_runtime import EXCHANGE, OBJECT, Wrapper, run_scenario, scenario_main

HERE = os.path.abspath(__file__)
c = ctypes

EX = EXCHANGE.decode()
OH = OBJECT.decode()
NRE = "Proxy error(System.NullReferenceException): Object reference not set to an instance of an object."
SETTERS = ["SetExceptionCallback", "SetCatchAndClearErrorCallback", "SetU16StrBuilderCallback",
           "SetPyStrBuilderCallback", "SetPyUnraisableStrBuilderCallback",
           "SetPyBytesBuilderCallback", "SetPyObjApiCallbacks", "SetPyStaticCallbacks",
           "SetPyGenericCallbacks"]


class ObjectRef(c.Structure):
    _fields_ = [("kind", c.c_int32), ("padding", c.c_int32), ("handle", c.c_uint64)]


REF, STRUCT = 0, 1

SHAPES = {
    (EX, "GetTypeName"): (c.c_void_p, c.c_uint64),
    (EX, "FreeInstance"): (None, c.c_uint64),
    (EX, "FreePendingArgs"): (None,),
    (EX, "BoxStcTarget"): (None,),
    (OH, "ToStringOfObj"): (c.c_int32, c.c_uint64, c.POINTER(c.py_object)),
    (OH, "ToStringOfStc"): (c.c_int32, c.c_uint64, c.POINTER(c.py_object)),
    (OH, "GetHashOfObj"): (c.c_int32, c.c_uint64),
    (OH, "GetHashOfStc"): (c.c_int32, c.c_uint64),
    (OH, "IsEqualsOfObj"): (c.c_uint8, c.c_uint64, c.POINTER(ObjectRef)),
    (OH, "IsEqualsOfStc"): (c.c_uint8, c.c_uint64, c.POINTER(ObjectRef)),
    (OH, "IsTypeOf"): (c.c_uint8, c.c_uint64, c.c_uint64),
    (OH, "GetTypeName"): (c.c_void_p, c.c_uint64),
    (OH, "GetObjType"): (c.c_int32, c.c_uint64, c.POINTER(c.c_uint64)),
    (OH, "GetStcType"): (c.c_int32, c.c_uint64, c.POINTER(c.c_uint64)),
    (OH, "Dispose"): (None, c.c_uint64),
}
for _setter in SETTERS:
    SHAPES[(EX, _setter)] = (None, c.c_void_p)

_bound = {}


def host(cls, method):
    """A host entry, bound by name, keeping the interpreter lock (errors it leaves raise)."""
    from zelmio_standin import control
    key = (cls, method)
    if key not in _bound:
        restype, *argtypes = SHAPES[key]
        _bound[key] = c.PYFUNCTYPE(restype, *argtypes)(control.entry_address(cls, method))
    return _bound[key]


def free(handle):
    host(EX, "FreeInstance")(handle)


def to_string(method, handle):
    slot = c.py_object()
    status = host(OH, method)(handle, c.byref(slot))
    return status, (slot.value if status == 1 else None)


def type_of(method, handle):
    slot = c.c_uint64(77)
    status = host(OH, method)(handle, c.byref(slot))
    return status, slot.value


def equals(method, handle, other, kind=REF):
    return host(OH, method)(handle, None if other is None else c.byref(ObjectRef(kind, 0, other)))


def wide_string(address):
    """The module's wide-string object (a std::u16string: data pointer, then
    length), read in place; freeing it is the module's business, so it leaks."""
    if not address:
        return None
    data = c.c_void_p.from_address(address).value
    length = c.c_size_t.from_address(address + 8).value
    return c.string_at(data, length * 2).decode("utf-16-le", "surrogatepass")


def type_name(cls, handle):
    return wide_string(host(cls, "GetTypeName")(handle))


def _probe():
    from zelmio_test import _wrap_probe  # only once zelmio.diagram runs
    return _wrap_probe


def probe_handle(wrapper):
    return _probe().handle_of(wrapper)


@pytest.fixture
def probe(managed):
    return _probe()


@pytest.fixture
def wrap(managed, probe):
    """wrap(handle): a module wrapper owning the handle."""
    import zelmio.diagram as diagram
    kind = diagram._tolmar._interop._IDisposableWrapper
    return lambda handle: probe.wrap(kind, handle)


@pytest.fixture
def counts(managed):
    """What the managed side counts, as a difference from the start of the test."""
    start = {"live": managed.live_handles(), "double_frees": managed.double_free_count(),
             "faults": len(managed.faults())}

    def now():
        return {"live": managed.live_handles() - start["live"],
                "double_frees": managed.double_free_count() - start["double_frees"],
                "faults": managed.faults()[start["faults"]:]}

    return now


def fresh(name, *args):
    return run_scenario(HERE, name, *args)


# ---- ExchangeHost: callbacks and services -------------------------------------------


def test_services_started_with_every_callback_held(managed):
    assert managed.services_started()
    assert managed.init_services_count() == 1
    for name in SETTERS:
        assert managed.callback_was_set(name), name
        assert managed.callback(name), name
    assert managed.callback("SetNothing") is None
    assert not managed.callback_was_set("SetNothing")


def scenario_services_order():
    w = Wrapper()
    assert w.load() == 1 and w.initialize() == 0
    fault_count = w.control("FaultCount", c.c_int64)
    seen = {}
    # a managed exception with no exception callback yet is a fault, not a crash
    seen["hash_without_callbacks"] = w.entry(OBJECT, b"GetHashOfObj", c.c_int32, c.c_uint64)(12345)
    seen["faults_after_hash"] = fault_count()
    w.hand_over_str_builder()
    dummy = c.create_string_buffer(64)  # never called by what follows
    for name in SETTERS[:-1]:
        if name != "SetPyStrBuilderCallback":
            w.entry(EXCHANGE, name.encode(), None, c.c_void_p)(c.addressof(dummy))
    init = w.entry(EXCHANGE, b"InitServices", None)
    started = w.control("ServicesStarted", c.c_int32)
    init()
    seen["started_early"] = started()
    w.entry(EXCHANGE, SETTERS[-1].encode(), None, c.c_void_p)(c.addressof(dummy))
    init()
    seen["started"] = started()
    seen["init_services_count"] = w.control("InitServicesCount", c.c_int32)()
    entry = w.control("FaultEntry", c.py_object, c.c_int64)
    seen["faults"] = [entry(i) for i in range(fault_count())]
    return seen


def test_init_services_needs_every_callback_first():
    assert fresh("services_order") == {
        "hash_without_callbacks": 0,
        "faults_after_hash": 1,
        "started_early": 0,
        "started": 1,
        "init_services_count": 2,
        "faults": ["no SetExceptionCallback before System.NullReferenceException was raised",
                   "InitServices before every Set* method was called"],
    }


def test_control_results_of_none_are_new_references(managed):
    # a borrowed None handed out as a result would cost None a reference per call
    calls = [lambda: managed.object_type_name(8),
             lambda: managed.app_context_data("ZELMIO_NO_SUCH_PROPERTY")]
    for call in calls:
        assert call() is None
    before = sys.getrefcount(None)
    for _ in range(1000):
        for call in calls:
            call()
    assert abs(sys.getrefcount(None) - before) < 10


# ---- handles ------------------------------------------------------------------------


def test_handles_are_counted_and_freed_with_their_wrappers(managed, wrap, counts):
    first = managed.new_object("Zelmio.Standin.Test.Shape")
    second = managed.new_object("Zelmio.Standin.Test.Shape", "text")
    assert first != second and managed.object_exists(first) and managed.object_exists(second)
    assert counts()["live"] == 2
    wrapper = wrap(first)
    assert counts()["live"] == 2  # the wrapper owns the handle, adds none
    del wrapper
    assert counts()["live"] == 1
    assert not managed.object_exists(first)
    free(second)
    assert counts() == {"live": 0, "double_frees": 0, "faults": []}
    assert managed.call_log()[-2:] == ["ExchangeHost.FreeInstance(%d)" % first,
                                       "ExchangeHost.FreeInstance(%d)" % second]


@pytest.mark.parametrize("case", ["twice", "zero", "never handed out"])
def test_bad_frees_are_recorded_not_fatal(managed, counts, case):
    handle = managed.new_object("Zelmio.Standin.Test.Shape")
    free(handle)
    bad = {"twice": handle, "zero": 0, "never handed out": 8}[case]
    free(bad)
    assert counts() == {"live": 0, "double_frees": 1,
                        "faults": ["FreeInstance of unknown or freed handle %d" % bad]}


def test_a_freed_handle_is_not_handed_out_again_at_once(managed, counts):
    # A second free after a new allocation must not free the newcomer.
    handle = managed.new_object("Zelmio.Standin.Test.Shape")
    free(handle)
    newcomers = [managed.new_object("Zelmio.Standin.Test.Shape") for _ in range(64)]
    assert handle not in newcomers
    free(handle)
    assert all(managed.object_exists(h) for h in newcomers)
    for h in newcomers:
        free(h)
    assert counts() == {"live": 0, "double_frees": 1,
                        "faults": ["FreeInstance of unknown or freed handle %d" % handle]}


def test_wrapper_over_a_handle_freed_behind_its_back(managed, wrap, counts):
    handle = managed.new_object("Zelmio.Standin.Test.Shape")
    wrapper = wrap(handle)
    free(handle)
    with pytest.raises(RuntimeError) as caught:
        hash(wrapper)
    assert str(caught.value) == NRE
    del wrapper  # frees the handle a second time
    assert counts() == {"live": 0, "double_frees": 1,
                        "faults": ["FreeInstance of unknown or freed handle %d" % handle]}


@pytest.mark.parametrize("name", ["Zelmio.Standin.Test.Sheet", "System.Text.StringBuilder"])
@pytest.mark.parametrize("method", ["GetObjType", "GetStcType"])
def test_type_handles_are_permanent_and_not_live(managed, counts, name, method):
    handle = managed.new_object(name)
    status, type_handle = type_of(method, handle)
    assert status == 0 and type_handle not in (0, handle)
    assert type_handle == managed.type_handle(name) == type_of(method, handle)[1]
    free(handle)
    free(type_handle)  # changes nothing: type objects live for the process
    assert counts() == {"live": 0, "double_frees": 0, "faults": []}
    assert managed.object_exists(type_handle)
    assert managed.object_type_name(type_handle) == "System.RuntimeType"
    assert managed.object_to_string(type_handle) == name
    assert managed.type_handle(name) == type_handle


def test_module_shows_the_type_of_a_wrapped_object(managed, wrap):
    for name in ["Zelmio.Standin.Test.Sheet", "System.Text.StringBuilder"]:
        assert wrap(managed.new_object(name)).get_type().full_name == name


def test_type_keys_one_per_type(managed):
    handles = {name: [managed.new_object(name), managed.new_object(name, "value")]
               for name in ["Zelmio.Standin.Test.KeyA", "Zelmio.Standin.Test.KeyB"]}
    keys = {}
    for name, (plain, valued) in handles.items():
        keys[name] = managed.object_type_key(plain)
        assert keys[name] and keys[name] == managed.object_type_key(valued)
        assert managed.type_key(name) == keys[name]
        free(plain)
        free(valued)
    assert len(set(keys.values())) == 2
    # a loaded type keys by its runtime handle, the same for all its objects
    builder = managed.new_object("System.Text.StringBuilder")
    assert managed.object_type_key(builder) == managed.type_key("System.Text.StringBuilder")
    assert managed.object_type_key(builder) not in keys.values()
    free(builder)
    assert managed.object_type_key(builder) == 0


# ---- ObjectHost ---------------------------------------------------------------------


@pytest.mark.parametrize("cls", [EX, OH])
@pytest.mark.parametrize("make, expected", [
    (lambda m: m.new_object("Zelmio.Standin.T\u00e9st.\u4e2d", "v"), "Zelmio.Standin.T\u00e9st.\u4e2d"),
    (lambda m: m.new_object("System.Text.StringBuilder"), "System.Text.StringBuilder"),
    (lambda m: m.new_object("System.String", "text"), "System.String"),
    (lambda m: m.type_handle("Zelmio.Standin.Test.Sheet"), "System.RuntimeType"),
])
def test_get_type_name(managed, cls, make, expected):
    assert type_name(cls, make(managed)) == expected


@pytest.mark.parametrize("cls", [EX, OH])
def test_get_type_name_of_an_unknown_handle_is_null_without_error(managed, cls):
    handle = managed.new_object("Zelmio.Standin.Test.Gone")
    free(handle)
    assert host(cls, "GetTypeName")(handle) is None


def test_module_finds_its_type_by_the_managed_name(managed, probe):
    import zelmio.diagram as diagram
    kind = diagram._tolmar._interop._IDisposableWrapper
    probe.register_type("Zelmio.Standin.T\u00e9st.Registered", kind)
    keys = itertools.count(0x7E57_0000_0000)
    known = managed.new_object("Zelmio.Standin.T\u00e9st.Registered")
    other = managed.new_object("Zelmio.Standin.T\u00e9st.Unregistered")
    assert probe.lookup_runtime_type(known, next(keys)) is kind
    assert probe.lookup_runtime_type(other, next(keys)) is None
    assert managed.call_log()[-2:] == ["ExchangeHost.GetTypeName(%d)" % known,
                                       "ExchangeHost.GetTypeName(%d)" % other]


@pytest.mark.parametrize("method", ["ToStringOfObj", "ToStringOfStc"])
@pytest.mark.parametrize("type_full_name, value, expected", [
    ("Zelmio.Standin.Test.Circle", "hello", "hello"),
    ("Zelmio.Standin.Test.Circle", "\u00e9t\u00e9 \U0001F600", "\u00e9t\u00e9 \U0001F600"),
    ("Zelmio.Standin.Test.Circle", "", ""),
    ("Zelmio.Standin.Test.Circle", None, "Zelmio.Standin.Test.Circle"),  # no value: the type name
    ("System.String", "plain", "plain"),
    ("System.Text.StringBuilder", None, ""),  # a loaded type: its own ToString
])
def test_to_string(managed, method, type_full_name, value, expected):
    handle = managed.new_object(type_full_name, value)
    assert to_string(method, handle) == (1, expected)
    assert managed.object_to_string(handle) == expected
    free(handle)


def test_to_string_hands_code_units_over_unchanged(managed):
    pair = managed.new_object_u16("System.String", [0x61, 0xD83D, 0xDE00])
    assert to_string("ToStringOfObj", pair) == (1, "a\U0001F600")
    # a lone surrogate reaches the module's str builder as it is; the builder
    # decodes strictly, and its error is what the caller sees
    lone = managed.new_object_u16("System.String", [0x61, 0xD800, 0x62])
    with pytest.raises(UnicodeDecodeError) as caught:
        to_string("ToStringOfObj", lone)
    assert caught.value.object == "a\ud800b".encode("utf-16-le", "surrogatepass")
    # the managed side keeps the unit: the value hashes and compares as its own
    twin = managed.new_object_u16("System.String", [0x61, 0xD800, 0x62])
    replaced = managed.new_object("System.String", "a\ufffdb")
    hash_of = host(OH, "GetHashOfObj")
    assert hash_of(lone) == hash_of(twin) != hash_of(replaced)
    assert equals("IsEqualsOfObj", lone, twin) == 1
    assert equals("IsEqualsOfObj", lone, replaced) == 0


UNKNOWN_HANDLE_CALLS = [
    ("ToStringOfObj", lambda h: to_string("ToStringOfObj", h)),
    ("ToStringOfStc", lambda h: to_string("ToStringOfStc", h)),
    ("GetHashOfObj", lambda h: host(OH, "GetHashOfObj")(h)),
    ("GetHashOfStc", lambda h: host(OH, "GetHashOfStc")(h)),
    ("IsEqualsOfObj", lambda h: equals("IsEqualsOfObj", h, h)),
    ("IsEqualsOfStc", lambda h: equals("IsEqualsOfStc", h, h, STRUCT)),
    ("IsTypeOf", lambda h: host(OH, "IsTypeOf")(h, 0)),
    ("GetObjType", lambda h: type_of("GetObjType", h)),
    ("GetStcType", lambda h: type_of("GetStcType", h)),
    ("Dispose", lambda h: host(OH, "Dispose")(h)),
]


@pytest.mark.parametrize("method, call", UNKNOWN_HANDLE_CALLS, ids=[m for m, _ in UNKNOWN_HANDLE_CALLS])
def test_unknown_handle_raises_null_reference(managed, method, call):
    handle = managed.new_object("Zelmio.Standin.Test.Gone")
    free(handle)
    with pytest.raises(RuntimeError) as caught:
        call(handle)
    assert str(caught.value) == NRE


@pytest.mark.parametrize("method", ["GetObjType", "GetStcType"])
def test_get_type_of_an_unknown_handle_clears_the_slot(managed, method):
    slot = c.c_uint64(77)
    with pytest.raises(RuntimeError):
        host(OH, method)(8, c.byref(slot))
    assert slot.value == 0


@pytest.mark.parametrize("left, right, equal", [
    (("Zelmio.Standin.Test.Eq", "same"), ("Zelmio.Standin.Test.Eq", "same"), True),
    (("Zelmio.Standin.Test.Eq", "same"), ("System.String", "same"), True),  # by value alone
    (("Zelmio.Standin.Test.Eq", "a"), ("Zelmio.Standin.Test.Eq", "b"), False),
    (("Zelmio.Standin.Test.Eq", None), ("Zelmio.Standin.Test.Eq", None), False),  # no values: identity
    (("Zelmio.Standin.Test.Eq", "a"), ("Zelmio.Standin.Test.Eq", None), False),
    (("System.Text.StringBuilder", None), ("System.Text.StringBuilder", None), False),
])
def test_hash_is_stable_and_follows_equality(managed, wrap, left, right, equal):
    a, b = wrap(managed.new_object(*left)), wrap(managed.new_object(*right))
    assert a == a and hash(a) == hash(a)
    assert (a == b) is equal and (b == a) is equal and (a != b) is not equal
    if equal:
        assert hash(a) == hash(b)
    assert not (a == None)  # noqa: E711
    handle = probe_handle(a)
    assert host(OH, "GetHashOfStc")(handle) == host(OH, "GetHashOfObj")(handle)


@pytest.mark.parametrize("method, kind", [("IsEqualsOfObj", REF), ("IsEqualsOfStc", STRUCT)])
@pytest.mark.parametrize("left, right, expected", [
    ("a", "self", 1),
    ("a", "a", 1),
    ("a", "b", 0),
    (None, None, 0),
    (None, "self", 1),
    ("a", "null", 0),
    ("a", "zero", 0),
    ("a", "freed", 0),  # an unknown other is no error, only unequal
])
def test_is_equals(managed, method, kind, left, right, expected):
    def make(value):
        return managed.new_object("Zelmio.Standin.Test.Eq", value)

    handle = make(left)
    if right == "freed":
        other = make(left)
        free(other)
    elif right in ("self", "null", "zero"):
        other = {"self": handle, "null": None, "zero": 0}[right]
    else:
        other = make(right)
    assert equals(method, handle, other, kind) == expected


@pytest.fixture
def bases(managed):
    managed.set_base_type("Zelmio.Standin.Test.Square", "Zelmio.Standin.Test.Rect")
    managed.set_base_type("Zelmio.Standin.Test.Rect", "Zelmio.Standin.Test.Shape")
    yield managed
    for name in ["Zelmio.Standin.Test.Square", "Zelmio.Standin.Test.Rect"]:
        managed.set_base_type(name, None)


@pytest.mark.parametrize("object_type, type_name, expected", [
    ("Zelmio.Standin.Test.Square", "Zelmio.Standin.Test.Square", 1),
    ("Zelmio.Standin.Test.Square", "Zelmio.Standin.Test.Rect", 1),
    ("Zelmio.Standin.Test.Square", "Zelmio.Standin.Test.Shape", 1),
    ("Zelmio.Standin.Test.Square", "System.Object", 1),
    ("Zelmio.Standin.Test.Square", "Zelmio.Standin.Test.Circle", 0),
    ("Zelmio.Standin.Test.Rect", "Zelmio.Standin.Test.Square", 0),  # bases only, not derived
    ("Zelmio.Standin.Test.Square", "System.Text.StringBuilder", 0),
    ("System.Text.StringBuilder", "System.Text.StringBuilder", 1),
    ("System.Text.StringBuilder", "System.Object", 1),
    ("System.Text.StringBuilder", "System.String", 0),
    ("System.Text.StringBuilder", "System.Runtime.Serialization.ISerializable", 1),
    ("System.Text.StringBuilder", "Zelmio.Standin.Test.Shape", 0),
])
def test_is_type_of(bases, object_type, type_name, expected):
    handle = bases.new_object(object_type)
    assert host(OH, "IsTypeOf")(handle, bases.type_handle(type_name)) == expected


def test_is_type_of_needs_a_type_handle_and_ends_on_cycles(bases):
    square = bases.new_object("Zelmio.Standin.Test.Square")
    is_type = host(OH, "IsTypeOf")
    assert is_type(square, 0) == 0
    assert is_type(square, square) == 0  # an object handle is no type handle
    bases.set_base_type("Zelmio.Standin.Test.Rect", "Zelmio.Standin.Test.Square")
    assert is_type(square, bases.type_handle("Zelmio.Standin.Test.Circle")) == 0
    bases.set_base_type("Zelmio.Standin.Test.Square", None)
    assert is_type(square, bases.type_handle("Zelmio.Standin.Test.Rect")) == 0


@pytest.mark.parametrize("type_full_name", ["Zelmio.Standin.Test.Pen", "System.Text.StringBuilder"])
def test_dispose_marks_and_keeps_the_object(managed, wrap, counts, type_full_name):
    handle = managed.new_object(type_full_name)
    wrapper = wrap(handle)
    assert not managed.is_disposed(handle)
    with wrapper as entered:
        assert entered is wrapper
    del entered
    wrapper.__exit__(None, None, None)  # a second dispose is harmless
    assert managed.is_disposed(handle)
    assert counts()["live"] == 1 and managed.object_exists(handle)
    assert to_string("ToStringOfObj", handle)[0] == 1
    assert managed.call_log()[-3:] == ["ObjectHost.Dispose(%d)" % handle] * 2 + [
        "ObjectHost.ToStringOfObj(%d, out)" % handle]
    del wrapper
    assert not managed.is_disposed(handle)  # unknown now
    assert counts() == {"live": 0, "double_frees": 0, "faults": []}


# ---- scripted outcomes ---------------------------------------------------------------

SCRIPTED_CALLS = [
    # (entry, call on a wrapper, what the call gives when nothing is scripted)
    ("ObjectHost.GetHashOfObj", lambda w: hash(w)),
    ("ObjectHost.IsEqualsOfObj", lambda w: w == None),  # noqa: E711
    ("ObjectHost.GetObjType", lambda w: w.get_type()),
    ("ObjectHost.Dispose", lambda w: w.__exit__(None, None, None)),
    ("ObjectHost.ToStringOfObj", lambda w: to_string("ToStringOfObj", probe_handle(w))),
    ("ObjectHost.GetHashOfStc", lambda w: host(OH, "GetHashOfStc")(probe_handle(w))),
    ("ObjectHost.IsTypeOf", lambda w: host(OH, "IsTypeOf")(probe_handle(w), 0)),
    ("ObjectHost.GetTypeName", lambda w: type_name(OH, probe_handle(w))),
    ("ExchangeHost.GetTypeName",
     lambda w: _probe().lookup_runtime_type(probe_handle(w), next(_scripted_keys))),
]
_scripted_keys = itertools.count(0x5C41_0000_0000)


@pytest.mark.parametrize("entry, call", SCRIPTED_CALLS, ids=[e for e, _ in SCRIPTED_CALLS])
def test_scripted_exception_then_normal(managed, wrap, entry, call):
    wrapper = wrap(managed.new_object("Zelmio.Standin.Test.Script", "s"))
    name = "Zelmio.Tolmar.Interop." + entry
    managed.script_exception(name, "System.InvalidOperationException", "b\u00e4d \u4e2d")
    assert managed.script_pending(name) == 1
    with pytest.raises(RuntimeError) as caught:
        call(wrapper)
    assert str(caught.value) == "Proxy error(System.InvalidOperationException): b\u00e4d \u4e2d"
    assert managed.script_pending(name) == 0
    call(wrapper)  # raises nothing now


@pytest.mark.parametrize("value, expected", [(12345, 12345), (-7, -7), (2 ** 32 + 7, 7)])
def test_scripted_result_replaces_one_call(managed, value, expected):
    handle = managed.new_object("Zelmio.Standin.Test.Script")
    get = host(OH, "GetHashOfObj")
    normal = get(handle)
    managed.script_result("Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj", value)
    assert host(OH, "GetHashOfStc")(handle) == normal  # only the named entry
    assert get(handle) == expected
    assert get(handle) == normal


def test_scripted_result_reaches_the_module(managed, wrap):
    wrapper = wrap(managed.new_object("Zelmio.Standin.Test.Script"))
    managed.script_result("Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj", 4242)
    managed.script_result("Zelmio.Tolmar.Interop.ObjectHost.IsEqualsOfObj", 1)
    assert hash(wrapper) == 4242
    assert (wrapper == None) is True  # noqa: E711


def test_scripts_queue_in_order(managed):
    handle = managed.new_object("Zelmio.Standin.Test.Script")
    name = "Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj"
    managed.script_result(name, 1)
    managed.script_exception(name, "System.Exception", "second")
    managed.script_result(name, 3)
    assert managed.script_pending(name) == 3
    get = host(OH, "GetHashOfObj")
    assert get(handle) == 1
    with pytest.raises(RuntimeError, match=r"^Proxy error\(System.Exception\): second$"):
        get(handle)
    assert get(handle) == 3
    assert managed.script_pending(name) == 0
    managed.script_result(name, 9)
    managed.clear_scripts()
    assert managed.script_pending(name) == 0 and get(handle) != 9


def test_scripted_void_entry_does_no_work(managed, wrap, counts):
    handle = managed.new_object("Zelmio.Standin.Test.Script")
    wrapper = wrap(handle)
    managed.script_result("Zelmio.Tolmar.Interop.ExchangeHost.FreeInstance", 0)
    del wrapper  # this free is skipped
    assert managed.object_exists(handle) and counts()["live"] == 1
    free(handle)
    assert counts() == {"live": 0, "double_frees": 0, "faults": []}


# ---- call log -----------------------------------------------------------------------


def test_call_log_records_decoded_calls(managed, wrap, probe):
    first, second = (managed.new_object("Zelmio.Standin.Test.Log", v) for v in ("x", "y"))
    a, b = wrap(first), wrap(second)
    type_handle = managed.type_handle("System.Object")
    generic = managed.callback("SetPyGenericCallbacks")
    managed.clear_call_log()
    hash(a)
    a == None  # noqa: E711,B015
    a == b  # noqa: B015
    a.get_type()
    with a:
        pass
    to_string("ToStringOfStc", first)
    equals("IsEqualsOfStc", first, 5, STRUCT)
    equals("IsEqualsOfObj", first, None)
    host(OH, "IsTypeOf")(first, type_handle)
    host(EX, "SetPyGenericCallbacks")(generic)  # hands the module's own table over again
    host(EX, "FreePendingArgs")()
    host(EX, "BoxStcTarget")()
    del a
    assert managed.call_log() == [
        "ObjectHost.GetHashOfObj(%d)" % first,
        "ObjectHost.IsEqualsOfObj(%d, ref:0)" % first,
        "ObjectHost.IsEqualsOfObj(%d, ref:%d)" % (first, second),
        "ObjectHost.GetObjType(%d, out)" % first,
        "ObjectHost.Dispose(%d)" % first,
        "ObjectHost.ToStringOfStc(%d, out)" % first,
        "ObjectHost.IsEqualsOfStc(%d, struct:5)" % first,
        "ObjectHost.IsEqualsOfObj(%d, null)" % first,
        "ObjectHost.IsTypeOf(%d, %d)" % (first, type_handle),
        "ExchangeHost.SetPyGenericCallbacks(ptr)",
        "ExchangeHost.FreePendingArgs()",
        "ExchangeHost.BoxStcTarget()",
        "ExchangeHost.FreeInstance(%d)" % first,
    ]
    managed.clear_call_log()
    assert managed.call_log() == []


def test_call_log_can_be_switched_off(managed):
    handle = managed.new_object("Zelmio.Standin.Test.Log")
    managed.set_call_logging(False)
    assert not managed.call_logging()
    host(OH, "GetHashOfObj")(handle)
    assert managed.call_log() == []
    managed.set_call_logging(True)
    assert managed.call_logging()
    host(OH, "GetHashOfObj")(handle)
    assert managed.call_log() == ["ObjectHost.GetHashOfObj(%d)" % handle]


CALL_LOG_START = """
import zelmio.diagram
from zelmio_standin import control
print(control.call_logging(), "ExchangeHost.InitServices()" in control.call_log())
"""


@pytest.mark.parametrize("value, expected", [("0", "False False"), ("1", "True True"),
                                             (None, "True True")])
def test_call_log_starts_as_the_environment_says(run_python, value, expected):
    env = {} if value is None else {"ZELMIO_STANDIN_CALL_LOG": value}
    result = run_python(CALL_LOG_START, env=env, unset=["ZELMIO_STANDIN_CALL_LOG"])
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == expected


RESET = """
import zelmio.diagram
from zelmio_standin import control
handle = control.new_object("Zelmio.Standin.Test.Reset")
control.script_result("Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj", 5)
control.entry("Zelmio.Tolmar.Interop.ExchangeHost", "FreeInstance", None, __import__("ctypes").c_uint64)(8)
before = [control.live_handles() > 0, len(control.call_log()) > 0, len(control.faults()),
          control.script_pending("Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj")]
control.reset()
after = [control.live_handles(), control.call_log(), control.faults(), control.double_free_count(),
         control.script_pending("Zelmio.Tolmar.Interop.ObjectHost.GetHashOfObj"),
         control.object_exists(handle), control.services_started(), control.domain_name()]
print(repr([before, after]))
"""


def test_reset_clears_objects_log_scripts_and_faults_but_keeps_the_domain(run_python):
    result = run_python(RESET)
    assert result.returncode == 0, result.stderr
    before, after = eval(result.stdout.strip().splitlines()[-1])
    assert before == [True, True, 1, 1]
    assert after == [0, [], [], 0, 0, False, True, "ZelmioCLRHostDomain"]


if __name__ == "__main__":
    scenario_main(globals())
