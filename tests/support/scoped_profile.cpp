/*
 * On Windows the keys go into a section of the shared profile. Elsewhere they go into a file in a
 * scratch folder, and an environment variable leads there until destruction.
 */
#include "support/scoped_profile.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zentra::test {

#ifdef _WIN32

scoped_profile::scoped_profile(std::initializer_list<key_and_value> keys) {
    for (const auto& [key, value] : keys)
        WriteProfileStringA("KORVANE", key, value.c_str());
}

scoped_profile::~scoped_profile() {
    // Without a key name the call deletes the whole section.
    WriteProfileStringA("KORVANE", nullptr, nullptr);
}

#else

constexpr const char* folder_variable = "XDG_CONFIG_HOME";

scoped_profile::scoped_profile(std::initializer_list<key_and_value> keys) {
    std::string text = "[KORVANE]\n";
    for (const auto& [key, value] : keys)
        text += key + ('=' + value) + '\n';
    folder_.write("zentravideo/profile.ini", text);
    // Copied before setenv, which may invalidate the pointer. An unset variable leaves the
    // optional empty, so the destructor unsets it again.
    if (const char* previous = std::getenv(folder_variable))
        previous_folder_ = previous;
    setenv(folder_variable, folder_.path().c_str(), true);
}

scoped_profile::~scoped_profile() {
    if (previous_folder_)
        setenv(folder_variable, previous_folder_->c_str(), true);
    else
        unsetenv(folder_variable);
}

#endif

} // namespace zentra::test
