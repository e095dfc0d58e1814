// Small arithmetic and memory helpers that every layer uses.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zentra {

// Truncates toward zero and saturates at the limits of T. NaN gives 0.
template <std::integral T = int>
constexpr T to_int(double value) {
    using limits = std::numeric_limits<T>;
    if (value >= static_cast<double>(limits::max()))
        return limits::max();
    if (value <= static_cast<double>(limits::min()))
        return limits::min();
    return value == value ? static_cast<T>(value) : T{0};
}

constexpr uint8_t clamp_u8(int value) {
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The smallest multiple of `unit` that is at least `value`, for a value that is not negative.
template <std::integral T>
constexpr T round_up(T value, std::type_identity_t<T> unit) {
    return (value + unit - 1) / unit * unit;
}

// For counters that the host may start anywhere.
constexpr int wrapping_add(int a, int b) {
    return static_cast<int>(int64_t{a} + b);
}

constexpr int wrapping_sub(int a, int b) {
    return static_cast<int>(int64_t{a} - b);
}

template <typename T>
T load_unaligned(const void* from) {
    T value;
    std::memcpy(&value, from, sizeof value);
    return value;
}

template <typename T>
void store_unaligned(void* to, T value) {
    std::memcpy(to, &value, sizeof value);
}

} // namespace zentra
