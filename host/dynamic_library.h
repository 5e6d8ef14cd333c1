// A native library loaded by full path, or the copy already in the process.
#pragma once

#include <string>

#include "platform.h"

namespace zelmio {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Throws std::runtime_error("DynamicLibrary::load") when the library can be neither found nor loaded.
    DynamicLibrary(const std::u16string& full_path, const std::u16string& file_name);
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    ~DynamicLibrary() { close(); }

    static bool load(const std::u16string& full_path, const std::u16string& file_name,
                     DynamicLibrary& library);
    // Throws "Library was not opened!" or "No such symbol: <name>".
    void* symbol(const char* name) const;
    void close();

    bool is_open() const { return handle_ != nullptr; }
    bool loaded_here() const { return loaded_here_; }
    void keep_loaded() { release_on_close_ = false; }

private:
    bool release_on_close_ = true;
    platform::LibraryHandle handle_ = nullptr;
    bool loaded_here_ = false;
};

}  // namespace zelmio
