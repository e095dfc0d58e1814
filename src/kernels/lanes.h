// The thin vector type over which the SIMD code is written once. A source that is given to
// zentra_simd_sources in CMake sees it twice: 16 bytes wide in zentra::sse2 and 32 bytes wide in
// zentra::avx2. Any other source sees the SSE2 form.
//
// A vector is one or two groups of 16 bytes, and nothing but a sum, a mask or a widening load
// crosses from one to the other. So an algorithm is written for a row of a block, and takes
// group_count rows, or the same row of group_count blocks, at each step.
#pragma once

#include "runtime/numeric.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#ifdef ZENTRA_AVX2
#include <immintrin.h>
#define ZENTRA_ISA avx2
#define ZENTRA_OP(name) _mm256_##name
#define ZENTRA_WHOLE_OP(name) _mm256_##name##_si256
#else
#include <emmintrin.h>
#define ZENTRA_ISA sse2
#define ZENTRA_OP(name) _mm_##name
#define ZENTRA_WHOLE_OP(name) _mm_##name##_si128
#endif

// For whatever takes or returns vectors: a call would send them through memory.
#define ZENTRA_INLINE [[gnu::always_inline]] inline
#define ZENTRA_INLINE_LAMBDA __attribute__((always_inline))

namespace zentra::ZENTRA_ISA {

// Makes the compiler forget how a value came about, so that it does not trade a cheap address for
// arithmetic, or a load for a move out of a vector.
template <typename T>
ZENTRA_INLINE T opaque(T value) {
    asm("" : "+r"(value));
    return value;
}

using vector_register = decltype(ZENTRA_WHOLE_OP(setzero)());

inline constexpr int group_bytes = 16;
inline constexpr int group_count = sizeof(vector_register) / group_bytes;

template <typename T>
using per_group = std::array<T, group_count>;

// Arithmetic wraps unless its name says otherwise.
template <typename T>
struct lanes {
    static constexpr int count = sizeof(vector_register) / sizeof(T);

    vector_register bits;

    ZENTRA_INLINE static lanes all(int value) {
        if constexpr (sizeof(T) == 1)
            return {ZENTRA_OP(set1_epi8)(static_cast<char>(value))};
        else if constexpr (sizeof(T) == 2)
            return {ZENTRA_OP(set1_epi16)(static_cast<short>(value))};
        else
            return {ZENTRA_OP(set1_epi32)(value)};
    }

    // No load or store needs any alignment.
    ZENTRA_INLINE static lanes load(const void* from) {
        return {ZENTRA_WHOLE_OP(loadu)(static_cast<const vector_register*>(from))};
    }

    ZENTRA_INLINE void store(void* to) const {
        ZENTRA_WHOLE_OP(storeu)(static_cast<vector_register*>(to), bits);
    }
};

using u8_lanes = lanes<uint8_t>;
using i16_lanes = lanes<int16_t>;
using i32_lanes = lanes<int32_t>;

// For a running sum, whose terms the compiler would otherwise keep until the end.
template <typename T>
ZENTRA_INLINE lanes<T> opaque(lanes<T> a) {
    asm("" : "+x"(a.bits));
    return a;
}

template <typename To, typename From>
ZENTRA_INLINE lanes<To> view_as(lanes<From> a) {
    return {a.bits};
}

// Groups to and from memory

ZENTRA_INLINE __m128i load_16_bytes(const void* from) {
    return _mm_loadu_si128(static_cast<const __m128i*>(from));
}

ZENTRA_INLINE __m128i load_8_bytes(const void* from) {
    return _mm_loadl_epi64(static_cast<const __m128i*>(from));
}

ZENTRA_INLINE __m128i load_two_halves(const void* low, const void* high) {
    return _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(load_8_bytes(low)), static_cast<const __m64*>(high)));
}

#ifdef ZENTRA_AVX2

// Calls make(0) and, where there are two groups, make(1).
template <typename T, typename Make>
ZENTRA_INLINE lanes<T> join_groups(Make make) {
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(make(0)), make(1), 1)};
}

template <typename T>
ZENTRA_INLINE __m128i group_of(lanes<T> a, int group) {
    return group == 0 ? _mm256_castsi256_si128(a.bits) : _mm256_extracti128_si256(a.bits, 1);
}

// Zero in every group but the first.
template <typename T>
ZENTRA_INLINE lanes<T> load_first_group(const T* from) {
    return {_mm256_zextsi128_si256(load_16_bytes(from))};
}

// One sample for each lane.
ZENTRA_INLINE i16_lanes load_widened(const uint8_t* from) {
    return {_mm256_cvtepu8_epi16(load_16_bytes(from))};
}

// Eight samples for each group.
ZENTRA_INLINE i16_lanes load_widened(const per_group<const uint8_t*>& from) {
    return {_mm256_cvtepu8_epi16(_mm_unpacklo_epi64(load_8_bytes(from[0]), load_8_bytes(from[1])))};
}

// Puts the halves of a pack of two vectors in order: all of the first, then all of the second.
template <typename T>
ZENTRA_INLINE lanes<T> in_pack_order(lanes<T> packed) {
    return {_mm256_permute4x64_epi64(packed.bits, 0xD8)};
}

// Group g of vector v becomes group v of vector g.
ZENTRA_INLINE void transpose_groups(i16_lanes* square) {
    const i16_lanes first = square[0], second = square[1];
    square[0] = {_mm256_permute2x128_si256(first.bits, second.bits, 0x20)};
    square[1] = {_mm256_permute2x128_si256(first.bits, second.bits, 0x31)};
}

#else

template <typename T, typename Make>
ZENTRA_INLINE lanes<T> join_groups(Make make) {
    return {make(0)};
}

template <typename T>
ZENTRA_INLINE __m128i group_of(lanes<T> a, int) {
    return a.bits;
}

template <typename T>
ZENTRA_INLINE lanes<T> load_first_group(const T* from) {
    return lanes<T>::load(from);
}

ZENTRA_INLINE i16_lanes load_widened(const uint8_t* from) {
    return {_mm_unpacklo_epi8(load_8_bytes(from), _mm_setzero_si128())};
}

ZENTRA_INLINE i16_lanes load_widened(const per_group<const uint8_t*>& from) {
    return load_widened(from[0]);
}

template <typename T>
ZENTRA_INLINE lanes<T> in_pack_order(lanes<T> packed) {
    return packed;
}

ZENTRA_INLINE void transpose_groups(i16_lanes*) {}

#endif

// Sixteen samples of each of group_count rows.
ZENTRA_INLINE u8_lanes load_rows(const uint8_t* first, ptrdiff_t stride) {
    return join_groups<uint8_t>([=](int group) { return load_16_bytes(first + group * stride); });
}

ZENTRA_INLINE void store_rows(uint8_t* first, ptrdiff_t stride, u8_lanes rows) {
    for (int group = 0; group < group_count; ++group)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + group * stride), group_of(rows, group));
}

// For each group, eight samples from `low` and eight from `high`.
ZENTRA_INLINE u8_lanes load_half_rows(const uint8_t* low, const uint8_t* high, ptrdiff_t stride) {
    return join_groups<uint8_t>(
        [=](int group) { return load_two_halves(low + group * stride, high + group * stride); });
}

// Stores the two halves of one group.
ZENTRA_INLINE void store_half_rows(uint8_t* low, uint8_t* high, u8_lanes rows, int group) {
    const __m128i halves = group_of(rows, group);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(low), halves);
    _mm_storeh_pi(reinterpret_cast<__m64*>(high), _mm_castsi128_ps(halves));
}

// For each lane, the two bytes at base + offsets[lane].
ZENTRA_INLINE i16_lanes gather_pairs(const uint8_t* base, const int32_t* offsets) {
    offsets = opaque(offsets);
    return join_groups<int16_t>([=](int group) {
        const auto pair = [=](int lane) {
            return load_unaligned<int16_t>(base + offsets[8 * group + lane]);
        };
        return [&]<int... Lane>(std::integer_sequence<int, Lane...>) {
            __m128i pairs = _mm_setzero_si128();
            ((pairs = _mm_insert_epi16(pairs, pair(Lane), Lane)), ...);
            return pairs;
        }
        (std::make_integer_sequence<int, 8>{});
    });
}

// Logic

template <typename T>
ZENTRA_INLINE lanes<T> operator&(lanes<T> a, lanes<T> b) {
    return {ZENTRA_WHOLE_OP(and)(a.bits, b.bits)};
}

template <typename T>
ZENTRA_INLINE lanes<T> operator|(lanes<T> a, lanes<T> b) {
    return {ZENTRA_WHOLE_OP(or)(a.bits, b.bits)};
}

template <typename T>
ZENTRA_INLINE lanes<T> operator^(lanes<T> a, lanes<T> b) {
    return {ZENTRA_WHOLE_OP(xor)(a.bits, b.bits)};
}

// `a` without the bits of `mask`.
template <typename T>
ZENTRA_INLINE lanes<T> without(lanes<T> a, lanes<T> mask) {
    return {ZENTRA_WHOLE_OP(andnot)(mask.bits, a.bits)};
}

// Bit k is the top bit of byte k.
template <typename T>
ZENTRA_INLINE uint32_t top_bits(lanes<T> a) {
    return ZENTRA_OP(movemask_epi8)(a.bits);
}

// Bit k is set when byte k is zero.
template <typename T>
ZENTRA_INLINE uint32_t zero_bytes(lanes<T> a) {
    return top_bits(u8_lanes{ZENTRA_OP(cmpeq_epi8)(a.bits, vector_register{})});
}

// Samples

ZENTRA_INLINE u8_lanes operator-(u8_lanes a, u8_lanes b) {
    return {ZENTRA_OP(sub_epi8)(a.bits, b.bits)};
}

// (a + b + 1) >> 1
ZENTRA_INLINE u8_lanes average(u8_lanes a, u8_lanes b) {
    return {ZENTRA_OP(avg_epu8)(a.bits, b.bits)};
}

ZENTRA_INLINE u8_lanes max(u8_lanes a, u8_lanes b) {
    return {ZENTRA_OP(max_epu8)(a.bits, b.bits)};
}

ZENTRA_INLINE u8_lanes add_saturated(u8_lanes a, u8_lanes b) {
    return {ZENTRA_OP(adds_epu8)(a.bits, b.bits)};
}

ZENTRA_INLINE u8_lanes subtract_saturated(u8_lanes a, u8_lanes b) {
    return {ZENTRA_OP(subs_epu8)(a.bits, b.bits)};
}

ZENTRA_INLINE u8_lanes abs_difference(u8_lanes a, u8_lanes b) {
    return {ZENTRA_WHOLE_OP(or)(ZENTRA_OP(subs_epu8)(a.bits, b.bits),
                                ZENTRA_OP(subs_epu8)(b.bits, a.bits))};
}

// The sums of |a - b| over each eight samples, in the even lanes. The odd lanes are zero.
ZENTRA_INLINE i32_lanes sum_abs_differences(u8_lanes a, u8_lanes b) {
    return {ZENTRA_OP(sad_epu8)(a.bits, b.bits)};
}

// 16-bit arithmetic

ZENTRA_INLINE i16_lanes operator+(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(add_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes operator-(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(sub_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes operator*(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(mullo_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes operator<<(i16_lanes a, int bits) {
    return {ZENTRA_OP(slli_epi16)(a.bits, bits)};
}

ZENTRA_INLINE i16_lanes operator>>(i16_lanes a, int bits) {
    return {ZENTRA_OP(srai_epi16)(a.bits, bits)};
}

ZENTRA_INLINE i16_lanes shift_right_unsigned(i16_lanes a, int bits) {
    return {ZENTRA_OP(srli_epi16)(a.bits, bits)};
}

ZENTRA_INLINE i16_lanes add_saturated(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(adds_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes subtract_saturated(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(subs_epi16)(a.bits, b.bits)};
}

// (a * b) >> 16
ZENTRA_INLINE i16_lanes multiply_high(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(mulhi_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes multiply_high_unsigned(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(mulhi_epu16)(a.bits, b.bits)};
}

// The sums of the products of neighbouring lanes.
ZENTRA_INLINE i32_lanes multiply_add_pairs(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(madd_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes min(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(min_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes max(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(max_epi16)(a.bits, b.bits)};
}

// A comparison gives all ones where it holds.
ZENTRA_INLINE i16_lanes is_greater(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(cmpgt_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes is_equal(i16_lanes a, i16_lanes b) {
    return {ZENTRA_OP(cmpeq_epi16)(a.bits, b.bits)};
}

ZENTRA_INLINE i16_lanes min_unsigned(i16_lanes a, i16_lanes b) {
#ifdef ZENTRA_AVX2
    return {_mm256_min_epu16(a.bits, b.bits)};
#else
    return a - i16_lanes{_mm_subs_epu16(a.bits, b.bits)};
#endif
}

// `a`, negated where `sign` is negative. Where `sign` is zero, `a` must be zero too.
ZENTRA_INLINE i16_lanes with_sign(i16_lanes a, i16_lanes sign) {
#ifdef ZENTRA_AVX2
    return {_mm256_sign_epi16(a.bits, sign.bits)};
#else
    return (a ^ sign >> 15) - (sign >> 15);
#endif
}

// 32-bit arithmetic

ZENTRA_INLINE i32_lanes operator+(i32_lanes a, i32_lanes b) {
    return {ZENTRA_OP(add_epi32)(a.bits, b.bits)};
}

ZENTRA_INLINE i32_lanes operator-(i32_lanes a, i32_lanes b) {
    return {ZENTRA_OP(sub_epi32)(a.bits, b.bits)};
}

ZENTRA_INLINE i32_lanes operator>>(i32_lanes a, int bits) {
    return {ZENTRA_OP(srai_epi32)(a.bits, bits)};
}

// Rearrangement within each group

// Alternates runs of `Bytes` from the low halves of `a` and `b`.
template <int Bytes, typename T>
ZENTRA_INLINE lanes<T> interleave_low(lanes<T> a, lanes<T> b) {
    return {Bytes == 1   ? ZENTRA_OP(unpacklo_epi8)(a.bits, b.bits)
            : Bytes == 2 ? ZENTRA_OP(unpacklo_epi16)(a.bits, b.bits)
            : Bytes == 4 ? ZENTRA_OP(unpacklo_epi32)(a.bits, b.bits)
                         : ZENTRA_OP(unpacklo_epi64)(a.bits, b.bits)};
}

template <int Bytes, typename T>
ZENTRA_INLINE lanes<T> interleave_high(lanes<T> a, lanes<T> b) {
    return {Bytes == 1   ? ZENTRA_OP(unpackhi_epi8)(a.bits, b.bits)
            : Bytes == 2 ? ZENTRA_OP(unpackhi_epi16)(a.bits, b.bits)
            : Bytes == 4 ? ZENTRA_OP(unpackhi_epi32)(a.bits, b.bits)
                         : ZENTRA_OP(unpackhi_epi64)(a.bits, b.bits)};
}

// Takes the four quarters of a group in the given order.
template <int First, int Second, int Third, int Fourth, typename T>
ZENTRA_INLINE lanes<T> pick_quarters(lanes<T> a) {
    constexpr int order = First | Second << 2 | Third << 4 | Fourth << 6;
    return {ZENTRA_OP(shuffle_epi32)(a.bits, order)};
}

ZENTRA_INLINE i16_lanes widen_low(u8_lanes a) {
    return view_as<int16_t>(interleave_low<1>(a, u8_lanes{}));
}

ZENTRA_INLINE i16_lanes widen_high(u8_lanes a) {
    return view_as<int16_t>(interleave_high<1>(a, u8_lanes{}));
}

// The packs saturate, and fill the low half of each group from `low`.
ZENTRA_INLINE u8_lanes pack(i16_lanes low, i16_lanes high) {
    return {ZENTRA_OP(packus_epi16)(low.bits, high.bits)};
}

ZENTRA_INLINE u8_lanes pack_signed(i16_lanes low, i16_lanes high) {
    return {ZENTRA_OP(packs_epi16)(low.bits, high.bits)};
}

ZENTRA_INLINE i16_lanes pack(i32_lanes low, i32_lanes high) {
    return {ZENTRA_OP(packs_epi32)(low.bits, high.bits)};
}

// One sample from each lane.
ZENTRA_INLINE void store_narrowed(uint8_t* to, i16_lanes a) {
    const __m128i samples = group_of(in_pack_order(pack(a, a)), 0);
    std::memcpy(to, &samples, i16_lanes::count);
}

// Reductions

ZENTRA_INLINE int16_t first_lane(i16_lanes a) {
    return static_cast<int16_t>(_mm_cvtsi128_si32(group_of(a, 0)));
}

ZENTRA_INLINE __m128i sum_of_groups(i32_lanes a) {
    return group_count == 1 ? group_of(a, 0) : _mm_add_epi32(group_of(a, 0), group_of(a, 1));
}

// For what sum_abs_differences returns.
ZENTRA_INLINE uint32_t sum_of_even_lanes(__m128i group) {
    return _mm_cvtsi128_si32(_mm_add_epi32(group, _mm_unpackhi_epi64(group, group)));
}

ZENTRA_INLINE uint32_t sum_of_even_lanes(i32_lanes a) {
    return sum_of_even_lanes(sum_of_groups(a));
}

ZENTRA_INLINE uint32_t sum_of_lanes(i32_lanes a) {
    return sum_of_even_lanes(a + pick_quarters<1, 1, 3, 3>(a));
}

// Of groups of 32-bit lanes.
ZENTRA_INLINE __m128i least_of(__m128i a, __m128i b) {
#ifdef ZENTRA_AVX2
    return _mm_min_epi32(a, b);
#else
    return _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, b), _mm_cmpgt_epi32(a, b)));
#endif
}

// Adds the groups of each vector, and returns the least of the eight sums.
ZENTRA_INLINE int least_group_sum(i32_lanes a, i32_lanes b) {
    __m128i least = least_of(sum_of_groups(a), sum_of_groups(b));
    least = least_of(least, _mm_shuffle_epi32(least, 0x4E));
    return _mm_cvtsi128_si32(least_of(least, _mm_shuffle_epi32(least, 0xB1)));
}

ZENTRA_INLINE i16_lanes repeat_last(i16_lanes a) {
    const i16_lanes in_groups = pick_quarters<3, 3, 3, 3>(interleave_high<2>(a, a));
#ifdef ZENTRA_AVX2
    return {_mm256_permute4x64_epi64(in_groups.bits, 0xFF)};
#else
    return in_groups;
#endif
}

// For each lane, the largest of the lanes before it, across the groups. None may be negative.
ZENTRA_INLINE i16_lanes max_of_earlier(i16_lanes a) {
    a = max(a, {ZENTRA_WHOLE_OP(slli)(a.bits, 2)});
    a = max(a, {ZENTRA_WHOLE_OP(slli)(a.bits, 4)});
    a = max(a, {ZENTRA_WHOLE_OP(slli)(a.bits, 8)});
    const i16_lanes within_group{ZENTRA_WHOLE_OP(slli)(a.bits, 2)};
#ifdef ZENTRA_AVX2
    const __m256i last = _mm256_shuffle_epi8(a.bits, _mm256_set1_epi16(0x0F0E));
    return max(within_group, {_mm256_permute2x128_si256(last, last, 0x08)});
#else
    return within_group;
#endif
}

ZENTRA_INLINE uint32_t largest_lane(u8_lanes a) {
    __m128i largest = _mm_max_epu8(group_of(a, 0), group_of(a, group_count - 1));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 8));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 4));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 2));
    largest = _mm_max_epu8(largest, _mm_srli_si128(largest, 1));
    return _mm_cvtsi128_si32(largest) & 0xFF;
}

} // namespace zentra::ZENTRA_ISA

#undef ZENTRA_OP
#undef ZENTRA_WHOLE_OP
