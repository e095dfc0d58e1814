// Keys of the library's section of the user's profile, read afresh by every call, on any thread. On
// Linux the profile is the INI file $XDG_CONFIG_HOME/zentravideo/profile.ini.
#pragma once

#include <array>
#include <cstdint>

namespace zentra {

inline constexpr const char* profile_section = "KORVANE";

// Zero-terminated, and cut to fit.
using profile_text = std::array<char, 256>;

// Empty if the key is missing.
profile_text profile_string(const char* key);
// The number at the start of the value, 0 if there is none, or `fallback` if the key is missing.
int32_t profile_int(const char* key, int32_t fallback = 0);

} // namespace zentra
