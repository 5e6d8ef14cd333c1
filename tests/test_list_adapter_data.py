"""The generator's records of the typed list adapters: names follow the
element's hash, and an adapter without its iterator type fails the build."""

import pytest

from repo_root import REPO

from bindings.generator import class_data, element_data, generate  # noqa: E402
from bindings.generator.class_data import DataError  # noqa: E402

pytestmark = pytest.mark.no_build


@pytest.fixture(scope="module")
def classes():
    return class_data.load_classes(REPO)


@pytest.fixture(scope="module")
def by_key(classes):
    return {(c["module"], c["name"]): c for c in classes}


@pytest.fixture(scope="module")
def elements(classes):
    generic = class_data.load_generic_types(REPO, classes)
    return {e["element"]: dict(e, index=i)
            for i, e in enumerate(element_data.load_element_types(REPO, classes, generic))}


@pytest.mark.parametrize("collection, element, digits", [
    ("CoordinateCollection", "Coordinate", "1966A762"),
    ("TabsCollection", "TabCollection", "BABD7827"),
    ("FloatPointNumCollection", "Double", "1BA766B5"),
])
def test_names_follow_the_elements_hash(by_key, elements, collection, element, digits):
    record = by_key[("", collection)]
    text = generate.adapter_initializer(record, elements)
    names = ["SiApiCntList_", "SiApiCntCollection_"]
    assert text == "{%s, &element_records[%d]}" % (
        ", ".join('"Zelmio.Tolmar.Generic.%s%s"' % (n, digits) for n in names), elements[element]["index"])
    assert generate.adapter_initializer(by_key[("", "Coordinate")], elements) is None


def test_an_adapter_without_its_iterator_type_is_refused(classes):
    generic = [g for g in class_data.load_generic_types(REPO, classes) if g["name"] != "_IterWrapper_242040B0"]
    with pytest.raises(DataError) as caught:
        element_data.load_element_types(REPO, classes, generic)
    assert str(caught.value) == "element type 'Shape': its iterator type is missing"
