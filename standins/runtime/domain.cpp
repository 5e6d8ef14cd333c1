// The domain of the stand-in runtime: created by standin_clr_initialize,
// ended by standin_clr_shutdown. Unlike the real runtime a new domain may be
// created after a shutdown, so one test process can go through several.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "standin_export.h"
#include "standin_runtime.h"

namespace zelmio {
namespace standin {
namespace {

constexpr int32_t kStatusInvalidArg = static_cast<int32_t>(0x80070057);
constexpr int32_t kStatusAlreadyInitialized = static_cast<int32_t>(0x80131022);

struct Domain {
    std::mutex lock;
    bool initialized = false;
    bool shut_down = false;
    bool recorded = false;  // a domain was created at least once
    int32_t initialize_calls = 0;
    int32_t shutdown_calls = 0;
    // Kept after a shutdown, so tests can still read what the module passed.
    std::string host_exe_path;
    std::string domain_name;
    std::vector<std::pair<std::string, std::string>> properties;
};

Domain& domain() {
    static Domain& d = *new Domain;
    return d;
}

}  // namespace

bool domain_initialized() {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.initialized;
}

bool domain_shut_down() {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.shut_down;
}

}  // namespace standin
}  // namespace zelmio

using namespace zelmio::standin;

STANDIN_EXPORT int32_t standin_clr_initialize(const char* host_exe_path, const char* domain_name,
                                              int32_t count, const char** keys,
                                              const char** values) {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    ++d.initialize_calls;
    if (d.initialized) {
        return kStatusAlreadyInitialized;
    }
    if (!host_exe_path || !domain_name || count < 0 || (count > 0 && (!keys || !values))) {
        return kStatusInvalidArg;
    }
    std::vector<std::pair<std::string, std::string>> properties;
    for (int32_t i = 0; i < count; ++i) {
        if (!keys[i] || !values[i]) {
            return kStatusInvalidArg;
        }
        properties.emplace_back(keys[i], values[i]);
    }
    d.host_exe_path = host_exe_path;
    d.domain_name = domain_name;
    d.properties = std::move(properties);
    d.initialized = true;
    d.shut_down = false;
    d.recorded = true;
    return 0;
}

STANDIN_EXPORT int32_t standin_clr_shutdown() {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    ++d.shutdown_calls;
    if (d.initialized) {
        d.initialized = false;
        d.shut_down = true;
    }
    return 0;
}

STANDIN_EXPORT int32_t standin_clr_is_initialized() {
    return domain_initialized() ? 1 : 0;
}

STANDIN_EXPORT int32_t standin_domain_initialized() {
    return domain_initialized() ? 1 : 0;
}

// Calls of standin_clr_shutdown, with or without a domain.
STANDIN_EXPORT int32_t standin_shutdown_count() {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.shutdown_calls;
}

// Calls of standin_clr_initialize, failed ones included.
STANDIN_EXPORT int32_t standin_initialize_count() {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.initialize_calls;
}

STANDIN_EXPORT int32_t standin_domain_property_count() {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    return static_cast<int32_t>(d.properties.size());
}

// The returned strings stay valid until the next successful initialize.
STANDIN_EXPORT const char* standin_domain_property_key(int32_t index) {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    if (index < 0 || static_cast<size_t>(index) >= d.properties.size()) {
        return nullptr;
    }
    return d.properties[static_cast<size_t>(index)].first.c_str();
}

STANDIN_EXPORT const char* standin_domain_property_value(int32_t index) {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    if (index < 0 || static_cast<size_t>(index) >= d.properties.size()) {
        return nullptr;
    }
    return d.properties[static_cast<size_t>(index)].second.c_str();
}

STANDIN_EXPORT const char* standin_domain_name() {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.recorded ? d.domain_name.c_str() : nullptr;
}

STANDIN_EXPORT const char* standin_host_exe_path() {
    Domain& d = domain();
    std::lock_guard<std::mutex> guard(d.lock);
    return d.recorded ? d.host_exe_path.c_str() : nullptr;
}
