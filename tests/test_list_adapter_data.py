"""The generator's records of the typed list adapters: names follow the
element's hash, and an adapter without its iterator type fails the build."""
import os
import sys

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if REPO not in sys.path:
    sys.path.insert(0, REPO)

from bindings.generator import class_data, generate  # noqa: E402
from bindings.generator.class_data import DataError  # noqa: E402

pytestmark = pytest.mark.no_build


@pytest.fixture(scope="module")
def by_key():
    return {(c["module"], c["name"]): c for c in class_data.load_classes(REPO)}


@pytest.mark.parametrize("collection, element, digits", [
    ("CoordinateCollection", "&rec_class_Coordinate", "1966A762"),
    ("TabsCollection", "&rec_class_TabCollection", "BABD7827"),
    ("FloatPointNumCollection", "nullptr", "1BA766B5"),
])
def test_names_follow_the_elements_hash(by_key, collection, element, digits):
    record = by_key[("", collection)]
    text = generate.adapter_initializer(record, by_key, {"_IterWrapper_" + digits})
    names = ["SiApiCntList_", "SiApiCntCollection_", "SiApiEnumerable_"]
    assert text.startswith("{" + ", ".join('"Zelmio.Tolmar.Generic.%s%s"' % (n, digits) for n in names))
    assert '"_IterWrapper_%s", %s, ElementKind::' % (digits, element) in text
    assert generate.adapter_initializer(by_key[("", "Coordinate")], by_key, set()) is None


def test_an_adapter_without_its_iterator_type_is_refused(by_key):
    with pytest.raises(DataError) as caught:
        generate.adapter_initializer(by_key[("", "ShapeCollection")], by_key, {"_IterWrapper_1966A762"})
    assert str(caught.value) == "class ShapeCollection: no iterator type _IterWrapper_242040B0 for its list adapter"
