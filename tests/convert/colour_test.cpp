/*
 * Checks the colour conversion kernels in two ways. Imports and exports of single colours are
 * compared with the BT.601 formulas in floating point over a coarse grid, for full and studio
 * range. Chroma rounding and 16-bit output are pinned to exact values instead, and there the MMX,
 * 3DNow! and SSE exports must agree to the last bit.
 */
#include "convert/3dnow/kernels.h"
#include "convert/colour.h"
#include "convert/mmx_kernels.h"
#include "convert/sse/kernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zentra::convert {
namespace {

using triple = std::array<uint8_t, 3>;

// Y, Cb and Cr of a pair of equal B, G, R pixels.
triple imported(source_convert_fn kernel, triple pixel) {
    // Two pixels share one chroma sample in 4:2:2; with equal pixels no averaging can blur the
    // result.
    const std::array pair{pixel, pixel};
    uint8_t luma[2], cb, cr;
    kernel(reinterpret_cast<const uint8_t*>(&pair), 0, 0, plane_set{luma, &cb, &cr}.data(), 2, 1,
           0);
    return {luma[0], cb, cr};
}

// The largest distance of `convert` from `exact` over a grid of all three inputs.
double worst_error(auto convert, auto exact) {
    double worst = 0;
    // Each input takes the 52 values 0, 5, 10 up to 255, so both ends are covered.
    for (int step = 0; step < 52 * 52 * 52; ++step) {
        const triple in{uint8_t(step % 52 * 5), uint8_t(step / 52 % 52 * 5),
                        uint8_t(step / (52 * 52) * 5)};
        const triple got = convert(in);
        const std::array<double, 3> wanted = exact(in);
        for (int i = 0; i < 3; ++i)
            worst = std::max(worst, std::abs(got[i] - std::clamp(wanted[i], 0.0, 255.0)));
    }
    return worst;
}

// Rounding alone costs up to half a level, which leaves the kernels a tenth for their fixed-point
// coefficients.
TEST(colour, follows_bt601_within_six_tenths_of_a_level) {
    for (const bool full : {true, false}) {
        const double black = full ? 0 : 16;
        const double span = full ? 255 : 219;

        const auto to_yuv = [&](triple in) {
            // The input is in the order B, G, R, so the weight of blue comes first.
            const double luma = 0.114 * in[0] + 0.587 * in[1] + 0.299 * in[2];
            // Pure blue at full range has luma 29.07, and (255 - 29.07) / 1.772 * 224 / 255 is
            // 112, which puts Cb at its upper limit of 240.
            return std::array{16 + (luma - black) * 219 / span,
                              128 + (in[0] - luma) / 1.772 * 224 / span,
                              128 + (in[2] - luma) / 1.402 * 224 / span};
        };
        const auto import = [&](triple in) {
            return imported(full ? convert_bgr3_422 : convert_r24c_422, in);
        };
        EXPECT_LT(worst_error(import, to_yuv), 0.6);

        const auto to_bgr = [&](triple in) {
            const double luma = black + (in[0] - 16) * span / 219;
            const double blue = luma + (in[1] - 128) * 1.772 * span / 224;
            const double red = luma + (in[2] - 128) * 1.402 * span / 224;
            // Green has no formula of its own: it is what remains of luma once blue and red are
            // taken out.
            return std::array{blue, (luma - 0.114 * blue - 0.299 * red) / 0.587, red};
        };
        const auto exported = [&](triple in) {
            const auto [blue, green, red] = yuv_to_rgb_pixel(
                in[0], in[1], in[2], full ? yuv_to_rgb_full_coeffs : yuv_to_rgb_studio_coeffs);
            return triple{blue, green, red};
        };
        EXPECT_LT(worst_error(exported, to_bgr), 0.6);
    }
}

TEST(colour, the_rows_of_a_420_block_round_differently) {
    // The four pixels average to an exact Cb of about 132.496, so close to the middle that the
    // rounding decides between 132 and 133.
    const uint8_t rows[2][6] = {{0, 0, 1, 0, 0, 255}, {0, 1, 0, 128, 0, 0}};
    const auto cb_of = [](const uint8_t* first_row, ptrdiff_t pitch) {
        uint8_t luma[4], cb, cr;
        convert_bgr3_420_frame(first_row, pitch, 2, plane_set{luma, &cb, &cr}.data(), 2, 2, 0);
        return cb;
    };
    EXPECT_EQ(cb_of(rows[0], 6), 132);
    // Starting at the last row with a negative pitch swaps the two rows. The pixels are the same,
    // only their order differs.
    EXPECT_EQ(cb_of(rows[1], -6), 133);
}

TEST(colour, rgb16_dithers_and_saturates) {
    using words = std::array<uint16_t, 2>; // plain and dithered
    const struct {
        triple yuv;
        words r565, r555;
    } cases[] = {
        {{16, 128, 128}, {0x0000, 0x0000}, {0x0000, 0x0000}},
        {{235, 128, 128}, {0xFFFF, 0xFFFF}, {0x7FFF, 0x7FFF}},
        {{21, 128, 128}, {0x0020, 0x0821}, {0x0000, 0x0421}},
        {{180, 60, 200}, {0xFCE6, 0xFD07}, {0x7E66, 0x7E87}},
        {{0, 0, 0}, {0x0440, 0x0440}, {0x0220, 0x0220}},
        {{255, 255, 128}, {0xFF3F, 0xFF3F}, {0x7F9F, 0x7F9F}}, // blue passes 16 bits
    };
    // Y 21 is about 5.8 at full range. Green has steps of 4 in 565 and becomes 1, while fields
    // with steps of 8 become 0. Dithering the second pixel lifts those to 1 as well.
    for (const auto& colour : cases) {
        const auto exported = [&](export_convert_fn kernel) {
            const uint8_t luma[2] = {colour.yuv[0], colour.yuv[0]};
            const const_plane_set planes{luma, &colour.yuv[1], &colour.yuv[2]};
            words pair{};
            kernel(reinterpret_cast<uint8_t*>(&pair), 0, 0, planes.data(), 2, 1, 0);
            return pair;
        };
        for (const auto& [r565, r555] : {std::pair{export_r565_422, export_r555_422},
                                         {export_r565_422_3dnow, export_r555_422_3dnow},
                                         {export_r565_422_sse, export_r555_422_sse}}) {
            EXPECT_EQ(exported(r565), colour.r565);
            EXPECT_EQ(exported(r555), colour.r555);
        }
    }
}

} // namespace
} // namespace zentra::convert
