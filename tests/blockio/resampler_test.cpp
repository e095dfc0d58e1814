/*
 * Holds the row resamplers to the naive model's direct sum, then to the exact results of flat,
 * stepped and short rows. The table of ratios feeds the tests through one helper, which lays the
 * row between two margins in guarded memory and returns what was written.
 */
#include "blockio/resampler.h"

#include "blockio/models.h"

#include <gtest/gtest.h>

namespace zentra::blockio {
namespace {

using model::bytes;

struct ratio {
    int from, to, period;
    row_resampler resampler;
};

const ratio ratios[] = {{3, 2, 12, {resample_row_3to2, downscale_filter_3to2.data()}},
                        {4, 3, 16, {resample_row_4to3, downscale_filter_4to3.data()}},
                        {2, 3, 8, {resample_row_2to3, upscale_filter_2to3.data()}},
                        {3, 4, 12, {resample_row_3to4, upscale_filter_3to4.data()}}};

// The result is filled with 7 beforehand, so samples that were never written can be told. Only the
// row itself must survive in the source; the margins are not compared.
bytes resample(const ratio& ratio, const bytes& row, guarded_end end = guarded_end::back) {
    guarded_buffer source(row.size() + 2 * resample_margin, end);
    guarded_buffer result(row.size() * ratio.to / ratio.from, end, 7);
    std::ranges::copy(row, &source[resample_margin]);
    ratio.resampler(&source[resample_margin], static_cast<uint32_t>(row.size()), result.data());
    EXPECT_TRUE(floating_point_works());
    EXPECT_TRUE(std::equal(row.begin(), row.end(), &source[resample_margin]));
    return {result.begin(), result.end()};
}

TEST(resampler, equals_the_direct_sum) {
    for (const ratio& ratio : ratios) {
        // The shortest length is a multiple of the period: 24 for 12, and 16 for 8 or 16.
        for (const int length : {ratio.period == 12 ? 24 : 16, 240, 1920}) {
            const bytes row(model::noise().begin(), model::noise().begin() + length);
            for (const guarded_end end : {guarded_end::front, guarded_end::back})
                EXPECT_EQ(resample(ratio, row, end), model::resampled(row, ratio.from, ratio.to))
                    << ratio.from << ":" << ratio.to << " of " << length;
        }
    }
}

TEST(resampler, keeps_a_flat_row_flat) {
    for (const ratio& ratio : ratios)
        EXPECT_EQ(resample(ratio, bytes(48, 255)), bytes(48 * ratio.to / ratio.from, 255));
}

TEST(resampler, rings_at_a_step_and_rounds_down) {
    bytes step(24, 16);
    step.resize(48, 235);
    bytes expected(11, 16);
    // The step is at source sample 24. Result 14 sums to about -1.2 and is clipped to 0; result 16
    // comes to about 198.5 and is cut to 198.
    for (const uint8_t sample : {15, 17, 19, 0, 52, 198, 252, 231, 233, 235, 234})
        expected.push_back(sample);
    expected.resize(32, 235);
    EXPECT_EQ(resample(ratios[0], step), expected);
}

// At 12 samples every ratio is expected to write nothing, which leaves the 7s.
TEST(resampler, leaves_a_short_row_alone) {
    for (const ratio& ratio : ratios)
        EXPECT_EQ(resample(ratio, bytes(12, 100)), bytes(12 * ratio.to / ratio.from, 7));
}

} // namespace
} // namespace zentra::blockio
