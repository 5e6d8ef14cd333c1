/*
 * Binds a handle to a native library, preferring a copy already in the process over loading one.
 * loaded_here_ records that a load took place, which the host reads to decide on startup and
 * shutdown work. symbol needs an open handle.
 */
#include "dynamic_library.h"

#include <stdexcept>

#include "host_trace.h"

namespace zelmio {

DynamicLibrary::DynamicLibrary(const std::u16string& full_path, const std::u16string& file_name) {
    if (!load(full_path, file_name, *this)) throw std::runtime_error("DynamicLibrary::load");
}

// Closes the current handle first, then empties the source so that its destructor frees nothing.
// release_on_close_ is not moved.
DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        loaded_here_ = other.loaded_here_;
        other.handle_ = nullptr;
        other.loaded_here_ = false;
    }
    return *this;
}

bool DynamicLibrary::load(const std::u16string& full_path, const std::u16string& file_name,
                          DynamicLibrary& library) {
    if (library.handle_) library.close();
    write_host_trace("Try get module...");
    // Only the file name is passed here, so full_path plays no part when a match is found.
    if (platform::LibraryHandle existing = platform::find_loaded_library(file_name)) {
        library.handle_ = existing;
        write_host_trace("Using existed module...");
        return true;
    }
    write_host_trace("No existed module...");
    if (platform::LibraryHandle loaded = platform::load_library(full_path)) {
        library.handle_ = loaded;
        library.loaded_here_ = true;
        return true;
    }
    write_host_trace("No module...");
    write_host_trace("No: '%s'", {full_path});
    return false;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_) throw std::runtime_error("Library was not opened!");
    void* address = platform::find_export(handle_, name);
    if (!address) throw std::runtime_error(std::string("No such symbol: ") + name);
    return address;
}

// After keep_loaded the handle stays set, so is_open still answers true.
void DynamicLibrary::close() {
    if (handle_ && release_on_close_) {
        platform::free_library(handle_);
        handle_ = nullptr;
    }
}

}  // namespace zelmio
