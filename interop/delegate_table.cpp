/*
 * Resolves the managed entry points of one class into an array of raw slots, in the order of the
 * given names. Table constructors go through bind_table_entries, which resets the outcome, fetches
 * the host and then binds one name after another. A failure is recorded in the outcome instead of
 * thrown, so the owner of a table has to test failed before it calls a slot.
 */
#include "delegate_table.h"

#include <exception>

#include "../host/clr_host.h"
#include "../host/host_tables.h"

namespace zelmio {

bool bind_entry_point(CoreClrHost& host, const char* class_name, const char* entry_name,
                      void** slot, BindOutcome& outcome) {
    // A null assembly name becomes empty text, so the delegate request and the error text both get
    // a real string.
    const char* assembly = outcome.assembly_name ? outcome.assembly_name : "";
    int32_t status = create_delegate(host, assembly, class_name, entry_name, slot);
    if (status == 0) return true;
    outcome.error_text = format_bind_error(assembly, class_name, entry_name, status);
    outcome.failed = 1;
    return false;
}

void bind_table_entries(const char* class_name, const char* const* entry_names, size_t count,
                        void** entries, BindOutcome& outcome) {
    outcome.error_text.clear();
    outcome.failed = 0;
    outcome.assembly_name = get_exchange_host().assembly_name;
    CoreClrHost* host = nullptr;
    try {
        host = &get_clr_host();
    } catch (const std::exception& failure) {
        // Start-up refuses to finish without a host, so this is reached only
        // by a table bound outside the module's own start-up.
        outcome.error_text = failure.what();
        outcome.failed = 1;
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        // Binding goes to a local first, so the table's slot is written only after success.
        void* slot = nullptr;
        if (!bind_entry_point(*host, class_name, entry_names[i], &slot, outcome)) return;
        entries[i] = slot;
    }
}

DelegateTable::DelegateTable(const char* class_name, const char* const* entry_names,
                             size_t entry_count)
    : entries(new void*[entry_count]()), count(entry_count) {
    bind_table_entries(class_name, entry_names, entry_count, entries.get(), outcome);
}

}  // namespace zelmio
