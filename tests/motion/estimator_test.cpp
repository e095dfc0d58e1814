/*
 * Runs the motion estimator over painted pictures and checks the records, statistics and
 * predictions it leaves behind. Most tests build a motion_rig from options, paint the reference
 * before, the current picture and the reference after, call run for a prediction mode and read the
 * rig's records. Some paint a known motion and expect its vector; others compare whole outcomes
 * between kernel sets, thread counts or the two ways of scheduling a search. The rest cover
 * installation of a search mode, the maps of the anchors, the activity measure and records decided
 * beforehand.
 */
#include "motion/estimator.h"

#include "coding/transform.h"
#include "motion/activity.h"
#include "motion/band.h"
#include "motion/rig.h"
#include "runtime/test_seams.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

namespace zentra {
namespace {

constexpr prediction_mode_code predicted_modes[] = {predict_forward, predict_both,
                                                    predict_backward_only};

// The texture as seen through a vector in half samples.
painter shifted(int dx, int dy) {
    return [=](int x, int y) {
        // For dx = -7 the columns are x - 4 and x - 3, which average to 3.5 samples left. For an
        // even dx both are the same, and the rounding returns the sample unchanged.
        const int left = x + (dx >> 1), right = x + ((dx + 1) >> 1);
        const int top = y + (dy >> 1), bottom = y + ((dy + 1) >> 1);
        return (texture(left, top) + texture(right, top) + texture(left, bottom) +
                texture(right, bottom) + 2) /
               4;
    };
}

// A fast pan whose fields are a moment apart, with flat, still and noisy patches.
painter busy_scene(int time) {
    return [=](int x, int y) {
        switch (noise(x / 24, y / 24) % 6) {
        case 0:
            return 90 + noise(x, y, time) % 4;
        case 1:
            return texture(x, y);
        case 2:
            return noise(x, y, time);
        default:
            return texture(x + 5 * (2 * time + y % 2), y - 7 * time);
        }
    };
}

void paint_busy_scene(motion_rig& rig) {
    rig.paint(busy_scene(0), busy_scene(1), busy_scene(3), 2);
}

// Everything that a P picture and then both kinds of B picture leave behind.
std::vector<uint8_t> outcome_of(const rig_options& options) {
    motion_rig rig(options);
    paint_busy_scene(rig);
    std::vector<uint8_t> bytes;
    const auto append = [&](const void* first, size_t size) {
        bytes.resize(bytes.size() + size);
        std::memcpy(&bytes[bytes.size() - size], first, size);
    };
    // All modes run on one rig, so the B pictures start from whatever the P picture left there,
    // such as its motion field.
    for (const prediction_mode_code mode : predicted_modes) {
        EXPECT_TRUE(rig.run(mode));
        append(rig.records.data(), rig.records.size() * sizeof(mb_record));
        append(rig.prediction_buffer.data(), rig.prediction_buffer.size());
        append(&rig.picture.f_code, sizeof rig.picture.f_code);
        append(&rig.stats.band_activity, sizeof rig.stats.band_activity);
    }
    return bytes;
}

// Of the macroblocks away from the edges, whose true match lies inside the picture.
int count_inner(motion_rig& rig, const std::function<bool(const mb_record&)>& holds) {
    int count = 0;
    // Leaving out the border keeps a true vector of a few samples from being clipped. The default
    // rig is six macroblocks high, so four rows count.
    for (int row = 1; row < rig.geometry.mb_height - 1; ++row)
        for (int column = 1; column < rig.geometry.mb_width - 1; ++column)
            count += holds(rig.record(column, row));
    return count;
}

// The thinned searches may end in a neighbouring valley now and then; the full ones may not.
int least_found_of_16(int level) {
    return level >= 14 ? 16 : level >= 8 ? 12 : 8;
}

TEST(estimator, finds_whole_and_half_sample_shifts) {
    for (int level = 2; level < 16; ++level) {
        // In half samples: the first shift is 5 right and 3 up in whole samples, the second 3.5
        // left and 2.5 down. Half samples are switched on just for the odd shift, where an exact
        // match needs them.
        for (const motion_vector shift : {motion_vector{10, -6}, motion_vector{-7, 5}}) {
            motion_rig rig(
                {.level = level, .halfpel = shift.x % 2 != 0, .interlaced = false, .threshold = 0});
            // Both references hold the same texture, so the same vector is right in either
            // direction. A cost of 0 is possible because shifted rounds as the predictor does.
            rig.paint(texture, shifted(shift.x, shift.y), texture);
            for (const direction_index direction : {forward, backward}) {
                ASSERT_TRUE(
                    rig.run(direction == forward ? predict_forward : predict_backward_only));
                const int found = count_inner(rig, [&](const mb_record& mb) {
                    return mb.mv[0][direction] == shift && mb.cost == 0;
                });
                EXPECT_GE(found, least_found_of_16(level)) << "level " << level;
            }
        }
    }
}

TEST(estimator, finds_a_shift_for_each_field) {
    // The top field comes from the bottom one, two of its lines down; the bottom field from itself.
    const auto current = [](int x, int y) {
        // Vertical field vectors are stored in half lines of the frame. An even line y reads line
        // y + 5, which is odd: two lines further down in the bottom field, stored as 8. An odd
        // line reads y - 2, one line up in its own field, stored as -4.
        return y & 1 ? texture(x - 2, y - 2) : texture(x + 3, y + 5);
    };
    for (int level = 4; level < 16; ++level) {
        motion_rig rig({.level = level, .threshold = 0});
        rig.paint(texture, current, texture);
        ASSERT_TRUE(rig.run(predict_forward));
        const int found = count_inner(rig, [](const mb_record& mb) {
            return mb.motion_type == motion_field && mb.cost == 0 &&
                   mb.mv[0][forward] == motion_vector{6, 8} && mb.field_select[0][forward] == 1 &&
                   mb.mv[1][forward] == motion_vector{-4, -4} && mb.field_select[1][forward] == 1;
        });
        EXPECT_GE(found, least_found_of_16(level)) << "level " << level;
    }
}

TEST(estimator, a_fade_is_predicted_from_both_sides_and_a_cut_from_neither) {
    for (const int level : {1, 3, 5, 8}) {
        motion_rig rig({.level = level});
        const auto brighter = [](int by) {
            return [=](int x, int y) { return noise(x, y) / 4 + by; };
        };
        // The current picture is exactly halfway between its references, so the average of both
        // predicts it without error, while either one alone is off by 6 throughout.
        rig.paint(brighter(0), brighter(6), brighter(12));
        ASSERT_TRUE(rig.run(predict_both));
        EXPECT_EQ(rig.stats.me_bidir_count, rig.geometry.mb_count) << "level " << level;

        // Now the reference differs by 127 at all samples, so coding without prediction costs less
        // for the whole picture.
        rig.paint(brighter(0), brighter(127), brighter(0));
        ASSERT_TRUE(rig.run(predict_forward));
        EXPECT_EQ(rig.stats.me_intra_count, rig.geometry.mb_count);
        // Below level 4 the two sums may differ by as much as one for each macroblock; from level
        // 4 on they must be equal.
        EXPECT_NEAR(rig.stats.me_intra_measure, rig.stats.me_activity_sum,
                    level < 4 ? rig.geometry.mb_count : 0);
    }
}

void expect_legal_vectors(const motion_rig& rig) {
    for (int index = 0; index < rig.geometry.mb_count; ++index) {
        const mb_record& mb = rig.records[index];
        mb_record clipped = mb;
        // Clipping must be a no-op on a finished record, so any change to the copy means that a
        // vector pointed outside the picture.
        clip_motion_vectors(clipped, rig.position(index), rig.geometry, rig.picture);
        ASSERT_EQ(clipped.mv, mb.mv) << "macroblock " << index;
        for (const direction_index direction : {forward, backward}) {
            if (!(mb.mb_type & (direction == forward ? mb_forward : mb_backward)))
                continue;
            const auto [across, down] = rig.picture.f_code[direction];
            ASSERT_LE(std::max(across, down), rig.options.f_code);
            // MPEG-1 has one f_code for both components, so the two must agree there.
            ASSERT_TRUE(rig.options.mpeg2 || across == down);
            for (int r = 0; r < (mb.motion_type == motion_field ? 2 : 1); ++r) {
                const auto [x, y] = mb.mv[r][direction];
                // An f_code of 1 allows -16 to 15 half samples, and 5 allows -256 to 255.
                ASSERT_TRUE(x >= -(8 << across) && x < 8 << across) << x;
                ASSERT_TRUE(y >= -(8 << down) && y < 8 << down) << y;
            }
        }
    }
}

TEST(estimator, vectors_stay_in_the_picture_and_in_their_f_codes) {
    // In the 16 by 16 picture no vector but zero fits; the next two sizes leave room in one
    // dimension alone.
    const point sizes[] = {{16, 16}, {16, 64}, {64, 16}, {80, 64}};
    const int thresholds[] = {0, 5, 0, -3, INT_MAX, 0, INT_MIN};
    int variant = 0;
    for (int level = 0; level < 16; ++level) {
        for (const point size : sizes) {
            // Runs from 1 to 64. The remainders by 3, 5 and 7 drift against the 4 sizes and 16
            // levels, so that settings meet in changing combinations without a full product of
            // loops.
            ++variant;
            SCOPED_TRACE(testing::Message() << "level " << level << ", variant " << variant);
            motion_rig rig({.width = size.x,
                            .height = size.y,
                            .level = level,
                            .halfpel = variant % 5 != 0,
                            .interlaced = variant % 3 != 0,
                            .mpeg2 = variant % 3 != 0,
                            .threshold = thresholds[variant % 7],
                            .f_code = 1 + level % 3,
                            .guarded = level % 2 ? guarded_end::back : guarded_end::front});
            paint_busy_scene(rig);
            // The loop at the end of the body rewrites half of the motion field after each run, so
            // the planted vectors reach the B pictures and not the P picture before them.
            for (const prediction_mode_code mode : predicted_modes) {
                ASSERT_TRUE(rig.run(mode));
                expect_legal_vectors(rig);
                // Temporal centres that lead out of a small picture.
                for (int index = 0; index < rig.geometry.mb_count; index += 2)
                    rig.p_motion_field[index] = {mb_forward, motion_frame, {{{-7, 6}, {}}}};
            }
        }
    }
}

TEST(estimator, every_kernel_set_decides_alike) {
    for (const int level : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15}) {
        for (const int threshold : {0, 5}) {
            rig_options options{.width = 112,
                                .height = 80,
                                .level = level,
                                .halfpel = threshold != 0 || level % 2 == 0,
                                .threshold = threshold,
                                .f_code = level < 12 ? 5 : 2};
            std::vector<kernel_set> sets = available_kernel_sets();
            // The erase counts on the plain set being first in the list. The next set then serves
            // as the yardstick for level 2.
            if (level == 2) // the plain set has no sampled SADs
                sets.erase(sets.begin());
            options.kernels = sets.front();
            const std::vector<uint8_t> expected = outcome_of(options);
            for (size_t index = 1; index < sets.size(); ++index) {
                options.kernels = sets[index];
                EXPECT_TRUE(outcome_of(options) == expected)
                    << "level " << level << ", threshold " << threshold << ", set " << index;
            }
        }
    }
}

TEST(estimator, bands_give_the_same_results_with_or_without_their_threads) {
    for (const int bands : {1, 3, 8}) {
        // 272 lines are 17 macroblock rows, which neither 3 nor 8 bands divide evenly.
        const rig_options options{.width = 64, .height = 272, .bands = bands};
        const std::vector<uint8_t> threaded = outcome_of(options);
        // Made after the first outcome is taken, so that just the second run comes under the limit
        // on thread starts.
        const scoped_machine machine({.thread_starts = 1});
        EXPECT_TRUE(outcome_of(options) == threaded) << bands << " bands";
    }
}

TEST(estimator, statistics_add_up_over_the_bands) {
    motion_rig rig({.bands = 4}); // 1, 1, 1 and 3 rows
    paint_busy_scene(rig);
    ASSERT_TRUE(rig.run(predict_both));
    me_pass_stats sums;
    for (int index = 0; index < rig.geometry.mb_count; ++index) {
        const mb_record& mb = rig.records[index];
        // Rows 0, 1 and 2 have a band each, and std::min gathers rows 3 to 5 in the last one.
        sums.band_activity[std::min(index / rig.geometry.mb_width, 3)] += mb.activity;
        // The comparison is for equality because a macroblock predicted from both sides has both
        // bits and belongs to the bidirectional count.
        sums.me_single_count += mb.mb_type == mb_forward || mb.mb_type == mb_backward;
        sums.me_bidir_measure += mb.mb_type == mb_directions ? mb.cost : 0;
    }
    EXPECT_EQ(rig.stats.band_activity, sums.band_activity);
    EXPECT_EQ(rig.stats.me_single_count, sums.me_single_count);
    EXPECT_EQ(rig.stats.me_bidir_measure, sums.me_bidir_measure);
    EXPECT_EQ(rig.stats.me_intra_count + rig.stats.me_single_count + rig.stats.me_bidir_count,
              rig.geometry.mb_count);
}

TEST(estimator, keeps_a_decided_record_only_if_the_picture_can_carry_it) {
    struct decided {
        prediction_mode_code mode;
        bool interlaced;
        int pending_b_count;
        uint8_t mb_type, motion_type;
        int16_t down;
        bool kept;
    };
    // The refused cases in turn: a vector beyond the largest f_code; dual prime with B pictures
    // pending; field motion in a progressive picture; a direction without a motion type; a
    // backward vector in a P picture; both directions where just backward is allowed; no direction
    // at all in a B picture; and prediction in an intra picture. A P picture does accept a record
    // without a direction.
    const decided cases[] = {
        {predict_forward, true, 2, mb_forward | mb_pattern | mb_quant, motion_field, 254, true},
        {predict_forward, false, 2, mb_forward, motion_frame, 255, true},
        {predict_forward, true, 2, mb_pattern, 0, 0, true},
        {predict_forward, true, 0, mb_forward, motion_dual_prime, 2, true},
        {predict_intra, false, 2, mb_intra, 0, 0, true},
        {predict_forward, true, 2, mb_forward, motion_frame, 256, false},
        {predict_forward, true, 2, mb_forward, motion_dual_prime, 2, false},
        {predict_forward, false, 2, mb_forward, motion_field, 2, false},
        {predict_forward, true, 2, mb_forward, 0, 2, false},
        {predict_forward, true, 2, mb_backward, motion_frame, 2, false},
        {predict_backward_only, true, 2, mb_directions, motion_frame, 2, false},
        {predict_both, true, 2, mb_pattern, motion_frame, 0, false},
        {predict_intra, true, 2, mb_forward, motion_frame, 2, false}};
    for (const decided& test : cases) {
        SCOPED_TRACE(&test - cases);
        // The height separates the two limits. From row 1, a vector of 256 half samples ends at 16
        // + 128 + 16 = 160 and still fits the picture, so it is the vector range that refuses it.
        motion_rig rig({.width = 16, .height = 160, .interlaced = test.interlaced});
        rig.picture.pending_b_count = test.pending_b_count;
        mb_record& mb = rig.record(0, 1);
        mb = {.flags = mb_decided,
              .mb_type = test.mb_type,
              .motion_type = test.motion_type,
              .dct_type = 1,
              .mv = {{{{{0, test.down}, {}}}, {}}},
              .dmvector = {},
              .cost = 1234};
        ASSERT_TRUE(rig.run(test.mode));
        EXPECT_EQ(mb.flags, test.kept ? mb_decided : 0);
        // The rig is not painted, so a fresh search finds a match of cost 0, while a kept record
        // still shows 1234.
        EXPECT_EQ(mb.cost, test.kept ? 1234u : 0u);
        // A progressive picture clears the field transform even in a record that it keeps.
        EXPECT_EQ(mb.dct_type, test.kept && test.interlaced);
        if (test.kept) {
            EXPECT_EQ(mb.mb_type, test.mb_type & ~(mb_pattern | mb_quant));
            EXPECT_EQ(mb.mv[0][forward].y, test.down);
            // An f_code of 4 ends at 127 half samples, so 254 and 255 need 5.
            EXPECT_EQ(rig.picture.f_code[forward][vertical] == 5, test.down > 127);

            // Called directly instead of through run, the pass searches again although the record
            // is still marked, and the cost drops to 0.
            ASSERT_TRUE(estimate_picture_motion_st(rig.estimator, rig.job(), {}, rig.stats));
            EXPECT_EQ(mb.cost, 0u);
        }
    }
}

TEST(estimator, a_skipped_picture_repeats_the_nearest_field) {
    for (const bool top_field_first : {true, false}) {
        motion_rig rig({.width = 16, .height = 48});
        // The highest value is 4 * 47 + 40 = 228, which fits a byte.
        const auto ramp = [](int, int y) { return 4 * y + 40 * (y & 1); };
        rig.paint(ramp, texture, texture);
        rig.sequence.top_field_first = top_field_first;
        rig.picture.skip_mode = repeat_forward;
        // The 7s show what a skipped picture does to old statistics: the count survives and the
        // measure is cleared.
        rig.stats = {.me_intra_count = 7, .me_single_measure = 7};
        ASSERT_TRUE(rig.run(predict_forward));
        EXPECT_EQ(rig.stats.me_intra_count, 7);
        EXPECT_EQ(rig.stats.me_single_measure, 0u);
        EXPECT_EQ(rig.picture.f_code[forward], (std::array{1, 1}));

        const int kept = top_field_first ? 1 : 0, edge_row = top_field_first ? 0 : 2;
        for (int y = 0; y < 48; ++y) {
            const int line = y / 16 == edge_row ? (y & ~1) + kept : y;
            EXPECT_EQ(rig.prediction(y / 16)[y % 16 * 16], 4 * line + 40 * kept) << "line " << y;
        }
    }
}

TEST(estimator, fails_on_a_field_picture_and_without_memory_for_its_maps) {
    motion_rig rig({});
    rig.picture.picture_structure = top_field;
    EXPECT_FALSE(rig.run(predict_forward));

    const allocator exhausted{[](size_t) -> void* { return nullptr; }};
    // Levels 5 and 13 need maps and fail without memory; 4 and 14, just outside them, allocate
    // none and succeed.
    for (const int level : {4, 5, 13, 14}) {
        rig.sequence.search_mode = 2 * level;
        EXPECT_EQ(install_me_strategy(rig.estimator, rig.sequence, rig.kernels, exhausted),
                  level == 4 || level == 14);
    }
}

TEST(estimator, a_search_mode_sets_the_level_and_half_samples) {
    struct level {
        int search_mode;
        bool searches, maps, halfpel;
        int skip_multiplier;
    };
    // The level is the mode halved, and an odd mode adds half samples: 23 is level 11 with them.
    // Level 0 installs no search, levels 8, 11 and 13 use maps, and the multiplier falls from 64
    // to 8 between levels 8 and 9. A mode of -1 behaves like the highest level with half samples.
    const level cases[] = {{0, false, false, false, 64}, {9, true, false, true, 64},
                           {16, true, true, false, 64},  {18, true, true, false, 8},
                           {23, true, true, true, 8},    {27, true, true, true, 8},
                           {28, true, false, false, 8},  {-1, true, false, true, 8}};
    for (const level& test : cases) {
        motion_rig rig({});
        rig.sequence.search_mode = test.search_mode;
        ASSERT_TRUE(install_me_strategy(rig.estimator, rig.sequence, rig.kernels, {}));
        const motion_slots& slots = rig.estimator.slots;
        EXPECT_EQ(slots.block_search != nullptr, test.searches) << test.search_mode;
        EXPECT_EQ(slots.frame_field_search != nullptr, test.searches) << test.search_mode;
        EXPECT_EQ(rig.estimator.backward_map != nullptr, test.maps) << test.search_mode;
        EXPECT_EQ(make_motion_pass(rig.estimator, rig.job()).context.halfpel, test.halfpel);
        EXPECT_EQ(rig.estimator.skip_multiplier, test.skip_multiplier) << test.search_mode;
    }
}

TEST(estimator, each_anchor_s_map_takes_the_buffer_of_the_anchor_before_the_last) {
    motion_rig rig({.level = 5});
    const std::array buffers = {rig.estimator.backward_map, rig.estimator.forward_map};
    const ptrdiff_t line = rig.geometry.coded_width;
    for (int anchor = 1; anchor <= 3; ++anchor) {
        // The map of each field is a map of its own.
        rig.source[forward].paint([=](int, int y) { return 10 * anchor + y % 2; });
        prepare_reference(rig.estimator, rig.geometry, rig.source[forward].planes()[plane_y],
                          rig.workers, 1);
        const uint8_t* map = rig.estimator.backward_map;
        // The two buffers swap roles: anchor 1 fills the buffer that was the forward map, anchor 2
        // the other, anchor 3 the first again.
        EXPECT_EQ(map, buffers[anchor % 2]);
        EXPECT_EQ(rig.estimator.forward_map, buffers[1 - anchor % 2]);
        const int value = 10 * anchor;
        // Each field is painted flat, so its map holds the painted value. An average across both
        // fields would fall between value and value + 1.
        EXPECT_EQ((std::array<int, 3>{map[0], map[line], map[5 * line + 40]}),
                  (std::array{value, value + 1, value + 1}));
        // Before the second anchor there is no earlier painted map to find in the forward slot.
        if (anchor > 1) {
            EXPECT_EQ(rig.estimator.forward_map[0], value - 10);
        }
    }
}

TEST(activity, measures_the_split_that_it_chooses) {
    struct measured {
        painter sample;
        bool interlaced, mpeg2;
        std::array<uint32_t, 7> expected; // dct_type, cost, activity, act_min, act_max and the sums
    };
    // A block that alternates between two values d apart has a variance of d * d / 4.
    const auto lines = [](int apart) { return [=](int, int y) { return 100 + apart * (y & 1); }; };
    const auto left_comb = [](int x, int) { return x < 8 && x % 2 ? 8 : 0; };
    const measured cases[] = {{lines(6), true, true, {1, 0, 0, 0, 0, 12800, 13568}},
                              {lines(5), true, true, {0, 1600, 1600, 1600, 1600, 13120, 13120}},
                              {lines(6), false, true, {0, 2304, 2304, 2304, 2304, 13184, 13184}},
                              {lines(6), false, false, {0, 2304, 5184, 2304, 2304, 13184, 13184}},
                              {left_comb, true, true, {0, 2048, 2048, 0, 4096, 256, 256}}};
    for (const measured& test : cases) {
        motion_rig rig(
            {.width = 16, .height = 16, .interlaced = test.interlaced, .mpeg2 = test.mpeg2});
        rig.current.paint(test.sample);
        mb_record mb;
        mb_activity(rig.kernels, rig.sequence, rig.picture, rig.current.planes(), {}, mb);
        EXPECT_EQ((std::array<uint32_t, 7>{mb.dct_type, mb.cost, mb.activity, mb.act_min,
                                           mb.act_max, mb.sum_top, mb.sum_bottom}),
                  test.expected)
            << &test - cases;
    }
}

// The coefficients of a picture's macroblocks in raster order.
std::vector<int16_t> transform_in_raster_order(motion_rig& rig, me_band& found) {
    const motion_job search = rig.job();
    const motion_pass pass = make_motion_pass(rig.estimator, search);
    const auto quant = make_host<quant_tables>({});
    // Stands in for three planes at once; its contents are not looked at, and the size of the luma
    // plane is enough for chroma too.
    std::vector<uint8_t> unused(rig.geometry.coded_width * rig.geometry.coded_height);
    const picture_job job{rig.sequence,
                          rig.picture,
                          rig.kernels,
                          *quant,
                          rig.stats,
                          search.records,
                          search.prediction_buffer,
                          search.current,
                          {unused.data(), unused.data(), unused.data()},
                          1,
                          0,
                          nullptr};
    std::vector<int16_t> coefficients;
    for (int index = 0; index < rig.geometry.mb_count; ++index) {
        mb_blocks blocks;
        transform_macroblock_st(job, {pass, search, rig.estimator.predictor, found},
                                rig.position(index), blocks);
        for (const block& each : std::span(blocks).first(rig.geometry.block_count))
            coefficients.insert(coefficients.end(), each.begin(), each.end());
    }
    return coefficients;
}

TEST(deferred_search, gives_the_coefficients_that_a_pass_of_its_own_would) {
    motion_rig ahead({}), deferred({});
    paint_busy_scene(ahead);
    paint_busy_scene(deferred);
    deferred.sequence.scene_detect = 0;
    for (const prediction_mode_code mode : predicted_modes) {
        ASSERT_TRUE(ahead.run(mode));
        // The same band serves both rigs. The first must leave its sum at 0, as its records were
        // searched ahead, so that what the deferred run then adds can be compared with the total
        // of a whole pass.
        me_band found;
        const std::vector<int16_t> expected = transform_in_raster_order(ahead, found);
        EXPECT_EQ(found.activity_sum, 0u) << "searched twice";

        deferred.set_mode(mode);
        EXPECT_TRUE(transform_in_raster_order(deferred, found) == expected) << mode;
        EXPECT_EQ(found.activity_sum, ahead.stats.me_activity_sum);
    }
}

} // namespace
} // namespace zentra
