// Stand-in for the native wrapper library: loads the real .NET runtime
// (libcoreclr.so) with dlopen and forwards the five wrapper exports to
// coreclr_initialize, coreclr_create_delegate and coreclr_shutdown_2, so
// statuses are the runtime's own. Built once normally and once per export with
// that export compiled out, so the module's handling of an incomplete wrapper
// can be exercised. Test faults come from the environment (standins/README.md).

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>

#include "boundary_records.h"
#include "text_utf.h"

// Exports C functions that drive the hosting interface of a .NET runtime, while environment
// variables can replace a status or make a class or method seem absent. Loading stores the hosting
// functions in one process-wide record, initialising stores the host and domain id there, delegate
// creation needs that host, and shutdown clears it. A mutex guards the record; delegate creation
// holds it only while copying fields. Each export reads its status override first and, except in
// loading, returns it without touching the runtime.
#define BRINDLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The literals exceed the int32_t range, hence the casts. As signed values they are negative,
// 0x80004005 being -2147467259, and brindle_initialize relies on that sign to tell failure from
// success.
constexpr int32_t kStatusFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kStatusTypeLoad = static_cast<int32_t>(0x80131522);
constexpr int32_t kStatusMissingMethod = static_cast<int32_t>(0x80131513);
constexpr int32_t kStatusInvalidArg = static_cast<int32_t>(0x80070057);
constexpr const char* kControlClass = "Zelmio.Standin.Control";
constexpr const char* kInteropAssembly = "TlmInterop.Zelmio.Diagram";

using ClrInitializeFn = int (*)(const char* exe_path, const char* domain_name, int property_count,
                                const char** keys, const char** values, void** host,
                                unsigned int* domain_id);
using ClrCreateDelegateFn = int (*)(void* host, unsigned int domain_id, const char* assembly,
                                    const char* type_name, const char* method, void** delegate);
using ClrShutdown2Fn = int (*)(void* host, unsigned int domain_id, int* exit_code);
using RecordDomainFn = void (*)(const char* exe, const char* domain, int32_t count,
                                const char** keys, const char** values);

// The lock guards all the other members. brindle_load sets the library and function pointers,
// which stay set after shutdown; brindle_initialize sets host and domain_id, and domain_id means
// something only while host is not null.
struct Runtime {
    std::mutex lock;
    void* library = nullptr;
    ClrInitializeFn initialize = nullptr;
    ClrCreateDelegateFn create_delegate = nullptr;
    ClrShutdown2Fn shutdown = nullptr;
    void* host = nullptr;  // set while a domain exists
    unsigned int domain_id = 0;
};

// Leaked on purpose: the module calls brindle_shutdown from its exit handler,
// possibly after ordinary statics of this library were destroyed.
Runtime& runtime() {
    static Runtime& r = *new Runtime;
    return r;
}

void trace(const char* what, const char* detail) {
    const char* verbose = std::getenv("ZELMIO_STANDIN_VERBOSE");
    // Unset, empty and exactly "0" all mean silent; any other value turns the messages on.
    if (verbose && *verbose && std::string(verbose) != "0") {
        std::fprintf(stderr, "[brindle stand-in] %s: %s\n", what, detail ? detail : "");
    }
}

// Reads ZELMIO_STANDIN_STATUS_<name>; true when set to a usable number.
// Decimal (signed or unsigned 32-bit) and 0x-prefixed hex are accepted.
bool status_override(const char* name, int32_t* status) {
    std::string var = std::string("ZELMIO_STANDIN_STATUS_") + name;
    const char* text = std::getenv(var.c_str());
    if (!text || !*text) {
        return false;
    }
    const char* digits = text;
    bool negative = false;
    // The sign is taken off before the prefix check, so that -0x10 is understood as well as -16.
    if (*digits == '-' || *digits == '+') {
        negative = *digits == '-';
        ++digits;
    }
    // The base is fixed at 10 unless the prefix is present, so a leading zero does not mean octal:
    // 010 is ten.
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be mistaken for one of this call.
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(digits, &end, base);
    // Refuses overflow, text without digits, trailing characters and values above 32 bits. The
    // caller's status is left as it was and the export runs normally.
    if (errno != 0 || end == digits || *end != '\0' || value > 0xFFFFFFFFull) {
        trace("ignoring unreadable status override", var.c_str());
        return false;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) {
        // Unsigned negation wraps modulo 2^32: for -2147467259 the bits 0x7FFFBFFB become
        // 0x80004005, the same status that 2147500037 and 0x80004005 give.
        bits = 0u - bits;
    }
    *status = static_cast<int32_t>(bits);
    return true;
}

// Strips spaces and tabs only. Text made up of nothing else gives an empty string, which
// missing_names then drops.
std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// Names listed in ZELMIO_STANDIN_MISSING (comma-separated classes or
// Class.Full.Name.Method), read at every resolution.
std::set<std::string> missing_names() {
    std::set<std::string> names;
    const char* text = std::getenv("ZELMIO_STANDIN_MISSING");
    if (!text) return names;
    std::string all = text;
    size_t start = 0;
    // For "A, B.C" the first round takes A and sets start to 2; the second finds no comma, uses
    // the length 6 as the end, takes B.C and sets start to 7, which ends the loop.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        std::string name = trim(all.substr(start, comma - start));
        if (!name.empty()) names.insert(name);
        start = comma + 1;
    }
    return names;
}

// The status the runtime gives for a class or method a test made missing, or 0.
[[maybe_unused]] int32_t forced_missing(const char* class_name, const char* method) {
    if (!class_name || !method) return 0;
    // A class name may be followed by an assembly after a comma; only the part before it is
    // matched, so "N.C, Asm" is looked up as N.C.
    std::string cls = class_name;
    size_t comma = cls.find(',');
    if (comma != std::string::npos) cls = trim(cls.substr(0, comma));
    std::set<std::string> names = missing_names();
    // The class is tested first, so listing a class hides all its methods and gives the type
    // status even if the method is listed too.
    if (names.count(cls)) return kStatusTypeLoad;
    if (names.count(cls + "." + method)) return kStatusMissingMethod;
    return 0;
}

// Hands the domain's settings to the managed control class, so tests can see
// exactly what the module passed. Nothing happens when the assembly is absent.
[[maybe_unused]] void record_domain(Runtime& rt, const char* exe, const char* domain, int32_t count,
                   const char** keys, const char** values) {
    // Runs with rt.lock already held, so it calls the runtime's function directly:
    // brindle_create_delegate would lock the same non-recursive mutex again. Going direct also
    // keeps the overrides and the missing-name list from affecting the record.
    void* entry = nullptr;
    if (rt.create_delegate(rt.host, rt.domain_id, kInteropAssembly, kControlClass, "RecordDomain",
                           &entry) == 0 && entry) {
        reinterpret_cast<RecordDomainFn>(entry)(exe, domain, count, keys, values);
    }
}

// The result is null when the library lacks the symbol, so the caller must test it. F has to match
// the real signature, because the cast checks nothing.
template <class F>
F resolve(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

#ifndef STANDIN_WITHOUT_brindle_load
// Returns 1 when a runtime was loaded and 0 when not, unless an override replaces the result.
BRINDLE_EXPORT int32_t brindle_load(const char16_t* runtime_path) {
    int32_t forced = 0;
    bool has_override = status_override("BRINDLE_LOAD", &forced);
    // An override of 0 skips the load altogether. Any other override still loads the library and
    // only changes the number returned at the end, so later calls can work.
    if (has_override && forced == 0) {
        return 0;
    }
    if (!runtime_path) {
        return has_override ? forced : 0;
    }
    std::string path = zelmio::standin::utf16_to_utf8(runtime_path,
                                                      zelmio::standin::u16_length(runtime_path));
    // RTLD_NOW makes unresolved symbols fail here and not at a later call. RTLD_LOCAL keeps the
    // runtime's symbols out of the global scope; they are looked up through the handle.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    int32_t result = 0;
    if (!library) {
        trace("dlopen failed", dlerror());
    } else {
        auto initialize = resolve<ClrInitializeFn>(library, "coreclr_initialize");
        auto create_delegate = resolve<ClrCreateDelegateFn>(library, "coreclr_create_delegate");
        auto shutdown = resolve<ClrShutdown2Fn>(library, "coreclr_shutdown_2");
        // All three functions are needed before anything is stored, so the record does not end up
        // with a mixture of found and missing ones.
        if (initialize && create_delegate && shutdown) {
            Runtime& rt = runtime();
            std::lock_guard<std::mutex> guard(rt.lock);
            rt.library = library;
            rt.initialize = initialize;
            rt.create_delegate = create_delegate;
            rt.shutdown = shutdown;
            result = 1;
        } else {
            trace("not a .NET runtime (coreclr_* exports missing)", path.c_str());
            dlclose(library);
        }
    }
    return has_override ? forced : result;
}
// Ties the exported signature to the shared header type: if either changes alone, the build stops
// instead of arguments being misread at run time.
static_assert(std::is_same<decltype(&brindle_load), zelmio::wrapper_exports::LoadFn>::value,
              "brindle_load shape");
#endif

#ifndef STANDIN_WITHOUT_brindle_initialize
BRINDLE_EXPORT int32_t brindle_initialize(const char* host_exe_path, const char* domain_name,
                                          int32_t count, const char** keys, const char** values) {
    int32_t forced = 0;
    // The forced status returns before the runtime is called, so even a forced success creates no
    // domain and leaves host as it was.
    if (status_override("BRINDLE_INITIALIZE", &forced)) {
        return forced;
    }
    // The runtime aborts on NULL names instead of refusing them.
    if (!host_exe_path || !domain_name || (count > 0 && (!keys || !values))) {
        return kStatusInvalidArg;
    }
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    // Null here means that brindle_load has not yet succeeded; it has to come first.
    if (!rt.initialize) {
        return kStatusFail;
    }
    // The runtime writes to locals, so a failed attempt leaves the stored host and domain id
    // unchanged.
    void* host = nullptr;
    unsigned int domain_id = 0;
    int status = rt.initialize(host_exe_path, domain_name, count, keys, values, &host, &domain_id);
    // Zero and positive values count as success. The host must be stored before record_domain
    // runs, because that function reads it from rt.
    if (status >= 0) {
        rt.host = host;
        rt.domain_id = domain_id;
        record_domain(rt, host_exe_path, domain_name, count, keys, values);
    }
    return status;
}
static_assert(std::is_same<decltype(&brindle_initialize),
                           zelmio::wrapper_exports::InitializeFn>::value,
              "brindle_initialize shape");
#endif

#ifndef STANDIN_WITHOUT_brindle_create_delegate
BRINDLE_EXPORT int32_t brindle_create_delegate(const char* assembly, const char* class_name,
                                               const char* method, void** entry) {
    int32_t forced = 0;
    if (status_override("BRINDLE_CREATE_DELEGATE", &forced)) {
        return forced;
    }
    // The fields are copied under the lock and the runtime is called after its release, so a slow
    // delegate creation does not hold up the other exports.
    ClrCreateDelegateFn create_delegate;
    void* host;
    unsigned int domain_id;
    {
        Runtime& rt = runtime();
        std::lock_guard<std::mutex> guard(rt.lock);
        create_delegate = rt.create_delegate;
        host = rt.host;
        domain_id = rt.domain_id;
    }
    // Checked before the missing-name list, so without a domain even a hidden class gives
    // kStatusFail. The entry is set to null so that the caller does not keep an old pointer.
    if (!create_delegate || !host) {
        if (entry) {
            *entry = nullptr;
        }
        return kStatusFail;
    }
    if (!assembly || !class_name || !method) {  // the runtime aborts on these
        if (entry) *entry = nullptr;
        return kStatusInvalidArg;
    }
    // Zero means that the name is not hidden and control goes on to the runtime, which then fills
    // entry and supplies the status.
    if (int32_t missing = forced_missing(class_name, method)) {
        if (entry) *entry = nullptr;
        return missing;
    }
    return create_delegate(host, domain_id, assembly, class_name, method, entry);
}
static_assert(std::is_same<decltype(&brindle_create_delegate),
                           zelmio::wrapper_exports::CreateDelegateFn>::value,
              "brindle_create_delegate shape");
#endif

#ifndef STANDIN_WITHOUT_brindle_shutdown
BRINDLE_EXPORT int32_t brindle_shutdown() {
    int32_t forced = 0;
    if (status_override("BRINDLE_SHUTDOWN", &forced)) {
        return forced;
    }
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    // Without a domain there is nothing to stop and 0 is returned, so calling this early or twice
    // does no harm to the caller's status.
    if (!rt.shutdown || !rt.host) {
        return 0;
    }
    // The runtime needs a place for the exit code; it is not passed on, and callers see only the
    // status.
    int exit_code = 0;
    int status = rt.shutdown(rt.host, rt.domain_id, &exit_code);
    // Cleared even if the runtime reported a failure, so the same host is not shut down twice and
    // brindle_is_domain_initialized reports 0 from here on.
    rt.host = nullptr;
    return status;
}
static_assert(std::is_same<decltype(&brindle_shutdown), zelmio::wrapper_exports::ShutdownFn>::value,
              "brindle_shutdown shape");
#endif

#ifndef STANDIN_WITHOUT_brindle_is_domain_initialized
BRINDLE_EXPORT int32_t brindle_is_domain_initialized() {
    int32_t forced = 0;
    if (status_override("BRINDLE_IS_DOMAIN_INITIALIZED", &forced)) {
        return forced;
    }
    Runtime& rt = runtime();
    std::lock_guard<std::mutex> guard(rt.lock);
    // Follows the host pointer alone: 1 from a successful brindle_initialize until
    // brindle_shutdown clears it. Having loaded the library is not enough.
    return rt.host ? 1 : 0;
}
static_assert(std::is_same<decltype(&brindle_is_domain_initialized),
                           zelmio::wrapper_exports::IsDomainInitializedFn>::value,
              "brindle_is_domain_initialized shape");
#endif
