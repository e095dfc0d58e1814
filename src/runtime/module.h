// Finds the file that holds the library's code, and loads other libraries from its folder.
#pragma once

#include "zentra_video.h"

#include <array>
#include <memory>

namespace zentra {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
using module_path = std::array<char, 261>;
#else
inline constexpr char path_separator = '/';
using module_path = std::array<char, 4096>;
#endif

// Zero-terminated; empty if it cannot be told.
module_path os_module_path();
void* os_library_load(const char* path);
zentra_function os_library_entry(void* library, const char* name);
void os_library_free(void* library);

// Replaces what follows the last separator, or the whole of a bare name. Fails if it does not fit.
[[nodiscard]] bool replace_file_name(module_path& path, const char* file_name);

// A library beside our own, loaded while this object lives.
class sibling_library {
public:
    explicit sibling_library(const char* file_name);

    // Null if the library or the entry is missing.
    template <typename Function>
    Function* entry(const char* name) const {
        return handle_ ? reinterpret_cast<Function*>(os_library_entry(handle_.get(), name))
                       : nullptr;
    }

private:
    std::unique_ptr<void, void (*)(void*)> handle_{nullptr, os_library_free};
};

} // namespace zentra
