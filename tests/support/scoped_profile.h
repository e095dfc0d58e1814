// Gives the library's profile some keys for a scope.
//
// On Linux the profile is a private file. Windows has one profile for all programs, so a test
// program that sets a key which the library reads must be marked RUN_SERIAL there.
#pragma once

#include "support/scratch_folder.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace zentra::test {

class scoped_profile {
public:
    using key_and_value = std::pair<const char*, std::string>;

    explicit scoped_profile(std::initializer_list<key_and_value> keys);
    ~scoped_profile();

private:
    scratch_folder folder_;
    std::optional<std::string> previous_folder_;
};

} // namespace zentra::test
