// Side table of the SiApi* objects and the casting entries they share.

#include "siapi_objects.h"

#include <mutex>
#include <unordered_map>

#include "standin_export.h"

namespace zelmio {
namespace standin {
namespace siapi {
namespace {

// One lock guards both the map and sweep_at. Several handles may share one SiObject, which lives
// until its last shared_ptr goes.
struct SideTable {
    std::mutex lock;
    std::unordered_map<uint64_t, std::shared_ptr<SiObject>> objects;
    size_t sweep_at = 64;
};

SideTable& side_table() {
    // The table is allocated once and never destroyed, so calls made during static destruction
    // still find it usable.
    static SideTable& table = *new SideTable;
    return table;
}

// Drops entries whose handle was freed; amortised over the insertions, so the
// table stays within twice the live objects.
void sweep_locked(SideTable& table) {
    // The caller must hold the table's lock. If 64 entries trigger a sweep and 54 survive, the
    // next one waits for 54 * 2 + 64 = 172 entries.
    if (table.objects.size() < table.sweep_at) return;
    for (auto it = table.objects.begin(); it != table.objects.end();) {
        if (object_exists(it->first))
            ++it;
        else
            it = table.objects.erase(it);
    }
    table.sweep_at = table.objects.size() * 2 + 64;
}

void insert(uint64_t handle, std::shared_ptr<SiObject> object) {
    SideTable& table = side_table();
    std::lock_guard<std::mutex> guard(table.lock);
    // Sweeping before the store means the new handle is not examined in this pass.
    sweep_locked(table);
    table.objects[handle] = std::move(object);
}

std::string type_name_of(uint64_t handle) {
    std::string name;
    // The name stays empty if the callback does not run, which alias_handle takes as failure.
    with_object(handle, [&](ManagedObject& object) { name = object.type_name; });
    return name;
}

}  // namespace

uint64_t add_si_object(const std::string& type_name, std::shared_ptr<SiObject> object) {
    uint64_t handle = new_object(type_name, nullptr);
    insert(handle, std::move(object));
    return handle;
}

std::shared_ptr<SiObject> find_si_object(uint64_t handle) {
    // An entry can outlast its freed handle until the next sweep, so existence is checked before
    // the map is consulted.
    if (!object_exists(handle)) return nullptr;
    SideTable& table = side_table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.objects.find(handle);
    return found == table.objects.end() ? nullptr : found->second;
}

uint64_t alias_handle(uint64_t handle) {
    std::shared_ptr<SiObject> object = find_si_object(handle);
    std::string type_name = type_name_of(handle);
    if (type_name.empty()) return 0;
    uint64_t alias = new_object(type_name, nullptr);
    // Both handles now share one SiObject, so state changed through either shows through the
    // other. A handle without a side entry still gets an alias, carrying only the type name.
    if (object) insert(alias, std::move(object));
    return alias;
}

namespace {

bool has_role(uint64_t handle, uint32_t role) {
    std::shared_ptr<SiObject> object = find_si_object(handle);
    // Every requested bit must be present: roles 2 against role 6 leaves 2, so the test fails.
    return object && (object->roles & role) == role;
}

}  // namespace

int32_t is_assignable(const char* class_name, uint32_t role, const ObjectRef* object) {
    EntryCall call(class_name, "btp_IsAssignable", {LogArg::ref(object)});
    if (call.scripted()) return call.result<int32_t>();
    // Null yields 0 here, although cast accepts it.
    return object && object->handle && has_role(object->handle, role) ? 1 : 0;
}

int32_t type_of(const char* class_name, const char* interface_name, uint64_t* type_handle) {
    EntryCall call(class_name, "btp_TypeOf", {LogArg::out()});
    if (call.scripted()) return call.result<int32_t>();
    *type_handle = type_handle_of(interface_name);
    return 1;
}

// Returns 1 on success, 0 on a quiet mismatch and -1 once an exception has been raised.
int32_t cast(const char* class_name, const char* method, uint32_t role, const ObjectRef* object,
             uint64_t* handle, bool raise_on_failure) {
    EntryCall call(class_name, method, {LogArg::ref(object), LogArg::out()});
    // A scripted result returns before *handle is written, so the caller's value stays as it was.
    if (call.scripted()) return call.result<int32_t>();
    *handle = 0;
    if (!object || object->handle == 0) return 1;  // null casts to null
    if (!object_exists(object->handle)) {
        raise_null_reference();
        return -1;
    }
    if (!has_role(object->handle, role)) {
        if (!raise_on_failure) return 0;
        raise_managed_exception("System.InvalidCastException",
                                "Unable to cast object of type '" + type_name_of(object->handle) +
                                    "' to the requested type.");
        return -1;
    }
    *handle = alias_handle(object->handle);
    return 1;
}

}  // namespace siapi
}  // namespace standin
}  // namespace zelmio
