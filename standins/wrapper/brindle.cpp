// Stand-in for the native wrapper library: loads the stand-in runtime with
// dlopen and forwards the five wrapper exports to its standin_clr_* entry points.
// Built once normally and once per export with that export compiled out, so the
// module's handling of an incomplete wrapper can be exercised.

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <type_traits>

#include "boundary_records.h"
#include "text_utf.h"

#define BRINDLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kStatusFail = static_cast<int32_t>(0x80004005);

using ClrInitializeFn = int32_t (*)(const char*, const char*, int32_t, const char**, const char**);
using ClrCreateDelegateFn = int32_t (*)(const char*, const char*, const char*, void**);
using ClrShutdownFn = int32_t (*)();
using ClrIsInitializedFn = int32_t (*)();

struct Runtime {
    std::mutex lock;
    void* library = nullptr;
    ClrInitializeFn initialize = nullptr;
    ClrCreateDelegateFn create_delegate = nullptr;
    ClrShutdownFn shutdown = nullptr;
    ClrIsInitializedFn is_initialized = nullptr;
};

// Leaked on purpose: the module calls brindle_shutdown from its exit handler,
// possibly after ordinary statics of this library were destroyed.
Runtime& runtime() {
    static Runtime& r = *new Runtime;
    return r;
}

void trace(const char* what, const char* detail) {
    const char* verbose = std::getenv("ZELMIO_STANDIN_VERBOSE");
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
    if (*digits == '-' || *digits == '+') {
        negative = *digits == '-';
        ++digits;
    }
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(digits, &end, base);
    if (errno != 0 || end == digits || *end != '\0' || value > 0xFFFFFFFFull) {
        trace("ignoring unreadable status override", var.c_str());
        return false;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    if (negative) {
        bits = 0u - bits;
    }
    *status = static_cast<int32_t>(bits);
    return true;
}

template <class F>
F resolve(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

#ifndef STANDIN_WITHOUT_brindle_load
BRINDLE_EXPORT int32_t brindle_load(const char16_t* runtime_path) {
    int32_t forced = 0;
    bool has_override = status_override("BRINDLE_LOAD", &forced);
    if (has_override && forced == 0) {
        return 0;
    }
    if (!runtime_path) {
        return has_override ? forced : 0;
    }
    std::string path = zelmio::standin::utf16_to_utf8(runtime_path,
                                                      zelmio::standin::u16_length(runtime_path));
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    int32_t result = 0;
    if (!library) {
        trace("dlopen failed", dlerror());
    } else {
        auto initialize = resolve<ClrInitializeFn>(library, "standin_clr_initialize");
        auto create_delegate = resolve<ClrCreateDelegateFn>(library, "standin_clr_create_delegate");
        auto shutdown = resolve<ClrShutdownFn>(library, "standin_clr_shutdown");
        auto is_initialized = resolve<ClrIsInitializedFn>(library, "standin_clr_is_initialized");
        if (initialize && create_delegate && shutdown && is_initialized) {
            Runtime& rt = runtime();
            std::lock_guard<std::mutex> guard(rt.lock);
            rt.library = library;
            rt.initialize = initialize;
            rt.create_delegate = create_delegate;
            rt.shutdown = shutdown;
            rt.is_initialized = is_initialized;
            result = 1;
        } else {
            trace("runtime lacks standin_clr_* exports", path.c_str());
            dlclose(library);
        }
    }
    return has_override ? forced : result;
}
static_assert(std::is_same<decltype(&brindle_load), zelmio::wrapper_exports::LoadFn>::value,
              "brindle_load shape");
#endif

#ifndef STANDIN_WITHOUT_brindle_initialize
BRINDLE_EXPORT int32_t brindle_initialize(const char* host_exe_path, const char* domain_name,
                                          int32_t count, const char** keys, const char** values) {
    int32_t forced = 0;
    if (status_override("BRINDLE_INITIALIZE", &forced)) {
        return forced;
    }
    ClrInitializeFn initialize;
    {
        Runtime& rt = runtime();
        std::lock_guard<std::mutex> guard(rt.lock);
        initialize = rt.initialize;
    }
    if (!initialize) {
        return kStatusFail;
    }
    return initialize(host_exe_path, domain_name, count, keys, values);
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
    ClrCreateDelegateFn create_delegate;
    ClrIsInitializedFn is_initialized;
    {
        Runtime& rt = runtime();
        std::lock_guard<std::mutex> guard(rt.lock);
        create_delegate = rt.create_delegate;
        is_initialized = rt.is_initialized;
    }
    if (!create_delegate || !is_initialized || !is_initialized()) {
        if (entry) {
            *entry = nullptr;
        }
        return kStatusFail;
    }
    return create_delegate(assembly, class_name, method, entry);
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
    ClrShutdownFn shutdown;
    {
        Runtime& rt = runtime();
        std::lock_guard<std::mutex> guard(rt.lock);
        shutdown = rt.shutdown;
    }
    if (shutdown) {
        shutdown();
    }
    return 0;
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
    ClrIsInitializedFn is_initialized;
    {
        Runtime& rt = runtime();
        std::lock_guard<std::mutex> guard(rt.lock);
        is_initialized = rt.is_initialized;
    }
    return is_initialized ? is_initialized() : 0;
}
static_assert(std::is_same<decltype(&brindle_is_domain_initialized),
                           zelmio::wrapper_exports::IsDomainInitializedFn>::value,
              "brindle_is_domain_initialized shape");
#endif
