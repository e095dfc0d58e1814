/*
 * Checks quantisation and its inverse across the kernel sets. The forward tests mostly go through
 * `levels_of`, which quantises a copy of one block and returns the levels. Where reciprocal
 * arithmetic may be slightly off, `expect_level` brackets the result with bounds worked out in
 * floating point; elsewhere the results must match exactly. A flag passed to `for_each_set`
 * chooses between MPEG-1 and MPEG-2 behaviour where the two differ.
 */
#include "kernels/dct.h"
#include "kernels/fixtures.h"

#include <cmath>

namespace zentra {
namespace {

quantiser_matrix flat_matrix(int weight) {
    quantiser_matrix matrix;
    matrix.fill(static_cast<uint16_t>(weight));
    return matrix;
}

const quant_tables& default_tables() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const auto tables = tables_for(default_intra_matrix, default_non_intra_matrix);
    return *tables;
}

block levels_of(const kernel_table& kernels, const quant_tables& tables, const block& input,
                bool intra, int mquant, int intra_dc_precision = 0) {
    // The kernel replaces coefficients with levels in place, so it works on a copy and the
    // caller's input survives for the next set.
    block values = input;
    level_masks nonzero;
    kernels.quantise({&tables, 1, intra_dc_precision}, &values, intra, mquant, nonzero);
    return values;
}

// The level in real arithmetic, and how far a reciprocal rounded to an integer can move it.
void expect_level(int level, int coefficient, int index, int step, double offset) {
    // The bias is added to the signed coefficient before the magnitude is taken, so it moves
    // positive and negative inputs in opposite directions.
    const double magnitude = std::abs(coefficient + quant_bias_table[index]);
    const double reciprocal = 16 * fdct_norm_table[index] / step;
    const double exact = magnitude * reciprocal / 65536 + offset;
    // Rounding the reciprocal moves it by at most 1/2, which shifts the level by exact /
    // reciprocal / 2. A positive offset adds the worth of half a coefficient unit, and 0.001
    // covers floating-point error.
    const double slack = exact / reciprocal / 2 + (offset > 0 ? reciprocal / 65536 / 2 : 0) + 0.001;
    // The cap applies to both bounds, so an input that would quantise beyond 2047 must give
    // exactly 2047.
    EXPECT_GE(std::abs(level), std::min(std::floor(exact - slack), 2047.0));
    EXPECT_LE(std::abs(level), std::min(std::floor(exact + slack), 2047.0));
    // A level may be zero but must not have the opposite sign to its coefficient.
    EXPECT_GE(level * coefficient, 0);
}

TEST(quantise, divides_rightly_at_the_extremes_of_weight_and_scale) {
    for (const int weight : {1, 2, 5, 6, 15, 16, 200, 240, 255}) {
        const auto tables = tables_for(flat_matrix(weight), flat_matrix(weight));
        for_each_set([&](const kernel_table& kernels) {
            for (const int scale : {1, 2, 16, 48, 62, 112})
                for (const int value : {-32768, -5000, 37, 700, 31000, 32767})
                    for (const bool intra : {false, true}) {
                        const block levels =
                            levels_of(kernels, *tables, flat_block(value), intra, scale);
                        // Intra levels get a rounding offset that grows with the scale: 0.25 at
                        // scale 1 and about 0.483 at 112. Non-intra levels are truncated.
                        const double offset = intra ? 0.5 - 2.0 / (scale + 7) : 0;
                        // `intra` doubles as the first index: the intra DC follows another rule,
                        // tested below, so it is skipped here.
                        for (int index = intra; index < block_values; ++index)
                            expect_level(levels[index], value, index, weight * scale, offset);
                        // Stops after the first failing combination. The assertion returns from
                        // the lambda alone, so a later set still runs its first combination before
                        // it stops too.
                        ASSERT_FALSE(testing::Test::HasFailure())
                            << value << " by " << weight << " x " << scale << ", intra " << intra;
                    }
        });
    }
}

// A step is 128 >> p of the coefficient at precision p. A tie (64 at 0, 32 at 1, 16 at 2, 8 and 24
// at 3) rounds down, as it always has at precision 3.
TEST(quantise, rounds_the_intra_dc_to_the_nearest_step) {
    // At precision 0, 66 / 128 is just over a half and gives 1, while 64 gives 0. Rounding down
    // means towards minus infinity, so -64 gives -1. The largest inputs are the DC of a flat
    // block, 128 times its sample: 127 gives 16256, which is 1016 at precision 3.
    struct {
        int coefficient, precision, level;
    } const cases[] = {
        {0, 0, 0},         {126, 0, 1},       {66, 0, 1},        {64, 0, 0},         {-2, 0, 0},
        {-62, 0, 0},       {-64, 0, -1},      {-66, 0, -1},      {34, 1, 1},         {32, 1, 0},
        {-32, 1, -1},      {-34, 1, -1},      {18, 2, 1},        {16, 2, 0},         {-16, 2, -1},
        {-18, 2, -1},      {10, 3, 1},        {8, 3, 0},         {24, 3, 1},         {-8, 3, -1},
        {16254, 0, 127},   {16256, 0, 127},   {16256, 1, 254},   {16256, 3, 1016}, // the brightest
        {-16382, 2, -512}, {-16384, 0, -128}, {-16384, 2, -512}, {-16384, 3, -1024}, // the darkest
    };
    for_each_set([&](const kernel_table& kernels) {
        for (const auto& c : cases)
            EXPECT_EQ(levels_of(kernels, default_tables(), block_with(0, c.coefficient), true, 2,
                                c.precision),
                      block_with(0, c.level))
                << c.coefficient << " at precision " << c.precision;
    });
}

TEST(quantise, clips_mpeg1_levels) {
    const auto level = [](const kernel_table& kernels) {
        // The input is -29568, which is -924 steps of 32. That fits the MPEG-2 range, but MPEG-1
        // levels stop at 255 in magnitude.
        return levels_of(kernels, default_tables(), block_with(0, -924 * 32), false, 2)[0];
    };
    for_each_set([&](const kernel_table& kernels) { EXPECT_EQ(level(kernels), -255); }, false);
    for_each_set([&](const kernel_table& kernels) { EXPECT_EQ(level(kernels), -924); }, true);
}

TEST(quantise, reports_coded_blocks_and_their_levels_in_scan_order) {
    for_each_set([](const kernel_table& kernels) {
        for (const bool alternate : {false, true})
            for (const bool intra : {false, true}) {
                // Block 4 has nothing but a DC, so it counts as coded when non-intra and has an
                // empty mask when intra.
                mb_blocks blocks = {block_with(8, 2000),  {}, {}, {}, block_with(0, 2000),
                                    block_with(63, -2000)};
                level_masks nonzero{};
                const quant_params params = {&default_tables(), 6, 0, alternate};
                // The first block is the highest of the six bits: blocks 0, 4 and 5 set bits 5, 1
                // and 0. Intra calls return 0 although their masks are filled in.
                EXPECT_EQ(kernels.quantise(params, blocks.data(), intra, 8, nonzero),
                          intra ? 0 : 0b100011u);
                // Bits are scan positions, not raster indices. Coefficient 8, the first of the
                // second row, is third in the zigzag scan (bit 2) and second in the alternate scan
                // (bit 1). Coefficient 63 is last in both.
                EXPECT_EQ(nonzero, (level_masks{alternate ? 2u : 4u, 0, 0, 0, !intra, 1ull << 63}));
            }
    });
}

TEST(iquant, follows_the_standards) {
    // The first case works out as (2 * -29 - 1) * 18 * 44 / 32 = -1460.25, truncated to -1460 and
    // moved towards zero to -1459. An intra DC is multiplied by 8 whatever the weight and scale,
    // so 100 gives 800. In MPEG-2 an even sum of coefficients flips the lowest bit of the last one
    // instead.
    struct {
        bool is_mpeg2, intra;
        int index, level, weight, mquant, value, last;
    } const cases[] = {
        {false, false, 5, -29, 44, 18, -1459, 0}, // truncated, then made odd
        {false, true, 5, 3, 16, 2, 5, 0},         {false, true, 5, 1, 1, 2, 0, 0},
        {false, true, 0, 100, 99, 62, 800, 0},    // the DC stays even
        {false, true, 5, -128, 16, 16, -2047, 0}, // made odd before the clamp
        {false, true, 5, -129, 16, 16, -2048, 0}, {true, true, 5, -128, 16, 16, -2048, 1},
        {true, true, 5, 128, 16, 16, 2047, 0},    {true, false, 5, 2047, 255, 112, 2047, 0},
        {true, true, 0, 1, 99, 62, 8, 1}, // an even sum
        {true, false, 0, -1, 16, 2, -3, 0},       {true, false, 63, -1, 16, 4, -5, -5},
    };
    for (const auto& c : cases) {
        block expected = block_with(c.index, c.value);
        // When `index` is 63, `value` and `last` describe the same coefficient, as in the final
        // case, where -6 is flipped to -5.
        expected.back() = static_cast<int16_t>(c.last);
        const auto check = [&](const kernel_table& kernels) {
            block values = block_with(c.index, c.level);
            if (c.intra)
                kernels.iquant_intra(&values, 1, 0, flat_matrix(c.weight), c.mquant);
            else
                kernels.iquant_non_intra(&values, 1, 1, flat_matrix(c.weight), c.mquant);
            EXPECT_EQ(values, expected) << "case " << &c - cases;
        };
        for_each_set(check, c.is_mpeg2);
    }
}

} // namespace
} // namespace zentra
