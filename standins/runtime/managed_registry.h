// Registration of managed classes with the stand-in runtime.
//
// create_delegate resolves (class full name, method name) through this
// registry. The hand-written classes register themselves when the library
// loads; generated entry tables compiled into the same library do the same:
//
//     static const zelmio::standin::EntryDef kEntries[] = {
//         zelmio::standin::entry("GetName", &get_name),
//         zelmio::standin::entry("SetName", &set_name),
//     };
//     ZELMIO_STANDIN_REGISTER_CLASS(kRegisterWidget, "Zelmio.Tolmar.Widget", kEntries);
//
// Registering a class again adds its methods to the ones it has (a later
// definition of the same method replaces the earlier one), so one class may
// be spread over several files.
#pragma once

#include <cstddef>

extern "C" {

typedef void (*ZelmioEntryFn)(void);

struct ZelmioEntryDef {
    const char* method;  // copied at registration
    ZelmioEntryFn fn;    // the entry, cast to a common function-pointer type
};

// Exported, so a library loaded later can add classes as well.
__attribute__((visibility("default"))) void zelmio_register_managed_class(
    const char* class_full_name, const ZelmioEntryDef* entries, size_t count);

}  // extern "C"

namespace zelmio {
namespace standin {

using EntryDef = ZelmioEntryDef;

template <class F>
EntryDef entry(const char* method, F* fn) {
    return EntryDef{method, reinterpret_cast<ZelmioEntryFn>(fn)};
}

inline void register_managed_class(const char* class_full_name, const EntryDef* entries,
                                   size_t count) {
    zelmio_register_managed_class(class_full_name, entries, count);
}

// Registers at load time; trivially destructible, so safe as a namespace-scope object.
struct ClassRegistration {
    ClassRegistration(const char* class_full_name, const EntryDef* entries, size_t count) {
        register_managed_class(class_full_name, entries, count);
    }
};

}  // namespace standin
}  // namespace zelmio

#define ZELMIO_STANDIN_REGISTER_CLASS(ident, class_full_name, entries_array)        \
    static const ::zelmio::standin::ClassRegistration ident(                          \
        class_full_name, entries_array, sizeof(entries_array) / sizeof((entries_array)[0]))
