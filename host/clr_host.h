// The process-wide runtime host: folders, the wrapper library, its exports and the domain.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "boundary_records.h"
#include "dynamic_library.h"

namespace zelmio {

class CoreClrInitException : public std::exception {
public:
    CoreClrInitException(int32_t status, const std::string& host_exe_path, const char* domain_name,
                         int32_t property_count, const char* const* keys,
                         const char* const* values);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

class CoreClrHost {
public:
    CoreClrHost() = default;
    ~CoreClrHost();

    void initialize(const std::u16string& suffix);
    bool create_default_domain();

    std::u16string host_exe_path;
    std::u16string runtime_dir;
    std::u16string assembly_dirs;
    DynamicLibrary wrapper;
    wrapper_exports::InitializeFn brindle_initialize = nullptr;
    wrapper_exports::CreateDelegateFn brindle_create_delegate = nullptr;
    wrapper_exports::ShutdownFn brindle_shutdown = nullptr;
    wrapper_exports::IsDomainInitializedFn brindle_is_domain_initialized = nullptr;
    bool domain_ready = false;

    // A start that got the wrapper loaded but failed later is never retried:
    // later calls fail with the same message instead of binding through
    // exports that were never resolved.
    bool start_complete = false;
    std::string start_failure;
};

// Starts the host on first use (and after a start that failed before the
// wrapper library was loaded). Throws std::exception with the host's message.
CoreClrHost& get_clr_host(const char16_t* suffix = nullptr);

bool parse_netcore_version(const std::u16string& name, int32_t& major, int32_t& minor);
bool find_netcore_dir(const std::u16string& root, const std::u16string& file_name,
                      std::u16string& folder);
std::vector<std::u16string> collect_assembly_dirs(const std::u16string& root);
std::u16string join_with_separator(const std::vector<std::u16string>& items, char16_t separator);
std::u16string join_path(const std::u16string& base, const std::u16string& part);
std::u16string get_exe_dir(const std::u16string& path);

}  // namespace zelmio
