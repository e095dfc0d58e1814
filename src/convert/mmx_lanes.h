// As much of kernels/lanes.h as conversion uses, with the same meanings, for MMX registers: a
// vector is one group of 8 bytes. A source includes one of the two headers, never both.
#pragma once

#include "runtime/numeric.h"

#include <mmintrin.h>

#include <cstddef>

// Shared headers such as packed_422.h open the namespace zentra::ZENTRA_ISA, so this has to be
// defined before they are included.
#define ZENTRA_ISA mmx
#define ZENTRA_INLINE [[gnu::always_inline]] inline

namespace zentra::mmx {

inline constexpr int group_bytes = 8;

template <typename T>
struct lanes {
    // Eight lanes of bytes or four of 16-bit words.
    static constexpr int count = group_bytes / sizeof(T);

    __m64 bits;

    ZENTRA_INLINE static lanes all(int value) {
        static_assert(sizeof(T) == 2);
        // The cast keeps the low 16 bits, so a pattern of two bytes such as 0xFF00 survives
        // although it is negative as a short.
        return {_mm_set1_pi16(static_cast<short>(value))};
    }

    ZENTRA_INLINE static lanes load(const void* from) { return {load_unaligned<__m64>(from)}; }
    ZENTRA_INLINE void store(void* to) const { store_unaligned(to, bits); }
};

using u8_lanes = lanes<uint8_t>;
using i16_lanes = lanes<int16_t>;

template <typename To, typename From>
ZENTRA_INLINE lanes<To> view_as(lanes<From> a) {
    return {a.bits};
}

// One group is the whole vector, so there is no further row for the stride to reach.
ZENTRA_INLINE u8_lanes load_rows(const uint8_t* first, ptrdiff_t /*stride*/) {
    return u8_lanes::load(first);
}

// A single group leaves pack() already in order.
ZENTRA_INLINE u8_lanes in_pack_order(u8_lanes packed) {
    return packed;
}

ZENTRA_INLINE u8_lanes add_saturated(u8_lanes a, u8_lanes b) {
    return {_mm_adds_pu8(a.bits, b.bits)};
}

ZENTRA_INLINE u8_lanes subtract_saturated(u8_lanes a, u8_lanes b) {
    return {_mm_subs_pu8(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes operator&(i16_lanes a, i16_lanes b) {
    return {_mm_and_si64(a.bits, b.bits)};
}

// Wraps on overflow, unlike the saturating byte operations above.
ZENTRA_INLINE i16_lanes operator+(i16_lanes a, i16_lanes b) {
    return {_mm_add_pi16(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes operator-(i16_lanes a, i16_lanes b) {
    return {_mm_sub_pi16(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes operator<<(i16_lanes a, int bits) {
    return {_mm_slli_pi16(a.bits, bits)};
}

// Copies the sign, so -3 >> 1 is -2. Words that use the full range up to 65535 need
// shift_right_unsigned.
ZENTRA_INLINE i16_lanes operator>>(i16_lanes a, int bits) {
    return {_mm_srai_pi16(a.bits, bits)};
}

ZENTRA_INLINE i16_lanes shift_right_unsigned(i16_lanes a, int bits) {
    return {_mm_srli_pi16(a.bits, bits)};
}

// Keeps the upper half of the signed 32-bit product: 1000 times 16384 gives 250.
ZENTRA_INLINE i16_lanes multiply_high(i16_lanes a, i16_lanes b) {
    return {_mm_mulhi_pi16(a.bits, b.bits)};
}

template <int Bytes>
ZENTRA_INLINE u8_lanes interleave_low(u8_lanes a, u8_lanes b) {
    static_assert(Bytes == 1);
    return {_mm_unpacklo_pi8(a.bits, b.bits)};
}

template <int Bytes>
ZENTRA_INLINE u8_lanes interleave_high(u8_lanes a, u8_lanes b) {
    static_assert(Bytes == 1 || Bytes == 4);
    return {Bytes == 1 ? _mm_unpackhi_pi8(a.bits, b.bits) : _mm_unpackhi_pi32(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes widen_low(u8_lanes a) {
    return {_mm_unpacklo_pi8(a.bits, _mm_setzero_si64())};
}

ZENTRA_INLINE i16_lanes widen_high(u8_lanes a) {
    return {_mm_unpackhi_pi8(a.bits, _mm_setzero_si64())};
}

// Reads 4 bytes and not 8, so it does not run past the last four samples of a row.
ZENTRA_INLINE i16_lanes load_widened(const uint8_t* from) {
    return widen_low({_mm_cvtsi32_si64(load_unaligned<int>(from))});
}

// Takes signed words and saturates: -5 becomes 0 and 300 becomes 255. `low` fills the first four
// bytes.
ZENTRA_INLINE u8_lanes pack(i16_lanes low, i16_lanes high) {
    return {_mm_packs_pu16(low.bits, high.bits)};
}

} // namespace zentra::mmx
