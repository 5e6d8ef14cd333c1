// Tables of managed static entries, one per binding, bound by name once on
// first use. The binding code is type-erased: a table is its bind outcome plus
// an array of entry slots, and a binding contributes only data (the managed
// class name and its entry names in bind order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "managed_call.h"

namespace zelmio {

class CoreClrHost;

// What one bind left behind.
struct BindOutcome {
    const char* assembly_name = nullptr;  // the exchange host's text; lives for the process
    uint8_t failed = 0;                   // 1 once an entry failed to bind
    std::string error_text;               // the text of the failed entry, else empty
};

// Binds one entry; false after recording the failure in outcome.
bool bind_entry_point(CoreClrHost& host, const char* class_name, const char* entry_name,
                      void** slot, BindOutcome& outcome);

// Binds entries[0..count) in order and stops at the first that fails; the
// slots after it stay null. A host that cannot be started fails the table
// with the host's message.
void bind_table_entries(const char* class_name, const char* const* entry_names, size_t count,
                        void** entries, BindOutcome& outcome);

// The table of a generated binding: the outcome ahead of the entries.
struct DelegateTable {
    BindOutcome outcome;
    std::unique_ptr<void*[]> entries;
    size_t count = 0;

    DelegateTable(const char* class_name, const char* const* entry_names, size_t entry_count);

    bool bind_failed() const { return outcome.failed != 0; }
    const std::string* bind_error() const { return &outcome.error_text; }
};

// Calls entry k with the given arguments; the argument types are the entry's
// shape (one instantiation per shape, shared by every generated table).
template <class R, class... Args>
inline R invoke_entry(const DelegateTable& table, size_t k, Args... args) {
    return managed_entry<R (*)(Args...)>(table.entries[k])(args...);
}

// The runtime's own tables (the SiApi* classes): the entries first, then the
// outcome. The owner calls its entries directly.
template <size_t N>
struct RuntimeDelegateTable {
    void* entries[N] = {};
    BindOutcome outcome;

    RuntimeDelegateTable(const char* class_name, const char* const (&entry_names)[N]) {
        bind_table_entries(class_name, entry_names, N, entries, outcome);
    }

    template <class Fn>
    managed_entry_t<Fn> entry(size_t k) const { return managed_entry<Fn>(entries[k]); }
};

}  // namespace zelmio
