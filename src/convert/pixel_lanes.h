// Moves packed pixels into and out of vector lanes. The conversion arithmetic is written once over
// these: for MMX in the 32-bit build, for SSE2 and AVX2 in the 64-bit build.
#pragma once

#ifdef __x86_64__
#include "kernels/lanes.h"
#else
#include "convert/mmx_lanes.h"
#endif

#include <array>
#include <bit>

namespace zentra::ZENTRA_ISA {

// A step converts as many pixels as a vector holds luma samples.
inline constexpr int step_pixels = u8_lanes::count;

// What the templates of colour.h ask of a lane type beyond its own operators.

ZENTRA_INLINE i16_lanes operator+(i16_lanes words, int value) {
    return words + i16_lanes::all(value);
}

ZENTRA_INLINE i16_lanes operator-(i16_lanes words, int value) {
    return words - i16_lanes::all(value);
}

ZENTRA_INLINE i16_lanes multiply_high(i16_lanes words, int weight) {
    return multiply_high(words, i16_lanes::all(weight));
}

// The even bytes (parity 0) or the odd bytes (parity 1), as words.
ZENTRA_INLINE i16_lanes alternate_bytes(u8_lanes bytes, int parity) {
    const i16_lanes words = view_as<int16_t>(bytes);
    return parity ? shift_right_unsigned(words, 8) : words & i16_lanes::all(0xFF);
}

// The reverse, for words within 0..255.
ZENTRA_INLINE u8_lanes merge_bytes(i16_lanes even, i16_lanes odd) {
    return view_as<uint8_t>(even + (odd << 8));
}

// The bytes of a step's pixels. Each group of the vectors holds a run of its own, `Count` groups
// long, and everything below works on each run separately.
template <size_t Count>
using byte_run = std::array<u8_lanes, Count>;

template <size_t Count>
ZENTRA_INLINE byte_run<Count> load_run(const uint8_t* from) {
    byte_run<Count> run;
    for (size_t i = 0; i < Count; ++i)
        run[i] = load_rows(from + i * group_bytes, Count * group_bytes);
    return run;
}

template <size_t Count>
ZENTRA_INLINE void store_run(uint8_t* to, const byte_run<Count>& run) {
    static_assert(sizeof run == Count * group_bytes, "export has no form for several groups");
    for (size_t i = 0; i < Count; ++i)
        run[i].store(to + i * group_bytes);
}

// Alternates the bytes of a run's first half with those of its second half.
template <size_t Count>
ZENTRA_INLINE byte_run<Count> riffle(const byte_run<Count>& run) {
    const auto lowered = [&](size_t half) {
        const u8_lanes whole = run[half / 2];
        return half % 2 ? interleave_high<group_bytes / 2>(whole, whole) : whole;
    };
    byte_run<Count> result;
    for (size_t i = 0; i < Count; ++i) {
        const bool both_high = i % 2 && (i + Count) % 2;
        result[i] = both_high ? interleave_high<1>(run[i / 2], run[(i + Count) / 2])
                              : interleave_low<1>(lowered(i), lowered(i + Count));
    }
    return result;
}

// The reverse: the even bytes of a run, then its odd bytes.
template <size_t Count>
ZENTRA_INLINE byte_run<Count> unriffle(const byte_run<Count>& run) {
    const auto widened = [&](size_t half) {
        return alternate_bytes(run[half % Count], half >= Count);
    };
    byte_run<Count> result;
    for (size_t i = 0; i < Count; ++i)
        result[i] = pack(widened(2 * i), widened(2 * i + 1));
    return result;
}

// A step's pixels, taken apart: element k holds byte k of every pixel pair.
template <size_t PixelBytes>
using pair_bytes = std::array<i16_lanes, 2 * PixelBytes>;

// A riffle moves byte i of a run of n bytes to 2i modulo n - 1. So this many bring the like bytes
// of all pairs side by side, whatever the size of a pixel.
inline constexpr int riffles_to_sort = std::countr_zero(group_bytes / 2u);

template <size_t PixelBytes>
ZENTRA_INLINE pair_bytes<PixelBytes> load_pixels(const uint8_t* from) {
    byte_run<PixelBytes> run = load_run<PixelBytes>(from);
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
ZENTRA_INLINE void store_pixels(uint8_t* to, const pair_bytes<PixelBytes>& pixels) {
    byte_run<PixelBytes> run;
    for (size_t i = 0; i < PixelBytes; ++i)
        run[i] = pack(pixels[2 * i], pixels[2 * i + 1]);
    if constexpr (std::has_single_bit(PixelBytes)) {
        // Riffles of such a run come full circle, and are cheaper than their reverse.
        for (int round = 0; round < std::countr_zero(2 * PixelBytes); ++round)
            run = riffle(run);
    } else {
        for (int round = 0; round < riffles_to_sort; ++round)
            run = unriffle(run);
    }
    store_run(to, run);
}

} // namespace zentra::ZENTRA_ISA
