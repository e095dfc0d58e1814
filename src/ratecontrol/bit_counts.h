// Rate control keeps counts of bits in 64 bits, and takes them from doubles at no more than 32. No
// setting or side file can then make their sums and small multiples overflow.
#pragma once

#include "runtime/numeric.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace zentra {

inline constexpr double vbv_clock = 90000; // ticks a second of decoding times and vbv_delay
inline constexpr int constant_size_spare_bits = 352; // left free in a picture of constant size

constexpr int64_t to_bits(double bits) {
    return to_int<int32_t>(bits);
}

constexpr int32_t saturate_bits(int64_t bits) {
    using limits = std::numeric_limits<int32_t>;
    return static_cast<int32_t>(std::clamp<int64_t>(bits, limits::min(), limits::max()));
}

// The bits of the whole bytes in `bits`, rounded down.
constexpr int64_t whole_bytes(int64_t bits) {
    return bits & ~int64_t{7};
}

constexpr int64_t sixteenths(int count, int64_t bits) {
    return count * bits >> 4;
}

} // namespace zentra
