"""_ArrayWrapper (fixed size) and _ArrListWrapper (EnsureCapacity, contiguous
removal from the lowest index), the item slots of the sequence protocol, the
type derived from _ArrayWrapper, and the ArrayList converter's use of them."""
import ctypes
import json
import operator
import re

import pytest

from interop_helpers import control, interop, log, probe, proxy_error
from list_helpers import INT32_RANGE, bulk, contents, full_class, managed
from startup_helpers import MISSING_METHOD, bind_error

assert log and bulk  # fixtures

MARKERS = {"_zelmio_clr_host", "_zelmio_clr_castable_obj", "_additional_interfaces",
           "_implicit_interfaces"}
REMOVING = "elements removing not supported"


def calls(log, handle, prefix):
    own = re.compile(r"\(%d(?=[,)])" % handle)
    return [own.sub("(h", line.split(".", 1)[1]) for line in log.entries(prefix)]


@pytest.mark.parametrize("name, methods", [
    ("_ArrayWrapper", ["index", "count", "sort", "reverse", "copy", "contains"]),
    ("_ArrListWrapper", ["extend", "append", "insert", "remove", "pop", "clear", "index", "count",
                         "sort", "reverse", "copy", "contains"]),
])
def test_method_tables(name, methods):
    cls = getattr(interop, name)
    own = [key for key in vars(cls) if not key.startswith("__") and key not in MARKERS]
    assert own == methods + ["get_type", "_type_of", "_cast_to", "_cast_from", "_is_assignable",
                             "_reinterpret_obj", "_cast_as", "length"]
    assert all(getattr(cls, key).__doc__ is None for key in own)


# ---- _ArrayWrapper ------------------------------------------------------------------------

@pytest.mark.parametrize("key", [0, -1, 3, 2 ** 40, -2 ** 40, slice(0, 2), slice(5, 5),
                                 slice(None, None, -1), slice(None, None, 2 ** 40)])
def test_every_deletion_is_refused(key, log):
    array, handle = managed([1, 2, 3, 4], "array")
    log.clear()
    with pytest.raises(ValueError) as caught:
        del array[key]
    assert str(caught.value) == REMOVING
    assert contents(handle) == [1, 2, 3, 4]
    assert calls(log, handle, "SiApiArray.") == ["SqLength(h)"]


def test_deletion_keys_are_still_checked_first():
    array, _ = managed([1, 2], "array")
    with pytest.raises(IndexError):
        del array[2 ** 70]
    with pytest.raises(ValueError) as caught:
        del array[::0]
    assert str(caught.value) == "slice step cannot be zero"
    with pytest.raises(TypeError):
        del array["a"]


def test_an_array_has_no_size_changing_operation():
    array, handle = managed([1, 2], "array")
    for name in ("append", "insert", "extend", "remove", "pop", "clear"):
        assert not hasattr(array, name)
    kept = array
    array += [3]
    assert type(array) is list and array == [1, 2, 3]
    kept2 = kept
    kept2 *= 2
    assert kept2 == [1, 2, 1, 2] and type(kept2) is list
    assert contents(handle) == [1, 2]


def test_array_slice_assignment_stores_through_its_own_entry(log, bulk):
    array, handle = managed([1, 2, 3, 4], "array")
    log.clear()
    array[0:2] = ["x", "y"]
    array[::-2] = managed(["p", "q"])[0]
    assert contents(handle) == ["x", "q", 3, "p"]
    entries = calls(log, handle, "SiApiArray.")
    assert entries[:3] == ["SqLength(h)", 'SqSetItemNoChek(h, 0, "variant:3")',
                           'SqSetItemNoChek(h, 1, "variant:3")']
    assert entries[4].startswith("MpSetItems(h, ref:") and entries[4].endswith(", 3, 2, -2)")
    if bulk == "bulk declined":
        assert entries[5:] == ['SqSetItemNoChek(h, 3, "variant:3")',
                               'SqSetItemNoChek(h, 1, "variant:3")']
    else:
        assert entries[5:] == []
    with pytest.raises(ValueError) as caught:
        array[0:2] = ["x"]
    assert str(caught.value) == "attempt to assign sequence of size 1 to extended slice of size 2"


def test_array_item_access_uses_its_own_table(log):
    array, handle = managed([1, 2, 3], "array")
    log.clear()
    array[-1] = 7
    assert array[2] == 7 and 7 in array and array.count(7) == 1 and array.index(7) == 2
    array.sort(reverse=True)
    array.reverse()
    entries = log.entries("SiApi")
    assert [line.split("(")[0] for line in entries] == [
        "SiApiArray.SqLength", "SiApiArray.SqSetItem", "SiApiArray.SqLength",
        "SiApiArray.SqGetItem", "SiApiArray.SqContains", "SiApiArray.CountOf",
        "SiApiArray.IndexBy", "SiApiArray.Sort", "SiApiArray.Reverse"]
    assert contents(handle) == [1, 2, 7]


# ---- _ArrListWrapper ----------------------------------------------------------------------

@pytest.mark.parametrize("key, entry, after", [
    (slice(1, 4), "MpRemoveItems(h, 1, 3, -1)", [0, 4, 5]),
    (slice(0, 6, 2), "MpRemoveItems(h, 4, 3, -2)", [1, 3, 5]),
    (slice(3, 0, -1), "MpRemoveItems(h, 1, 3, -1)", [0, 4, 5]),
    (slice(None, None, -1), "MpRemoveItems(h, 0, 6, -1)", []),
    (slice(5, None, -2), "MpRemoveItems(h, 5, 3, -2)", [0, 2, 4]),
    (slice(2, 2), "MpRemoveItems(h, 2, 0, -1)", [0, 1, 2, 3, 4, 5]),
    (slice(0, 0), "MpRemoveItems(h, 0, 0, -1)", [0, 1, 2, 3, 4, 5]),
    (slice(-100, 1), "MpRemoveItems(h, 0, 1, -1)", [1, 2, 3, 4, 5]),
])
def test_array_list_removes_a_contiguous_slice_from_its_lowest_index(key, entry, after, log):
    array_list, handle = managed(list(range(6)), "array_list")
    log.clear()
    del array_list[key]
    assert calls(log, handle, "SiApiArrayList.") == ["SqLength(h)", entry]
    assert contents(handle) == after


@pytest.mark.parametrize("operation, entries", [
    (lambda l: l.extend([1, 2, 3]),
     ["EnsureCapacity(h, 3)"] + ['Add(h, "variant:6")'] * 3),
    (lambda l: l.extend(()), ["EnsureCapacity(h, 0)"]),
    (lambda l: l.extend(range(2)), ["EnsureCapacity(h, 2)"] + ['Add(h, "variant:6")'] * 2),
    (lambda l: l.extend(iter([1])), ['Add(h, "variant:6")']),
    (lambda l: l.extend(v for v in "ab"), ['Add(h, "variant:3")'] * 2),
    (lambda l: operator.iadd(l, ("a",)), ["EnsureCapacity(h, 1)", 'Add(h, "variant:3")']),
])
def test_array_list_reserves_room_for_sized_arguments(operation, entries, log):
    array_list, handle = managed([], "array_list")
    log.clear()
    operation(array_list)
    assert calls(log, handle, "SiApiArrayList.") == entries
    assert control.list_capacity(handle) == (int(entries[0][18:-1])
                                              if entries[0].startswith("Ensure") else 0)


def test_array_list_extend_by_a_managed_list(log, bulk):
    array_list, handle = managed([1], "array_list")
    other, other_handle = managed([2, 3], "list")
    log.clear()
    array_list.extend(other)
    entries = calls(log, handle, "SiApiArrayList.")
    assert entries[0] == "SqInplaceConcat(h, ref:%d)" % other_handle
    if bulk == "bulk declined":
        assert entries[1:] == ["EnsureCapacity(h, 2)", 'Add(h, "variant:6")',
                               'Add(h, "variant:6")']
    else:
        assert entries[1:] == []
    assert contents(handle) == [1, 2, 3]


def test_a_failed_reservation_appends_nothing():
    array_list, handle = managed([1], "array_list")
    control.script_exception(full_class("SiApiArrayList.EnsureCapacity"),
                             "System.OutOfMemoryException", "no room")
    with pytest.raises(RuntimeError) as caught:
        array_list.extend([2, 3])
    assert str(caught.value) == proxy_error("System.OutOfMemoryException", "no room")
    assert contents(handle) == [1]


def test_array_list_uses_only_its_own_table(log):
    array_list, handle = managed([3, 1, 2], "array_list")
    log.clear()
    array_list.append(4)
    array_list.insert(0, 0)
    array_list.remove(3)
    assert array_list.pop() == 4 and array_list[0] == 0 and array_list[1:] == [1, 2]
    array_list *= 2
    del array_list[0]
    array_list.sort()
    array_list.clear()
    assert [line.split(".", 1)[0] for line in log.entries("SiApi")] == ["SiApiArrayList"] * len(
        log.entries("SiApi"))
    assert contents(handle) == []


# ---- the item slots of the sequence protocol --------------------------------------------------
# Reached through the C API, as code that treats the wrapper as a sequence does;
# the interpreter has already added the length to a negative index.

def sequence_api():
    api = ctypes.pythonapi
    api.PySequence_GetItem.restype = ctypes.py_object
    api.PySequence_GetItem.argtypes = [ctypes.py_object, ctypes.c_ssize_t]
    api.PySequence_SetItem.restype = ctypes.c_int
    api.PySequence_SetItem.argtypes = [ctypes.py_object, ctypes.c_ssize_t, ctypes.py_object]
    api.PySequence_DelItem.restype = ctypes.c_int
    api.PySequence_DelItem.argtypes = [ctypes.py_object, ctypes.c_ssize_t]
    return api


@pytest.mark.parametrize("kind", ["list", "array_list", "array"])
def test_item_slots(kind, log):
    api = sequence_api()
    wrapper, handle = managed(["a", "b", "c"], kind)
    assert api.PySequence_GetItem(wrapper, -1) == "c"
    api.PySequence_SetItem(wrapper, 0, "z")
    assert contents(handle)[0] == "z"
    with pytest.raises(OverflowError) as caught:
        api.PySequence_GetItem(wrapper, 2 ** 31)
    assert str(caught.value) == INT32_RANGE % 2 ** 31
    # the 32-bit test comes before the value is converted
    with pytest.raises(OverflowError):
        api.PySequence_SetItem(wrapper, 2 ** 31, object())
    with pytest.raises(IndexError) as caught:
        api.PySequence_GetItem(wrapper, 5)
    assert str(caught.value) == "list index out of range"
    if kind == "array":
        with pytest.raises(ValueError) as caught:
            api.PySequence_DelItem(wrapper, 2 ** 40)
        assert str(caught.value) == REMOVING
        assert contents(handle) == ["z", "b", "c"]
    else:
        api.PySequence_DelItem(wrapper, 1)
        assert contents(handle) == ["z", "c"]


# ---- a type derived from _ArrayWrapper ---------------------------------------------------------

def test_a_derived_type_runs_the_array_protocol(balance):
    from zelmio_test import _list_probe as list_probe
    derived = list_probe.TypedArray
    assert derived.__base__.__name__ == "_ArrayWrapper"
    assert list_probe.typed_array(0) is None
    array = list_probe.typed_array(control.new_list([3, 1, 2], "array"))
    handle = probe.handle_of(array)
    assert type(array) is derived and len(array) == 3 and array[-1] == 2
    array[::2] = ["x", "y"]
    assert array[:] == ["x", 1, "y"] and list(array) == ["x", 1, "y"]
    with pytest.raises(ValueError) as caught:
        del array[0]
    assert str(caught.value) == REMOVING
    assert derived._type_of().full_name == "System.Array"
    assert array.copy() == ["x", 1, "y"] == contents(handle)
    del array


def test_an_array_list_result_comes_back_in_the_array_list_wrapper(balance):
    from zelmio import diagram
    wrapper, handle = managed([1, 2], "array_list")
    options = diagram.LoadOptions()
    options.pages = wrapper
    pages = options.pages
    assert type(pages) is interop._ArrListWrapper and pages is not wrapper
    assert list(pages) == [1, 2] and contents(probe.handle_of(pages)) == [1, 2]


# ---- the ArrayList argument converter ----------------------------------------------------------

@pytest.fixture
def converter():
    from zelmio_test import _convert_probe as convert_probe
    convert_probe.attach_host()
    return convert_probe


def test_converter_takes_a_wrapped_array_list(converter, log):
    handle = control.new_list([1], "array_list")
    value = converter.make_wrapped(converter.ObjectWrapper, handle)
    log.clear()
    assert converter.convert_array_list(value) == (0, handle)
    assert log.entries("SiApiArrayList.") == ["SiApiArrayList.btp_IsAssignable(ref:%d)" % handle]


@pytest.mark.parametrize("kind", ["list", "array", "collection"])
def test_converter_refuses_other_collections(converter, kind):
    value = converter.make_wrapped(converter.ObjectWrapper, control.new_list([1], kind))
    with pytest.raises(TypeError) as caught:
        converter.convert_array_list(value)
    assert str(caught.value) == (
        "can't build ArrayList value from 'zelmio_test._convert_probe.ObjectWrapper'")


def test_converter_passes_a_managed_failure_on(converter):
    value = converter.make_wrapped(converter.ObjectWrapper, control.new_list([1], "array_list"))
    control.script_exception(full_class("SiApiArrayList.btp_IsAssignable"), "System.Exception",
                             "cannot tell")
    with pytest.raises(RuntimeError) as caught:
        converter.convert_array_list(value)
    assert str(caught.value) == proxy_error("System.Exception", "cannot tell")


def test_converter_when_the_array_list_type_is_not_ready(run_python):
    result = run_python(
        "import json\n"
        "import zelmio.diagram\n"
        "from zelmio_test import _convert_probe as probe\n"
        "from zelmio_standin import control\n"
        "probe.attach_host()\n"
        "value = probe.make_wrapped(probe.ObjectWrapper, control.new_list([1], 'array_list'))\n"
        "try:\n"
        "    probe.convert_array_list(value)\n"
        "except TypeError as error:\n"
        "    print('RESULT:' + json.dumps([str(error), str(error.__cause__)]))\n"
        "print('PYTHON LISTS:', probe.convert_array_list([1])[0])\n",
        env={"ZELMIO_STANDIN_MISSING": full_class("SiApiArrayList.EnsureCapacity")})
    assert result.returncode == 0, result.stderr
    line = [text for text in result.stdout.splitlines() if text.startswith("RESULT:")]
    assert json.loads(line[0][len("RESULT:"):]) == [
        bind_error(full_class("SiApiArrayList"), "EnsureCapacity", MISSING_METHOD), "None"]
    assert "PYTHON LISTS: 2" in result.stdout
