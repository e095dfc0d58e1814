/*
 * Builds the path of a file beside the library's own and loads it, leaving the handle null on
 * failure.
 */
#include "runtime/module.h"

#include <cstring>

namespace zentra {

bool replace_file_name(module_path& path, const char* file_name) {
    const char* separator = std::strrchr(path.data(), path_separator);
    const size_t folder_length = separator ? separator + 1 - path.data() : 0;
    // Counts the terminating zero: "/a/b.so" with "c.so" keeps 3 bytes and copies 5.
    const size_t name_size = std::strlen(file_name) + 1;
    if (folder_length + name_size > path.size())
        return false;
    std::memcpy(path.data() + folder_length, file_name, name_size);
    return true;
}

sibling_library::sibling_library(const char* file_name) {
    module_path path = os_module_path();
    if (replace_file_name(path, file_name))
        handle_.reset(os_library_load(path.data()));
}

} // namespace zentra
