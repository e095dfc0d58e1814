// The vector that the conversion arithmetic is written over: an MMX register in the 32-bit build,
// an SSE2 register in the 64-bit build. Operators treat it as signed 16-bit words.
#pragma once

#include "runtime/numeric.h"

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstddef>

namespace zentra::convert {

#ifdef __x86_64__

struct lanes {
    __m128i bits;

    static lanes of_words(int value) { return {_mm_set1_epi16(static_cast<short>(value))}; }
    static lanes load_low_half(const uint8_t* from) { return {_mm_loadu_si64(from)}; }
    lanes high_half() const { return {_mm_unpackhi_epi64(bits, bits)}; }
    lanes high_bytes() const { return {_mm_srli_epi16(bits, 8)}; }

    lanes operator+(lanes other) const { return {_mm_add_epi16(bits, other.bits)}; }
    lanes operator-(lanes other) const { return {_mm_sub_epi16(bits, other.bits)}; }
    lanes operator&(lanes other) const { return {_mm_and_si128(bits, other.bits)}; }
    lanes operator<<(int count) const { return {_mm_slli_epi16(bits, count)}; }
    lanes operator>>(int count) const { return {_mm_srai_epi16(bits, count)}; }
    lanes multiply_high(lanes other) const { return {_mm_mulhi_epi16(bits, other.bits)}; }

    lanes add_bytes(lanes other) const { return {_mm_adds_epu8(bits, other.bits)}; }
    lanes subtract_bytes(lanes other) const { return {_mm_subs_epu8(bits, other.bits)}; }
    lanes zip_low(lanes other) const { return {_mm_unpacklo_epi8(bits, other.bits)}; }
    lanes zip_high(lanes other) const { return {_mm_unpackhi_epi8(bits, other.bits)}; }
    lanes pack(lanes other) const { return {_mm_packus_epi16(bits, other.bits)}; }
};

#else

struct lanes {
    __m64 bits;

    static lanes of_words(int value) { return {_mm_set1_pi16(static_cast<short>(value))}; }
    static lanes load_low_half(const uint8_t* from) {
        return {_mm_cvtsi32_si64(load_unaligned<int>(from))};
    }
    lanes high_half() const { return {_mm_unpackhi_pi32(bits, bits)}; }
    lanes high_bytes() const { return {_mm_srli_pi16(bits, 8)}; }

    lanes operator+(lanes other) const { return {_mm_add_pi16(bits, other.bits)}; }
    lanes operator-(lanes other) const { return {_mm_sub_pi16(bits, other.bits)}; }
    lanes operator&(lanes other) const { return {_mm_and_si64(bits, other.bits)}; }
    lanes operator<<(int count) const { return {_mm_slli_pi16(bits, count)}; }
    lanes operator>>(int count) const { return {_mm_srai_pi16(bits, count)}; }
    lanes multiply_high(lanes other) const { return {_mm_mulhi_pi16(bits, other.bits)}; }

    lanes add_bytes(lanes other) const { return {_mm_adds_pu8(bits, other.bits)}; }
    lanes subtract_bytes(lanes other) const { return {_mm_subs_pu8(bits, other.bits)}; }
    lanes zip_low(lanes other) const { return {_mm_unpacklo_pi8(bits, other.bits)}; }
    lanes zip_high(lanes other) const { return {_mm_unpackhi_pi8(bits, other.bits)}; }
    lanes pack(lanes other) const { return {_mm_packs_pu16(bits, other.bits)}; }
};

#endif

// add_bytes and subtract_bytes saturate to 0..255, and so does pack, which narrows the words of two
// vectors to bytes. zip_low and zip_high alternate the bytes of one half of two vectors.

inline constexpr int lane_bytes = sizeof(lanes);

inline lanes operator+(lanes words, int value) {
    return words + lanes::of_words(value);
}

inline lanes operator-(lanes words, int value) {
    return words - lanes::of_words(value);
}

inline lanes multiply_high(lanes words, int weight) {
    return words.multiply_high(lanes::of_words(weight));
}

inline lanes load(const uint8_t* from) {
    return {load_unaligned<decltype(lanes::bits)>(from)};
}

inline void store(uint8_t* to, lanes bytes) {
    store_unaligned(to, bytes.bits);
}

inline lanes widen_low(lanes bytes) {
    return bytes.zip_low(lanes::of_words(0));
}

inline lanes widen_high(lanes bytes) {
    return bytes.zip_high(lanes::of_words(0));
}

// The even bytes (parity 0) or the odd bytes (parity 1), as words.
inline lanes alternate_bytes(lanes bytes, int parity) {
    return parity ? bytes.high_bytes() : bytes & lanes::of_words(0xFF);
}

// The reverse, for words within 0..255.
inline lanes merge_bytes(lanes even, lanes odd) {
    return even + (odd << 8);
}

// A run of bytes that is several vectors long.
template <size_t Count>
using byte_run = std::array<lanes, Count>;

// Alternates the bytes of a run's first half with those of its second half.
template <size_t Count>
inline byte_run<Count> riffle(const byte_run<Count>& run) {
    const auto half = [&](size_t index) {
        return index % 2 ? run[index / 2].high_half() : run[index / 2];
    };
    byte_run<Count> result;
    for (size_t i = 0; i < Count; ++i) {
        const bool both_high = i % 2 && (i + Count) % 2;
        result[i] = both_high ? run[i / 2].zip_high(run[(i + Count) / 2])
                              : half(i).zip_low(half(i + Count));
    }
    return result;
}

// The reverse: the even bytes of a run, then its odd bytes.
template <size_t Count>
inline byte_run<Count> unriffle(const byte_run<Count>& run) {
    const auto half = [&](size_t index) {
        return alternate_bytes(run[index % Count], index >= Count);
    };
    byte_run<Count> result;
    for (size_t i = 0; i < Count; ++i)
        result[i] = half(2 * i).pack(half(2 * i + 1));
    return result;
}

// A vector's worth of pixels, taken apart: element k holds byte k of every pixel pair, as words.
template <size_t PixelBytes>
using pair_bytes = std::array<lanes, 2 * PixelBytes>;

// A riffle moves byte i of a run of n bytes to 2i modulo n - 1. So this many bring the like bytes
// of all pairs side by side, whatever the size of a pixel.
inline constexpr int riffles_to_sort = std::countr_zero(sizeof(lanes) / 2);

template <size_t PixelBytes>
inline pair_bytes<PixelBytes> load_pixels(const uint8_t* from) {
    byte_run<PixelBytes> run;
    for (size_t i = 0; i < PixelBytes; ++i)
        run[i] = load(from + i * lane_bytes);
    for (int round = 0; round < riffles_to_sort; ++round)
        run = riffle(run);
    pair_bytes<PixelBytes> result;
    for (size_t i = 0; i < PixelBytes; ++i) {
        result[2 * i] = widen_low(run[i]);
        result[2 * i + 1] = widen_high(run[i]);
    }
    return result;
}

// Saturates every word to a byte.
template <size_t PixelBytes>
inline void store_pixels(uint8_t* to, const pair_bytes<PixelBytes>& pixels) {
    byte_run<PixelBytes> run;
    for (size_t i = 0; i < PixelBytes; ++i)
        run[i] = pixels[2 * i].pack(pixels[2 * i + 1]);
    if constexpr (std::has_single_bit(PixelBytes)) {
        // Riffles of such a run come full circle, and are cheaper than their reverse.
        for (int round = 0; round < std::countr_zero(2 * PixelBytes); ++round)
            run = riffle(run);
    } else {
        for (int round = 0; round < riffles_to_sort; ++round)
            run = unriffle(run);
    }
    for (size_t i = 0; i < PixelBytes; ++i)
        store(to + i * lane_bytes, run[i]);
}

} // namespace zentra::convert
