/*
 * Looks up managed static methods by assembly, class and method name and stores their addresses in
 * two tables. Binding asks for the started host, so it may start the runtime. ObjectHostTable
 * takes its assembly name from ExchangeHostTable, so the exchange table has to be bound first.
 * Both stop at the first failed lookup and leave a message in bind_error.
 */
#include "host_tables.h"

namespace zelmio {
namespace {

const char exchange_host_class[] = "Zelmio.Tolmar.Interop.ExchangeHost";
const char object_host_class[] = "Zelmio.Tolmar.Interop.ObjectHost";
// As a signed int32 this is -2147467259, the number that format_bind_error prints for it.
const int32_t unresolved_export_status = static_cast<int32_t>(0x80004005);

bool bind_entry(CoreClrHost& host, const char* assembly, const char* class_name,
                const char* method, void** entry, std::string& bind_error) {
    int32_t status = create_delegate(host, assembly, class_name, method, entry);
    if (status == 0) return true;
    bind_error = format_bind_error(assembly, class_name, method, status);
    return false;
}

}  // namespace

int32_t create_delegate(CoreClrHost& host, const char* assembly, const char* class_name,
                        const char* method, void** entry) {
    // Turns an export that was not resolved into a failure status instead of a call through null.
    if (!host.brindle_create_delegate) return unresolved_export_status;
    return host.brindle_create_delegate(assembly, class_name, method, entry);
}

std::string format_bind_error(const char* assembly, const char* class_name, const char* method,
                              int32_t status) {
    return std::string("While initializing the host for the '") + class_name +
           " (Assembly=" + assembly + ")' type, an error occurred - Method '" + method +
           "' not found (error=" + std::to_string(status) + ")";
}

// Entries bound before a failure stay filled, so rely on the table only after a true result. An
// exception from get_clr_host passes through to the caller.
bool ExchangeHostTable::bind(const char* assembly) {
    // Each row carries its own entry index, so rows may stand in another order than the enum.
    // FreeInstance and FreeStructInstance share one managed method name.
    struct Binding {
        Entry entry;
        const char* method;
    };
    // Bind order differs from entry order: the unraisable builder comes first.
    static const Binding order[] = {
        {GetTypeName, "GetTypeName"},
        {SetExceptionCallback, "SetExceptionCallback"},
        {SetCatchAndClearErrorCallback, "SetCatchAndClearErrorCallback"},
        {SetU16StrBuilderCallback, "SetU16StrBuilderCallback"},
        {SetPyUnraisableStrBuilderCallback, "SetPyUnraisableStrBuilderCallback"},
        {SetPyStrBuilderCallback, "SetPyStrBuilderCallback"},
        {SetPyBytesBuilderCallback, "SetPyBytesBuilderCallback"},
        {SetPyObjApiCallbacks, "SetPyObjApiCallbacks"},
        {SetPyStaticCallbacks, "SetPyStaticCallbacks"},
        {SetPyGenericCallbacks, "SetPyGenericCallbacks"},
        {FreePendingArgs, "FreePendingArgs"},
        {FreeInstance, "FreeInstance"},
        {FreeStructInstance, "FreeInstance"},
        {InitServices, "InitServices"},
        {BoxStcTarget, "BoxStcTarget"},
    };
    assembly_name = assembly;
    CoreClrHost& host = get_clr_host();
    for (const Binding& binding : order) {
        if (!bind_entry(host, assembly_name, exchange_host_class, binding.method,
                        &entries[binding.entry], bind_error))
            return false;
    }
    return true;
}

void ObjectHostTable::bind() {
    // Names are matched to entries by position, so this list and the Entry enum must change
    // together.
    static const char* const methods[EntryCount] = {
        "ToStringOfObj", "ToStringOfStc", "GetHashOfObj", "GetHashOfStc", "IsEqualsOfObj",
        "IsEqualsOfStc", "IsTypeOf",      "GetTypeName",  "GetObjType",   "GetStcType",
        "Dispose"};
    bind_error.clear();
    const char* exchange_assembly = get_exchange_host().assembly_name;
    assembly_name = exchange_assembly ? exchange_assembly : "";
    CoreClrHost& host = get_clr_host();
    for (int i = 0; i < EntryCount; ++i) {
        if (!bind_entry(host, assembly_name.c_str(), object_host_class, methods[i], &entries[i],
                        bind_error)) {
            bind_failed = true;
            return;
        }
    }
}

ExchangeHostTable& get_exchange_host() {
    static ExchangeHostTable table;
    return table;
}

ObjectHostTable& get_object_host() {
    // A failed lookup is recorded in the table and not tried again. An exception out of bind
    // leaves the reference uninitialized, so the next call runs bind again.
    static ObjectHostTable& table = [] () -> ObjectHostTable& {
        static ObjectHostTable bound;
        bound.bind();
        return bound;
    }();
    return table;
}

}  // namespace zelmio
