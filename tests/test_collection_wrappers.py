"""_IColWrapper and _RoColBaseWrapper (read-only, unindexed collections walked
by enumeration), the publishing of the six collection wrapper types, the
casting statics they share, and their readiness."""
import gc
import json

import pytest

from interop_helpers import control, diagram, interop, log, probe, proxy_error
from list_helpers import (INTERFACE, KIND_OF_TYPE, MANAGED_CLASS, TYPE_OF_KIND, contents,
                          full_class, managed)
from startup_helpers import MISSING_METHOD, SCENARIO_PRELUDE, bind_error

assert log  # fixture

COLLECTIONS = ["collection", "ro_collection"]
ALL_TYPES = list(MANAGED_CLASS)
ENUMERATOR = "Zelmio.Tolmar.Interop.SiApiEnumerator"
ENUMERABLE = "Zelmio.Tolmar.Interop.SiApiEnumerable"
MARKERS = {"_zelmio_clr_host", "_zelmio_clr_castable_obj", "_additional_interfaces",
           "_implicit_interfaces"}


class Sized:
    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index > 0:
            raise IndexError(index)
        return "sized"


class BrokenLength(Sized):
    def __len__(self):
        raise RuntimeError("no length")


# ---- publishing ------------------------------------------------------------------------

@pytest.mark.parametrize("name, interfaces", [
    ("_IColWrapper", {"_IterableWrapper"}),
    ("_IListWrapper", {"_IterableWrapper", "_IColWrapper"}),
    ("_RoColBaseWrapper", {"_IterableWrapper", "_IColWrapper"}),
    ("_ColBaseWrapper", {"_IterableWrapper", "_IColWrapper", "_IListWrapper"}),
    ("_ArrayWrapper", {"_IterableWrapper", "_IColWrapper", "_IListWrapper"}),
    ("_ArrListWrapper", {"_IterableWrapper", "_IColWrapper", "_IListWrapper"}),
])
def test_markers(name, interfaces):
    cls = getattr(interop, name)
    own = vars(cls)
    assert own["_zelmio_clr_host"] is None and own["_zelmio_clr_castable_obj"] is None
    expected = {getattr(interop, member) for member in interfaces}
    assert own["_additional_interfaces"] == expected == own["_implicit_interfaces"]
    assert own["_additional_interfaces"] is not own["_implicit_interfaces"]
    assert cls.__name__ == name and cls.__module__ == "zelmio.diagram._tolmar._interop"
    assert cls.__base__ is object and cls.__doc__ is None


@pytest.mark.parametrize("name", ALL_TYPES)
def test_types_are_not_subclassable_nor_constructible(name, log):
    cls = getattr(interop, name)
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    with pytest.raises(TypeError) as caught:
        cls()
    assert str(caught.value) == "type has no available constructor"
    assert log.entries() == []


@pytest.mark.parametrize("name", COLLECTIONS)
def test_collection_method_tables(name):
    cls = getattr(interop, TYPE_OF_KIND[name])
    own = [key for key in vars(cls) if not key.startswith("__") and key not in MARKERS]
    assert own == ["count", "copy", "contains", "get_type", "_type_of", "_cast_to", "_cast_from",
                   "_is_assignable", "_reinterpret_obj", "_cast_as", "length"]
    assert all(getattr(cls, key).__doc__ is None for key in own)


@pytest.mark.parametrize("kind", COLLECTIONS)
def test_collections_are_not_indexed(kind):
    wrapper, _ = managed([1, 2], kind)
    with pytest.raises(TypeError):
        wrapper[0]
    with pytest.raises(TypeError):
        wrapper[0] = 1
    for name in ("append", "index", "pop", "sort"):
        assert not hasattr(wrapper, name)


# ---- the protocol of the two collection types ---------------------------------------------------

ELEMENTS = ["a", None, 2.5, -7, "a"]


@pytest.mark.parametrize("kind", COLLECTIONS)
@pytest.mark.parametrize("operation, expected", [
    (len, 5),
    (lambda c: c.length, 5),
    (lambda c: "a" in c, True),
    (lambda c: 42 in c, False),
    (lambda c: 42 not in c, True),
    (lambda c: c.contains(None), True),
    (lambda c: c.contains("b"), False),
    (lambda c: c.count("a"), 2),
    (lambda c: c.count(42), 0),
    (lambda c: list(c), ELEMENTS),
    (lambda c: c.copy(), ELEMENTS),
    (lambda c: c + [1], ELEMENTS + [1]),
    (lambda c: c + (1, 2), ELEMENTS + [1, 2]),
    (lambda c: c + [], ELEMENTS),
    (lambda c: c + range(2), ELEMENTS + [0, 1]),
    (lambda c: c + "xy", ELEMENTS + ["x", "y"]),
    (lambda c: c + iter([1]), ELEMENTS + [1]),
    (lambda c: c + {3: 4}, ELEMENTS + [3]),
    (lambda c: c + (v for v in [8, 9]), ELEMENTS + [8, 9]),
    (lambda c: c * 2, ELEMENTS * 2),
    (lambda c: 2 * c, ELEMENTS * 2),
    (lambda c: c * 1, ELEMENTS),
    (lambda c: c * 0, []),
    (lambda c: c * -3, []),
])
def test_collection_operations(kind, operation, expected, balance):
    wrapper, handle = managed(ELEMENTS, kind)
    result = operation(wrapper)
    assert result == expected and type(result) is type(expected)
    assert contents(handle) == ELEMENTS


@pytest.mark.parametrize("kind", COLLECTIONS)
def test_empty_collection(kind):
    wrapper, _ = managed([], kind)
    assert len(wrapper) == 0 and wrapper + [] == [] and wrapper * 5 == [] and not wrapper


def test_repetition_repeats_the_same_objects_in_walk_order():
    wrapper, _ = managed(["first", "second"], "collection")
    result = wrapper * 3
    assert result == ["first", "second"] * 3
    assert result[0] is result[2] is result[4] and result[1] is result[3] is result[5]


@pytest.mark.parametrize("count", [0, -3, 1, 2])
def test_repetition_walks_the_collection_for_every_count(count, log):
    wrapper, handle = managed([1, 2], "collection")
    log.clear()
    wrapper * count
    steps = [line.split("(")[0] for line in log.entries() if line.startswith("SiApiEnumera")]
    assert log.entries()[0] == "SiApiCntCollection.SqLength(%d)" % handle
    assert steps == ["SiApiEnumerable.GetEnumerator"] + ["SiApiEnumerator.MoveNext"] * 3


@pytest.mark.parametrize("bias", [1, -1])
@pytest.mark.parametrize("operation", [lambda c: c + [], lambda c: c + (1,),
                                       lambda c: c + Sized(), lambda c: c + iter([1]),
                                       lambda c: c * 1, lambda c: c * 0, lambda c: c.copy()],
                         ids=["+ list", "+ tuple", "+ sized", "+ iterator", "* 1", "* 0", "copy"])
def test_a_walk_that_disagrees_with_the_length_fails(operation, bias, balance):
    wrapper, handle = managed(["a", "b"], "collection")
    control.set_list_length_bias(handle, bias)
    with pytest.raises(ValueError) as caught:
        operation(wrapper)
    assert str(caught.value) == "argument must be iterable or sequence"


@pytest.mark.parametrize("operation, error", [
    (lambda c: c + [], (ValueError, "argument must be iterable or sequence")),
    (lambda c: c + (5,), (ValueError, "argument must be iterable or sequence")),
    (lambda c: c * 2, (RuntimeError, proxy_error("System.InvalidOperationException",
                                                 "Collection was modified."))),
    (lambda c: c.copy(), (RuntimeError, proxy_error("System.InvalidOperationException",
                                                    "Collection was modified."))),
])
def test_an_enumerator_failure_inside_the_walk(operation, error):
    # Concatenation reports a short walk as the ValueError, repetition keeps
    # the enumerator's own exception.
    wrapper, _ = managed(["a", "b"], "collection")
    control.script_exception(ENUMERATOR + ".MoveNext", "System.InvalidOperationException",
                             "Collection was modified.")
    with pytest.raises(error[0]) as caught:
        operation(wrapper)
    assert str(caught.value) == error[1]


@pytest.mark.parametrize("operation", [lambda c: c + [], lambda c: c * 2, lambda c: c.copy()])
def test_no_enumerator_passes_the_error_on(operation):
    wrapper, _ = managed(["a"], "collection")
    control.script_exception(ENUMERABLE + ".GetEnumerator", "System.ObjectDisposedException",
                             "gone")
    with pytest.raises(RuntimeError) as caught:
        operation(wrapper)
    assert str(caught.value) == proxy_error("System.ObjectDisposedException", "gone")


@pytest.mark.parametrize("operation, error, text", [
    (lambda c: c + 5, ValueError, "argument must be iterable or sequence"),
    (lambda c: c + None, ValueError, "argument must be iterable or sequence"),
    (lambda c: c + BrokenLength(), RuntimeError, "no length"),
    (lambda c: c + (v for v in [1, 1 / 0]), ZeroDivisionError, "division by zero"),
    (lambda c: object() in c, TypeError, "unknown variant type"),
    (lambda c: c.contains(object()), TypeError, "unknown variant type"),
    (lambda c: c.count(2 ** 70), TypeError, "can't build integer value from 'int'"),
    (lambda c: c * (2 ** 62), MemoryError, ""),
])
def test_collection_bad_input(operation, error, text, balance):
    wrapper, handle = managed([1, 2], "collection")
    with pytest.raises(error) as caught:
        operation(wrapper)
    assert str(caught.value) == text
    assert contents(handle) == [1, 2]


@pytest.mark.parametrize("entry, call", [
    ("SqLength", len), ("SqContains", lambda c: 1 in c), ("CountOf", lambda c: c.count(1)),
    ("SqLength", lambda c: c.length),
])
def test_managed_failures_propagate(entry, call):
    wrapper, _ = managed([1], "collection")
    control.script_exception(full_class("SiApiCntCollection.") + entry, "System.Exception", "no")
    with pytest.raises(RuntimeError) as caught:
        call(wrapper)
    assert str(caught.value) == proxy_error("System.Exception", "no")


@pytest.mark.parametrize("kind", COLLECTIONS)
def test_the_calls_of_the_protocol(kind, log):
    wrapper, handle = managed([1, 2], kind)
    log.clear()
    assert len(wrapper) == 2 and 1 in wrapper and wrapper.count(2) == 1
    assert log.entries() == ["SiApiCntCollection.SqLength(%d)" % handle,
                             'SiApiCntCollection.SqContains(%d, "variant:6")' % handle,
                             'SiApiCntCollection.CountOf(%d, "variant:6")' % handle]


# ---- the casting statics of the six types -----------------------------------------------------

def make(name, values=(1, 2)):
    return managed(list(values), KIND_OF_TYPE[name])


@pytest.mark.parametrize("name", ALL_TYPES)
@pytest.mark.parametrize("method, entry", [("_cast_to", "btp_CastTo"), ("_cast_as", "btp_CastAs")])
def test_casts(name, method, entry, log):
    source, handle = make(name)
    log.clear()
    result = getattr(getattr(interop, name), method)(source)
    assert result.status == 1 and type(result.value) is getattr(interop, name)
    assert probe.handle_of(result.value) != handle
    assert list(result.value) == [1, 2]
    assert log.entries()[0] == "%s.%s(ref:%d, out)" % (MANAGED_CLASS[name], entry, handle)


@pytest.mark.parametrize("name", ALL_TYPES)
def test_casts_that_do_not_apply(name, log):
    cls = getattr(interop, name)
    log.clear()
    for argument in (5, "text", object()):
        result = cls._cast_to(argument)
        assert result.status == 0 and result.value is None
    assert log.entries() == []
    result = cls._cast_to(None)
    assert result.status == 1 and result.value is None
    assert cls._is_assignable(None) is False and cls._is_assignable(5) is False


@pytest.mark.parametrize("name", ["_IListWrapper", "_ColBaseWrapper", "_ArrayWrapper",
                                  "_ArrListWrapper", "_RoColBaseWrapper"])
def test_a_plain_collection_is_no_list(name):
    cls = getattr(interop, name)
    source, _ = managed([1], "collection")
    assert cls._is_assignable(source) is False
    assert cls._cast_as(source).status == 0
    with pytest.raises(RuntimeError) as caught:
        cls._cast_to(source)
    assert str(caught.value).startswith("Proxy error(System.InvalidCastException): ")


@pytest.mark.parametrize("name", ALL_TYPES)
def test_is_assignable_and_type_of(name):
    cls = getattr(interop, name)
    source, _ = make(name)
    assert cls._is_assignable(source) is True
    assert cls._type_of().full_name == INTERFACE[name]
    assert source._type_of().full_name == INTERFACE[name]
    assert source.get_type().full_name == control.object_type_name(probe.handle_of(source))
    assert source._cast_from(5).status == 0


@pytest.mark.parametrize("name", ["_IColWrapper", "_IListWrapper"])
@pytest.mark.parametrize("argument, type_name", [(3, "int"), (None, "NoneType")])
def test_reinterpret_is_refused_without_asking(name, argument, type_name, log):
    with pytest.raises(TypeError) as caught:
        getattr(interop, name)._reinterpret_obj(argument)
    assert str(caught.value) == (
        "cannot convert from  '%s' to 'zelmio.diagram._tolmar._interop.%s'" % (type_name, name))
    assert log.entries() == []


@pytest.mark.parametrize("name", ["_RoColBaseWrapper", "_ColBaseWrapper", "_ArrayWrapper",
                                  "_ArrListWrapper"])
def test_reinterpret_through_the_managed_class(name, log):
    from zelmio.vondrel import Object
    cls = getattr(interop, name)
    source, handle = make(name, ["x", "y"])
    log.clear()
    result = cls._reinterpret_obj(Object(handle))
    assert type(result) is cls and probe.handle_of(result) != handle
    assert list(result) == ["x", "y"]
    assert log.entries()[0] == "%s.btp_ReInterpretObj(%d, out)" % (MANAGED_CLASS[name], handle)
    with pytest.raises(TypeError) as caught:
        cls._reinterpret_obj(5)
    assert str(caught.value) == (
        "_reinterpret_obj() expects a .Net Object argument, got a int object")
    other = control.new_disposable()
    with pytest.raises(RuntimeError) as caught:
        cls._reinterpret_obj(Object(other))
    assert str(caught.value).startswith("Proxy error(System.InvalidCastException): ")
    probe.release(other)


@pytest.mark.parametrize("name", ALL_TYPES)
def test_cast_with_a_managed_exception_fails(name):
    source, _ = make(name)
    control.script_exception(full_class(MANAGED_CLASS[name]) + ".btp_CastTo", "System.Exception",
                             "broken")
    with pytest.raises(RuntimeError) as caught:
        getattr(interop, name)._cast_to(source)
    assert str(caught.value) == proxy_error("System.Exception", "broken")


@pytest.mark.parametrize("name", ALL_TYPES)
def test_iteration_yields_an_enumerator_of_the_elements(name):
    source, _ = make(name, ["x", None, 3])
    iterator = iter(source)
    assert type(iterator) is interop._IterWrapper
    assert list(iterator) == ["x", None, 3]


def test_objects_in_a_collection_come_back_wrapped(balance):
    shape = control.new_object("Zelmio.Diagram.Shape", "s1")
    wrapper, handle = managed([control.StoreHandle(shape), 1], "collection")
    probe.release(shape)
    first, second = list(wrapper)
    assert type(first) is diagram.Shape and second == 1
    assert wrapper.count(first) == 1 and first in wrapper
    del first, second, wrapper
    gc.collect()


# ---- the table layouts -------------------------------------------------------------------------

STORAGE = {
    "collection": ("SiApiCntCollection",
                   ["SqLength", "SqContains", "CountOf", "CreateInstanceFromPyList",
                    "CreateInstanceFromPyIterable", "btp_IsAssignable", "btp_TypeOf",
                    "btp_CastTo", "btp_CastAs"]),
    "ro_collection": ("SiApiReadOnlyCollectionBase",
                      ["btp_IsAssignable", "CreateInstanceFromPyList",
                       "CreateInstanceFromPySequence", "btp_TypeOf", "btp_CastTo",
                       "btp_ReInterpretObj", "btp_CastAs"]),
    "list": ("SiApiCntList",
             ["SqGetItem", "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoCheck", "Add", "Insert",
              "Remove", "RemoveAt", "Pop", "Clear", "SqInplaceConcat", "SqInplaceRepeat",
              "MpSetItems", "MpRemoveItems", "Reverse", "Sort", "IndexBy", "SqContains",
              "CountOf", "CreateInstanceFromPyList", "CreateInstanceFromPySequence",
              "btp_IsAssignable", "btp_TypeOf", "btp_CastTo", "btp_CastAs"]),
    "collection_base": ("SiApiCollectionBase",
                        ["btp_IsAssignable", "CreateInstanceFromPyList",
                         "CreateInstanceFromPySequence", "btp_TypeOf", "btp_CastTo",
                         "btp_ReInterpretObj", "btp_CastAs"]),
    "array": ("SiApiArray",
              ["SqLength", "SqContains", "SqGetItem", "SqGetItemNoCheck", "SqSetItem",
               "SqSetItemNoChek", "MpSetItems", "Reverse", "Sort", "IndexBy", "CountOf",
               "btp_IsAssignable", "CreateInstanceFromPyList", "CreateInstanceFromPySequence",
               "btp_TypeOf", "btp_CastTo", "btp_ReInterpretObj", "btp_CastAs"]),
    "array_list": ("SiApiArrayList",
                   ["SqLength", "Add", "Remove", "Clear", "SqContains", "SqGetItem",
                    "SqGetItemNoCheck", "SqSetItem", "SqSetItemNoChek", "Insert", "RemoveAt",
                    "Pop", "SqInplaceConcat", "SqInplaceRepeat", "MpSetItems", "MpRemoveItems",
                    "Reverse", "Sort", "IndexBy", "CountOf", "EnsureCapacity",
                    "btp_IsAssignable", "CreateInstanceFromPyList",
                    "CreateInstanceFromPySequence", "btp_TypeOf", "btp_CastTo",
                    "btp_ReInterpretObj", "btp_CastAs"]),
}


@pytest.mark.parametrize("kind", list(STORAGE))
def test_tables_store_their_entries_in_their_own_order(kind):
    from zelmio_test import _list_probe as list_probe
    managed_class, names = STORAGE[kind]
    failed, error, slots = list_probe.table_state(kind)
    assert (failed, error) == (False, "")
    assert slots == [control.registered_entry(full_class(managed_class), name) for name in names]
    assert all(slots)


# ---- readiness ----------------------------------------------------------------------------------

PRELUDE = SCENARIO_PRELUDE + r"""
from zelmio_test import _list_probe as list_probe
interop = diagram._tolmar._interop
KINDS = {"_IColWrapper": "collection", "_RoColBaseWrapper": "ro_collection",
         "_IListWrapper": "list", "_ColBaseWrapper": "collection_base",
         "_ArrayWrapper": "array", "_ArrListWrapper": "array_list"}

def shown(result):
    return "ok"

for name, kind in KINDS.items():
    cls = getattr(interop, name)
    handle = control.new_list([1], kind)
    wrapped = attempt(probe.wrap, cls, handle)
    # asked at once: the runtime hands a freed handle's number out again
    out[name + " handle freed"] = not control.object_exists(handle)
    out[name] = [wrapped, attempt(cls._type_of), attempt(cls._cast_to, None),
                 attempt(cls._cast_as, None), attempt(cls._is_assignable, None)]
for kind in ("collection", "list", "collection_base", "array", "array_list"):
    out[kind + " query"] = list_probe.ready_query(kind)
out["wrap slots"] = [attempt(control.static_wrap_list, slot, control.new_list([1], kind))
                     for slot, kind in ((8, "list"), (9, "array_list"), (10, "array"))]
out["vba"] = attempt(probe.wrap, diagram.vba.VbaModuleCollection,
                     control.new_list([1], "collection_base"))
out["typed array"] = attempt(list_probe.typed_array, control.new_list([1], "array"))
gc.collect()
out["live"] = control.live_handles()
out["double frees"] = control.double_free_count()
print("RESULT:" + json.dumps(out))
"""


def run_missing(run_python, missing):
    result = run_python(PRELUDE, env={"ZELMIO_STANDIN_MISSING": missing})
    assert result.returncode == 0, result.stderr
    lines = [line for line in result.stdout.splitlines() if line.startswith("RESULT:")]
    assert len(lines) == 1, result.stdout + result.stderr
    out = json.loads(lines[0][len("RESULT:"):])
    assert out.pop("live") == 0 and out.pop("double frees") == 0
    return out


def own(text):
    return [["TypeError", text, True]]


def referenced(text):
    return [["TypeError", "one or more refereced type is not initialized", True],
            ["TypeError", text, True]]


# The failing entry, then per type: "own" (its own table failed), "ref" (a
# table it refers to failed) or "ok"; then the ready queries' answers, the
# three wrap slots, the vba collection and the typed array type.
READINESS = [
    ("SiApiCntCollection", "CountOf",
     {"_IColWrapper": "own", "_RoColBaseWrapper": "ref", "_IListWrapper": "ref",
      "_ColBaseWrapper": "ref", "_ArrayWrapper": "ok", "_ArrListWrapper": "ok"},
     {"collection": True, "list": False, "collection_base": True, "array": False,
      "array_list": False}, ["ref", "ok", "ok"], "ref", "ok"),
    ("SiApiCntList", "Pop",
     {"_IColWrapper": "ok", "_RoColBaseWrapper": "ok", "_IListWrapper": "own",
      "_ColBaseWrapper": "ref", "_ArrayWrapper": "ok", "_ArrListWrapper": "ok"},
     {"collection": False, "list": True, "collection_base": True, "array": False,
      "array_list": False}, ["own", "ok", "ok"], "ref", "ok"),
    ("SiApiReadOnlyCollectionBase", "btp_ReInterpretObj",
     {"_IColWrapper": "ok", "_RoColBaseWrapper": "own", "_IListWrapper": "ok",
      "_ColBaseWrapper": "ok", "_ArrayWrapper": "ok", "_ArrListWrapper": "ok"},
     {"collection": False, "list": False, "collection_base": False, "array": False,
      "array_list": False}, ["ok", "ok", "ok"], "ok", "ok"),
    ("SiApiCollectionBase", "CreateInstanceFromPySequence",
     {"_IColWrapper": "ok", "_RoColBaseWrapper": "ok", "_IListWrapper": "ok",
      "_ColBaseWrapper": "own", "_ArrayWrapper": "ok", "_ArrListWrapper": "ok"},
     {"collection": False, "list": False, "collection_base": True, "array": False,
      "array_list": False}, ["ok", "ok", "ok"], "ref", "ok"),
    ("SiApiArray", "SqSetItemNoChek",
     {"_IColWrapper": "ok", "_RoColBaseWrapper": "ok", "_IListWrapper": "ok",
      "_ColBaseWrapper": "ok", "_ArrayWrapper": "own", "_ArrListWrapper": "ok"},
     {"collection": False, "list": False, "collection_base": False, "array": True,
      "array_list": False}, ["ok", "ok", "own"], "ok", "own"),
    ("SiApiArrayList", "EnsureCapacity",
     {"_IColWrapper": "ok", "_RoColBaseWrapper": "ok", "_IListWrapper": "ok",
      "_ColBaseWrapper": "ok", "_ArrayWrapper": "ok", "_ArrListWrapper": "own"},
     {"collection": False, "list": False, "collection_base": False, "array": False,
      "array_list": True}, ["ok", "own", "ok"], "ok", "ok"),
    ("SiApiEnumerable", "GetEnumerator",
     {"_IColWrapper": "ref", "_RoColBaseWrapper": "ref", "_IListWrapper": "ref",
      "_ColBaseWrapper": "ref", "_ArrayWrapper": "ref", "_ArrListWrapper": "ref"},
     {"collection": False, "list": False, "collection_base": True, "array": True,
      "array_list": True}, ["ref", "ref", "ref"], "ref", "ref"),
]


@pytest.mark.parametrize("managed_class, entry, types, queries, slots, vba, typed",
                         [pytest.param(*row, id=row[0] + "." + row[1]) for row in READINESS])
def test_readiness(run_python, managed_class, entry, types, queries, slots, vba, typed):
    text = bind_error(full_class(managed_class), entry, MISSING_METHOD)
    out = run_missing(run_python, full_class(managed_class) + "." + entry)
    expected = {"own": own(text), "ref": referenced(text), "ok": "ok"}
    for name, outcome in types.items():
        # wrapping, then the four statics; _is_assignable(None) asks nothing
        # managed but still runs the check.
        assert out[name] == [expected[outcome]] * 5, name
        assert out[name + " handle freed"] is True, name
    for kind, failed in queries.items():
        assert out[kind + " query"] == (text if failed else None), kind
    assert out["wrap slots"] == [expected[outcome] for outcome in slots]
    assert out["vba"] == expected[vba]
    assert out["typed array"] == expected[typed]
