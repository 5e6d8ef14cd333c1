/*
 * Wraps the dynamic loader, environment and file system for callers that hold UTF-16 text. Names
 * go out through to_os_bytes and come back through from_os_bytes, so names that are not valid
 * UTF-8 survive the trip. Failures show up as null, false or an empty string. Library references
 * from the two open calls are given back through free_library.
 */
#include "platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "text_conversion.h"

namespace zelmio::platform {

LibraryHandle find_loaded_library(const std::u16string& file_name) {
    // RTLD_NOLOAD makes this a query: a library not yet in the process gives null instead of being
    // loaded.
    return dlopen(to_os_bytes(file_name).c_str(), RTLD_NOW | RTLD_NOLOAD);
}

LibraryHandle load_library(const std::u16string& full_path) {
    return dlopen(to_os_bytes(full_path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void free_library(LibraryHandle library) {
    if (library) dlclose(library);
}

void* find_export(LibraryHandle library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

std::u16string executable_path() {
    std::string buffer(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", &buffer[0], buffer.size());
    // readlink cuts a long path without an error and adds no terminator, so a completely filled
    // buffer counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<size_t>(n));
    return from_os_bytes(buffer);
}

bool read_env_var(const char* name, std::u16string& value) {
    const char* raw = std::getenv(name);
    if (raw == nullptr || *raw == '\0') return false;
    value = from_os_bytes(raw);
    return true;
}

bool list_directory(const std::u16string& folder, std::vector<DirEntry>& entries) {
    std::string os_folder = to_os_bytes(folder);
    DIR* dir = opendir(os_folder.c_str());
    if (dir == nullptr) return false;
    std::vector<std::pair<std::string, bool>> found;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        struct stat info;
        std::string full = os_folder + "/" + name;
        // stat follows links, so a link to a folder counts as a folder; an entry that cannot be
        // examined counts as none.
        bool is_dir = stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        found.emplace_back(name, is_dir);
    }
    closedir(dir);
    // Sorting comes before conversion because UTF-16 order differs from byte order once surrogate
    // pairs appear.
    std::sort(found.begin(), found.end());
    entries.clear();
    for (auto& item : found) entries.push_back({from_os_bytes(item.first), item.second});
    return true;
}

bool path_exists(const std::u16string& path) {
    struct stat info;
    return stat(to_os_bytes(path).c_str(), &info) == 0;
}

std::u16string path_append(const std::u16string& base, const std::u16string& part) {
    std::u16string joined = base;
    while (!joined.empty() && joined.back() == path_separator && joined.size() > 1) joined.pop_back();
    size_t start = 0;
    while (start < part.size() && part[start] == path_separator) ++start;
    // "a//" and "/b" give "a/b"; "/" keeps its one separator, and an empty base gives "/b".
    if (joined.empty() || joined.back() != path_separator) joined += path_separator;
    joined.append(part, start, std::u16string::npos);
    return joined;
}

}  // namespace zelmio::platform
