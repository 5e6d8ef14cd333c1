// Callbacks handed over by the module, scripted outcomes, faults, and the
// bookkeeping every entry call goes through.

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "standin_export.h"
#include "standin_runtime.h"
#include "text_utf.h"

namespace zelmio {
namespace standin {
namespace {

// Holds the state that entry calls share: the callbacks supplied by the module, the scripted
// outcomes, and the recorded faults. Each EntryCall logs itself, notes a call after shutdown and
// then takes the next scripted outcome for its entry, if there is one. Strings and exceptions are
// produced through the stored callbacks, so those must be set first; a missing one is recorded as
// a fault instead of crashing. Scripts and faults have a mutex each, the callbacks are atomics,
// and the exported functions let a test prepare and inspect all of it. The names in this table are
// indexed by Callback value, so their order must match that enum.
const char* const kSetterNames[kCallbackCount] = {
    "SetExceptionCallback",
    "SetCatchAndClearErrorCallback",
    "SetU16StrBuilderCallback",
    "SetPyStrBuilderCallback",
    "SetPyUnraisableStrBuilderCallback",
    "SetPyBytesBuilderCallback",
    "SetPyObjApiCallbacks",
    "SetPyStaticCallbacks",
    "SetPyGenericCallbacks",
};

struct Callbacks {
    std::atomic<const void*> values[kCallbackCount];
    // One bit per callback, set even when the stored value is NULL, which a look at the pointer
    // alone could not show.
    std::atomic<uint32_t> set_mask{0};
    std::atomic<int32_t> init_services_calls{0};
    std::atomic<bool> services_started{false};
    // Arrays of atomics are cleared by hand, so a callback that was never set reads as NULL.
    Callbacks() {
        for (auto& value : values) {
            value.store(nullptr);
        }
    }
};

// Like the other state here, created on first use and never destroyed, so it can be used during
// static initialisation and at exit.
Callbacks& callbacks() {
    static Callbacks& c = *new Callbacks;
    return c;
}

// One planned outcome: either an exception with its type and message, or a plain value. The value
// is ignored when exception is true.
struct Scripted {
    bool exception = false;
    std::string type_text;
    std::string message;
    int64_t value = 0;
};

struct Faults {
    std::mutex lock;
    std::deque<std::string> entries;
    // Counted apart from the entries, although each double free also adds an entry of its own.
    int64_t double_frees = 0;
};

Faults& faults() {
    static Faults& f = *new Faults;
    return f;
}

struct Scripts {
    std::mutex lock;
    std::map<std::string, std::deque<Scripted>> pending;  // per entry, in call order
    std::atomic<bool> any{false};  // lets unscripted calls skip the lookup
};

Scripts& scripts() {
    static Scripts& s = *new Scripts;
    return s;
}

// Outcomes for the same entry queue up and are used first in, first out, one per call. The key
// must have the form "Class.Method" that EntryCall builds, or it will never match.
void add_script(const char* entry, Scripted scripted) {
    if (!entry) {
        return;
    }
    Scripts& s = scripts();
    std::lock_guard<std::mutex> guard(s.lock);
    s.pending[entry].push_back(std::move(scripted));
    // Set while the lock is held and after the push, so a call that sees the flag and takes the
    // lock finds the outcome.
    s.any = true;
}

bool take_script(const std::string& entry, Scripted* out) {
    Scripts& s = scripts();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.pending.find(entry);
    if (it == s.pending.end() || it->second.empty()) {
        return false;
    }
    *out = std::move(it->second.front());
    it->second.pop_front();
    // Emptied queues are removed, so that an empty map means no outcome is waiting.
    if (it->second.empty()) {
        s.pending.erase(it);
    }
    s.any = !s.pending.empty();
    return true;
}

}  // namespace

const char* callback_setter_name(Callback which) {
    int index = static_cast<int>(which);
    return index >= 0 && index < kCallbackCount ? kSetterNames[index] : nullptr;
}

void store_callback(Callback which, const void* value) {
    Callbacks& c = callbacks();
    int index = static_cast<int>(which);
    c.values[index].store(value);
    // The value goes in before its bit, so whoever sees the bit also finds the callback stored.
    c.set_mask.fetch_or(1u << index);
}

const void* stored_callback(Callback which) {
    return callbacks().values[static_cast<int>(which)].load();
}

void record_init_services() {
    Callbacks& c = callbacks();
    c.init_services_calls.fetch_add(1);
    // Every callback must have been set by now; with nine of them the full mask is 511. A call
    // that comes too early is counted but does not mark the services as started.
    if (c.set_mask.load() == (1u << kCallbackCount) - 1) {
        c.services_started.store(true);
    } else {
        record_fault("InitServices before every Set* call");
    }
}

PyObj make_py_str(const std::u16string& text) {
    // The callback gets a pointer and a length in UTF-16 code units, not a terminated string, so
    // NULs inside the text are kept.
    auto build = callback_as<BuildPyStrFn>(Callback::PyStrBuilder);
    if (!build) {
        record_fault("no SetPyStrBuilderCallback before a str was needed");
        return nullptr;
    }
    return build(text.data(), static_cast<int32_t>(text.size()));
}

WideString* make_u16_str(const std::u16string& text) {
    auto build = callback_as<BuildU16StrFn>(Callback::U16StrBuilder);
    if (!build) {
        record_fault("no SetU16StrBuilderCallback before a wide string was needed");
        return nullptr;
    }
    return build(text.data(), static_cast<int32_t>(text.size()));
}

void raise_managed_exception(const std::string& type_text, const std::string& message) {
    auto raise = callback_as<RaiseProxyErrorFn>(Callback::Exception);
    // Without the callback no exception reaches the module; the fault entry is then the only
    // trace.
    if (!raise) {
        record_fault("no SetExceptionCallback before " + type_text + " was raised");
        return;
    }
    PyObj type_str = make_py_str(utf8_to_utf16(type_text));
    PyObj message_str = make_py_str(utf8_to_utf16(message));
    if (!type_str || !message_str) {
        // The callback consumes both or neither: give back the one that exists.
        auto api = static_cast<const PyObjApiCallbacks*>(stored_callback(Callback::PyObjApi));
        for (PyObj leftover : {type_str, message_str}) {
            if (leftover && api && api->decref_object) {
                api->decref_object(leftover);
            }
        }
        record_fault("could not build the strs of " + type_text);
        return;
    }
    raise(type_str, message_str);
}

void raise_null_reference() {
    raise_managed_exception("System.NullReferenceException",
                            "Object reference not set to an instance of an object.");
}

void record_fault(const std::string& what) {
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    f.entries.push_back(what);
}

void record_double_free(uint64_t handle) {
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    ++f.double_frees;
    // Pushed directly rather than through record_fault, which would take the lock that is already
    // held here.
    f.entries.push_back("FreeInstance of unknown or freed handle " + std::to_string(handle));
}

// The order matters: the call is logged even if it is scripted or comes after shutdown, and a late
// call is only recorded, not stopped. The entry must check scripted() afterwards and return early
// if it is true.
EntryCall::EntryCall(const char* class_full_name, const char* method,
                     std::initializer_list<LogArg> args) {
    log_call(class_full_name, method, args);
    if (domain_shut_down()) {
        record_fault("call after shutdown: " + std::string(class_full_name) + "." + method);
    }
    // The flag is only a hint that saves building the name and taking the lock; take_script
    // decides whether an outcome exists.
    if (!scripts().any) return;
    std::string entry = std::string(class_full_name) + "." + method;
    Scripted scripted;
    if (!take_script(entry, &scripted)) {
        return;
    }
    // Set for both kinds of outcome, while has_value_ is set only for a value. After an exception
    // the entry therefore returns without a scripted value.
    scripted_ = true;
    if (scripted.exception) {
        // take_script has released its lock by now, so the callback may run code that makes
        // further entry calls.
        raise_managed_exception(scripted.type_text, scripted.message);
    } else {
        has_value_ = true;
        value_ = scripted.value;
    }
}

}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;

STANDIN_EXPORT void standin_call_log_clear();  // call_log.cpp

STANDIN_EXPORT int64_t standin_double_free_count() {
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    return f.double_frees;
}

STANDIN_EXPORT int64_t standin_fault_count() {
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    return static_cast<int64_t>(f.entries.size());
}

// Valid until standin_reset.
STANDIN_EXPORT const char* standin_fault_entry(int64_t index) {
    Faults& f = faults();
    std::lock_guard<std::mutex> guard(f.lock);
    if (index < 0 || static_cast<uint64_t>(index) >= f.entries.size()) {
        return nullptr;
    }
    // Appending to a deque does not move its elements, so this pointer survives faults that are
    // recorded later.
    return f.entries[static_cast<size_t>(index)].c_str();
}

STANDIN_EXPORT void standin_script_exception(const char* entry, const char* type_text,
                                             const char* message) {
    Scripted scripted;
    scripted.exception = true;
    // NULL for the type falls back to the general exception type, and NULL for the message to an
    // empty text.
    scripted.type_text = type_text ? type_text : "System.Exception";
    scripted.message = message ? message : "";
    add_script(entry, std::move(scripted));
}

STANDIN_EXPORT void standin_script_result(const char* entry, int64_t value) {
    Scripted scripted;
    scripted.value = value;
    add_script(entry, std::move(scripted));
}

// Outcomes still waiting for calls of the entry.
STANDIN_EXPORT int32_t standin_script_pending(const char* entry) {
    if (!entry) {
        return 0;
    }
    Scripts& s = scripts();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.pending.find(entry);
    return it == s.pending.end() ? 0 : static_cast<int32_t>(it->second.size());
}

STANDIN_EXPORT void standin_script_clear() {
    Scripts& s = scripts();
    std::lock_guard<std::mutex> guard(s.lock);
    s.pending.clear();
}

STANDIN_EXPORT int32_t standin_services_started() {
    return callbacks().services_started.load() ? 1 : 0;
}

STANDIN_EXPORT int32_t standin_init_services_count() {
    return callbacks().init_services_calls.load();
}

STANDIN_EXPORT void* standin_callback(const char* name) {
    if (!name) {
        return nullptr;
    }
    for (int i = 0; i < kCallbackCount; ++i) {
        if (std::strcmp(name, kSetterNames[i]) == 0) {
            // NULL can mean an unknown name, a callback never set or one set to NULL;
            // standin_callback_was_set tells the last case apart.
            return const_cast<void*>(stored_callback(static_cast<Callback>(i)));
        }
    }
    return nullptr;
}

// 1 when the Set* method of that name was called (even with NULL), else 0.
STANDIN_EXPORT int32_t standin_callback_was_set(const char* name) {
    if (!name) {
        return 0;
    }
    for (int i = 0; i < kCallbackCount; ++i) {
        if (std::strcmp(name, kSetterNames[i]) == 0) {
            return (callbacks().set_mask.load() >> i) & 1u;
        }
    }
    return 0;
}

// Clears objects, call log, scripts and faults (the double-free count too).
// Domain, callbacks and type handles stay; handles are still never reused.
STANDIN_EXPORT void standin_reset() {
    // Each part is cleared under its own lock, one after the other and never nested. The reset as
    // a whole is thus not atomic, and calls on other threads may leave new entries behind.
    forget_objects();
    {
        Faults& f = faults();
        std::lock_guard<std::mutex> guard(f.lock);
        f.entries.clear();
        f.double_frees = 0;
    }
    {
        Scripts& s = scripts();
        std::lock_guard<std::mutex> guard(s.lock);
        s.pending.clear();
    }
    standin_call_log_clear();
}
