#include "runtime/profile.h"

#include "runtime/text.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zentra {
namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::unique_ptr<std::FILE, file_closer> open_profile() {
    const char* folder = secure_getenv("XDG_CONFIG_HOME");
    const char* below = "";
    if (!folder || !*folder) {
        folder = secure_getenv("HOME");
        below = "/.config";
    }
    char path[PATH_MAX];
    if (!folder ||
        std::snprintf(path, sizeof path, "%s%s/zentravideo/profile.ini", folder, below) >= PATH_MAX)
        return nullptr;
    return {std::fopen(path, "re"), {}};
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    text.remove_prefix(std::min(text.find_first_not_of(blanks), text.size()));
    return text.substr(0, text.find_last_not_of(blanks) + 1);
}

std::string_view unquote(std::string_view text) {
    const bool quoted = text.size() >= 2 && text.front() == '"' && text.back() == '"';
    return quoted ? text.substr(1, text.size() - 2) : text;
}

} // namespace

profile_text profile_string(const char* key) {
    profile_text value{};
    const auto file = open_profile();
    bool in_section = false;
    for (char buffer[4096]; file && std::fgets(buffer, sizeof buffer, file.get());) {
        const std::string_view line = trim(buffer);
        const size_t equals = line.find('=');
        if (line.starts_with('[')) {
            in_section =
                equal_ignoring_case(trim(line.substr(1, line.find(']') - 1)), profile_section);
        } else if (in_section && equals != line.npos &&
                   equal_ignoring_case(trim(line.substr(0, equals)), key)) {
            unquote(trim(line.substr(equals + 1))).copy(value.data(), value.size() - 1);
            break;
        }
    }
    return value;
}

int32_t profile_int(const char* key, int32_t fallback) {
    const profile_text text = profile_string(key);
    return text[0] ? static_cast<int32_t>(std::strtol(text.data(), nullptr, 10)) : fallback;
}

} // namespace zentra
