"""The VBA project with its module and reference collections, document
properties with their own item slot, and digital signatures."""
import datetime
import uuid

import pytest

import zelmio.diagram as diagram
from zelmio.diagram import digitalsignatures as ds
from zelmio.diagram import properties, vba
from zelmio_standin import control
from zelmio_standin.control_lists import StoreHandle, new_list
from zelmio_test import _wrap_probe as probe

from startup_helpers import MISSING_METHOD, bind_error, run_scenario
from submodule_helpers import (PRELUDE, calls, interop, managed, nothing_leaks, own_failure,  # noqa: F401
                               record_of, referenced_failure, texts)

pytestmark = pytest.mark.usefixtures("nothing_leaks")

WHEN = datetime.datetime(2024, 5, 6, 7, 8, 9)


def refused(exception, text, action):
    with pytest.raises(exception) as caught:
        action()
    if text is not None:
        assert str(caught.value) == text


def setter(obj, name, value):
    return lambda: setattr(obj, name, value)


def collection_of(cls, *elements):
    """A managed collection of the class holding new managed objects of the element classes."""
    handles = [StoreHandle(control.new_object(record_of(e)["managed_name"])) if isinstance(e, type) else e
               for e in elements]
    made = new_list(handles, "array_list", record_of(cls)["managed_name"])
    for item in handles:
        if isinstance(item, StoreHandle):
            probe.release(item.handle)  # the list refers to the objects
    return probe.wrap(cls, made)


@pytest.mark.parametrize("cls", [vba.VbaModule, vba.VbaModuleCollection, vba.VbaProject, vba.VbaProjectReference,
                                 vba.VbaProjectReferenceCollection, properties.DocumentProperty,
                                 properties.DocumentPropertyCollection])
def test_no_constructor(cls):
    refused(TypeError, "type has no available constructor", cls)


# ---- VBA ------------------------------------------------------------------------------

def test_vba_enums():
    assert (vba.VbaModuleType.DESIGNER, vba.VbaProjectReferenceType.PROJECT) == (3, 2)
    module, reference = managed(vba.VbaModule), managed(vba.VbaProjectReference)
    control.script_result(interop(vba.VbaModule) + ".get_Type", 2)
    control.script_result(interop(vba.VbaProjectReference) + ".get_Type", 1)
    assert (module.type, reference.type) == (vba.VbaModuleType.CLASS, vba.VbaProjectReferenceType.CONTROL)
    for obj in (module, reference):
        with pytest.raises(AttributeError):
            obj.type = vba.VbaModuleType.CLASS


def test_a_document_gives_its_project_and_its_collections():
    project = diagram.Diagram().vba_project
    assert type(project) is vba.VbaProject
    modules, references = project.modules, project.references
    assert (type(modules), type(references)) == (vba.VbaModuleCollection, vba.VbaProjectReferenceCollection)
    assert isinstance(modules, diagram._tolmar._interop._ColBaseWrapper)
    assert (len(modules), modules.length, list(references)) == (0, 0, [])


def test_module_collection_add():
    modules = managed(vba.VbaModuleCollection)
    page = diagram.Page()
    control.clear_call_log()
    assert modules.add(vba.VbaModuleType.CLASS, "Module1") == 0
    modules.add(None)
    modules.add(page=page)
    modules.add(type=vba.VbaModuleType.DOCUMENT, name=None)
    assert calls(modules=modules, page=page) == [
        'VbaModuleCollection.call_001_Add(modules, 2, "Module1")', "VbaModuleCollection.call_000_Add(modules, 0)",
        "VbaModuleCollection.call_000_Add(modules, page)", "VbaModuleCollection.call_001_Add(modules, 1, None)"]
    with pytest.raises(TypeError) as caught:
        modules.add(2, "Module1")
    errors = texts(caught)
    assert len(errors) == 2 and errors[1] == "can't build VbaModuleType value from 'int'"
    with pytest.raises(TypeError) as caught:
        modules.add("Module1")
    assert texts(caught)[0] == "can't build Page value from 'str'"


def test_collections_take_the_runtime_list_protocol():
    modules = collection_of(vba.VbaModuleCollection, vba.VbaModule, vba.VbaModule, vba.VbaModule)
    assert len(modules) == modules.length == 3
    last = modules[-1]
    assert type(last) is vba.VbaModule and last == modules[2]
    assert [type(m) for m in modules] == [vba.VbaModule] * 3
    assert [type(m) for m in modules[1:]] == [vba.VbaModule] * 2
    assert modules[0] in modules
    references = collection_of(vba.VbaProjectReferenceCollection, vba.VbaProjectReference)
    assert type(references.pop()) is vba.VbaProjectReference and len(references) == 0
    with pytest.raises(IndexError):
        references[0]


def test_reference_collection_methods():
    references = managed(vba.VbaProjectReferenceCollection)
    control.clear_call_log()
    assert references.add_registered_reference("stdole", "{lib}") == 0
    references.add_control_refrernce("c", "l", "t", None)
    references.add_project_refrernce(name="p", absolute_libid="a", relative_libid="r")
    assert calls(references=references) == [
        'VbaProjectReferenceCollection.call_000_AddRegisteredReference(references, "stdole", "{lib}")',
        'VbaProjectReferenceCollection.call_000_AddControlRefrernce(references, "c", "l", "t", None)',
        'VbaProjectReferenceCollection.call_000_AddProjectRefrernce(references, "p", "a", "r")']
    for call in (lambda: references.add_project_refrernce(name="p", libid="a", relative_libid="r"),
                 lambda: references.add_control_refrernce("c", "l", "t")):
        with pytest.raises(TypeError):
            call()
    refused(TypeError, "can't build String from 'int'", lambda: references.add_registered_reference(1, "x"))
    assert len(calls()) == 3


def test_project_methods_and_secrets():
    project = managed(vba.VbaProject)
    control.clear_call_log()
    refused(TypeError, "can't build bool from 'int'", lambda: project.protect(1, "pw"))
    project.protect(True, None)
    project.protect(islocked_for_viewing=False, password="dummy-secret-1")
    assert project.validate_password("dummy-secret-2") is False
    control.script_result(interop(vba.VbaProject) + ".call_000_ValidatePassword", 0x201)
    assert project.validate_password(password="dummy-secret-3") is True
    signature = ds.DigitalSignature(b"c", None, WHEN)
    project.sign(signature)
    project.sign(None)
    collection = ds.DigitalSignatureCollection()
    refused(TypeError, "can't build DigitalSignature value from "
            "'zelmio.diagram.digitalsignatures.DigitalSignatureCollection'", lambda: project.sign(collection))
    assert "dummy-secret" not in "\n".join(control.call_log())
    assert [line for line in calls(project=project, signature=signature) if line.startswith("VbaProject.")] == [
        "VbaProject.call_000_Protect(project, true, None)", "VbaProject.call_000_Protect(project, false, ***)",
        "VbaProject.call_000_ValidatePassword(project, ***)", "VbaProject.call_000_ValidatePassword(project, ***)",
        "VbaProject.call_000_Sign(project, signature)", "VbaProject.call_000_Sign(project, 0)"]
    control.script_result(interop(ds.DigitalSignature) + ".btp_IsAssignable", 1)
    project.sign(collection)


def test_project_properties():
    project = managed(vba.VbaProject)
    project.name = "Project1"
    assert project.name == "Project1"
    for name in ("is_signed", "is_protected", "modules", "references"):
        with pytest.raises(AttributeError):
            setattr(project, name, None)
    assert (project.is_signed, project.is_protected) == (False, False)


def test_readiness_of_the_collections_follows_the_list_interfaces(run_python):
    enumerable = "Zelmio.Tolmar.Interop.SiApiEnumerable"
    text = bind_error(enumerable, "GetEnumerator", MISSING_METHOD)
    out = run_scenario(run_python, PRELUDE, enumerable + ".GetEnumerator", r"""
project = diagram.Diagram().vba_project
out["modules"] = attempt(getattr, project, "modules")
out["references"] = attempt(lambda: project.references)
out["cast"] = attempt(vba.VbaModuleCollection._cast_to, None)
out["module"] = attempt(vba.VbaModule._cast_to, None)
out["properties"] = attempt(properties.DocumentPropertyCollection.__new__, properties.DocumentPropertyCollection)
out["property"] = attempt(properties.DocumentProperty._type_of)
out["signatures"] = attempt(digitalsignatures.DigitalSignatureCollection)
out["signature"] = attempt(digitalsignatures.DigitalSignature, None, None, None)
del project
""")
    for name in ("modules", "references", "cast", "properties", "signatures"):
        assert out[name] == referenced_failure(text), name
    assert out["module"] == out["property"] == "ok"
    assert out["signature"][0][0] == "TypeError" and "DateTime" in out["signature"][0][1]


# ---- document properties ---------------------------------------------------------------

def property_collection(count=2):
    return collection_of(properties.DocumentPropertyCollection, *[properties.DocumentProperty] * count)


def test_item_slot_reaches_the_managed_side_with_int32_indices():
    collection = property_collection()
    control.clear_call_log()
    first, again = collection[0], collection[0]
    assert type(first) is properties.DocumentProperty and first is not again and first == again
    assert probe.handle_of(first) != probe.handle_of(again)
    for index in (2, -1, 2147483647, -2147483648):
        refused(IndexError, "list index out of range", lambda: collection[index])
    for index in (2147483648, -2147483649):
        refused(OverflowError, "the index (%d) is out of the INT32 range" % index, lambda: collection[index])
    assert [line.split(", ")[1] for line in calls(collection=collection)] == \
        ["0", "0", "2", "-1", "2147483647", "-2147483648"]
    refused(TypeError, "sequence index must be integer, not 'str'", lambda: collection["name"])
    with pytest.raises(TypeError):
        len(collection)
    with pytest.raises(TypeError):
        collection[0] = None


def test_item_slot_statuses():
    collection = property_collection(1)
    entry = interop(properties.DocumentPropertyCollection) + ".btp_SqGetItem"
    control.script_result(entry, 0)  # an element the managed side left null
    assert collection[0] is None
    control.script_result(entry, 7)  # a status without an exception
    refused(RuntimeError, "btp_SqGetItem of zelmio.diagram.properties.DocumentPropertyCollection "
            "failed with status 7 and no error", lambda: collection[0])
    control.script_exception(entry, "System.InvalidOperationException", "changed")
    refused(RuntimeError, "Proxy error(System.InvalidOperationException): changed", lambda: collection[0])
    control.script_result(entry, 2)
    refused(IndexError, "list index out of range", lambda: collection[0])


def test_property_collection_iterates_and_looks_up_by_name():
    collection = property_collection(3)
    items = list(collection)
    assert [type(p) for p in items] == [properties.DocumentProperty] * 3
    assert items[1] in collection
    control.clear_call_log()
    assert collection.contains("Author") is False and collection.index_of(name=None) == 0
    collection.remove_at(1)
    collection.clear()
    collection.count
    refused(TypeError, "integer argument expected, got 'bool'", lambda: collection.remove_at(True))
    refused(OverflowError, None, lambda: collection.remove_at(2 ** 31))
    refused(TypeError, "can't build String from 'int'", lambda: collection.contains(3))
    assert calls(collection=collection) == [
        'DocumentPropertyCollection.call_000_Contains(collection, "Author")',
        "DocumentPropertyCollection.call_000_IndexOf(collection, None)",
        "DocumentPropertyCollection.call_000_RemoveAt(collection, 1)",
        "DocumentPropertyCollection.call_000_Clear(collection)",
        "DocumentPropertyCollection.get_Count(collection)"]


def test_document_property_values():
    prop = managed(properties.DocumentProperty)
    control.clear_call_log()
    for value in (None, 1.5, "text", 7):
        prop.value = value
    refused(TypeError, "unknown variant type", setter(prop, "value", object()))
    assert calls(prop=prop) == ['DocumentProperty.set_Value(prop, "variant:%d")' % code for code in (0, 7, 3, 6)]
    assert prop.value == 7
    assert (type(prop.to_double()), type(prop.to_bool()), type(prop.to_int())) == (float, bool, int)
    assert isinstance(prop.to_date_time(), datetime.datetime)
    for name in ("name", "is_linked_to_content", "source", "is_generated_name"):
        with pytest.raises(AttributeError):
            setattr(prop, name, None)


# ---- digital signatures ----------------------------------------------------------------

def test_signature_constructor_overloads():
    control.clear_call_log()
    ds.DigitalSignature(b"cert", "c", WHEN)
    ds.DigitalSignature(bytearray(b"raw"), "pw", "c", WHEN)
    ds.DigitalSignature(raw_data=memoryview(b"raw"), password=None, comments="c", sign_time=WHEN.date())
    ds.DigitalSignature(None, None, WHEN)
    ticks = '"ticks:%d"' % ((WHEN - datetime.datetime(1, 1, 1)) // datetime.timedelta(microseconds=1) * 10)
    day = '"ticks:%d"' % ((datetime.datetime(2024, 5, 6) - datetime.datetime(1, 1, 1)).days * 864000000000)
    assert calls() == ['DigitalSignature.ctor_000_DigitalSignature(***, "c", %s)' % ticks,
                       'DigitalSignature.ctor_001_DigitalSignature(***, ***, "c", %s)' % ticks,
                       'DigitalSignature.ctor_001_DigitalSignature(***, None, "c", %s)' % day,
                       "DigitalSignature.ctor_000_DigitalSignature(None, None, %s)" % ticks]
    with pytest.raises(TypeError) as caught:
        ds.DigitalSignature(None, None, None)
    assert len(texts(caught)) == 2 and texts(caught)[0] == "can't build DateTime from 'NoneType'"
    with pytest.raises(TypeError) as caught:
        ds.DigitalSignature("cert", "c", WHEN)
    assert texts(caught)[0] == "can't build byte[] from 'str'"
    assert calls()[4:] == []


def test_signature_properties_and_secrets():
    signature = ds.DigitalSignature(b"dummy-certificate", None, WHEN)
    signature.certificate = b"dummy-certificate"
    signature.image = b"png"
    signature.comments = "comment"
    signature.sign_time = WHEN
    signature.id = uuid.UUID(int=1)
    signature.x_ad_es_type = ds.XAdESType.X_AD_ES
    assert "dummy-certificate" not in "\n".join(control.call_log())
    assert calls(signature=signature)[1] == "DigitalSignature.set_Certificate(signature, ***)"
    assert signature.certificate is None  # never kept
    assert (signature.image, signature.comments, signature.sign_time) == (b"png", "comment", WHEN)
    assert signature.id == uuid.UUID(int=1) and signature.x_ad_es_type is ds.XAdESType.X_AD_ES
    assert ds.XAdESType(1) is ds.XAdESType.X_AD_ES
    refused(AttributeError, None, setter(signature, "is_valid", True))
    refused(TypeError, "can't build Guid from 'str'", setter(signature, "provider_id", "x"))
    refused(TypeError, "can't build XAdESType value from 'int'", setter(signature, "x_ad_es_type", 1))
    refused(OverflowError, "value too large or too small for .Net DateTime",
            setter(signature, "sign_time", datetime.datetime(1, 1, 1, tzinfo=datetime.timezone(
                datetime.timedelta(hours=1)))))


def test_signature_collection():
    collection = ds.DigitalSignatureCollection()
    signature = ds.DigitalSignature(None, None, WHEN)
    control.clear_call_log()
    collection.add(None)
    collection.add(digital_signature=signature)
    refused(TypeError, "can't build DigitalSignature value from 'int'", lambda: collection.add(1))
    assert calls(collection=collection, signature=signature) == [
        "DigitalSignatureCollection.call_000_Add(collection, 0)",
        "DigitalSignatureCollection.call_000_Add(collection, signature)"]
    assert list(collection) == []
    with pytest.raises(TypeError):
        len(collection)
    filled = collection_of(ds.DigitalSignatureCollection, ds.DigitalSignature, ds.DigitalSignature)
    assert [type(s) for s in filled] == [ds.DigitalSignature] * 2
    assert not hasattr(filled, "length")
