/*
 * Looks a key up in the user's INI file, with all its text in buffers on the stack. profile_string
 * opens the file afresh, takes pieces from a line_reader, keeps track of the section it is in and
 * copies out the first matching value; profile_int parses that text. A file that is missing or
 * unreadable acts like an empty one, so callers see a missing key and not an error.
 */
#include "runtime/profile.h"

#include "runtime/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zentra {
namespace {

// Gives a file's lines as fgets with a buffer of this size would, but from a buffer of its own: the
// default debug printer reads the profile for every message, and so must not allocate.
class line_reader {
public:
    explicit line_reader(int descriptor) : descriptor_(descriptor) {}
    ~line_reader() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    line_reader(const line_reader&) = delete;
    line_reader& operator=(const line_reader&) = delete;

    // With its newline, and at most so long; empty at the end of the file.
    std::string_view next() {
        constexpr size_t longest = sizeof buffer_ - 1;
        while (true) {
            const std::string_view held(buffer_ + start_, end_ - start_);
            const size_t newline = held.find('\n');
            if (newline != held.npos || held.size() >= longest || at_end_) {
                const size_t length =
                    std::min(newline == held.npos ? held.size() : newline + 1, longest);
                start_ += length;
                return held.substr(0, length);
            }
            // There is room left here, as `held` is shorter than `longest`, so a read() of 0 bytes
            // can only mean the end. The move overwrites the piece returned last, which is thus
            // valid only until the next call.
            std::memmove(buffer_, held.data(), held.size());
            start_ = 0;
            end_ = held.size();
            const ssize_t got =
                descriptor_ < 0 ? 0 : read(descriptor_, buffer_ + end_, longest - end_);
            if (got < 0 && errno == EINTR)
                continue;
            at_end_ = got <= 0;
            end_ += std::max<ssize_t>(got, 0);
        }
    }

private:
    int descriptor_;
    char buffer_[4096];
    size_t start_ = 0, end_ = 0;
    bool at_end_ = false;
};

// -1 if there is none.
int open_profile() {
    const char* folder = secure_getenv("XDG_CONFIG_HOME");
    const char* below = "";
    if (!folder || !*folder) {
        folder = secure_getenv("HOME");
        below = "/.config";
    }
    char path[PATH_MAX];
    // snprintf returns the length that the whole path needs, so a path that was cut is refused and
    // not opened.
    if (!folder ||
        std::snprintf(path, sizeof path, "%s%s/zentravideo/profile.ini", folder, below) >= PATH_MAX)
        return -1;
    return open(path, O_RDONLY | O_CLOEXEC);
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    // Text of blanks alone gives npos twice: min turns the first into the size, and the second
    // plus 1 wraps to 0.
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
    line_reader file(open_profile());
    bool in_section = false;
    for (std::string_view piece; !(piece = file.next()).empty();) {
        const std::string_view line = trim(piece.substr(0, piece.find('\0')));
        const size_t equals = line.find('=');
        if (line.starts_with('[')) {
            // Without a ']' the count stays huge, and the rest of the line is the name.
            in_section =
                equal_ignoring_case(trim(line.substr(1, line.find(']') - 1)), profile_section);
        } else if (in_section && equals != line.npos &&
                   equal_ignoring_case(trim(line.substr(0, equals)), key)) {
            // Copies 255 characters at most, so a zero from value{} remains behind them.
            unquote(trim(line.substr(equals + 1))).copy(value.data(), value.size() - 1);
            break;
        }
    }
    return value;
}

// An empty value gives the fallback too, while "abc" gives 0 and "12 fps" gives 12.
int32_t profile_int(const char* key, int32_t fallback) {
    const profile_text text = profile_string(key);
    return text[0] ? static_cast<int32_t>(std::strtol(text.data(), nullptr, 10)) : fallback;
}

} // namespace zentra
