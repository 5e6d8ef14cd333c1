// The operating-system calls the host needs, behind one small interface.
#pragma once

#include <string>
#include <vector>

namespace zelmio::platform {

using LibraryHandle = void*;

// A library already in the process under its bare file name (SONAME); adds a reference.
LibraryHandle find_loaded_library(const std::u16string& file_name);
LibraryHandle load_library(const std::u16string& full_path);
void free_library(LibraryHandle library);
void* find_export(LibraryHandle library, const char* name);

// Full path of the process's executable; empty when it cannot be read.
std::u16string executable_path();

// Unset and empty both give false.
bool read_env_var(const char* name, std::u16string& value);

struct DirEntry {
    std::u16string name;
    bool is_directory;
};
// Entries of a folder (with "." and ".."), in byte order of their names;
// false when the folder cannot be enumerated.
bool list_directory(const std::u16string& folder, std::vector<DirEntry>& entries);

bool path_exists(const std::u16string& path);

// base + part with exactly one separator between them.
std::u16string path_append(const std::u16string& base, const std::u16string& part);

constexpr char16_t path_separator = u'/';

}  // namespace zelmio::platform
