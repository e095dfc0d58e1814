// The fixed-point colour arithmetic of the library, with the weights of ITU-R BT.601. It holds no
// state, so any thread may use it.
//
// A `Lane` is an int, or a vector of signed 16-bit words with the same operators and its own
// multiply_high. No intermediate value leaves 16 bits, so both give the same samples.
#pragma once

#include "runtime/numeric.h"

#include <array>
#include <cstdint>

namespace zentra {

inline constexpr int studio_black = 16;
inline constexpr int studio_white = 235;
inline constexpr int studio_chroma_max = 240;
inline constexpr int neutral_chroma = 128;

template <typename Lane>
struct bgr {
    Lane blue, green, red;

    bool operator==(const bgr&) const = default;
};

// floor(value * weight / 65536).
constexpr int multiply_high(int value, int weight) {
    return value * weight >> 16;
}

// B, G, R to Y, Cb, Cr

struct rgb_to_yuv_coeffs {
    bool full_range;       // B, G and R span 0..255; otherwise they have studio levels already
    int16_t green;         // in 1/32768
    int16_t red;           // in 1/65536
    int16_t blue;          // in 1/65536
    int16_t luma_gain;     // in 1/32768, full range only
    int16_t luma_offset;   // with the rounding half: in 1/32 for full range, else in 1/64
    int16_t cr_gain;       // in 1/32768
    int16_t cb_gain;       // in 1/32768
    int16_t chroma_offset; // 128.5, in 1/32
};

inline constexpr rgb_to_yuv_coeffs rgb_full_coeffs{
    .full_range = true,
    .green = 19237,
    .red = 19597,
    .blue = 7471,
    .luma_gain = 28142,
    .luma_offset = 528,
    .cr_gain = 20530,
    .cb_gain = 16244,
    .chroma_offset = 4112,
};
inline constexpr rgb_to_yuv_coeffs rgb_studio_coeffs{
    .full_range = false,
    .green = 19237,
    .red = 19597,
    .blue = 7471,
    .luma_gain = 32767,
    .luma_offset = 32,
    .cr_gain = 23906,
    .cb_gain = 18914,
    .chroma_offset = 4112,
};

// The weighted sum of a pixel, in 1/64 of a level. Each term is rounded down by itself.
template <typename Lane>
constexpr Lane luma_sum(const bgr<Lane>& pixel, const rgb_to_yuv_coeffs& coeffs) {
    return multiply_high(pixel.green << 7, coeffs.green) +
           multiply_high(pixel.red << 6, coeffs.red) + multiply_high(pixel.blue << 6, coeffs.blue);
}

// The luma sample of a luma_sum; always within 0..255.
template <typename Lane>
constexpr Lane luma_level(Lane sum, const rgb_to_yuv_coeffs& coeffs) {
    if (coeffs.full_range)
        return (multiply_high(sum, coeffs.luma_gain) + coeffs.luma_offset) >> 5;
    return (sum + coeffs.luma_offset) >> 6;
}

// The Cb or Cr sample of the colour difference B - Y or R - Y, given in 1/128 of a level. `gain` is
// cb_gain or cr_gain. The caller saturates the result to 0..255.
template <typename Lane>
constexpr Lane chroma_level(Lane difference, int gain, const rgb_to_yuv_coeffs& coeffs) {
    return (multiply_high(difference, gain) + 2 * coeffs.chroma_offset) >> 6;
}

// The mean of two rows' colour differences, for a chroma_level that serves both. The upper row's
// half rounds down and the lower row's up, so the two cannot change places.
template <typename Lane>
constexpr Lane mean_of_rows(Lane upper, Lane lower) {
    return (upper >> 1) + ((lower + 1) >> 1);
}

// Y, Cb, Cr to B, G, R by multiplication

struct yuv_to_rgb_coeffs {
    bool full_range;      // luma 16..235 is stretched to 0..255; otherwise it passes unscaled
    int16_t level_offset; // the black level, and also the rounding half in 1/32
    int16_t luma_gain;    // in 1/16384, full range only
    int16_t cr_to_r;      // in 1/16384
    int16_t cr_to_g;      // in 1/32768
    int16_t cb_to_b;      // in 1/8192
    int16_t cb_to_g;      // in 1/32768, subtracted
};

inline constexpr yuv_to_rgb_coeffs yuv_to_rgb_full_coeffs{
    .full_range = true,
    .level_offset = 16,
    .luma_gain = 19079,
    .cr_to_r = 26150,
    .cr_to_g = -26639,
    .cb_to_b = 16525,
    .cb_to_g = 12836,
};
inline constexpr yuv_to_rgb_coeffs yuv_to_rgb_studio_coeffs{
    .full_range = false,
    .level_offset = 16,
    .luma_gain = 9252,
    .cr_to_r = 22458,
    .cr_to_g = -22878,
    .cb_to_b = 14192,
    .cb_to_g = 11025,
};

// What a luma sample adds to each channel, in 1/32 of a level and with the rounding half. Five
// fraction bits are the most that keep the brightest blue inside 16 bits.
template <typename Lane>
constexpr Lane luma_term(Lane luma, const yuv_to_rgb_coeffs& coeffs) {
    if (coeffs.full_range)
        return multiply_high((luma - coeffs.level_offset) << 7, coeffs.luma_gain) +
               coeffs.level_offset;
    return (luma << 5) + coeffs.level_offset;
}

// What a pair of chroma samples adds to each channel, in 1/32 of a level.
template <typename Lane>
constexpr bgr<Lane> chroma_terms(Lane cb, Lane cr, const yuv_to_rgb_coeffs& coeffs) {
    const Lane blueness = (cb - neutral_chroma) << 7;
    const Lane redness = (cr - neutral_chroma) << 7;
    return {multiply_high(blueness, coeffs.cb_to_b) << 1,
            (multiply_high(redness, coeffs.cr_to_g) - multiply_high(blueness, coeffs.cb_to_g)) >> 1,
            multiply_high(redness, coeffs.cr_to_r)};
}

// The levels of a luma_term and its chroma_terms. The caller saturates them to 0..255.
template <typename Lane>
constexpr bgr<Lane> rgb_levels(Lane luma, const bgr<Lane>& chroma) {
    return {(luma + chroma.blue) >> 5, (luma + chroma.green) >> 5, (luma + chroma.red) >> 5};
}

constexpr bgr<uint8_t> yuv_to_rgb_pixel(int luma, int cb, int cr, const yuv_to_rgb_coeffs& coeffs) {
    const bgr<int> levels = rgb_levels(luma_term(luma, coeffs), chroma_terms(cb, cr, coeffs));
    return {clamp_u8(levels.blue), clamp_u8(levels.green), clamp_u8(levels.red)};
}

// Y, Cb, Cr to 16-bit RGB by table

// What a sample adds to each full-range channel, in 1/64 of a level; one 64-bit load. The blue sum
// of a pixel can pass 32767, so 16-bit lanes must add with saturation.
struct alignas(8) rgb16_entry {
    int16_t blue, green, red, unused = 0;
};

inline constexpr int rgb16_fraction_bits = 6;

// Indexed by the sample. The three entries of a pixel together carry the rounding half.
using rgb16_table = std::array<rgb16_entry, 256>;
extern const rgb16_table rgb16_y_table, rgb16_cb_table, rgb16_cr_table;

// A 16-bit layout: five bits of blue at the bottom, then green, then five bits of red. The masks
// keep the bits of each field in the levels of two pixels, held as the bytes B, G, R, 0, B, G, R,
// 0.
struct rgb16_dither_consts {
    rgb16_entry dither; // just under a quarter of each field's step
    uint64_t r_mask, g_mask, b_mask;
    int green_bits;
};

// The top `bits` bits of byte `channel` of both pixels.
constexpr uint64_t rgb16_channel_mask(int channel, int bits) {
    const uint64_t top_bits = 0xFFu >> (8 - bits) << (8 - bits);
    return (top_bits | top_bits << 32) << 8 * channel;
}

constexpr rgb16_dither_consts rgb16_layout(rgb16_entry dither, int green_bits) {
    return {dither, rgb16_channel_mask(2, 5), rgb16_channel_mask(1, green_bits),
            rgb16_channel_mask(0, 5), green_bits};
}

inline constexpr rgb16_dither_consts rgb565_consts = rgb16_layout({127, 63, 127}, 6);
inline constexpr rgb16_dither_consts rgb555_consts = rgb16_layout({127, 127, 127}, 5);

} // namespace zentra
