// The steps from B, G, R to Y, Cb, Cr and back that the frame readers, the frame writers and the
// MMX row converters put together, on vectors of words. Nothing here holds state.
#pragma once

#include "blockio/pixel_pairs.h"

namespace zentra::blockio {

template <typename Lane>
struct cb_cr {
    Lane cb, cr;
};

template <typename Lane>
cb_cr<Lane> chroma_sum(const pixel_pair<ycbcr, Lane>& pixels) {
    return {pixels.even.cb + pixels.odd.cb, pixels.even.cr + pixels.odd.cr};
}

// Limits samples to studio_black..highest, by saturating at either end of a byte.
inline i16_lanes limited(i16_lanes samples, int highest) {
    const auto bytes = [](i16_lanes words) { return view_as<uint8_t>(words); };
    const i16_lanes headroom = i16_lanes::all(255 - highest);
    const u8_lanes raised = add_saturated(bytes(samples), bytes(headroom));
    return view_as<int16_t>(subtract_saturated(raised, bytes(headroom + studio_black))) +
           studio_black;
}

// (alpha * sample + (255 - alpha) * black + 256) >> 8, so that an opaque 0 becomes 1. The product
// is formed in quarters, which is exact because every black level is a multiple of 4.
inline i16_lanes composite_over_black(i16_lanes samples, i16_lanes alpha, int black) {
    const i16_lanes quarters = multiply_high((samples - black) << 7, alpha << 7);
    return ((quarters + (256 - black) / 4) >> 6) + black;
}

inline ycbcr<i16_lanes> composite_over_black(const ycbcr<i16_lanes>& colour, i16_lanes alpha) {
    return {composite_over_black(colour.luma, alpha, studio_black),
            composite_over_black(colour.cb, alpha, neutral_chroma),
            composite_over_black(colour.cr, alpha, neutral_chroma)};
}

inline bgr<i16_lanes> rgb_composite(const bgr<i16_lanes>& colour, i16_lanes alpha,
                                    const rgb_to_yuv_coeffs& coeffs) {
    const int black = coeffs.full_range ? 0 : studio_black;
    return {composite_over_black(colour.blue, alpha, black),
            composite_over_black(colour.green, alpha, black),
            composite_over_black(colour.red, alpha, black)};
}

// In 1/64 of a level. The weights are the same in both ranges.
inline i16_lanes rgb_luma_sum(const bgr<i16_lanes>& colour) {
    return luma_sum(colour, rgb_full_coeffs);
}

inline i16_lanes rgb_luma(i16_lanes sum, const rgb_to_yuv_coeffs& coeffs) {
    return luma_level(sum, coeffs);
}

// The luma sample of a pixel, with its differences B - Y and R - Y in 1/64 of a level where the
// chroma belongs. A group of pixels adds its differences up first, and scales them once.
inline ycbcr<i16_lanes> luma_and_differences(const bgr<i16_lanes>& colour,
                                             const rgb_to_yuv_coeffs& coeffs) {
    const i16_lanes sum = rgb_luma_sum(colour);
    return {rgb_luma(sum, coeffs), (colour.blue << 6) - sum, (colour.red << 6) - sum};
}

inline cb_cr<i16_lanes> rgb_chroma_pair(const cb_cr<i16_lanes>& sum,
                                        const rgb_to_yuv_coeffs& coeffs) {
    return {chroma_level(sum.cb, coeffs.cb_gain, coeffs),
            chroma_level(sum.cr, coeffs.cr_gain, coeffs)};
}

inline cb_cr<i16_lanes> rgb_chroma_single(const ycbcr<i16_lanes>& pixel,
                                          const rgb_to_yuv_coeffs& coeffs) {
    return rgb_chroma_pair({pixel.cb << 1, pixel.cr << 1}, coeffs);
}

// Of the sums of two pairs in one field.
inline cb_cr<i16_lanes> rgb_chroma_field_quad(const cb_cr<i16_lanes>& upper,
                                              const cb_cr<i16_lanes>& lower,
                                              const rgb_to_yuv_coeffs& coeffs) {
    return rgb_chroma_pair({mean_of_rows(upper.cb, lower.cb), mean_of_rows(upper.cr, lower.cr)},
                           coeffs);
}

// Levels that the caller saturates.
inline bgr<i16_lanes> rgb_of(const ycbcr<i16_lanes>& colour, const yuv_to_rgb_coeffs& coeffs) {
    return rgb_levels(luma_term(colour.luma, coeffs), chroma_terms(colour.cb, colour.cr, coeffs));
}

inline ycbcr<i16_lanes> without_footroom(const ycbcr<i16_lanes>& colour) {
    return {limited(colour.luma, 255), colour.cb, colour.cr};
}

} // namespace zentra::blockio
