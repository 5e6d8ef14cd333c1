// The managed collections behind the collection, list, array and array-list
// wrapper types: Zelmio.Tolmar.Interop.SiApiCntCollection,
// SiApiReadOnlyCollectionBase, SiApiCntList, SiApiCollectionBase, SiApiArray
// and SiApiArrayList.
//
// A stand-in collection holds managed values: null, booleans, integers,
// doubles, strings, byte arrays and copies of store objects. They are read
// from the module's VariantArgs and built back into Python objects only
// through the callbacks the module handed over, as managed code does. Equality
// is the managed one (values of different kinds are never equal, store
// objects are equal when their string values are); Sort compares numbers with
// numbers, strings ordinally, and fails on anything else. Positions and
// ranges follow Python's list rules (a negative index of Insert, Pop and
// IndexBy counts from the end), so the wrappers can be checked against
// Python lists.
//
// The bulk entries (SqInplaceConcat, MpSetItems) accept a source that is a
// stand-in collection; standin_list_set_bulk makes them decline, so the
// module's element-by-element road can be driven as well.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "list_entry_shapes.h"
#include "managed_registry.h"
#include "siapi_objects.h"
#include "standin_export.h"

namespace zelmio {
namespace standin {
namespace siapi {
namespace {

using namespace static_callbacks;

// These are named arrays because Entries takes the class name as a template argument, and a string
// literal cannot be one. The same names appear in the call log and in the exception texts.
constexpr char kCollectionClass[] = "Zelmio.Tolmar.Interop.SiApiCntCollection";
constexpr char kReadOnlyBaseClass[] = "Zelmio.Tolmar.Interop.SiApiReadOnlyCollectionBase";
constexpr char kListClass[] = "Zelmio.Tolmar.Interop.SiApiCntList";
constexpr char kCollectionBaseClass[] = "Zelmio.Tolmar.Interop.SiApiCollectionBase";
constexpr char kArrayClass[] = "Zelmio.Tolmar.Interop.SiApiArray";
constexpr char kArrayListClass[] = "Zelmio.Tolmar.Interop.SiApiArrayList";

// Roles beyond those of siapi_objects.h.
enum ListRole : uint32_t {
    // Each role is a single bit of its own, so an object can hold several at once. They start at
    // 0x100 to stay apart from the roles of siapi_objects.h, with which they are combined in
    // kKinds.
    ROLE_COLLECTION = 0x100,
    ROLE_LIST = 0x200,
    ROLE_READ_ONLY_BASE = 0x400,
    ROLE_COLLECTION_BASE = 0x800,
    ROLE_ARRAY = 0x1000,
    ROLE_ARRAY_LIST = 0x2000,
};

// The numbers are used as indexes into kKinds and are also what callers of standin_new_list pass.
// A new kind therefore needs a row at the same position in kKinds, and the range check in
// standin_new_list has to cover it.
enum Kind : int32_t {
    KIND_COLLECTION = 0,
    KIND_READ_ONLY_BASE = 1,
    KIND_LIST = 2,
    KIND_COLLECTION_BASE = 3,
    KIND_ARRAY = 4,
    KIND_ARRAY_LIST = 5,
};

// What add_collection needs to know about a kind: the full set of role bits, and the type name
// used when the caller gives none.
struct KindInfo {
    uint32_t roles;
    const char* default_type;
};

// The rows stand in the order of Kind. ROLE_ENUMERABLE lets GetEnumerator's class accept the
// object, and ROLE_COLLECTION marks its state as a ListState. An array also has ROLE_LIST, so the
// list entries take it, and those that change the size are refused through fixed_size instead.
const KindInfo kKinds[] = {
    {ROLE_ENUMERABLE | ROLE_COLLECTION, "Zelmio.Standin.Collection"},
    {ROLE_ENUMERABLE | ROLE_COLLECTION | ROLE_READ_ONLY_BASE, "Zelmio.Standin.ReadOnlyCollection"},
    {ROLE_ENUMERABLE | ROLE_COLLECTION | ROLE_LIST, "Zelmio.Standin.List"},
    {ROLE_ENUMERABLE | ROLE_COLLECTION | ROLE_LIST | ROLE_COLLECTION_BASE,
     "Zelmio.Standin.CollectionBase"},
    {ROLE_ENUMERABLE | ROLE_COLLECTION | ROLE_LIST | ROLE_ARRAY, "System.Object[]"},
    {ROLE_ENUMERABLE | ROLE_COLLECTION | ROLE_LIST | ROLE_ARRAY_LIST,
     "System.Collections.ArrayList"},
};

// One managed value, tagged by type. Only the field that belongs to the type has a meaning; the
// others keep their defaults.
struct Value {
    // Unsigned keeps the 64 bits in the signed field, so 2^63 is stored as INT64_MIN with this
    // tag. Code that reads integer has to look at the type first.
    enum Type { Null, Boolean, Integer, Unsigned, Double, Text, Bytes, Object } type = Null;
    int64_t integer = 0;  // Boolean (0/1), Integer, Unsigned (the bits)
    double number = 0;
    std::u16string text;
    std::vector<uint8_t> bytes;
    ManagedObject object;  // a copy; each read makes a new store object of it
};

// Deriving from EnumerableState lets SiObject::enumerable point at it, so the enumerators of
// siapi_enumerable.cpp walk a collection without knowing this type. The contents are in values;
// the inherited items are not used by the entries here.
struct ListState : EnumerableState {
    std::vector<Value> values;
    // Tested by growable, and so only by entries that change the number of values. Setting an
    // item, Reverse and Sort still work on a fixed-size collection.
    bool fixed_size = false;
    int32_t length_bias = 0;  // added to SqLength, to make a collection lie about its size
    // A recorded figure only: EnsureCapacity raises it and standin_list_capacity reports it, while
    // no memory is reserved in values.
    int64_t capacity = 0;
};

// The switch of the bulk entries: accept, or hand the work back with this result.
std::atomic<bool> bulk_accept{true};
// Handed back as it is by SqInplaceConcat and MpSetItems while bulk_accept is false. Both switches
// apply to every collection at once, not to a single handle.
std::atomic<int32_t> bulk_decline_result{0};

// The result can be null. Callers go through have_callbacks before they use it.
const PyStaticCallbacks* table() {
    return static_cast<const PyStaticCallbacks*>(stored_callback(Callback::PyStatic));
}

const PyObjApiCallbacks* object_api() {
    return static_cast<const PyObjApiCallbacks*>(stored_callback(Callback::PyObjApi));
}

// Both tables are needed together, since building None uses the object API and nearly everything
// else the static table. Only the two table pointers are tested, not the members inside them.
bool have_callbacks() {
    if (table() && object_api()) return true;
    raise_managed_exception("System.InvalidOperationException",
                            "the module handed over no PyStaticCallbacks");
    return false;
}

void raise_fixed_size() {
    raise_managed_exception("System.NotSupportedException", "Collection was of a fixed size.");
}

// For entries that have no return code for a bad index, such as SqGetItemNoCheck, and for slices
// that leave the list. SqGetItem, SqSetItem, RemoveAt and Pop return 2 instead and raise nothing
// for it.
void raise_out_of_range() {
    raise_managed_exception("System.ArgumentOutOfRangeException",
                            "Index was out of range. Must be non-negative and less than the size "
                            "of the collection.");
}

// ---- values --------------------------------------------------------------------------

std::u16string text_of(const StrView& view) {
    std::u16string text;
    for (int32_t i = 0; i < view.length; ++i) {
        // The width is the number of bytes per code point; anything other than 1 or 2 is read as
        // 4.
        uint32_t c = view.width == 1   ? static_cast<const uint8_t*>(view.data)[i]
                     : view.width == 2 ? static_cast<const uint16_t*>(view.data)[i]
                                       : static_cast<const uint32_t*>(view.data)[i];
        // Managed strings are UTF-16, so a code point above 0xFFFF becomes a surrogate pair. For
        // 0x1F600 the rest is 0xF600, its upper part 0x3D gives 0xD83D, and its lower ten bits
        // 0x200 give 0xDE00. Smaller values, lone surrogates included, pass through unchanged.
        if (c >= 0x10000) {
            c -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(c));
        }
    }
    return text;
}

// Reads the argument as managed code does; false with an exception set.
bool read_value(const VariantArg* variant, Value* out) {
    // The variant must not be null here, although variant_arg can log a null one. On failure out
    // may be partly filled, so callers read into a local value and drop it when this returns
    // false.
    if (!have_callbacks()) return false;
    const ValueReaders* r = table()->value_readers;
    PyObj o = variant->object;
    switch (variant->code) {
    case VARIANT_NONE:
        out->type = Value::Null;
        return true;
    case VARIANT_BOOL:
        out->type = Value::Boolean;
        // Storing exactly 0 or 1 lets values_equal and less compare booleans as plain integers.
        out->integer = r->read_truth(o) ? 1 : 0;
        return true;
    case VARIANT_INT:
        // Codes 1 and 2 both leave a signed value in integer. Code 3 leaves the bits of an
        // unsigned one in the same field, which is why it needs its own type. Any other code
        // counts as a failure.
        switch (r->read_integer(o, &out->integer)) {
        case 1:
        case 2: out->type = Value::Integer; return true;
        case 3: out->type = Value::Unsigned; return true;
        default: return false;
        }
    case VARIANT_FLOAT:
        out->type = Value::Double;
        return r->read_double(o, &out->number) != 0;
    case VARIANT_STR: {
        StrView view = {};
        // The view gives access to the string's own data, and text_of copies it, so the stored
        // value does not depend on the Python object afterwards.
        if (!r->fill_str_view(o, &view)) return false;
        out->type = Value::Text;
        out->text = text_of(view);
        return true;
    }
    case VARIANT_BYTES: {
        const BufferHolder* h = table()->buffer_holder;
        // The module decides at run time how large its holder is, so the storage is allocated from
        // size() and has to be initialised before get uses it.
        std::vector<uint8_t> holder(static_cast<size_t>(h->size()));
        h->init(holder.data());
        ByteArrayView view = {0, -1, nullptr};
        int32_t got = h->get(o, holder.data(), &view);
        // Empty bytes skip the copy and leave out->bytes empty, which is still a success as long
        // as get reported one.
        if (got && view.length > 0)
            out->bytes.assign(static_cast<const uint8_t*>(view.data),
                              static_cast<const uint8_t*>(view.data) + view.length);
        // The release follows the copy, so view.data is read while the buffer is still held. It
        // depends on held and not on got, so a hold taken by a call that then failed is given back
        // too.
        if (view.held == 1) h->release(holder.data());
        out->type = Value::Bytes;
        return got != 0;
    }
    case VARIANT_OBJECT:
    case VARIANT_STRUCT:
        out->type = Value::Object;
        // The whole object is copied inside the callback. Later changes to the store object, or
        // its release, do not reach the collection.
        if (!with_object(variant->handle, [&](ManagedObject& object) { out->object = object; })) {
            raise_null_reference();
            return false;
        }
        // The copy drops the original's permanent flag, so the store objects that build_value
        // makes from it do not inherit it.
        out->object.permanent = false;
        return true;
    default:
        raise_managed_exception("System.NotSupportedException",
                                "the stand-in collections hold no values of variant code " +
                                    std::to_string(variant->code));
        return false;
    }
}

// A new reference to the value as a Python object, or null with an exception.
PyObj build_value(const Value& value) {
    // Used for single items, for enumeration through the element hook and for standin_list_values,
    // so all three give the same Python object for a value.
    if (!have_callbacks()) return nullptr;
    const ValueBuilders* b = table()->value_builders;
    switch (value.type) {
    case Value::Null: {
        PyObj none = object_api()->return_none();
        // The incref gives the caller a reference of its own, as the other cases do.
        object_api()->incref_object(none);
        return none;
    }
    case Value::Boolean: return b->build_bool(value.integer ? 1 : 0);
    case Value::Integer: return b->build_int64(value.integer);
    case Value::Unsigned: return b->build_uint64(static_cast<uint64_t>(value.integer));
    case Value::Double: return b->build_double(value.number);
    case Value::Text: return make_py_str(value.text);
    case Value::Bytes: {
        auto build = callback_as<BuildPyBytesFn>(Callback::PyBytesBuilder);
        if (!build) break;
        return build(value.bytes.data(), static_cast<int32_t>(value.bytes.size()));
    }
    case Value::Object: {
        // add_object consumes what it is given, so a copy goes in and the collection keeps its
        // value for the next read. The key is taken before the move, because copy must not be read
        // after it. Two reads of one item therefore give two handles.
        ManagedObject copy = value.object;
        uint64_t key = copy.type_key;
        uint64_t handle = add_object(std::move(copy));
        return b->wrap_by_runtime_type(handle, key);
    }
    }
    // Reached when the bytes builder is missing; the other types return from within the switch.
    raise_managed_exception("System.NotSupportedException", "no builder for this value");
    return nullptr;
}

// Boolean is left out although it uses the same field, so true and 1 are not equal here, unlike in
// Python.
bool is_integral(const Value& v) { return v.type == Value::Integer || v.type == Value::Unsigned; }

// -1, 0, 1 between two integers of either signedness.
int compare_integral(const Value& a, const Value& b) {
    // An unsigned value whose stored bits are negative exceeds every signed one, so it wins
    // outright against a value that fits. For example, the unsigned 2^64-1 and the signed -1 have
    // the same bits, yet the first compares as greater.
    bool a_big = a.type == Value::Unsigned && a.integer < 0;  // beyond INT64_MAX
    bool b_big = b.type == Value::Unsigned && b.integer < 0;
    if (a_big != b_big) return a_big ? 1 : -1;
    // Both are beyond INT64_MAX, so they are compared as unsigned numbers.
    if (a_big) {
        uint64_t x = static_cast<uint64_t>(a.integer), y = static_cast<uint64_t>(b.integer);
        return x < y ? -1 : x > y;
    }
    // Here neither value is beyond INT64_MAX, so the signed fields hold the true numbers even if
    // one is tagged Unsigned.
    return a.integer < b.integer ? -1 : a.integer > b.integer;
}

bool values_equal(const Value& a, const Value& b) {
    // Integers come before the type test, because 5 read as Integer and 5 read as Unsigned are the
    // same number. An integer and a double stay unequal, so 1 does not match 1.0.
    if (is_integral(a) && is_integral(b)) return compare_integral(a, b) == 0;
    if (a.type != b.type) return false;
    switch (a.type) {
    case Value::Null: return true;
    case Value::Boolean: return a.integer == b.integer;
    // This is the plain floating-point comparison, so a NaN is not found by Remove, IndexBy or
    // SqContains, not even by the same NaN.
    case Value::Double: return a.number == b.number;
    case Value::Text: return a.text == b.text;
    case Value::Bytes: return a.bytes == b.bytes;
    case Value::Object:
        // Without a string value on both sides two objects are unequal, even if both are copies of
        // one store object.
        return a.object.has_string && b.object.has_string &&
               a.object.string_value == b.object.string_value;
    default: return false;
    }
}

// Comparer.Default: null first, then values of one comparable kind.
bool comparable(const Value& a, const Value& b) {
    // Null goes with every value, while bytes and objects go with nothing but null. The relation
    // is not transitive: 1 and "a" can each be compared with null but not with each other, which
    // is why Sort tests pairs.
    if (a.type == Value::Null || b.type == Value::Null) return true;
    if (is_integral(a) && is_integral(b)) return true;
    return a.type == b.type &&
           (a.type == Value::Boolean || a.type == Value::Double || a.type == Value::Text);
}

// Both values must have passed comparable, since the last line takes anything left over to be
// text. Null sorts before all other values and is not less than another null, as a strict ordering
// requires.
bool less(const Value& a, const Value& b) {
    if (a.type == Value::Null || b.type == Value::Null)
        return a.type == Value::Null && b.type != Value::Null;
    if (is_integral(a)) return compare_integral(a, b) < 0;
    if (a.type == Value::Double) return a.number < b.number;
    if (a.type == Value::Boolean) return a.integer < b.integer;
    // The comparison goes by UTF-16 unit, so a character stored as a surrogate pair sorts before
    // U+FFFD, although its code point is higher.
    return a.text < b.text;
}

// ---- the collections --------------------------------------------------------------

std::shared_ptr<ListState> state_of(const char* class_name, uint64_t handle, uint32_t role) {
    std::shared_ptr<SiObject> object = find_si_object(handle);
    // An unknown handle counts as a null reference, while a known object without the role is an
    // invalid cast; the wrappers can tell the two apart by the exception type.
    if (!object) {
        raise_null_reference();
        return nullptr;
    }
    // All bits of role are required. ROLE_COLLECTION is asked for as well, whatever the role is,
    // because the cast below is only valid for objects made by add_collection.
    if ((object->roles & role) != role || !(object->roles & ROLE_COLLECTION)) {
        raise_managed_exception("System.InvalidCastException",
                                std::string("The object does not implement ") + class_name + ".");
        return nullptr;
    }
    return std::static_pointer_cast<ListState>(object->enumerable);
}

// The state for a new collection. It comes with the element hook set, which is what makes MoveNext
// read values and not the inherited items.
std::shared_ptr<ListState> new_state(Kind kind) {
    auto state = std::make_shared<ListState>();
    state->fixed_size = kind == KIND_ARRAY;
    ListState* raw = state.get();  // the hook lives inside the state it reads
    // Capturing the shared pointer would make the state own itself through the hook, and it would
    // never be freed. The plain pointer stays valid because the hook can only be reached through
    // the state.
    state->element = [raw](size_t index, bool* end) -> PyObj {
        if (index >= raw->values.size()) {
            *end = true;
            return nullptr;
        }
        // A failed build returns null while end is still false, which MoveNext reports as a
        // failure and not as the end.
        return build_value(raw->values[index]);
    };
    return state;
}

// The kind is used as an index unchecked. It comes either from a template argument or from
// standin_new_list, which checks the range first.
uint64_t add_collection(Kind kind, const char* type_name) {
    auto object = std::make_shared<SiObject>();
    object->roles = kKinds[kind].roles;
    object->enumerable = new_state(kind);
    return add_si_object(type_name ? type_name : kKinds[kind].default_type, std::move(object));
}

// The index is 64 bits wide so that callers can pass start + k * step without the sum wrapping
// round in 32 bits. Negative indexes are out of range here; entries that accept them convert them
// first.
bool in_range(const ListState& s, int64_t index) {
    return index >= 0 && index < static_cast<int64_t>(s.values.size());
}

// A Python-style position: negative counts from the end, then clamped to [0, n].
int64_t clamp_position(int64_t position, int64_t n) {
    // With n = 3, -1 becomes 2, -5 becomes -2 and then 0, and 7 becomes 3. The result can equal n,
    // so it is a place to insert or stop at and not necessarily an element.
    if (position < 0) position = std::max<int64_t>(position + n, 0);
    return std::min(position, n);
}

// Only the variant's code goes into the log, not its value; a null variant is logged as -1.
LogArg variant_arg(const VariantArg* variant) {
    return LogArg::text("variant:" + std::to_string(variant ? variant->code : -1));
}

// The values of another stand-in collection, or false when the object is none.
bool source_values(const ObjectRef* source, std::vector<Value>* out) {
    // Nothing is raised when the source is unsuitable; the caller turns false into a declined bulk
    // operation. Because the values are copied, source and target may be the same collection.
    if (!source || !source->handle) return false;
    std::shared_ptr<SiObject> object = find_si_object(source->handle);
    if (!object || !(object->roles & ROLE_COLLECTION)) return false;
    *out = std::static_pointer_cast<ListState>(object->enumerable)->values;  // a snapshot
    return true;
}

// ---- the entries, per managed class -----------------------------------------------------
// Class: the managed class; Role: what the object must be; Interface: what
// btp_TypeOf names; FromLowest: MpRemoveItems takes a contiguous slice (step
// -1) from its lowest index, as the array list's does.

template <const char* Class, uint32_t Role, bool FromLowest = false>
struct Entries {
    // Fixes the class name and the role for this instantiation, so the entries below only pass the
    // handle.
    static std::shared_ptr<ListState> state(uint64_t handle) { return state_of(Class, handle, Role); }

    static int32_t SqLength(uint64_t handle) {
        EntryCall call(Class, "SqLength", {LogArg::handle(handle)});
        if (call.scripted()) return call.result<int32_t>();
        auto s = state(handle);
        if (!s) return -1;
        // The bias changes only this reported number. Index checks, searches and enumeration use
        // the real size, so with three values and a bias of 2 the length is 5, yet SqGetItem at
        // index 3 returns 2.
        return static_cast<int32_t>(s->values.size()) + s->length_bias;
    }

    static int32_t SqContains(uint64_t handle, const VariantArg* value) {
        EntryCall call(Class, "SqContains", {LogArg::handle(handle), variant_arg(value)});
        if (call.scripted()) return call.result<int32_t>();
        auto s = state(handle);
        Value v;
        // A failure gives 0 as well, the same as a value that is absent; only the raised exception
        // distinguishes them. The argument is read once, before the search.
        if (!s || !read_value(value, &v)) return 0;
        for (const Value& element : s->values)
            if (values_equal(element, v)) return 1;
        return 0;
    }

    static int32_t CountOf(uint64_t handle, const VariantArg* value) {
        EntryCall call(Class, "CountOf", {LogArg::handle(handle), variant_arg(value)});
        if (call.scripted()) return call.result<int32_t>();
        auto s = state(handle);
        Value v;
        // As in SqContains, 0 can also mean that the handle or the argument failed.
        if (!s || !read_value(value, &v)) return 0;
        int32_t count = 0;
        for (const Value& element : s->values) count += values_equal(element, v) ? 1 : 0;
        return count;
    }

    static int32_t SqGetItem(uint64_t handle, int32_t index, PyObj* element) {
        EntryCall call(Class, "SqGetItem",
                       {LogArg::handle(handle), LogArg::integer(index), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        auto s = state(handle);
        // The results are 0 for success, 1 for a failure with an exception set and 2 for an index
        // outside the list with none raised. A negative index gives 2, as it is not counted from
        // the end here. The element is written only on success.
        if (!s) return 1;
        if (!in_range(*s, index)) return 2;
        PyObj built = build_value(s->values[static_cast<size_t>(index)]);
        if (!built) return 1;
        *element = built;
        return 0;
    }

    static PyObj SqGetItemNoCheck(uint64_t handle, int32_t index) {
        EntryCall call(Class, "SqGetItemNoCheck", {LogArg::handle(handle), LogArg::integer(index)});
        // This entry returns an object and not a code, so a scripted call gives null whatever was
        // scripted.
        if (call.scripted()) return nullptr;
        auto s = state(handle);
        if (!s) return nullptr;
        // Despite its name the entry checks the index. It has no return code for the case, so it
        // raises an exception.
        if (!in_range(*s, index)) {
            raise_out_of_range();
            return nullptr;
        }
        return build_value(s->values[static_cast<size_t>(index)]);
    }

    static int32_t SqSetItem(uint64_t handle, int32_t index, const VariantArg* value) {
        EntryCall call(Class, "SqSetItem",
                       {LogArg::handle(handle), LogArg::integer(index), variant_arg(value)});
        if (call.scripted()) return call.result<int32_t>();
        auto s = state(handle);
        if (!s) return 1;
        // The index is tested before the argument is read, so a bad index gives 2 even if the
        // value could not have been converted.
        if (!in_range(*s, index)) return 2;
        Value v;
        if (!read_value(value, &v)) return 1;
        s->values[static_cast<size_t>(index)] = std::move(v);
        return 0;
    }

    // The common body of the two entries below. The method name is passed in so that each call is
    // logged under the name it was made by.
    static void set_unchecked(const char* method, uint64_t handle, int32_t index,
                              const VariantArg* value) {
        EntryCall call(Class, method,
                       {LogArg::handle(handle), LogArg::integer(index), variant_arg(value)});
        if (call.scripted()) return;
        auto s = state(handle);
        if (!s) return;
        if (!in_range(*s, index)) {
            raise_out_of_range();
            return;
        }
        Value v;
        if (read_value(value, &v)) s->values[static_cast<size_t>(index)] = std::move(v);
    }

    // The spelling matters: the list's table registers this name, while those of the array and the
    // array list register SqSetItemNoChek. The names are how the entries are found, so both have
    // to stay as they are.
    static void SqSetItemNoCheck(uint64_t handle, int32_t index, const VariantArg* value) {
        set_unchecked("SqSetItemNoCheck", handle, index, value);
    }

    static void SqSetItemNoChek(uint64_t handle, int32_t index, const VariantArg* value) {
        set_unchecked("SqSetItemNoChek", handle, index, value);
    }

    // The list for a change of size, or null after raising.
    static std::shared_ptr<ListState> growable(uint64_t handle) {
        // Null means an exception is already set, either by state_of or for the fixed size, so
        // callers just return their failure value.
        auto s = state(handle);
        if (s && s->fixed_size) {
            raise_fixed_size();
            return nullptr;
        }
        return s;
    }

    static void Add(uint64_t handle, const VariantArg* value) {
        EntryCall call(Class, "Add", {LogArg::handle(handle), variant_arg(value)});
        if (call.scripted()) return;
        auto s = growable(handle);
        Value v;
        // The value is read completely before the append, so an argument that cannot be converted
        // leaves the list unchanged.
        if (s && read_value(value, &v)) s->values.push_back(std::move(v));
    }

    static void Insert(uint64_t handle, int32_t index, const VariantArg* value) {
        EntryCall call(Class, "Insert",
                       {LogArg::handle(handle), LogArg::integer(index), variant_arg(value)});
        if (call.scripted()) return;
        auto s = growable(handle);
        Value v;
        if (!s || !read_value(value, &v)) return;
        // Every index is accepted, as with Python's insert. For three values, -1 inserts before
        // the last one, 10 appends and -10 inserts at the front.
        int64_t at = clamp_position(index, static_cast<int64_t>(s->values.size()));
        s->values.insert(s->values.begin() + at, std::move(v));
    }

    static int32_t Remove(uint64_t handle, const VariantArg* value) {
        EntryCall call(Class, "Remove", {LogArg::handle(handle), variant_arg(value)});
        if (call.scripted()) return call.result<int32_t>();
        auto s = growable(handle);
        Value v;
        if (!s || !read_value(value, &v)) return 0;
        // Only the first equal value goes. The loop returns straight after the erase, which has
        // invalidated the iterator.
        for (auto it = s->values.begin(); it != s->values.end(); ++it) {
            if (values_equal(*it, v)) {
                s->values.erase(it);
                return 1;
            }
        }
        return 0;
    }

    static int32_t RemoveAt(uint64_t handle, int32_t index) {
        EntryCall call(Class, "RemoveAt", {LogArg::handle(handle), LogArg::integer(index)});
        if (call.scripted()) return call.result<int32_t>();
        auto s = growable(handle);
        if (!s) return 1;
        // The index is taken as it is, so a negative one gives 2; only Pop, Insert and IndexBy
        // count from the end.
        if (!in_range(*s, index)) return 2;
        s->values.erase(s->values.begin() + index);
        return 0;
    }

    static int32_t Pop(uint64_t handle, int32_t index_given, int32_t index, PyObj* element) {
        EntryCall call(Class, "Pop",
                       {LogArg::handle(handle), LogArg::integer(index_given),
                        LogArg::integer(index), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        auto s = growable(handle);
        // The results are 0 for success, 1 for an empty list, 2 for an index outside it and 3 for
        // a failure with an exception set. The empty list is tested first, so it gives 1 even when
        // an index was given.
        if (!s) return 3;
        if (s->values.empty()) return 1;
        int64_t n = static_cast<int64_t>(s->values.size());
        // Without a given index the last value is taken. Otherwise a negative one is shifted once:
        // with n = 3, -1 becomes 2, while -4 becomes -1 and is reported as out of range. Unlike
        // Insert, it does not clamp.
        int64_t at = index_given ? index : n - 1;
        if (at < 0) at += n;
        if (!in_range(*s, at)) return 2;
        // The Python object is built before the erase, so a failed build leaves the value in the
        // list.
        PyObj built = build_value(s->values[static_cast<size_t>(at)]);
        if (!built) return 3;
        s->values.erase(s->values.begin() + at);
        *element = built;
        return 0;
    }

    static void Clear(uint64_t handle) {
        EntryCall call(Class, "Clear", {LogArg::handle(handle)});
        if (call.scripted()) return;
        // A fixed-size collection refuses this even when it is already empty.
        auto s = growable(handle);
        if (s) s->values.clear();
    }

    static void Reverse(uint64_t handle) {
        EntryCall call(Class, "Reverse", {LogArg::handle(handle)});
        if (call.scripted()) return;
        // The number of values stays the same, so this takes state and not growable, and arrays
        // can be reversed.
        auto s = state(handle);
        if (s) std::reverse(s->values.begin(), s->values.end());
    }

    static int32_t SqInplaceConcat(uint64_t handle, const ObjectRef* other) {
        EntryCall call(Class, "SqInplaceConcat", {LogArg::handle(handle), LogArg::ref(other)});
        if (call.scripted()) return call.result<int32_t>();
        // The switch is tested before the handle, so a declined call raises nothing, even for a
        // bad handle.
        if (!bulk_accept) return bulk_decline_result;
        auto s = growable(handle);
        if (!s) return 0;
        std::vector<Value> more;
        if (!source_values(other, &more)) return 0;
        // The new values come from a copy, so appending a list to itself doubles it once: [1, 2]
        // becomes [1, 2, 1, 2].
        s->values.insert(s->values.end(), more.begin(), more.end());
        return 1;
    }

    static void SqInplaceRepeat(uint64_t handle, int32_t count) {
        EntryCall call(Class, "SqInplaceRepeat", {LogArg::handle(handle), LogArg::integer(count)});
        if (call.scripted()) return;
        auto s = growable(handle);
        if (!s) return;
        // The copy is needed because the list is emptied and refilled. A count of 3 turns [1, 2]
        // into six values, 1 leaves it as it was, and zero or less leaves it empty, as in Python.
        std::vector<Value> once = s->values;
        s->values.clear();
        for (int32_t i = 0; i < count; ++i) s->values.insert(s->values.end(), once.begin(), once.end());
    }

    static int32_t MpSetItems(uint64_t handle, const ObjectRef* source, int32_t start,
                              int32_t count, int32_t step) {
        EntryCall call(Class, "MpSetItems",
                       {LogArg::handle(handle), LogArg::ref(source), LogArg::integer(start),
                        LogArg::integer(count), LogArg::integer(step)});
        if (call.scripted()) return call.result<int32_t>();
        if (!bulk_accept) return bulk_decline_result;
        // Items are replaced one for one and the size does not change, so arrays are allowed.
        auto s = state(handle);
        if (!s) return 0;
        std::vector<Value> values;
        if (!source_values(source, &values) || static_cast<int64_t>(values.size()) != count)
            return 0;
        // All positions are checked before the first write, so a slice that leaves the list
        // changes nothing. Start 4, count 3 and step -2 stand for positions 4, 2 and 0, and the
        // source's values are assigned in that order.
        for (int32_t k = 0; k < count; ++k) {
            if (!in_range(*s, start + static_cast<int64_t>(k) * step)) {
                raise_out_of_range();
                return 0;
            }
        }
        for (int32_t k = 0; k < count; ++k)
            s->values[static_cast<size_t>(start + static_cast<int64_t>(k) * step)] = values[k];
        return 1;
    }

    static void MpRemoveItems(uint64_t handle, int32_t start, int32_t count, int32_t step) {
        EntryCall call(Class, "MpRemoveItems",
                       {LogArg::handle(handle), LogArg::integer(start), LogArg::integer(count),
                        LogArg::integer(step)});
        if (call.scripted()) return;
        auto s = growable(handle);
        // A count of zero or less removes nothing, and the start and step are then not examined.
        if (!s || count <= 0) return;
        // The meaning of start differs here. For the array list, start 1 with count 3 and step -1
        // removes 1, 2 and 3. In the other classes the same positions are given as start 3, since
        // there start is the highest index.
        if (FromLowest && step == -1) {
            // The sum is made in 64 bits, so a large start and count cannot wrap round and pass
            // the test.
            if (start < 0 || start + static_cast<int64_t>(count) > static_cast<int64_t>(s->values.size())) {
                raise_out_of_range();
                return;
            }
            s->values.erase(s->values.begin() + start, s->values.begin() + start + count);
            return;
        }
        // The loop below relies on falling positions. With a step of zero or more, each erase
        // would shift the values that are still to be removed.
        if (step >= 0) {
            raise_managed_exception("System.ArgumentException", "the step must be negative");
            return;
        }
        // The whole range is checked before anything is erased, so a bad slice leaves the list as
        // it was.
        for (int32_t k = 0; k < count; ++k) {
            if (!in_range(*s, start + static_cast<int64_t>(k) * step)) {
                raise_out_of_range();
                return;
            }
        }
        // From the highest index down, so the lower ones stay where they are.
        for (int32_t k = 0; k < count; ++k)
            s->values.erase(s->values.begin() + (start + static_cast<int64_t>(k) * step));
    }

    static void Sort(uint64_t handle, int32_t reverse) {
        EntryCall call(Class, "Sort", {LogArg::handle(handle), LogArg::integer(reverse)});
        if (call.scripted()) return;
        auto s = state(handle);
        if (!s) return;
        // Every pair is tested, because neighbours are not enough: in [1, null, "a"] each
        // neighbouring pair is comparable, but 1 and "a" are not. Testing first means a failure
        // leaves the order untouched, and less only sees pairs it can handle. The cost grows with
        // the square of the length.
        for (size_t i = 1; i < s->values.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                if (!comparable(s->values[i], s->values[j])) {
                    raise_managed_exception("System.InvalidOperationException",
                                            "Failed to compare two elements in the array.");
                    return;
                }
            }
        }
        // Stable both ways, as Python's sort is.
        if (reverse)
            std::stable_sort(s->values.begin(), s->values.end(),
                             [](const Value& a, const Value& b) { return less(b, a); });
        else
            std::stable_sort(s->values.begin(), s->values.end(), less);
    }

    static int32_t IndexBy(uint64_t handle, int32_t start_given, int32_t start,
                           int32_t stop_given, int32_t stop, const VariantArg* value) {
        EntryCall call(Class, "IndexBy",
                       {LogArg::handle(handle), LogArg::integer(start_given), LogArg::integer(start),
                        LogArg::integer(stop_given), LogArg::integer(stop), variant_arg(value)});
        if (call.scripted()) return call.result<int32_t>();
        auto s = state(handle);
        Value v;
        // A failure gives -1, the same as a value that is not found, and is recognised by its
        // exception.
        if (!s || !read_value(value, &v)) return -1;
        int64_t n = static_cast<int64_t>(s->values.size());
        // A bound that was not given stands for that end of the list; its number is ignored. With
        // four values, a start of -2 and no stop, positions 2 and 3 are searched. The result is
        // counted from the front of the list and not from start. If from is not below to, nothing
        // is searched.
        int64_t from = start_given ? clamp_position(start, n) : 0;
        int64_t to = stop_given ? clamp_position(stop, n) : n;
        for (int64_t i = from; i < to; ++i)
            if (values_equal(s->values[static_cast<size_t>(i)], v)) return static_cast<int32_t>(i);
        return -1;
    }

    static void EnsureCapacity(uint64_t handle, int32_t additional) {
        EntryCall call(Class, "EnsureCapacity", {LogArg::handle(handle), LogArg::integer(additional)});
        if (call.scripted()) return;
        // An array is refused for its fixed size before the argument is looked at.
        auto s = growable(handle);
        if (!s) return;
        if (additional < 0) {
            raise_managed_exception("System.ArgumentOutOfRangeException",
                                    "Non-negative number required.");
            return;
        }
        // The room is counted from the present size and never shrinks: three values and 10 more
        // record 13, and a later request for 2 more leaves it at 13.
        s->capacity = std::max<int64_t>(s->capacity, static_cast<int64_t>(s->values.size()) + additional);
    }

    // Bound by the module but never called by it: an empty collection.
    template <Kind K>
    static int32_t create(const char* method, PyObj source, uint64_t* handle) {
        // The source is only logged. K decides the roles and the default type name of the result,
        // while Class and method only say under which name the call is logged.
        EntryCall call(Class, method, {LogArg::pointer(source), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        *handle = add_collection(K, nullptr);
        return 0;
    }

    static int32_t IsAssignable(const ObjectRef* object) {
        // ROLE_COLLECTION is added to the role, matching what state_of asks for, so an object that
        // passes here is also accepted by the entries.
        return is_assignable(Class, Role | ROLE_COLLECTION, object);
    }
    static int32_t CastTo(const ObjectRef* object, uint64_t* handle) {
        // Apart from the logged name, only the last argument differs from CastAs.
        return cast(Class, "btp_CastTo", Role | ROLE_COLLECTION, object, handle, true);
    }
    static int32_t CastAs(const ObjectRef* object, uint64_t* handle) {
        return cast(Class, "btp_CastAs", Role | ROLE_COLLECTION, object, handle, false);
    }

    static int32_t ReInterpretObj(uint64_t object, uint64_t* handle) {
        EntryCall call(Class, "btp_ReInterpretObj", {LogArg::handle(object), LogArg::out()});
        if (call.scripted()) return call.result<int32_t>();
        *handle = 0;
        // Existence is tested apart from find_si_object, so a store object of some other sort
        // gives an invalid cast and only an unknown handle a null reference.
        if (!object_exists(object)) {
            raise_null_reference();
            return 0;
        }
        std::shared_ptr<SiObject> found = find_si_object(object);
        // Comparing the masked bits with the full mask demands both roles; a plain test for
        // non-zero would be satisfied by either one.
        if (!found || (found->roles & (Role | ROLE_COLLECTION)) != (Role | ROLE_COLLECTION)) {
            raise_managed_exception("System.InvalidCastException",
                                    std::string("The object cannot be reinterpreted by ") + Class +
                                        ".");
            return 0;
        }
        *handle = alias_handle(object);
        // On success the caller has a further handle to the same object, so changes made through
        // either are seen through both. A failure returns 0 with the handle set to 0.
        return 1;
    }
};

using CollectionEntries = Entries<kCollectionClass, ROLE_COLLECTION>;
using ReadOnlyBaseEntries = Entries<kReadOnlyBaseClass, ROLE_READ_ONLY_BASE>;
using ListClassEntries = Entries<kListClass, ROLE_LIST>;
using CollectionBaseEntries = Entries<kCollectionBaseClass, ROLE_COLLECTION_BASE>;
using ArrayEntries = Entries<kArrayClass, ROLE_ARRAY>;
using ArrayListEntries = Entries<kArrayListClass, ROLE_ARRAY_LIST, true>;

// These functions stand outside Entries because the managed type name differs per class and is not
// among the template's parameters.
int32_t CollectionTypeOf(uint64_t* t) { return type_of(kCollectionClass, "System.Collections.ICollection", t); }
int32_t ReadOnlyBaseTypeOf(uint64_t* t) {
    return type_of(kReadOnlyBaseClass, "System.Collections.ReadOnlyCollectionBase", t);
}
int32_t ListTypeOf(uint64_t* t) { return type_of(kListClass, "System.Collections.IList", t); }
int32_t CollectionBaseTypeOf(uint64_t* t) {
    return type_of(kCollectionBaseClass, "System.Collections.CollectionBase", t);
}
int32_t ArrayTypeOf(uint64_t* t) { return type_of(kArrayClass, "System.Array", t); }
int32_t ArrayListTypeOf(uint64_t* t) {
    return type_of(kArrayListClass, "System.Collections.ArrayList", t);
}

// The three wrappers give create the signature the tables need and add the method name for the
// log. The word template is required because E is a template parameter.
template <class E, Kind K>
int32_t CreateFromPyList(PyObj source, uint64_t* handle) {
    return E::template create<K>("CreateInstanceFromPyList", source, handle);
}
template <class E, Kind K>
int32_t CreateFromPySequence(PyObj source, uint64_t* handle) {
    return E::template create<K>("CreateInstanceFromPySequence", source, handle);
}
template <class E, Kind K>
int32_t CreateFromPyIterable(PyObj source, uint64_t* handle) {
    return E::template create<K>("CreateInstanceFromPyIterable", source, handle);
}

// The shapes the module calls.
template <class F, class G>
constexpr bool same_shape(G) { return std::is_same<F, G>::value; }
// Checking one instantiation is enough, because Entries gives each method the same signature for
// every class. That is why SqLength and EnsureCapacity are checked here although the list's table
// does not contain them.
static_assert(same_shape<::zelmio::siapi::SqLengthFn>(&ListClassEntries::SqLength), "shape");
static_assert(same_shape<::zelmio::siapi::SqContainsFn>(&ListClassEntries::SqContains), "shape");
static_assert(same_shape<::zelmio::siapi::CountOfFn>(&ListClassEntries::CountOf), "shape");
static_assert(same_shape<::zelmio::siapi::SqGetItemFn>(&ListClassEntries::SqGetItem), "shape");
static_assert(same_shape<::zelmio::siapi::SqGetItemNoCheckFn>(&ListClassEntries::SqGetItemNoCheck), "shape");
static_assert(same_shape<::zelmio::siapi::SqSetItemFn>(&ListClassEntries::SqSetItem), "shape");
static_assert(same_shape<::zelmio::siapi::SqSetItemNoCheckFn>(&ListClassEntries::SqSetItemNoCheck), "shape");
static_assert(same_shape<::zelmio::siapi::AddFn>(&ListClassEntries::Add), "shape");
static_assert(same_shape<::zelmio::siapi::InsertFn>(&ListClassEntries::Insert), "shape");
static_assert(same_shape<::zelmio::siapi::RemoveFn>(&ListClassEntries::Remove), "shape");
static_assert(same_shape<::zelmio::siapi::RemoveAtFn>(&ListClassEntries::RemoveAt), "shape");
static_assert(same_shape<::zelmio::siapi::PopFn>(&ListClassEntries::Pop), "shape");
// Reverse has the same signature as Clear and is not checked separately.
static_assert(same_shape<::zelmio::siapi::ListActionFn>(&ListClassEntries::Clear), "shape");
static_assert(same_shape<::zelmio::siapi::SqInplaceConcatFn>(&ListClassEntries::SqInplaceConcat), "shape");
static_assert(same_shape<::zelmio::siapi::SqInplaceRepeatFn>(&ListClassEntries::SqInplaceRepeat), "shape");
static_assert(same_shape<::zelmio::siapi::MpSetItemsFn>(&ListClassEntries::MpSetItems), "shape");
static_assert(same_shape<::zelmio::siapi::MpRemoveItemsFn>(&ListClassEntries::MpRemoveItems), "shape");
static_assert(same_shape<::zelmio::siapi::SortFn>(&ListClassEntries::Sort), "shape");
static_assert(same_shape<::zelmio::siapi::IndexByFn>(&ListClassEntries::IndexBy), "shape");
static_assert(same_shape<::zelmio::siapi::EnsureCapacityFn>(&ListClassEntries::EnsureCapacity), "shape");
static_assert(same_shape<::zelmio::siapi::ReInterpretObjFn>(&ListClassEntries::ReInterpretObj), "shape");
static_assert(same_shape<::zelmio::siapi::CreateInstanceFn>(&CreateFromPyList<ListClassEntries, KIND_LIST>),
              "shape");

// ---- registration -------------------------------------------------------------------------

using C = CollectionEntries;
// Only the read-only side is registered for this class. Items are reached through the tables of
// the list, the array and the array list.
const EntryDef kCollectionEntries[] = {
    entry("SqLength", &C::SqLength),
    entry("SqContains", &C::SqContains),
    entry("CountOf", &C::CountOf),
    entry("CreateInstanceFromPyList", &CreateFromPyList<C, KIND_COLLECTION>),
    entry("CreateInstanceFromPyIterable", &CreateFromPyIterable<C, KIND_COLLECTION>),
    entry("btp_IsAssignable", &C::IsAssignable),
    entry("btp_TypeOf", &CollectionTypeOf),
    entry("btp_CastTo", &C::CastTo),
    entry("btp_CastAs", &C::CastAs),
};
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterCollection, kCollectionClass, kCollectionEntries);

using RO = ReadOnlyBaseEntries;
// Just the creating and casting entries. Such an object also has ROLE_COLLECTION, so its length
// and searches work through the entries of SiApiCntCollection.
const EntryDef kReadOnlyBaseEntries[] = {
    entry("CreateInstanceFromPyList", &CreateFromPyList<RO, KIND_READ_ONLY_BASE>),
    entry("CreateInstanceFromPySequence", &CreateFromPySequence<RO, KIND_READ_ONLY_BASE>),
    entry("btp_IsAssignable", &RO::IsAssignable),
    entry("btp_TypeOf", &ReadOnlyBaseTypeOf),
    entry("btp_CastTo", &RO::CastTo),
    entry("btp_ReInterpretObj", &RO::ReInterpretObj),
    entry("btp_CastAs", &RO::CastAs),
};
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterReadOnlyBase, kReadOnlyBaseClass, kReadOnlyBaseEntries);

using L = ListClassEntries;
// SqLength is absent here; it is registered for SiApiCntCollection, whose role every list kind has
// as well.
const EntryDef kListEntries[] = {
    entry("SqGetItem", &L::SqGetItem),
    entry("SqGetItemNoCheck", &L::SqGetItemNoCheck),
    entry("SqSetItem", &L::SqSetItem),
    entry("SqSetItemNoCheck", &L::SqSetItemNoCheck),
    entry("Add", &L::Add),
    entry("Insert", &L::Insert),
    entry("Remove", &L::Remove),
    entry("RemoveAt", &L::RemoveAt),
    entry("Pop", &L::Pop),
    entry("Clear", &L::Clear),
    entry("SqInplaceConcat", &L::SqInplaceConcat),
    entry("SqInplaceRepeat", &L::SqInplaceRepeat),
    entry("MpSetItems", &L::MpSetItems),
    entry("MpRemoveItems", &L::MpRemoveItems),
    entry("Reverse", &L::Reverse),
    entry("Sort", &L::Sort),
    entry("IndexBy", &L::IndexBy),
    entry("SqContains", &L::SqContains),
    entry("CountOf", &L::CountOf),
    entry("CreateInstanceFromPyList", &CreateFromPyList<L, KIND_LIST>),
    entry("CreateInstanceFromPySequence", &CreateFromPySequence<L, KIND_LIST>),
    entry("btp_IsAssignable", &L::IsAssignable),
    entry("btp_TypeOf", &ListTypeOf),
    entry("btp_CastTo", &L::CastTo),
    entry("btp_CastAs", &L::CastAs),
};
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterList, kListClass, kListEntries);

using CB = CollectionBaseEntries;
// Items of a collection base are reached through SiApiCntList, since its kind includes ROLE_LIST.
const EntryDef kCollectionBaseEntries[] = {
    entry("CreateInstanceFromPyList", &CreateFromPyList<CB, KIND_COLLECTION_BASE>),
    entry("CreateInstanceFromPySequence", &CreateFromPySequence<CB, KIND_COLLECTION_BASE>),
    entry("btp_IsAssignable", &CB::IsAssignable),
    entry("btp_TypeOf", &CollectionBaseTypeOf),
    entry("btp_CastTo", &CB::CastTo),
    entry("btp_ReInterpretObj", &CB::ReInterpretObj),
    entry("btp_CastAs", &CB::CastAs),
};
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterCollectionBase, kCollectionBaseClass, kCollectionBaseEntries);

using A = ArrayEntries;
// The entries that change the size are left out. An array handed to the list class does reach them
// there, and growable then refuses.
const EntryDef kArrayEntries[] = {
    entry("SqLength", &A::SqLength),
    entry("SqContains", &A::SqContains),
    entry("SqGetItem", &A::SqGetItem),
    entry("SqGetItemNoCheck", &A::SqGetItemNoCheck),
    entry("SqSetItem", &A::SqSetItem),
    entry("SqSetItemNoChek", &A::SqSetItemNoChek),
    entry("MpSetItems", &A::MpSetItems),
    entry("Reverse", &A::Reverse),
    entry("Sort", &A::Sort),
    entry("IndexBy", &A::IndexBy),
    entry("CountOf", &A::CountOf),
    entry("CreateInstanceFromPyList", &CreateFromPyList<A, KIND_ARRAY>),
    entry("CreateInstanceFromPySequence", &CreateFromPySequence<A, KIND_ARRAY>),
    entry("btp_IsAssignable", &A::IsAssignable),
    entry("btp_TypeOf", &ArrayTypeOf),
    entry("btp_CastTo", &A::CastTo),
    entry("btp_ReInterpretObj", &A::ReInterpretObj),
    entry("btp_CastAs", &A::CastAs),
};
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterArray, kArrayClass, kArrayEntries);

using AL = ArrayListEntries;
// The fullest table: it has its own SqLength and EnsureCapacity, and its MpRemoveItems is the one
// with FromLowest set.
const EntryDef kArrayListEntries[] = {
    entry("SqLength", &AL::SqLength),
    entry("Add", &AL::Add),
    entry("Remove", &AL::Remove),
    entry("Clear", &AL::Clear),
    entry("SqContains", &AL::SqContains),
    entry("SqGetItem", &AL::SqGetItem),
    entry("SqGetItemNoCheck", &AL::SqGetItemNoCheck),
    entry("SqSetItem", &AL::SqSetItem),
    entry("SqSetItemNoChek", &AL::SqSetItemNoChek),
    entry("Insert", &AL::Insert),
    entry("RemoveAt", &AL::RemoveAt),
    entry("Pop", &AL::Pop),
    entry("SqInplaceConcat", &AL::SqInplaceConcat),
    entry("SqInplaceRepeat", &AL::SqInplaceRepeat),
    entry("MpSetItems", &AL::MpSetItems),
    entry("MpRemoveItems", &AL::MpRemoveItems),
    entry("Reverse", &AL::Reverse),
    entry("Sort", &AL::Sort),
    entry("IndexBy", &AL::IndexBy),
    entry("CountOf", &AL::CountOf),
    entry("EnsureCapacity", &AL::EnsureCapacity),
    entry("CreateInstanceFromPyList", &CreateFromPyList<AL, KIND_ARRAY_LIST>),
    entry("CreateInstanceFromPySequence", &CreateFromPySequence<AL, KIND_ARRAY_LIST>),
    entry("btp_IsAssignable", &AL::IsAssignable),
    entry("btp_TypeOf", &ArrayListTypeOf),
    entry("btp_CastTo", &AL::CastTo),
    entry("btp_ReInterpretObj", &AL::ReInterpretObj),
    entry("btp_CastAs", &AL::CastAs),
};
ZELMIO_STANDIN_REGISTER_CLASS(kRegisterArrayList, kArrayListClass, kArrayListEntries);

// ---- control -----------------------------------------------------------------------------------

std::shared_ptr<ListState> any_state(uint64_t handle) {
    // The lookup for the control functions. It accepts any kind of collection and raises nothing,
    // so each caller decides how to report a bad handle.
    std::shared_ptr<SiObject> object = find_si_object(handle);
    if (!object || !(object->roles & ROLE_COLLECTION)) return nullptr;
    return std::static_pointer_cast<ListState>(object->enumerable);
}

}  // namespace
}  // namespace siapi
}  // namespace standin
}  // namespace zelmio

using zelmio::PyObj;
using zelmio::PyStaticCallbacks;
using zelmio::VariantArg;
using namespace zelmio::standin;
namespace lists = zelmio::standin::siapi;

// A new, empty stand-in collection of the kind (0 collection, 1 read-only
// collection base, 2 list, 3 collection base, 4 array, 5 array list); 0 for
// an unknown kind.
STANDIN_EXPORT uint64_t standin_new_list(int32_t kind, const char* type_full_name_or_null) {
    // The check has to come before the cast, because the kind is then used as an index into
    // kKinds.
    if (kind < lists::KIND_COLLECTION || kind > lists::KIND_ARRAY_LIST) return 0;
    return lists::add_collection(static_cast<lists::Kind>(kind), type_full_name_or_null);
}

// Appends the items of a Python list, read as managed code reads a list
// argument (list_get_item of the module's static table). The number
// appended, or -1 with a Python exception set.
STANDIN_EXPORT int32_t standin_list_append_values(uint64_t handle, PyObj values) {
    auto state = lists::any_state(handle);
    if (!state) {
        raise_null_reference();
        return -1;
    }
    if (!lists::have_callbacks()) return -1;
    const PyStaticCallbacks* t = lists::table();
    int32_t count = t->collections->list_length_int32(values);
    if (count < 0) return -1;
    // The values are collected apart and appended only when all have been read. If the third of
    // five fails, the collection does not keep the first two.
    std::vector<lists::Value> read;
    for (int32_t i = 0; i < count; ++i) {
        VariantArg item = {};
        if (t->list_items->list_get_item(values, i, &item) != zelmio::static_callbacks::ITEM_OK) return -1;
        lists::Value value;
        if (!lists::read_value(&item, &value)) return -1;
        read.push_back(std::move(value));
    }
    state->values.insert(state->values.end(), read.begin(), read.end());
    return count;
}

// Appends a copy of a store object: 1, or 0 for an unknown list or object.
STANDIN_EXPORT int32_t standin_list_append_object(uint64_t handle, uint64_t object) {
    auto state = lists::any_state(handle);
    if (!state) return 0;
    lists::Value value;
    value.type = lists::Value::Object;
    // The object is copied as it is now; later changes to the store object do not show in the
    // list.
    if (!with_object(object, [&](ManagedObject& found) { value.object = found; })) return 0;
    // Cleared for the same reason as in read_value: objects built from this copy must not inherit
    // the flag.
    value.object.permanent = false;
    state->values.push_back(std::move(value));
    return 1;
}

// A new Python list of the collection's values (built through the module's
// builders), or null with a Python exception.
STANDIN_EXPORT PyObj standin_list_values(uint64_t handle) {
    auto state = lists::any_state(handle);
    if (!state) {
        raise_null_reference();
        return nullptr;
    }
    if (!lists::have_callbacks()) return nullptr;
    PyObj list = nullptr;
    const PyStaticCallbacks* t = lists::table();
    // The call gives back two things, the list itself and the slots that store_list_item fills.
    // The size is fixed here, so exactly this many items have to be stored.
    PyObj* slots = t->collections->new_list_int32(static_cast<int32_t>(state->values.size()), &list);
    if (!list) return nullptr;
    for (size_t i = 0; i < state->values.size(); ++i) {
        PyObj built = lists::build_value(state->values[i]);
        // One value that cannot be built gives up the whole list: the new list is released and the
        // exception from build_value stays set for the caller.
        if (!built) {
            lists::object_api()->decref_object(list);
            return nullptr;
        }
        t->list_items->store_list_item(slots, static_cast<int32_t>(i), built);
    }
    return list;
}

// accept 1: the bulk entries do the work; 0: they hand it back with decline_result.
STANDIN_EXPORT void standin_list_set_bulk(int32_t accept, int32_t decline_result) {
    // Any non-zero accept turns the bulk work on. The setting stays in force for all collections
    // until the next call.
    lists::bulk_accept = accept != 0;
    lists::bulk_decline_result = decline_result;
}

// SqLength then reports the number of values plus bias. 1, or 0 for an unknown list.
STANDIN_EXPORT int32_t standin_list_set_length_bias(uint64_t handle, int32_t bias) {
    auto state = lists::any_state(handle);
    if (!state) return 0;
    // The bias replaces an earlier one and is not added to it, so 0 restores the true length. It
    // may be negative: three values with a bias of -1 report 2.
    state->length_bias = bias;
    return 1;
}

// The room EnsureCapacity reserved (0 when never called); -1 for an unknown list.
STANDIN_EXPORT int64_t standin_list_capacity(uint64_t handle) {
    auto state = lists::any_state(handle);
    return state ? state->capacity : -1;
}
