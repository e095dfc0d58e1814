// The transforms against the DCT of ISO/IEC 13818-2, annex A, and the block order of a macroblock.
#include "kernels/dct.h"
#include "kernels/fixtures.h"

#include <cmath>
#include <numbers>
#include <numeric>

namespace zentra {
namespace {

using real_block = std::array<double, block_values>;

// The weight of frequency u in sample x, at 8 u + x.
const real_block basis = [] {
    // With these scale factors the matrix is orthonormal, so its transpose is its inverse and one
    // table serves both directions.
    real_block weights;
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            weights[8 * u + x] =
                std::cos((2 * x + 1) * u * std::numbers::pi / 16) / (u ? 2 : std::sqrt(8.0));
    return weights;
}();

// Transforms the rows and transposes, twice.
real_block exact_dct(const block& input, bool inverse) {
    real_block values;
    std::ranges::copy(input, values.begin());
    for (int pass = 0; pass < 2; ++pass) {
        real_block next{};
        for (int row = 0; row < 8; ++row)
            for (int to = 0; to < 8; ++to)
                for (int from = 0; from < 8; ++from)
                    next[8 * to + row] +=
                        values[8 * row + from] * basis[inverse ? 8 * from + to : 8 * to + from];
        values = next;
    }
    return values;
}

block rounded(const real_block& values, int low, int high) {
    block result;
    for (int index = 0; index < block_values; ++index)
        result[index] =
            static_cast<int16_t>(std::clamp<long>(std::lround(values[index]), low, high));
    return result;
}

// The generator that IEEE 1180 prescribes.
class ieee_1180_random {
public:
    int next(int low, int high) {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on.
        state_ = state_ * 1103515245 + 12345;
        // The mask clears the top and lowest bits, so `unit` stays below 1 and the result never
        // exceeds `high`. From state 1 the first draw is 1103527590, or about 0.514; for -256 to
        // 255 that gives -256 + 263 = 7.
        const double unit = (state_ & 0x7FFFFFFE) / double{0x7FFFFFFF};
        return low + static_cast<int>(unit * (high - low + 1));
    }

private:
    uint32_t state_ = 1;
};

void expect_ieee_1180(idct_fn idct, int low, int high, int sign) {
    constexpr int blocks = 10000;
    // A new generator for each call gives every range and sign the same underlying sequence.
    ieee_1180_random random;
    std::array<int, block_values> errors{}, squares{};
    int peak = 0;
    for (int round = 0; round < blocks; ++round) {
        block values;
        std::ranges::generate(values, [&] { return sign * random.next(low, high); });
        // Random samples go through the exact forward transform and are rounded to valid
        // coefficients. The exact inverse and the tested one then start from the same input.
        values = rounded(exact_dct(values, false), min_coefficient, max_coefficient);
        const block expected = rounded(exact_dct(values, true), -256, 255);
        idct(values);
        for (int index = 0; index < block_values; ++index) {
            // The kernel may go slightly outside the 9-bit range, so its output is clamped as the
            // reference was before they are compared.
            const int error = std::clamp<int>(values[index], -256, 255) - expected[index];
            peak = std::max(peak, std::abs(error));
            errors[index] += error;
            squares[index] += error * error;
        }
    }
    // The average over the 64 positions and the 10000 blocks.
    const auto mean = [](const auto& sums) {
        return std::accumulate(sums.begin(), sums.end(), 0.0) / block_values / blocks;
    };
    EXPECT_LE(peak, 1);
    // Signed errors expose a bias and squared errors the spread. Both are limited at the worst
    // position, here 600 for the squares and 150 for the signed sum, and over the whole block.
    EXPECT_LE(std::ranges::max(squares), 0.06 * blocks);
    EXPECT_LE(mean(squares), 0.02);
    EXPECT_LE(std::max(std::ranges::max(errors), -std::ranges::min(errors)), 0.015 * blocks);
    EXPECT_LE(std::abs(mean(errors)), 0.0015);
}

// One set stands for all: the harness shows that they agree.
TEST(idct, meets_ieee_1180) {
    const idct_fn idct = make_kernel_table(kernel_set::plain, true).idct;
    for (const auto& [low, high] : {std::pair{-256, 255}, {-5, 5}, {-300, 300}})
        for (const int sign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "range " << high << ", sign " << sign);
            expect_ieee_1180(idct, low, high, sign);
        }
}

TEST(idct, gives_known_values) {
    for_each_set([](const kernel_table& kernels) {
        // A lone DC gives dc / 8 everywhere. 2047 / 8 = 255.875 must become 256, so the kernel
        // must not clamp to 255 itself.
        for (const auto& [dc, flat] :
             {std::pair{0, 0}, {8, 1}, {1016, 127}, {-1024, -128}, {2047, 256}, {-2048, -256}}) {
            block values = block_with(0, dc);
            kernels.idct(values);
            EXPECT_EQ(values, flat_block(flat)) << dc;
        }
        block wave = block_with(1, 100);
        kernels.idct(wave);
        // The exact fourth sample is 3.45, yet 4 is expected, and its mirror image is -3. The row
        // therefore pins down the kernels' own rounding, not the nearest integers.
        EXPECT_EQ(std::vector(&wave[0], &wave[8]),
                  (std::vector<int16_t>{17, 15, 10, 4, -3, -10, -15, -17}));
    });
}

TEST(idct, does_not_wrap_on_any_single_coefficient) {
    for_each_set([](const kernel_table& kernels) {
        // A single AC coefficient of -2048 can reach about -493, far beyond the sample range. An
        // intermediate that wrapped would miss the tolerance of 1 by a wide margin.
        for (int position = 0; position < block_values; ++position)
            for (const int value : {min_coefficient, 1800, max_coefficient}) {
                block values = block_with(position, value);
                const real_block expected = exact_dct(values, true);
                kernels.idct(values);
                for (int index = 0; index < block_values; ++index)
                    ASSERT_NEAR(values[index], expected[index], 1) << position << " = " << value;
            }
    });
}

TEST(fdct, is_the_dct_with_the_tabled_gains) {
    for_each_set([](const kernel_table& kernels) {
        for (unsigned seed = 0; seed < 200; ++seed) {
            // The block is copied while the temporary generator is still alive; keeping the
            // pointer would outlast it.
            block values = *random_input(seed).blocks(1, -128, 127);
            const real_block expected = exact_dct(values, false);
            kernels.fdct(values);
            for (int index = 0; index < block_values; ++index)
                ASSERT_NEAR(values[index] * fdct_norm_table[index] / 65536, expected[index], 1.5)
                    << "seed " << seed << ", index " << index;
        }
    });
}

TEST(fdct, holds_or_saturates_at_the_extremes) {
    for_each_set([](const kernel_table& kernels) {
        // 255 * 128 = 32640, just inside 16 bits, so the DC is exact even at the extremes.
        for (const int flat : {0, 10, -128, 255, -255}) {
            block values = flat_block(flat);
            kernels.fdct(values);
            EXPECT_EQ(values, block_with(0, 128 * flat));
        }
        block edge;
        // A vertical edge between the extremes drives the first horizontal frequency past 32767.
        // It must stop there and not wrap to a negative value.
        for (int index = 0; index < block_values; ++index)
            edge[index] = index % 8 < 4 ? 255 : -255;
        kernels.fdct(edge);
        EXPECT_EQ(edge[1], INT16_MAX);
    });
}

TEST(reconstruction, clamps_to_8_bits) {
    for_each_set([](const kernel_table& kernels) {
        // Put adds 128 to the residual and add uses the 200 already in the target: -129 gives -1,
        // clamped to 0, and 71.
        for (const auto& [residual, put, added] :
             {std::array{-1024, 0, 0}, {-129, 0, 71}, {1, 129, 201}, {128, 255, 255}}) {
            std::vector<uint8_t> target(block_values, 200);
            // Add must run before put, because put overwrites the 200 that add reads as its
            // prediction.
            kernels.recon_add_block(target.data(), 8, target.data(), 8, flat_block(residual));
            EXPECT_EQ(target, std::vector<uint8_t>(block_values, added));
            kernels.recon_put_block(target.data(), 8, flat_block(residual));
            EXPECT_EQ(target, std::vector<uint8_t>(block_values, put));
        }
    });
}

// The frame blocks of figures 6-10 to 6-12, then interleaved as in figure 6-14.
TEST(macroblock, blocks_follow_the_standard_order) {
    // The three components lie one below another, 16 x 16 each, in 48 rows of 16 samples. The
    // smaller chroma formats use the first blocks of the same areas.
    constexpr int stride = 16, cb = 256, cr = 512, right = 8, lower = 8 * stride;
    constexpr int offsets[] = {0,
                               right,
                               lower,
                               lower + right,
                               cb,
                               cr,
                               cb + lower,
                               cr + lower,
                               cb + right,
                               cr + right,
                               cb + lower + right,
                               cr + lower + right};
    random_input in(0);
    const uint8_t* samples = in.samples(stride, 48, stride);
    const mb_source source = {{samples, samples + cb, samples + cr}, stride, stride};
    const kernel_table kernels = make_kernel_table(kernel_set::plain, true);
    for (const mb_layout layout :
         {mb_layout{6, false}, {6, true}, {8, true}, {12, false}, {12, true}}) {
        mb_blocks expected{}, actual{};
        for (int index = 0; index < layout.block_count; ++index)
            kernels.intra_input_8x8(samples + offsets[index], stride, expected[index]);
        // These are the upper blocks of the vertical pairs; each partner is two places on. With 6
        // blocks the test on `block_count` leaves out 4 and 5, so 4:2:0 chroma stays in frame
        // order.
        for (const int upper : {0, 1, 4, 5, 8, 9})
            if (layout.field_dct && upper + 2 < layout.block_count)
                kernels.frame_to_field_blocks(expected[upper], expected[upper + 2]);
        // This also transforms blocks beyond `block_count`, but a zero block stays zero. The
        // comparison thus shows that the kernel wrote nothing past the layout's last block.
        std::ranges::for_each(expected, kernels.fdct);
        kernels.fdct_intra_mb(source, layout, actual.data());
        EXPECT_EQ(actual, expected) << layout.block_count << " blocks, field " << layout.field_dct;
    }
}

} // namespace
} // namespace zentra
