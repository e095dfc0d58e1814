// Evaluates the validator's rules, one statement each, and keeps the verdict.
#pragma once

#include "zentra_video.h"

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace zentra {

// A printf format that the compiler has matched against its arguments. The host formats it, so a
// mismatch would show only there.
template <typename... Args>
struct message_format {
    const char* text;

    consteval message_format(const char* format) : text(format) {
        std::string_view rest = format;
        if (!(take_placeholder(rest, placeholder<Args>()) && ...) || rest.find('%') != rest.npos)
            arguments_do_not_match_the_format();
    }

private:
    template <typename T>
    static constexpr std::string_view placeholder() {
        if (std::is_same_v<T, double>)
            return "%.2f";
        if (std::is_same_v<T, const char*>)
            return "%s";
        return std::is_same_v<T, int> || std::is_enum_v<T> ? "%d" : "none";
    }

    static constexpr bool take_placeholder(std::string_view& rest, std::string_view expected) {
        while (!rest.empty() && rest.front() != '%')
            rest.remove_prefix(1);
        if (!rest.starts_with(expected))
            return false;
        rest.remove_prefix(expected.size());
        return true;
    }

    static void arguments_do_not_match_the_format() {} // not constexpr: a call stops the build
};

// Keeps the code of the first broken rule, and falls silent after it unless ZENTRA_CHECK_ALL is
// set. Later rules are still evaluated, so every condition must be safe on any values.
class checker {
public:
    checker(zentra_printf_fn print, uint32_t options)
        : print_(print), print_all_((options & ZENTRA_CHECK_ALL) != 0) {}

    // Arguments go by value: members of the packed record may be misaligned.
    template <typename... Args>
    void rule(bool broken, int code, message_format<std::type_identity_t<Args>...> message,
              Args... args) {
        if (broken && note_breach(code))
            print_(message.text, args...);
    }

    template <typename... Args>
    void fail(int code, message_format<std::type_identity_t<Args>...> message, Args... args) {
        rule(true, code, message, args...);
    }

    int result() const { return result_; }

private:
    // Returns whether to print the breach.
    bool note_breach(int code) {
        const bool first = result_ == ZENTRA_OK;
        if (first)
            result_ = code;
        return first || print_all_;
    }

    zentra_printf_fn print_;
    bool print_all_;
    int result_ = ZENTRA_OK;
};

} // namespace zentra
