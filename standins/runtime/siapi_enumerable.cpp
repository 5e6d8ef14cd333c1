// Zelmio.Tolmar.Interop.SiApiEnumerable and SiApiEnumerator: enumerables of
// items and the enumerators over them. Elements are built through the
// module's callbacks, as managed code builds them: strs, bytes, ints, None,
// and for an object item a new store object wrapped by its runtime type.

#include <cstring>

#include "managed_registry.h"
#include "siapi_objects.h"
#include "standin_export.h"
#include "text_utf.h"

namespace zelmio {
namespace standin {
namespace siapi {
namespace {

// MoveNext answers with one of these three codes. It writes the element only together with
// kMoveNextItem, and it returns kMoveNextEnd without raising anything itself, so the end of the
// items and a failed step stay distinct.
constexpr int32_t kMoveNextItem = 0;
constexpr int32_t kMoveNextEnd = 1;
constexpr int32_t kMoveNextFailed = 2;

// The result can be null, so build_element tests it before calling through it.
const PyObjApiCallbacks* object_api() {
    return static_cast<const PyObjApiCallbacks*>(stored_callback(Callback::PyObjApi));
}

// Besides the table itself, its value_builders pointer and the single builder can be null, and
// build_element tests all three levels before a call.
const PyStaticCallbacks* static_table() {
    return static_cast<const PyStaticCallbacks*>(stored_callback(Callback::PyStatic));
}

// A new reference to the element, or null (with a Python exception set by the
// module, or a managed one raised here).
PyObj build_element(const Item& item) {
    // A case that finds its callback returns directly. One whose callback is absent breaks out of
    // the switch and so reaches the managed exception at the end.
    switch (item.kind) {
    case Item::Text:
        return make_py_str(utf8_to_utf16(item.text));
    case Item::Bytes: {
        auto build = callback_as<BuildPyBytesFn>(Callback::PyBytesBuilder);
        if (!build) break;
        return build(item.bytes.data(), static_cast<int32_t>(item.bytes.size()));
    }
    case Item::None: {
        const PyObjApiCallbacks* api = object_api();
        if (!api) break;
        // The incref turns None into a reference of the caller's own, which keeps this case in
        // line with the builders that return new references.
        PyObj none = api->return_none();
        api->incref_object(none);
        return none;
    }
    case Item::Integer: {
        const PyStaticCallbacks* table = static_table();
        if (!table || !table->value_builders || !table->value_builders->build_int64) break;
        return table->value_builders->build_int64(item.integer);
    }
    case Item::Object: {
        const PyStaticCallbacks* table = static_table();
        if (!table || !table->value_builders || !table->value_builders->wrap_by_runtime_type)
            break;
        // The object and the key are both derived from item.text, so the type the module is told
        // to wrap by is the type the new object was given.
        uint64_t handle = new_object(item.text, nullptr);
        uint64_t key = type_key_of(item.text);
        return table->value_builders->wrap_by_runtime_type(handle, key);
    }
    }
    raise_managed_exception("System.NotSupportedException",
                            "the module handed over no callback to build this element");
    return nullptr;
}

// Null covers two cases, an unknown handle and an object that is no enumerator. MoveNext raises
// the same null reference exception for both.
std::shared_ptr<EnumeratorState> enumerator_of(uint64_t handle) {
    std::shared_ptr<SiObject> object = find_si_object(handle);
    return object ? object->enumerator : nullptr;
}

std::shared_ptr<EnumerableState> enumerable_of(uint64_t handle) {
    std::shared_ptr<SiObject> object = find_si_object(handle);
    return object ? object->enumerable : nullptr;
}

// The enumerator shares ownership of the source state, so the items outlive the enumerable's own
// object if that goes first. ROLE_DISPOSABLE is added so that the casts of SiApiDisposable find
// the role they ask for as well.
uint64_t new_enumerator(std::shared_ptr<EnumerableState> source, const std::string& type_name) {
    auto object = std::make_shared<SiObject>();
    object->roles = ROLE_ENUMERATOR | ROLE_DISPOSABLE;
    object->enumerator = std::make_shared<EnumeratorState>();
    object->enumerator->source = std::move(source);
    return add_si_object(type_name, std::move(object));
}

// The plus sign is how .NET writes a nested type, so "System.Collections.ArrayList" gives
// "System.Collections.ArrayList+Enumerator". An unknown handle leaves the first part empty, and
// both callers check the enumerable before they use the name.
std::string enumerator_type_name(uint64_t enumerable) {
    std::string name;
    with_object(enumerable, [&](ManagedObject& object) { name = object.type_name; });
    return name + "+Enumerator";
}

// ---- SiApiEnumerator --------------------------------------------------------------

int32_t MoveNext(uint64_t handle, PyObj* element) {
    EntryCall call(kEnumeratorClass, "MoveNext", {LogArg::handle(handle), LogArg::out()});
    // A scripted call returns before the enumerator is looked up, so its position does not move
    // and element is not written here.
    if (call.scripted()) return call.result<int32_t>();
    std::shared_ptr<EnumeratorState> state = enumerator_of(handle);
    if (!state) {
        raise_null_reference();
        return kMoveNextFailed;
    }
    // The reference stays valid for the whole step because the local state pointer holds the
    // enumerator's state, which in turn holds the source.
    const EnumerableState& source = *state->source;
    PyObj built;
    // A source with an element hook is read through the hook alone and its items are ignored. The
    // collections of siapi_lists.cpp work this way, as their values live elsewhere. A null element
    // with end still false means a failed build.
    if (source.element) {
        bool end = false;
        built = source.element(state->next, &end);
        if (end) return kMoveNextEnd;
    } else {
        // The size is read afresh at each step, so items added while an enumerator is open are
        // still reached, even after it has reported the end once.
        if (state->next >= source.items.size()) return kMoveNextEnd;
        built = build_element(source.items[state->next]);
    }
    // The position advances only after a successful build. With next at 2, a failed build leaves
    // it at 2, and the following call tries the same item again.
    if (!built) return kMoveNextFailed;
    ++state->next;
    *element = built;
    return kMoveNextItem;
}

int32_t EnumeratorIsAssignable(const ObjectRef* object) {
    return is_assignable(kEnumeratorClass, ROLE_ENUMERATOR, object);
}
int32_t EnumeratorTypeOf(uint64_t* type_handle) {
    return type_of(kEnumeratorClass, "System.Collections.IEnumerator", type_handle);
}
int32_t EnumeratorCastTo(const ObjectRef* object, uint64_t* handle) {
    return cast(kEnumeratorClass, "btp_CastTo", ROLE_ENUMERATOR, object, handle, true);
}
int32_t EnumeratorCastAs(const ObjectRef* object, uint64_t* handle) {
    return cast(kEnumeratorClass, "btp_CastAs", ROLE_ENUMERATOR, object, handle, false);
}

// ---- SiApiEnumerable --------------------------------------------------------------

int32_t GetEnumerator(uint64_t handle, TypedHandle* enumerator) {
    EntryCall call(kEnumerableClass, "GetEnumerator", {LogArg::handle(handle), LogArg::out()});
    if (call.scripted()) return call.result<int32_t>();
    std::shared_ptr<EnumerableState> source = enumerable_of(handle);
    if (!source) {
        raise_null_reference();
        return -1;
    }
    // The name is needed twice, once for the new object and once for type_key, and the two must
    // agree for the enumerator to be wrapped as the type it carries.
    std::string type_name = enumerator_type_name(handle);
    enumerator->handle = new_enumerator(std::move(source), type_name);
    enumerator->type_key = type_key_of(type_name);
    return 0;
}

// Bound by the module but never called by it: builds an empty enumerable.
int32_t CreateInstanceFromPyIterable(PyObj iterable, uint64_t* enumerable) {
    // The iterable is only logged; none of its elements are read.
    EntryCall call(kEnumerableClass, "CreateInstanceFromPyIterable",
                   {LogArg::pointer(iterable), LogArg::out()});
    if (call.scripted()) return call.result<int32_t>();
    auto object = std::make_shared<SiObject>();
    object->roles = ROLE_ENUMERABLE;
    object->enumerable = std::make_shared<EnumerableState>();
    *enumerable = add_si_object("System.Collections.ArrayList", std::move(object));
    return 0;
}

int32_t EnumerableIsAssignable(const ObjectRef* object) {
    return is_assignable(kEnumerableClass, ROLE_ENUMERABLE, object);
}
int32_t EnumerableTypeOf(uint64_t* type_handle) {
    return type_of(kEnumerableClass, "System.Collections.IEnumerable", type_handle);
}
int32_t EnumerableCastTo(const ObjectRef* object, uint64_t* handle) {
    return cast(kEnumerableClass, "btp_CastTo", ROLE_ENUMERABLE, object, handle, true);
}
int32_t EnumerableCastAs(const ObjectRef* object, uint64_t* handle) {
    return cast(kEnumerableClass, "btp_CastAs", ROLE_ENUMERABLE, object, handle, false);
}

// These checks stop the build when an entry's signature drifts from the function type declared in
// zelmio::siapi.
static_assert(std::is_same<decltype(&MoveNext), ::zelmio::siapi::MoveNextFn>::value, "shape");
static_assert(std::is_same<decltype(&GetEnumerator), ::zelmio::siapi::GetEnumeratorFn>::value,
              "shape");
static_assert(std::is_same<decltype(&CreateInstanceFromPyIterable),
                           ::zelmio::siapi::CreateInstanceFromPyIterableFn>::value, "shape");

// The strings are the names the entries are registered under. Both classes in this file have the
// same btp_ names, and the class each table is registered for keeps them apart.
const EntryDef kEnumeratorEntries[] = {
    entry("MoveNext", &MoveNext),
    entry("btp_IsAssignable", &EnumeratorIsAssignable),
    entry("btp_TypeOf", &EnumeratorTypeOf),
    entry("btp_CastTo", &EnumeratorCastTo),
    entry("btp_CastAs", &EnumeratorCastAs),
};
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterEnumerator, kEnumeratorClass, kEnumeratorEntries);

const EntryDef kEnumerableEntries[] = {
    entry("GetEnumerator", &GetEnumerator),
    entry("CreateInstanceFromPyIterable", &CreateInstanceFromPyIterable),
    entry("btp_IsAssignable", &EnumerableIsAssignable),
    entry("btp_TypeOf", &EnumerableTypeOf),
    entry("btp_CastTo", &EnumerableCastTo),
    entry("btp_CastAs", &EnumerableCastAs),
};
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterEnumerable, kEnumerableClass, kEnumerableEntries);

// The item goes into the shared state, so enumerators already open over this enumerable see it
// too.
bool add_item(uint64_t enumerable, Item item) {
    std::shared_ptr<EnumerableState> state = enumerable_of(enumerable);
    if (!state) return false;
    state->items.push_back(std::move(item));
    return true;
}

}  // namespace
}  // namespace siapi
}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;
using siapi::Item;

// A new, empty enumerable (type "System.Collections.ArrayList" by default).
STANDIN_EXPORT uint64_t standin_new_enumerable(const char* type_full_name_or_null) {
    auto object = std::make_shared<siapi::SiObject>();
    object->roles = siapi::ROLE_ENUMERABLE;
    object->enumerable = std::make_shared<siapi::EnumerableState>();
    return siapi::add_si_object(type_full_name_or_null ? type_full_name_or_null
                                                       : "System.Collections.ArrayList",
                                std::move(object));
}

// Items appended to an enumerable: 1, or 0 for a handle that is no enumerable.
STANDIN_EXPORT int32_t standin_enumerable_add_text(uint64_t enumerable, const char* utf8) {
    Item item;
    item.kind = Item::Text;
    // A null pointer is stored as an empty string, so it still adds one item.
    item.text = utf8 ? utf8 : "";
    return siapi::add_item(enumerable, std::move(item)) ? 1 : 0;
}

STANDIN_EXPORT int32_t standin_enumerable_add_bytes(uint64_t enumerable, const uint8_t* bytes,
                                                    int64_t count) {
    Item item;
    item.kind = Item::Bytes;
    // Null bytes or a count of zero or less add an empty bytes item; the call does not fail for
    // them.
    if (bytes && count > 0) item.bytes.assign(bytes, bytes + count);
    return siapi::add_item(enumerable, std::move(item)) ? 1 : 0;
}

STANDIN_EXPORT int32_t standin_enumerable_add_none(uint64_t enumerable) {
    // This relies on a default-constructed Item being of kind None.
    return siapi::add_item(enumerable, Item()) ? 1 : 0;
}

STANDIN_EXPORT int32_t standin_enumerable_add_integer(uint64_t enumerable, int64_t value) {
    Item item;
    item.kind = Item::Integer;
    item.integer = value;
    return siapi::add_item(enumerable, std::move(item)) ? 1 : 0;
}

// Each step over this item makes a new store object of the type and hands it
// to the module's wrap_by_runtime_type.
STANDIN_EXPORT int32_t standin_enumerable_add_object(uint64_t enumerable, const char* type_full_name) {
    // Null is refused here, unlike in the text variant, because the string names the type of the
    // objects to be made.
    if (!type_full_name) return 0;
    Item item;
    item.kind = Item::Object;
    item.text = type_full_name;
    return siapi::add_item(enumerable, std::move(item)) ? 1 : 0;
}

// A new enumerator over the enumerable's items, as GetEnumerator makes; 0 for
// a handle that is no enumerable.
STANDIN_EXPORT uint64_t standin_new_enumerator(uint64_t enumerable) {
    std::shared_ptr<siapi::EnumerableState> source = siapi::enumerable_of(enumerable);
    // Unlike GetEnumerator, this reports a bad handle only through the 0 and raises no managed
    // exception.
    if (!source) return 0;
    return siapi::new_enumerator(std::move(source), siapi::enumerator_type_name(enumerable));
}
