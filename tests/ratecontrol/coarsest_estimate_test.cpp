#include "ratecontrol/bit_targets.h"
#include "ratecontrol/coarsest_estimate.h"
#include "ratecontrol/dry_run.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

constexpr int p_index = model_index(p_picture);

// Records of P pictures of 720 x 576 that took `ratio` of the prior at these model values.
struct p_records {
    void keep(double model_value, double ratio) {
        const double bits = ratio * coarsest_prior(seq, p_index, model_value, 0);
        keep_coarsest_record(records, seq, p_index, {bits, model_value});
    }
    double correction(double model_value) const {
        return coarsest_correction(records, seq, p_index, model_value, 0);
    }

    sequence_params seq = plain_sequence();
    coarsest_records records;
};

constexpr double noise = 1150, footage = 100, flat = 20;

// A run of one kind of video, such as a second of footage, leaves what the others took.
TEST(coarsest_records, keep_the_latest_of_each_kind_of_video) {
    p_records run;
    run.keep(noise, 0.9);
    run.keep(flat, 0.55);
    for (const double ratio : {0.6, 0.62, 0.64, 0.66, 0.7})
        run.keep(footage, ratio);
    EXPECT_DOUBLE_EQ(run.correction(noise), 0.9);
    EXPECT_DOUBLE_EQ(run.correction(flat), 0.55);
    EXPECT_DOUBLE_EQ(run.correction(footage), 0.7);
}

// A P or B picture with nothing to code has a prior of 0. Its records are of one kind, and a
// picture of that kind is estimated at nothing.
TEST(coarsest_records, take_the_pictures_with_nothing_to_code_for_one_kind) {
    p_records run;
    run.keep(noise, 0.9);
    for (int still = 0; still < 4; ++still)
        keep_coarsest_record(run.records, run.seq, p_index, {3000, 0});
    EXPECT_DOUBLE_EQ(run.correction(noise), 0.9);
    EXPECT_TRUE(holds_coarsest_kind(run.records, run.seq, p_index, 0, 0));

    dry_run coded(run.seq);
    coded.rc.models[p_index].at_coarsest = run.records;
    EXPECT_EQ(plan_coarsest_bits(coded.rc, p_index, 0, 0), 0);
}

// Intra macroblocks take more than predicted ones however flat, so a B picture of footage that is
// all intra is estimated higher than one that is all predicted, and is of another kind: its record
// corrects the other less. Video near noise, mostly intra, keeps the estimate of noise rates that
// hold all its headers.
TEST(coarsest_records, tell_pictures_by_their_intra_macroblocks) {
    const sequence_params seq = plain_sequence();
    constexpr int b_index = model_index(b_picture);
    const int all = seq.geometry.mb_count;
    const auto prior = [&](double model_value, int intra) {
        return coarsest_prior(seq, b_index, model_value, intra);
    };
    EXPECT_GT(prior(footage, all), 1.4 * prior(footage, 0));
    constexpr double near_noise = 800;
    EXPECT_DOUBLE_EQ(prior(near_noise, all), prior(near_noise, 0));

    coarsest_records records;
    keep_coarsest_record(records, seq, b_index, {0.6 * prior(footage, all), footage, all});
    EXPECT_FALSE(holds_coarsest_kind(records, seq, b_index, footage, 0));
    EXPECT_DOUBLE_EQ(coarsest_correction(records, seq, b_index, footage, all), 0.6);
    EXPECT_GT(coarsest_correction(records, seq, b_index, footage, 0), 0.7);
}

} // namespace
} // namespace zentra::test
