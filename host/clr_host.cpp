/*
 * Starts the .NET runtime through a wrapper library and keeps one host object for the process.
 * get_clr_host sets the order: tracing, then initialize, which picks the folders, loads the
 * wrapper and resolves its exports, then the domain step, which needs those exports and the joined
 * folder list. Whether the wrapper was loaded here or found already present decides who creates
 * the domain and who shuts it down. Failures travel as exceptions.
 */
#include "clr_host.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "host_trace.h"
#include "platform.h"
#include "text_conversion.h"

namespace zelmio {
namespace {

const char16_t wrapper_file[] = u"libzelmio.embed.brindle.so";
const char16_t runtime_file[] = u"libcoreclr.so";
const char16_t netcore_prefix[] = u"netcore";
const char16_t assembly_dir_last[] = u"tessaly";
const char domain_name[] = "ZelmioCLRHostDomain";

bool is_dot_entry(const std::u16string& name) { return name == u"." || name == u".."; }

// Expects digits only, which parse_netcore_version checks first. The limit is tested after each
// digit, so the 64-bit number cannot overflow: 2147483647 is accepted and 2147483648 throws.
bool parse_int32(const std::u16string& digits, int32_t& value) {
    int64_t number = 0;
    for (char16_t unit : digits) {
        number = number * 10 + (unit - u'0');
        if (number > INT32_MAX) throw std::out_of_range("stoi argument out of range");
    }
    value = static_cast<int32_t>(number);
    return true;
}

bool all_digits(const std::u16string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Base NETCORE_WRAPPER_NETCORE_DIR with suffix X gives NETCORE_WRAPPER_NETCORE_DIR_X.
std::u16string env_name(const char* base, const std::u16string& suffix) {
    return utf16_from_ascii(base) + u"_" + suffix;
}

bool read_env(const std::u16string& name, std::u16string& value) {
    return platform::read_env_var(to_utf8_lossy(name).c_str(), value);
}

}  // namespace

// Keeps the trailing separator: with '/' as separator, /opt/app/tool gives /opt/app/. A path
// without a separator comes back whole.
std::u16string get_exe_dir(const std::u16string& path) {
    size_t last = path.rfind(platform::path_separator);
    return last == std::u16string::npos ? path : path.substr(0, last + 1);
}

std::u16string join_path(const std::u16string& base, const std::u16string& part) {
    return base.empty() ? part : platform::path_append(base, part);
}

std::u16string join_with_separator(const std::vector<std::u16string>& items, char16_t separator) {
    std::u16string joined;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) joined += separator;
        joined += items[i];
    }
    return joined;
}

bool parse_netcore_version(const std::u16string& name, int32_t& major, int32_t& minor) {
    const std::u16string prefix = netcore_prefix;
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    std::u16string rest = name.substr(prefix.size());
    size_t point = rest.find(u'.');
    if (point == std::u16string::npos) return false;
    std::u16string first = rest.substr(0, point), second = rest.substr(point + 1);
    if (!all_digits(first) || !all_digits(second)) return false;
    return parse_int32(first, major) && parse_int32(second, minor);
}

bool find_netcore_dir(const std::u16string& root, const std::u16string& file_name,
                      std::u16string& folder) {
    std::vector<platform::DirEntry> entries;
    if (!platform::list_directory(root, entries)) return false;
    struct Candidate {
        int32_t major, minor;
        std::u16string name;
    };
    std::vector<Candidate> kept;
    for (const auto& entry : entries) {
        int32_t major, minor;
        if (entry.is_directory && !is_dot_entry(entry.name) &&
            parse_netcore_version(entry.name, major, minor))
            kept.push_back({major, minor, entry.name});
    }
    // Versions compare as numbers, so netcore10.0 sorts above netcore3.1, which a text comparison
    // would reverse. Equal versions such as netcore3.1 and netcore3.01 keep their listing order.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        return a.major != b.major ? a.major < b.major : a.minor < b.minor;
    });
    // Walks from the highest version down and takes the first folder that holds file_name, so a
    // newer folder without it is passed over.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        std::u16string candidate = join_path(root, it->name);
        if (platform::path_exists(join_path(candidate, file_name))) {
            folder = candidate;
            return true;
        }
    }
    return false;
}

std::vector<std::u16string> collect_assembly_dirs(const std::u16string& root) {
    std::vector<std::u16string> dirs;
    std::vector<platform::DirEntry> entries;
    if (!platform::list_directory(root, entries)) return dirs;
    for (const auto& entry : entries) {
        if (!entry.is_directory || is_dot_entry(entry.name)) continue;
        std::u16string folder = join_path(root, entry.name);
        // A listing of a, tessaly, b becomes b, a, tessaly: this folder stays last and the others
        // end up in reverse listing order.
        if (entry.name == assembly_dir_last)
            dirs.push_back(folder);
        else
            dirs.insert(dirs.begin(), folder);
    }
    return dirs;
}

void CoreClrHost::initialize(const std::u16string& suffix) {
    write_host_trace("Initializing .NET Core host...");
    host_exe_path = platform::executable_path();
    std::u16string exe_dir = get_exe_dir(host_exe_path);

    std::u16string value;
    // The executable's folder stays in use when the variable is unset or no version folder below
    // it holds the wrapper.
    runtime_dir = exe_dir;
    if (read_env(env_name("NETCORE_WRAPPER_NETCORE_DIR", suffix), value)) {
        std::u16string found;
        if (find_netcore_dir(value, wrapper_file, found)) runtime_dir = found;
    }
    write_host_trace("NETCORE_DIR: '%s'", {runtime_dir});

    std::vector<std::u16string> folders;
    if (read_env(env_name("NETCORE_WRAPPER_ASSEMBLY_DIR", suffix), value))
        folders = collect_assembly_dirs(value);
    else
        folders.push_back(exe_dir);
    // Avoids listing a folder twice: with neither variable set, both are exe_dir and the list has
    // one entry. An empty list from collect_assembly_dirs gets runtime_dir here.
    if (std::find(folders.begin(), folders.end(), runtime_dir) == folders.end())
        folders.push_back(runtime_dir);
    // The runtime splits path lists at ':' on Linux.
    assembly_dirs = join_with_separator(folders, u':');
    write_host_trace("PRODUCT_ASSEMBLY_DIR: '%s'", {assembly_dirs});

    std::u16string full_path = join_path(runtime_dir, wrapper_file);
    write_host_trace("Loading: '%s'", {full_path});
    wrapper = DynamicLibrary(full_path, wrapper_file);
    write_host_trace("wrap dll loaded");
    // Must follow the assignment above, because DynamicLibrary's move assignment does not carry
    // this flag over. From here on close() no longer frees the library, on which the export
    // pointers below depend.
    wrapper.keep_loaded();

    // symbol throws on a missing export, so once these four assignments are done none of the
    // pointers is null.
    brindle_initialize =
        reinterpret_cast<wrapper_exports::InitializeFn>(wrapper.symbol("brindle_initialize"));
    brindle_create_delegate = reinterpret_cast<wrapper_exports::CreateDelegateFn>(
        wrapper.symbol("brindle_create_delegate"));
    brindle_shutdown =
        reinterpret_cast<wrapper_exports::ShutdownFn>(wrapper.symbol("brindle_shutdown"));
    brindle_is_domain_initialized = reinterpret_cast<wrapper_exports::IsDomainInitializedFn>(
        wrapper.symbol("brindle_is_domain_initialized"));

    // A wrapper that was already in the process is not told to load the runtime again. Here 0
    // means failure, unlike brindle_initialize, where 0 is success.
    if (wrapper.loaded_here()) {
        auto brindle_load = reinterpret_cast<wrapper_exports::LoadFn>(wrapper.symbol("brindle_load"));
        std::u16string runtime_path = join_path(runtime_dir, runtime_file);
        write_host_trace("Loading2: '%s'", {runtime_path});
        if (brindle_load(runtime_path.c_str()) == 0) throw std::runtime_error("init coreclr wap");
    }
    write_host_trace(".NET Core host ready.");
}

// Returns false without calling the runtime if the domain is already up. Needs initialize to have
// run, since it uses brindle_initialize and assembly_dirs.
bool CoreClrHost::create_default_domain() {
    if (domain_ready) return false;
    write_host_trace("Creating default AppDomain...");
    std::string app_paths = to_utf8(assembly_dirs);
    std::string app_ni_paths = app_paths, native_paths = app_paths;
    write_host_trace("APP_PATH: '%hs'", {app_paths});
    write_host_trace("APP_NI_PATHS: '%hs'", {app_ni_paths});
    write_host_trace("NATIVE_DLL_SEARCH_DIRECTORIES: '%hs'", {native_paths});
    // Keys and values pair up by position, and the count 5 passed below must match both arrays.
    // The values point into the local strings above, which outlive the call and the exception's
    // constructor.
    const char* keys[] = {"TRUSTED_PLATFORM_ASSEMBLIES", "APP_PATHS", "APP_NI_PATHS",
                          "NATIVE_DLL_SEARCH_DIRECTORIES", "AppDomainCompatSwitch"};
    const char* values[] = {"", app_paths.c_str(), app_ni_paths.c_str(), native_paths.c_str(),
                            "UseLatestBehaviorWhenTFMNotSpecified"};
    std::string exe = to_utf8(host_exe_path);
    write_host_trace("HOST_EXE_PATH: '%hs'", {exe});
    int32_t status = brindle_initialize(exe.c_str(), domain_name, 5, keys, values);
    if (status != 0) throw CoreClrInitException(status, exe, domain_name, 5, keys, values);
    domain_ready = true;
    write_host_trace("Default AppDomain ready.");
    return true;
}

CoreClrInitException::CoreClrInitException(int32_t status, const std::string& host_exe_path,
                                           const char* domain, int32_t property_count,
                                           const char* const* keys, const char* const* values) {
    char hex[16];
    // The cast shows a negative status as its 32-bit pattern: -2147467259 prints as 80004005.
    std::snprintf(hex, sizeof hex, "%x", static_cast<uint32_t>(status));
    message_ = std::string("coreclr_initialize failed (0x") + hex + ")";
    message_ += std::string(" [<APP_DOMAIN_NAME>='") + domain + "',<HOST_EXE_PATH>='" +
                host_exe_path + "'";
    for (int32_t i = 0; i < property_count; ++i)
        message_ += std::string(",<") + keys[i] + ">='" + values[i] + "'";
    message_ += "]";
}

CoreClrHost::~CoreClrHost() {
    // Calls the shutdown export only when this object loaded the wrapper; for a wrapper found
    // already present, only the flag is reset.
    if (brindle_shutdown && domain_ready) {
        if (wrapper.is_open() && wrapper.loaded_here()) {
            write_host_trace("Shutdowning .NET Core host...");
            int32_t status = brindle_shutdown();
            write_host_trace(".NET Core host is down: %d", {status});
        }
        domain_ready = false;
    }
    wrapper.close();
}

CoreClrHost& get_clr_host(const char16_t* suffix) {
    static CoreClrHost host;
    if (host.start_complete) return host;
    if (!host.start_failure.empty()) throw std::runtime_error(host.start_failure);
    try {
        init_host_trace();
        host.initialize(suffix ? suffix : u"");
        if (host.wrapper.loaded_here())
            host.create_default_domain();
        else
            host.domain_ready = host.brindle_is_domain_initialized() != 0;
        host.start_complete = true;
    } catch (const std::exception& failure) {
        // start_failure stays empty while the wrapper is not open, so the next call passes the
        // check above and runs initialize again.
        if (host.wrapper.is_open()) host.start_failure = failure.what();
        throw;
    }
    return host;
}

}  // namespace zelmio
