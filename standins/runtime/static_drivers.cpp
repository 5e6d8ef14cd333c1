// Managed-side drivers of PyStaticCallbacks: what the interop assembly does
// with the table that zelmio.diagram hands over. Each driver is a control
// export that reads Python values, builds Python results, holds buffers,
// walks lists and sequences or drives a Python stream only through the
// table's slots and the module's other callbacks, as managed code would.
//
// Drivers that return a Python object return a new reference, or null with a
// Python exception pending. standin_static_last_status() keeps the status of
// the last slot a driver called, so a test can read it after an exception.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "standin_export.h"
#include "standin_runtime.h"
#include "text_utf.h"

namespace zelmio {
namespace standin {
namespace {

using namespace static_callbacks;

int64_t last_status = 0;
int64_t last_detail = 0;

const PyStaticCallbacks* table() {
    return static_cast<const PyStaticCallbacks*>(stored_callback(Callback::PyStatic));
}

const PyObjApiCallbacks* object_api() {
    return static_cast<const PyObjApiCallbacks*>(stored_callback(Callback::PyObjApi));
}

void incref(PyObj object) { object_api()->incref_object(object); }
void decref(PyObj object) {
    if (object) object_api()->decref_object(object);
}

// A driver fault (not the module's): a Python RuntimeError through the module's
// exception callback, so the driver can return null with an error pending.
PyObj fault(const std::string& what) {
    record_fault("static driver: " + what);
    raise_managed_exception("Standin.DriverFault", what);
    return nullptr;
}

bool have_table() {
    if (table() && object_api()) return true;
    fault("no PyStaticCallbacks / PyObjApiCallbacks handed over");
    return false;
}

void release_all(const std::vector<PyObj>& items) {
    for (PyObj item : items) decref(item);
}

PyObj new_int(int64_t value) { return table()->value_builders->build_int64(value); }

// A new list of the given items, which it takes over (null items fail it).
PyObj make_list(const std::vector<PyObj>& items) {
    PyObj list = nullptr;
    PyObj* slots = table()->collections->new_list_int32(static_cast<int32_t>(items.size()), &list);
    bool complete = list != nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) complete = false;
        if (list && items[i]) {
            table()->list_items->store_list_item(slots, static_cast<int32_t>(i), items[i]);
        } else {
            decref(items[i]);
        }
    }
    if (!complete) {
        decref(list);
        return nullptr;
    }
    return list;
}

// ---- managed values read back into Python ---------------------------------------

std::u16string text_of(const StrView& view) {
    std::u16string text;
    text.reserve(static_cast<size_t>(view.length));
    for (int32_t i = 0; i < view.length; ++i) {
        uint32_t c = view.width == 1   ? static_cast<const uint8_t*>(view.data)[i]
                     : view.width == 2 ? static_cast<const uint16_t*>(view.data)[i]
                                       : static_cast<const uint32_t*>(view.data)[i];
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

PyObj read_back(const VariantArg& variant);

// Every item of a list (list access) or another sequence (sequence access).
PyObj read_back_items(PyObj container, bool is_list) {
    const PyStaticCallbacks* t = table();
    int32_t count = is_list ? t->collections->list_length_int32(container)
                            : t->collections->sequence_length_int32(container);
    if (count < 0) {
        last_status = count;
        return nullptr;
    }
    std::vector<PyObj> items;
    for (int32_t i = 0; i < count; ++i) {
        VariantArg item = {};
        int32_t status = is_list ? t->list_items->list_get_item(container, i, &item)
                                 : t->sequence_items->sequence_get_item(container, i, &item);
        last_status = status;
        if (status != ITEM_OK) {
            release_all(items);
            return nullptr;
        }
        PyObj value = read_back(item);
        // A sequence item is owned by the payload; give it back after use.
        if (!is_list && item.code != VARIANT_OBJECT && item.code != VARIANT_STRUCT)
            decref(item.object);
        if (!value) {
            release_all(items);
            return nullptr;
        }
        items.push_back(value);
    }
    return make_list(items);
}

PyObj read_back(const VariantArg& variant) {
    const PyStaticCallbacks* t = table();
    const ValueReaders* r = t->value_readers;
    const ValueBuilders* b = t->value_builders;
    PyObj o = variant.object;
    switch (variant.code) {
    case VARIANT_NONE: {
        PyObj none = object_api()->return_none();
        incref(none);
        return none;
    }
    case VARIANT_OBJECT:
    case VARIANT_STRUCT:
        return b->build_uint64(variant.handle);
    case VARIANT_STR: {
        StrView view = {};
        if (!r->fill_str_view(o, &view)) return nullptr;
        return make_py_str(text_of(view));
    }
    case VARIANT_BYTES: {
        const BufferHolder* h = t->buffer_holder;
        std::vector<uint8_t> holder(static_cast<size_t>(h->size()));
        h->init(holder.data());
        ByteArrayView view = {0, -1, nullptr};
        int32_t got = h->get(o, holder.data(), &view);
        std::vector<uint8_t> bytes;
        if (got) bytes.assign(static_cast<const uint8_t*>(view.data),
                              static_cast<const uint8_t*>(view.data) + view.length);
        if (view.held == 1) h->release(holder.data());
        if (!got) return nullptr;
        auto build = callback_as<BuildPyBytesFn>(Callback::PyBytesBuilder);
        if (!build) return fault("no SetPyBytesBuilderCallback");
        return build(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    case VARIANT_BOOL:
        return b->build_bool(r->read_truth(o));
    case VARIANT_INT: {
        int64_t value = 0;
        switch (r->read_integer(o, &value)) {
        case 1: return b->build_int32(static_cast<int32_t>(value));
        case 2: return b->build_int64(value);
        case 3: return b->build_uint64(static_cast<uint64_t>(value));
        default: return nullptr;
        }
    }
    case VARIANT_FLOAT: {
        double value = 0;
        return r->read_double(o, &value) ? b->build_double(value) : nullptr;
    }
    case VARIANT_DECIMAL:
    case VARIANT_DECIMAL_TUPLE: {
        DecimalRecord record = {};
        int32_t ok = variant.code == VARIANT_DECIMAL ? r->read_decimal(o, &record)
                                                     : r->decimal_tuple_to_record(o, &record);
        return ok ? b->build_decimal(&record) : nullptr;
    }
    case VARIANT_DATETIME:
    case VARIANT_TIME: {
        DateTimeRecord record = {};
        int32_t form = variant.code == VARIANT_DATETIME ? r->read_datetime(o, &record)
                                                        : r->read_time(o, &record);
        if (form == 1) return b->build_datetime(&record);
        if (form == 2) return b->build_datetime_offset(&record);
        return nullptr;
    }
    case VARIANT_DATE: {
        DateTimeRecord record = {};
        return r->read_date(o, &record.value) ? b->build_datetime(&record) : nullptr;
    }
    case VARIANT_TIMEDELTA: {
        int64_t ticks = 0;
        return r->read_timedelta(o, &ticks) ? b->build_timespan(ticks) : nullptr;
    }
    case VARIANT_UUID: {
        GuidRecord guid = {};
        r->read_guid(o, &guid);
        return b->build_guid(&guid);
    }
    case VARIANT_LIST:
        return read_back_items(o, true);
    case VARIANT_TUPLE:
        return read_back_items(o, false);
    default:
        return fault("unknown variant code " + std::to_string(variant.code));
    }
}

// The classification managed code gets for a single value: through a
// one-item list, the only road from a Python object to a VariantArg.
PyObj classify(PyObj value, VariantArg* variant) {
    incref(value);
    PyObj list = make_list({value});
    if (!list) return nullptr;
    last_status = table()->list_items->list_get_item(list, 0, variant);
    if (last_status != ITEM_OK) {
        decref(list);
        return nullptr;
    }
    return list;  // keeps the payload alive
}

}  // namespace
}  // namespace standin
}  // namespace zelmio

using namespace zelmio;
using namespace zelmio::standin;
using namespace zelmio::static_callbacks;

STANDIN_EXPORT int64_t standin_static_last_status() { return last_status; }
STANDIN_EXPORT int64_t standin_static_last_detail() { return last_detail; }

// Slots of a group (from the layout) and how many of them are set; -1 when no
// table was handed over.
STANDIN_EXPORT int32_t standin_static_group_size(int32_t group) {
    return group >= 0 && group < 9 ? kStaticCallbackGroupSlots[group] : -1;
}
STANDIN_EXPORT int32_t standin_static_group_set(int32_t group) {
    const PyStaticCallbacks* t = table();
    if (!t || group < 0 || group >= 9) return -1;
    const void* const* groups = reinterpret_cast<const void* const*>(t);
    const void* const* slots = static_cast<const void* const*>(groups[group]);
    if (!slots) return 0;
    int32_t set = 0;
    for (int32_t i = 0; i < kStaticCallbackGroupSlots[group]; ++i) set += slots[i] != nullptr;
    return set;
}

// The value read by managed code and built back: [code, value built back].
STANDIN_EXPORT PyObj standin_static_roundtrip(PyObj value) {
    if (!have_table()) return nullptr;
    VariantArg variant = {};
    PyObj keep = classify(value, &variant);
    if (!keep) return nullptr;
    PyObj back = read_back(variant);
    decref(keep);
    if (!back) return nullptr;
    return make_list({new_int(variant.code), back});
}

// One reader slot of group 0 on value, the raw record in out[0..3]:
// 0 (length, width, data address), 2 (value), 3 (double bits), 4/5 (lo, mid,
// hi, flags), 6/8 (value, offset), 7 (value), 9 (ticks), 10 (the 16 bytes),
// 1 (the byte as result). The slot's result is returned.
STANDIN_EXPORT int32_t standin_static_read(int32_t slot, PyObj value, uint64_t* out) {
    if (!have_table()) return 0;
    const ValueReaders* r = table()->value_readers;
    std::memset(out, 0, 4 * sizeof(uint64_t));
    int32_t result = 0;
    switch (slot) {
    case 0: {
        StrView view = {-7, -7, nullptr};
        result = r->fill_str_view(value, &view);
        out[0] = static_cast<uint64_t>(static_cast<int64_t>(view.length));
        out[1] = static_cast<uint64_t>(static_cast<int64_t>(view.width));
        out[2] = reinterpret_cast<uint64_t>(view.data);
        break;
    }
    case 1: result = r->read_truth(value); break;
    case 2: result = r->read_integer(value, reinterpret_cast<int64_t*>(out)); break;
    case 3: result = r->read_double(value, reinterpret_cast<double*>(out)); break;
    case 4:
    case 5: {
        DecimalRecord record = {};
        result = slot == 4 ? r->read_decimal(value, &record)
                           : r->decimal_tuple_to_record(value, &record);
        out[0] = record.lo;
        out[1] = record.mid;
        out[2] = record.hi;
        out[3] = record.flags;
        break;
    }
    case 6:
    case 8: {
        DateTimeRecord record = {};
        result = slot == 6 ? r->read_datetime(value, &record) : r->read_time(value, &record);
        out[0] = record.value;
        out[1] = static_cast<uint64_t>(record.offset);
        break;
    }
    case 7: result = r->read_date(value, out); break;
    case 9: result = r->read_timedelta(value, reinterpret_cast<int64_t*>(out)); break;
    case 10: {
        GuidRecord guid;
        std::memset(guid.bytes, 0xAA, sizeof guid.bytes);
        r->read_guid(value, &guid);
        std::memcpy(out, guid.bytes, sizeof guid.bytes);
        result = 1;
        break;
    }
    default: fault("no reader slot " + std::to_string(slot)); return 0;
    }
    last_status = result;
    return result;
}

// One builder slot of group 1. Arguments by slot: 0 (handle a, key b); 1-6 (a,
// as the slot's type; 6 takes a as the bits of a double); 7 (lo a, mid b, hi c,
// flags d); 8, 9 (value a, offset b); 10 (ticks a); 11 (name data, length a,
// offset b); 12 (16 bytes at data); 13 (unit a).
STANDIN_EXPORT PyObj standin_static_build(int32_t slot, uint64_t a, uint64_t b, uint64_t c,
                                          uint64_t d, const void* data) {
    if (!have_table()) return nullptr;
    const ValueBuilders* v = table()->value_builders;
    switch (slot) {
    case 0: return v->wrap_by_runtime_type(a, b);
    case 1: return v->build_bool(static_cast<uint8_t>(a));
    case 2: return v->build_int32(static_cast<int32_t>(a));
    case 3: return v->build_uint32(static_cast<uint32_t>(a));
    case 4: return v->build_int64(static_cast<int64_t>(a));
    case 5: return v->build_uint64(a);
    case 6: {
        double number;
        std::memcpy(&number, &a, sizeof number);
        return v->build_double(number);
    }
    case 7: {
        DecimalRecord record = {static_cast<uint32_t>(a), static_cast<uint32_t>(b),
                                static_cast<uint32_t>(c), static_cast<uint32_t>(d)};
        return v->build_decimal(&record);
    }
    case 8:
    case 9: {
        DateTimeRecord record = {a, static_cast<int64_t>(b)};
        return slot == 8 ? v->build_datetime(&record) : v->build_datetime_offset(&record);
    }
    case 10: return v->build_timespan(static_cast<int64_t>(a));
    case 11:
        return v->build_timezone(static_cast<const char16_t*>(data), static_cast<int32_t>(a),
                                 static_cast<int64_t>(b));
    case 12: {
        GuidRecord guid;
        std::memcpy(guid.bytes, data, sizeof guid.bytes);
        return v->build_guid(&guid);
    }
    case 13: return v->build_char(static_cast<uint16_t>(a));
    default: return fault("no builder slot " + std::to_string(slot));
    }
}

// Holds value's buffer through group 2 as managed code does: size, a holder of
// that size, init, get, use, release when held. out: size, held, length,
// whether the data pointer was null. The bytes are copied to copy (up to
// capacity); fill >= 0 then overwrites every byte in place before release.
STANDIN_EXPORT int32_t standin_static_hold_buffer(PyObj value, int32_t fill, int64_t* out,
                                                  uint8_t* copy, int32_t capacity) {
    if (!have_table()) return 0;
    const BufferHolder* h = table()->buffer_holder;
    int32_t size = h->size();
    std::vector<uint8_t> holder(static_cast<size_t>(size), 0xCD);
    h->init(holder.data());
    ByteArrayView view = {-7, -7, nullptr};
    int32_t got = h->get(value, holder.data(), &view);
    out[0] = size;
    out[1] = view.held;
    out[2] = view.length;
    out[3] = view.data == nullptr;
    if (got && view.length > 0) {
        auto* bytes = static_cast<uint8_t*>(const_cast<void*>(view.data));
        std::memcpy(copy, bytes, static_cast<size_t>(std::min(view.length, capacity)));
        if (fill >= 0) std::memset(bytes, fill, static_cast<size_t>(view.length));
    }
    if (view.held == 1) h->release(holder.data());
    last_status = got;
    last_detail = view.held;
    return got;
}

// [status, object or None] from try_wrap_by_runtime_type.
STANDIN_EXPORT PyObj standin_static_try_wrap(uint64_t handle, uint64_t type_key) {
    if (!have_table()) return nullptr;
    PyObj slot = reinterpret_cast<PyObj>(uintptr_t{0x1});  // must stay untouched for 0
    int32_t status = table()->try_wrap->try_wrap_by_runtime_type(handle, type_key, &slot);
    last_status = status;
    if (status < 0) {
        if (slot) return fault("try_wrap left the slot set after a failure");
        return nullptr;
    }
    if (status == 0) {
        if (slot != reinterpret_cast<PyObj>(uintptr_t{0x1}))
            return fault("try_wrap wrote the slot for an unknown type");
        PyObj none = object_api()->return_none();
        incref(none);
        return make_list({new_int(status), none});
    }
    return make_list({new_int(status), slot});
}

// foreach over a Python iterable: get_iterator, then iterator_next until the
// end; every item read back. The list of items, or null (last status 2).
STANDIN_EXPORT PyObj standin_static_iterate(PyObj iterable) {
    if (!have_table()) return nullptr;
    PyObj iterator = table()->collections->get_iterator(iterable);
    if (!iterator) return nullptr;
    std::vector<PyObj> items;
    for (;;) {
        PyObj item = nullptr;
        VariantArg variant = {};
        int32_t status = table()->iterator->iterator_next(iterator, &item, &variant);
        last_status = status;
        if (status == ITER_EXHAUSTED) break;
        if (status != ITER_ITEM) {
            decref(iterator);
            release_all(items);
            return nullptr;
        }
        PyObj value = read_back(variant);
        decref(item);
        if (!value) {
            decref(iterator);
            release_all(items);
            return nullptr;
        }
        items.push_back(value);
    }
    decref(iterator);
    return make_list(items);
}

// One iterator step: [status, code, item as handed over] or null with the error.
STANDIN_EXPORT PyObj standin_static_iterator_step(PyObj iterator) {
    if (!have_table()) return nullptr;
    PyObj item = nullptr;
    VariantArg variant = {-1, 0, {0}};
    int32_t status = table()->iterator->iterator_next(iterator, &item, &variant);
    last_status = status;
    if (status == ITER_ERROR) return nullptr;
    if (status == ITER_EXHAUSTED) {
        PyObj none = object_api()->return_none();
        incref(none);
        return make_list({new_int(status), new_int(-1), none});
    }
    return make_list({new_int(status), new_int(variant.code), item});
}

// The integer slots of group 5: 0, 1 (lengths of a list), 2 (pop at arg),
// 3 (clear), 4, 5 (lengths of a sequence), 7 (length of any object).
STANDIN_EXPORT int64_t standin_static_collection(int32_t slot, PyObj target, int64_t arg) {
    if (!have_table()) return 0;
    const Collections* c = table()->collections;
    int64_t result;
    switch (slot) {
    case 0: result = c->list_length_int32(target); break;
    case 1: result = c->list_length(target); break;
    case 2: result = c->list_pop(target, static_cast<int32_t>(arg)); break;
    case 3: result = c->call_clear(target); break;
    case 4: result = c->sequence_length_int32(target); break;
    case 5: result = c->sequence_length(target); break;
    case 7: result = c->object_length_int32(target); break;
    default: fault("no integer collection slot " + std::to_string(slot)); return 0;
    }
    last_status = result;
    return result;
}

// get_iterator (slot 6): the new iterator.
STANDIN_EXPORT PyObj standin_static_get_iterator(PyObj target) {
    if (!have_table()) return nullptr;
    return table()->collections->get_iterator(target);
}

// A list built by managed code (slot 8 with wide 0, slot 9 with wide 1): count
// slots, each stored with store_list_item; item i is the int first + i.
STANDIN_EXPORT PyObj standin_static_new_list(int32_t wide, int64_t count, int64_t first) {
    if (!have_table()) return nullptr;
    const PyStaticCallbacks* t = table();
    PyObj list = reinterpret_cast<PyObj>(uintptr_t{0x1});
    PyObj* items = wide ? t->collections->new_list(count, &list)
                        : t->collections->new_list_int32(static_cast<int32_t>(count), &list);
    if (!list) {
        if (items) return fault("new_list gave items without a list");
        return nullptr;
    }
    for (int64_t i = 0; i < count; ++i) {
        PyObj value = new_int(first + i);
        if (!value) value = fault("could not build an item");  // keeps the list consistent
        t->list_items->store_list_item(items, static_cast<int32_t>(i), value);
    }
    return list;
}

// encode_utf16_units (slot 10): managed code takes the units of a str and keeps
// them as its own string; handed back through the str builder. The unit count
// is kept as the last detail. The units start right after the byte-order mark.
STANDIN_EXPORT PyObj standin_static_encode_utf16(PyObj text) {
    if (!have_table()) return nullptr;
    PyObj bytes = nullptr;
    int32_t count = -7;
    const char16_t* data = nullptr;
    int32_t ok = table()->collections->encode_utf16_units(text, &bytes, &count, &data);
    last_status = ok;
    if (!ok) return nullptr;
    last_detail = count;
    std::u16string units(data, data + count);  // copied before the bytes go
    decref(bytes);
    return make_py_str(units);
}

// A list or sequence item as managed code reads it (group 6 slot 0 when
// sequence is 0, group 7 slot 0 when 1): [code, value read back].
STANDIN_EXPORT PyObj standin_static_get_item(int32_t sequence, PyObj target, int64_t index) {
    if (!have_table()) return nullptr;
    VariantArg variant = {-1, 0, {0}};
    int32_t status = sequence ? table()->sequence_items->sequence_get_item(
                                    target, static_cast<int32_t>(index), &variant)
                              : table()->list_items->list_get_item(
                                    target, static_cast<int32_t>(index), &variant);
    last_status = status;
    if (status != ITEM_OK) return nullptr;
    PyObj back = read_back(variant);
    if (sequence && variant.code != VARIANT_OBJECT && variant.code != VARIANT_STRUCT)
        decref(variant.object);
    if (!back) return nullptr;
    return make_list({new_int(variant.code), back});
}

// The item slots that take an item (consumed: the driver gives away a
// reference of its own): group 6 slots 1 set, 2 append, 3 insert, 4 remove,
// 5 index-contains, 6 index; group 7 slots 1 contains, 2 index. Group 6
// slots 8 to 10 (wrap) take index as the handle and return the wrapper via
// standin_static_wrap_list.
STANDIN_EXPORT int64_t standin_static_item(int32_t group, int32_t slot, PyObj target,
                                           int64_t index, PyObj item) {
    if (!have_table()) return 0;
    const ListItems* l = table()->list_items;
    const SequenceItems* s = table()->sequence_items;
    auto i32 = static_cast<int32_t>(index);
    int64_t result;
    incref(item);
    if (group == 6 && slot == 1) result = l->list_set_item(target, i32, item);
    else if (group == 6 && slot == 2) result = l->list_append(target, item);
    else if (group == 6 && slot == 3) result = l->list_insert(target, i32, item);
    else if (group == 6 && slot == 4) result = l->call_remove(target, item);
    else if (group == 6 && slot == 5) result = l->call_index_contains(target, item);
    else if (group == 6 && slot == 6) result = l->call_index(target, item);
    else if (group == 7 && slot == 1) result = s->sequence_contains(target, item);
    else if (group == 7 && slot == 2) result = s->sequence_index(target, item);
    else {
        decref(item);
        fault("no consuming item slot " + std::to_string(group) + "." + std::to_string(slot));
        return 0;
    }
    last_status = result;
    return result;
}

// Group 6 slots 8, 9, 10: a list wrapper owning the handle.
STANDIN_EXPORT PyObj standin_static_wrap_list(int32_t slot, uint64_t handle) {
    if (!have_table()) return nullptr;
    const ListItems* l = table()->list_items;
    switch (slot) {
    case 8: return l->wrap_ilist(handle);
    case 9: return l->wrap_array_list(handle);
    case 10: return l->wrap_array(handle);
    default: return fault("no wrap slot " + std::to_string(slot));
    }
}

// One slot of group 8 on a Python stream. a, b: offset and whence (4), the
// byte (1), the length (5); buffer/count: the bytes to write (0) or the room
// to read into (2). raise_first: a managed exception is pending when the slot
// is called (to see what the slot does with it).
STANDIN_EXPORT int64_t standin_static_stream(int32_t slot, PyObj stream, int64_t a, int64_t b,
                                             uint8_t* buffer, int32_t count,
                                             int32_t raise_first) {
    if (!have_table()) return 0;
    const Stream* s = table()->stream;
    if (raise_first) raise_managed_exception("System.InvalidOperationException", "pending before");
    int64_t result;
    switch (slot) {
    case 0: result = s->write(stream, buffer, count); break;
    case 1: result = s->write_byte(stream, static_cast<uint8_t>(a)); break;
    case 2: result = s->readinto(stream, buffer, count); break;
    case 3: result = s->read_byte(stream); break;
    case 4: result = s->seek(stream, a, static_cast<int32_t>(b)); break;
    case 5: result = s->set_length(stream, a); break;
    case 6: result = s->flush(stream); break;
    case 7: s->close(stream); result = 0; break;
    case 8: result = s->readable(stream); break;
    case 9: result = s->writable(stream); break;
    case 10: result = s->seekable(stream); break;
    case 11: result = s->tell(stream); break;
    case 12: result = s->length(stream); break;
    default: fault("no stream slot " + std::to_string(slot)); return 0;
    }
    last_status = result;
    return result;
}

// Stream.CopyTo into managed memory: readinto in chunks until a read gives 0,
// then the bytes as a bytearray; null with the error (last status -1).
STANDIN_EXPORT PyObj standin_static_stream_read_all(PyObj stream, int32_t chunk) {
    if (!have_table()) return nullptr;
    if (chunk <= 0) return fault("chunk must be positive");
    std::vector<uint8_t> data;
    for (;;) {
        size_t at = data.size();
        data.resize(at + static_cast<size_t>(chunk));
        int32_t got = table()->stream->readinto(stream, data.data() + at, chunk);
        last_status = got;
        if (got < 0) return nullptr;
        data.resize(at + static_cast<size_t>(got));
        if (got == 0) break;
    }
    auto build = callback_as<BuildPyBytesFn>(Callback::PyBytesBuilder);
    if (!build) return fault("no SetPyBytesBuilderCallback");
    return build(data.data(), static_cast<int32_t>(data.size()));
}

// Stream.Write of count bytes in chunks, then Flush; the bytes written.
STANDIN_EXPORT int64_t standin_static_stream_write_all(PyObj stream, const uint8_t* bytes,
                                                      int32_t count, int32_t chunk) {
    if (!have_table()) return 0;
    if (chunk <= 0) {
        fault("chunk must be positive");
        return -1;
    }
    int64_t total = 0;
    while (total < count) {
        int32_t step = static_cast<int32_t>(std::min<int64_t>(chunk, count - total));
        int32_t wrote = table()->stream->write(stream, bytes + total, step);
        last_status = wrote;
        if (wrote < 0) return -1;
        if (wrote == 0) break;
        total += wrote;
    }
    if (table()->stream->flush(stream) < 0) return -1;
    return total;
}
