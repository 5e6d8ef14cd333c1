/*
 * Gives generated members a memory: store_value files what a setter received under the object's
 * handle and the property name, and load_value hands it back to the getter with the same key.
 * Members without a stored value get a default for their kind, such as zero, null or a fresh
 * object. Values travel as 64 raw bits, through a pointer, or both, and the MKind decides which is
 * read. describe turns the same raw form into a log argument, and construct_object makes the bare
 * object for a constructor. The map of values is shared by all threads under one lock.
 */
#include "generated_member_entries.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace zelmio {
namespace standin {
namespace {

// A value a setter was given, as the matching getter hands it back.
struct StoredValue {
    MKind kind = MKind::Void;
    uint64_t bits = 0;
    // Keeps None apart from an empty string or empty bytes, which leave text and bytes looking the
    // same.
    bool none = false;
    std::u16string text;
    std::vector<uint8_t> bytes;
    // Sized for the largest record, RectangleF with 32 bytes; a new kind in record_size must fit.
    // The zeros are what a getter returns when nothing was set.
    unsigned char record[32] = {};
    bool has_object = false;
    ManagedObject object;
};

struct Values {
    std::mutex lock;
    std::map<std::pair<uint64_t, std::string_view>, StoredValue> by_key;  // names are static data
};

Values& values() {
    static Values& kept = *new Values;  // outlives every other static of the library
    return kept;
}

// A negative length marks None and gives empty text, so callers that care must test for it
// themselves. Width is the bytes per element: 1, 2, or 4 for any other value.
std::u16string text_of(const StrView* view) {
    std::u16string text;
    if (!view || view->length < 0) return text;
    for (int32_t i = 0; i < view->length; ++i) {
        uint32_t cp = view->width == 1   ? static_cast<const uint8_t*>(view->data)[i]
                      : view->width == 2 ? static_cast<const uint16_t*>(view->data)[i]
                                         : static_cast<const uint32_t*>(view->data)[i];
        // Code points above 0xFFFF become a surrogate pair. For 0x1F600 the rest is 0xF600, whose
        // upper bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            text += static_cast<char16_t>(0xD800 + (cp >> 10));
            text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            text += static_cast<char16_t>(cp);
        }
    }
    return text;
}

size_t record_size(MKind kind) {
    switch (kind) {
        case MKind::Guid: return 16;
        case MKind::Color: return 8;
        case MKind::RectangleF: return 32;
        default: return 0;
    }
}

// A getter and setter meet under their shared property name; a member without one is filed under
// its own name.
std::string_view key_of(const MemberEntry& e) { return e.property ? e.property : e.name; }

PyObj make_py_bytes(const std::vector<uint8_t>& bytes) {
    auto build = callback_as<BuildPyBytesFn>(Callback::PyBytesBuilder);
    // Without a registered builder callback the result is null, the same as for None.
    if (!build) return nullptr;
    return build(bytes.data(), static_cast<int32_t>(bytes.size()));
}

uint64_t new_object_of(const char* class_name) {
    ManagedObject object;
    object.type_name = class_name;
    object.type_key = type_key_of(class_name);
    return add_object(std::move(object));
}

}  // namespace

LogArg describe(MKind kind, uint64_t bits, const void* pointer, bool secret) {
    char text[64];
    switch (kind) {
        case MKind::String:
            if (secret) return LogArg::secret(static_cast<const StrView*>(pointer));
            return LogArg::text(static_cast<const StrView*>(pointer));
        case MKind::Double:
        case MKind::Single: {
            double value;
            // Single is read as a full double too, so the caller must widen a float before packing
            // it into bits. Seventeen digits identify a double exactly: 0.1 is logged as
            // 0.10000000000000001.
            std::memcpy(&value, &bits, sizeof value);
            std::snprintf(text, sizeof text, "%.17g", value);
            return LogArg::text(std::string(text));
        }
        // Only the low byte carries the boolean: 0x100 counts as false, 0x101 as true.
        case MKind::Boolean: return LogArg::boolean((bits & 0xFF) != 0);
        case MKind::Class:
        case MKind::PrinterSettings: return LogArg::handle(bits);
        case MKind::Interface: return LogArg::ref(static_cast<const ObjectRef*>(pointer));
        case MKind::ByteArray: {
            auto* view = static_cast<const ByteArrayView*>(pointer);
            if (!view || view->length < 0) return LogArg::text(std::string("bytes:None"));
            return LogArg::text("bytes:" + std::to_string(view->length));
        }
        case MKind::Object: {
            auto* variant = static_cast<const VariantArg*>(pointer);
            return LogArg::text("variant:" + std::to_string(variant ? variant->code : -1));
        }
        case MKind::ArrayList:
        case MKind::Stream:
        case MKind::Array: {
            auto* arg = static_cast<const HandleArg*>(pointer);
            if (!arg) return LogArg::pointer(nullptr);
            // Only a managed argument has a handle to log; for the others the kind number is
            // shown.
            if (arg->kind == HANDLE_ARG_MANAGED) return LogArg::handle(arg->handle);
            return LogArg::text("python-object:" + std::to_string(arg->kind));
        }
        case MKind::Guid:
        case MKind::Color:
        case MKind::RectangleF: return LogArg::pointer(pointer);
        case MKind::DateTime: return LogArg::text("ticks:" + std::to_string(bits));
        default: return LogArg::integer(static_cast<int64_t>(bits));
    }
}

void store_value(const MemberEntry& e, uint64_t self, MKind kind, uint64_t bits, const void* pointer) {
    StoredValue value;
    value.kind = kind;
    value.bits = bits;
    // Kinds without a case, such as numbers and DateTime, are fully held by bits.
    switch (kind) {
        case MKind::String: {
            auto* view = static_cast<const StrView*>(pointer);
            value.none = !view || view->length < 0;
            value.text = text_of(view);
            break;
        }
        case MKind::ByteArray: {
            auto* view = static_cast<const ByteArrayView*>(pointer);
            value.none = !view || view->length < 0;
            // For an empty array the data pointer is not touched.
            if (!value.none && view->length > 0) {
                auto* data = static_cast<const uint8_t*>(view->data);
                value.bytes.assign(data, data + view->length);
            }
            break;
        }
        case MKind::Guid:
        case MKind::Color:
        case MKind::RectangleF:
            if (pointer) std::memcpy(value.record, pointer, record_size(kind));
            break;
        case MKind::Class:
            value.none = bits == 0;
            // The object is copied, so the property still has its content after the module frees
            // the handle it passed. has_object stays false if the handle is unknown.
            value.has_object = bits != 0 && with_object(bits, [&](ManagedObject& object) {
                value.object = object;
            });
            break;
        default: break;
    }
    Values& kept = values();
    // Locked only now, so with_object above never runs while the map is held.
    std::lock_guard<std::mutex> hold(kept.lock);
    // A second set of the same property on the same handle replaces the first.
    kept.by_key[{self, key_of(e)}] = std::move(value);
}

uint64_t load_value(const MemberEntry& e, uint64_t self, MKind kind, void* out) {
    StoredValue value;
    bool found = false;
    // Other roles skip the lookup and get the default for their kind.
    if (e.role == Role::Getter) {
        Values& kept = values();
        std::lock_guard<std::mutex> hold(kept.lock);
        auto it = kept.by_key.find({self, key_of(e)});
        if (it != kept.by_key.end()) {
            // Copied out so that the lock is released before the Python string and bytes builders
            // run.
            value = it->second;
            found = true;
        }
    }
    switch (kind) {
        case MKind::String:
            return found && !value.none ? reinterpret_cast<uint64_t>(make_py_str(value.text)) : 0;
        case MKind::ByteArray:
            return found && !value.none ? reinterpret_cast<uint64_t>(make_py_bytes(value.bytes)) : 0;
        case MKind::Object:
        case MKind::Void:
            return 0;
        case MKind::Class:
            if (found && value.has_object) {
                // Every read adds another copy under a new handle, which the caller has to free;
                // the stored object stays as it was.
                ManagedObject copy = value.object;
                copy.permanent = false;
                return add_object(std::move(copy));
            }
            // A property set to null reads back as null. One never set, or set from an unknown
            // handle, falls through to a new object of result_class, if there is one.
            if (found && value.none) return 0;
            return e.result_class ? new_object_of(e.result_class) : 0;
        case MKind::DateTime: {
            DateTimeRecord record = {found ? value.bits : 0, 0};
            if (out) std::memcpy(out, &record, sizeof record);
            return 0;
        }
        case MKind::Guid:
        case MKind::Color:
        case MKind::RectangleF:
            // The record is all zeros when no value was found.
            if (out) std::memcpy(out, value.record, record_size(kind));
            return 0;
        case MKind::ArrayList:
        case MKind::Stream: {
            // Nothing was kept for these kinds beyond the raw bits, so the caller gets a zeroed
            // result.
            ObjectResult result = {};
            if (out) std::memcpy(out, &result, sizeof result);
            return 0;
        }
        case MKind::Interface: {
            TypedHandle result = {0, 0};
            if (out) std::memcpy(out, &result, sizeof result);
            return 0;
        }
        default:
            return found ? value.bits : 0;
    }
}

uint64_t construct_object(const MemberEntry& e) { return new_object_of(e.class_name); }

}  // namespace standin
}  // namespace zelmio
