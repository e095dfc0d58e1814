#include "ratecontrol/dry_run.h"
#include "ratecontrol/quantiser_model.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

TEST(sequence_start, derives_the_buffer_from_the_margin) {
    constexpr int in_bits = static_cast<int>(ZENTRA_VBV_MARGIN_IN_BITS);
    sequence_params seq = plain_sequence();
    seq.bit_rate = 1'150'000;
    seq.vbv_buffer_size = 20;
    for (const auto& [margin, fullness] : {std::pair{25, 245'760},
                                           {0, 261'200},
                                           {11, 248'140},
                                           {in_bits | 100'000, 227'680},
                                           {in_bits | 1001, 260'700}}) {
        seq.vbv_margin = margin;
        const dry_run run(seq);
        EXPECT_EQ(run.rc.vbv.picture_size_limit, 261'200);
        EXPECT_EQ(run.rc.vbv.vbv_fullness, fullness) << margin;
    }

    seq.vbv_buffer_size = 112;
    const dry_run run(seq);
    EXPECT_EQ(run.its_host.printed.infos.at(0),
              "vbv_buffer_size(112) is too big for given bitrate. Used 48");
}

TEST(constant_size, stuffs_every_picture_to_its_size_and_reports_one_that_exceeds_it) {
    sequence_params seq = plain_sequence(1, 1, ZENTRA_VIDEO_CONSTANT_SIZE);
    seq.bit_rate = 8'000'000;
    seq.d10_intra_only = true;
    dry_run run(seq);
    EXPECT_TRUE(run.its_host.printed.infos.mentions("V290: bit_rate (8000000) is too low"));
    run.spend = [](const picture_params& picture, int target) {
        return picture.display_number == 3 ? 400'000 : target;
    };
    ASSERT_TRUE(run.start() && run.push_many(4));
    for (const dry_picture& picture : run.coded) {
        EXPECT_EQ(picture.target, 391'655);
        EXPECT_EQ(picture.bytes, 50'000);
        EXPECT_EQ(picture.params.vbv_delay, 3600);
    }
    EXPECT_EQ(run.its_host.printed.warnings,
              message_list{{"V291:frame size overflow at frame 3! (44 bytes too much)"}});
}

TEST(quantiser_model, fits_small_and_large_pictures) {
    EXPECT_NEAR(estimate_quantiser(8, 100, 396), 79.88, 0.005);
    EXPECT_NEAR(estimate_quantiser(3, 100, 396), 79.88, 0.005);
    EXPECT_NEAR(estimate_quantiser(100, 300, 1350), 57.18, 0.005);
    EXPECT_EQ(estimate_quantiser(8, 2000, 396), 512);
    EXPECT_DOUBLE_EQ(rc_weight(100), 100.0 / 3 + 11.8 * 2 / 3);
}

mb_record predicted_mb(uint32_t activity, uint32_t act_max = 0) {
    mb_record mb;
    mb.act_min = mb.activity = mb.cost = activity;
    mb.act_max = act_max;
    return mb;
}

// A P picture of 200,000 bits whose macroblocks have a mean activity of 25,344, which scales to
// 100.
struct started_picture : dry_run {
    explicit started_picture(const sequence_params& sequence = plain_sequence())
        : dry_run(sequence) {
        picture.picture_coding_type = p_picture;
        rc.picture.target_bits = 200'000;
        rc.picture.picture_complexity = 100;
        restart();
    }
    void restart() { rc_init_pict(rc, picture, motion, 0); }

    // Of the first macroblock, with the buffer at the level that means `level` at the mean
    // activity.
    int quantiser(double level, uint32_t activity = 25'344, uint32_t act_max = 0) {
        rc_part& part = rc.picture.whole;
        part.q_per_bit = level / part.buffer_scale;
        return rc_mb_quant_st(rc, predicted_mb(activity, act_max), 0, 0);
    }

    picture_params picture;
    me_pass_stats motion = motion_of(seq, {25'344});
};

TEST(macroblock_quantiser, snaps_holds_and_keeps_its_floors) {
    const struct {
        bool non_linear;
        int level, last;
        uint32_t act_max;
        int expected;
    } cases[] = {
        {false, 63, 0, 0, 62},   {false, 7, 0, 0, 6},    {false, 1, 0, 0, 2},
        {true, 0, 0, 0, 1},      {true, 113, 0, 0, 112}, {false, 16, 20, 0, 16},
        {false, 18, 20, 0, 20},  {false, 24, 20, 0, 20}, {false, 26, 20, 0, 26},
        {false, 1, 0, 8192, 4},  {true, 1, 0, 1821, 2},  {true, 1, 0, 8192, 3},
        {true, 1, 0, 16'384, 4},
    };
    started_picture run;
    for (const auto& [non_linear, level, last, act_max, expected] : cases) {
        run.picture.q_scale_type = non_linear;
        run.restart();
        run.rc.picture.whole.last_quantiser = last;
        EXPECT_EQ(run.quantiser(level, 25'344, act_max), expected) << level << ' ' << last;
    }
    run.rc.rc_bit_rate = 25'000'000;
    run.restart();
    EXPECT_EQ(run.quantiser(1, 25'344, 16'384), 1);
}

TEST(macroblock_quantiser, follows_the_activity_and_the_bits_spent) {
    started_picture run;
    rc_part part = run.rc.picture.whole;
    const mb_record mean = predicted_mb(25'344);
    const int planned =
        snap_quantiser(to_int(model_quantiser(200'000.0 / 1620, 100, 1620) + 0.5), false);
    EXPECT_EQ(rc_mb_quant(part, mean, 810, 100'000), planned);
    EXPECT_NEAR(rc_mb_quant(part, mean, 810, 100'000 + 140'000), 2 * planned, 2);
    EXPECT_LT(run.quantiser(20, 0), 14);
    EXPECT_GT(run.quantiser(20, 4'000'000), 30);
    EXPECT_LE(run.quantiser(20, 4'000'000), 40);
}

// Half-way through a picture of 300,000 bits of room, which would take 100,000 at the coarsest
// quantiser. At a constant rate one part's pace says little of the picture's: a part is held only
// where it would not fit even with the rest at the coarsest quantiser.
TEST(macroblock_quantiser, goes_to_the_coarsest_where_a_part_would_outrun_its_room) {
    const struct {
        rate_mode mode;
        int64_t spent;
        bool coarsest;
    } cases[] = {
        {variable_rate, 100'000, false}, {variable_rate, 160'000, true}, // on its way past the room
        {variable_rate, 260'000, true}, // past it even with the rest at the coarsest
        {constant_rate, 100'000, false}, {constant_rate, 160'000, false},
        {constant_rate, 260'000, true},
    };
    for (const auto& [mode, spent, coarsest] : cases) {
        sequence_params seq = plain_sequence();
        seq.rate_control_mode = mode;
        started_picture run(seq);
        run.rc.picture.room_bits = 300'000;
        run.rc.picture.coarsest_estimate = 100'000;
        run.restart();
        rc_part part = run.rc.picture.whole;
        const int scale = rc_mb_quant(part, predicted_mb(25'344), 810, spent);
        EXPECT_EQ(scale == max_linear_scale, coarsest) << mode << ' ' << spent << ' ' << scale;
    }
}

TEST(macroblock_quantiser, a_constant_one_outside_the_table_is_bounded) {
    sequence_params seq = plain_sequence();
    seq.rate_control_mode = constant_quantiser;
    for (const auto& [code, expected] : {std::pair{-3, 1}, {255, 112}}) {
        seq.const_quant_p = code;
        started_picture run(seq);
        run.picture.q_scale_type = true;
        run.restart();
        EXPECT_EQ(run.quantiser(0), expected);
    }
}

TEST(macroblock_quantiser, their_total_holds_minutes_of_hd) {
    started_picture run;
    rc_part part = run.rc.picture.whole;
    part.quantiser_count = 8160;                     // 1920 x 1088
    part.quantiser_sum = 8160 * 112;                 // each at the coarsest scale
    for (int picture = 0; picture < 3000; ++picture) // two minutes at 25 Hz
        rc_part_statistics(run.rc, part, 0);
    EXPECT_EQ(run.rc.stats.quantiser_total / run.rc.stats.quantiser_count, 112);
}

TEST(part_budgets, merge_back_into_the_budget_of_the_picture) {
    started_picture run;
    constexpr uint64_t third = 540 * 25'344; // the activity of a third of the picture
    run.motion.band_activity = {third / 3, third, third * 5 / 3};
    std::array<rc_part, 3> parts;
    rc_part_budgets(run.rc, run.motion, parts);
    rc_part& merged = parts[0];
    rc_part_merge(merged, parts[1]);
    rc_part_merge(merged, parts[2]);

    const rc_part& whole = run.rc.picture.whole;
    EXPECT_EQ(merged.mb_in_part, whole.mb_in_part);
    for (const auto field : {&rc_part::target_bits, &rc_part::bits_per_mb, &rc_part::avg_act,
                             &rc_part::buffer_scale, &rc_part::q_per_bit})
        EXPECT_NEAR(merged.*field / whole.*field, 1, 1e-9);
}

TEST(part_budgets, follow_the_activity_and_add_up_to_the_target) {
    const struct {
        int height;
        std::vector<uint64_t> activities; // of a macroblock
        std::vector<double> targets;
    } cases[] = {
        {576, {3000, 1000}, {137'496, 62'504}},
        {576, {0, 0, 0}, {66'664, 66'664, 66'672}}, // a flat picture
        {32, {0, 0, 0, 500}, {0, 0, 0, 200'000}},   // fewer rows than parts
    };
    for (const auto& [height, activities, targets] : cases) {
        sequence_params seq = plain_sequence();
        seq.geometry = derive_geometry(720, height, chroma_420, false);
        started_picture run(seq);
        const int count = static_cast<int>(targets.size());
        run.motion = {};
        for (int band = 0; band < count; ++band)
            run.motion.me_activity_sum += run.motion.band_activity[band] =
                activities[band] * 45 * band_rows(height / 16, count, band).rows();
        run.rc.picture.target_bits = 200'001;
        run.restart();
        std::vector<rc_part> parts(count);
        rc_part_budgets(run.rc, run.motion, parts);
        for (int band = 0; band < count; ++band)
            EXPECT_EQ(parts[band].target_bits, targets[band]) << height << ' ' << band;
    }
}

// A second coding aims below the first's target by twice the excess and eight macroblocks' bits, or
// by half of what the first took over its target where that is more, but by a fifth of the target
// where the first ran at a mean quantiser of half the coarsest or more. The picture's target falls
// as much once the part is counted.
TEST(part_budgets, of_a_second_coding_lie_below_the_first_by_twice_the_excess_or_a_fifth) {
    const struct {
        int bits, excess, mean_quantiser, target;
    } cases[] = {
        {102'000, 1'000, 30, 90'000}, // 100,000 - 2 x 1,000 - 8 x 1,000
        {130'000, 1'000, 30, 85'000}, // 100,000 - 30,000 / 2
        {102'000, 1'000, 31, 80'000}, // half of 62, the coarsest linear quantiser_scale
        {150'000, 50'000, 30, 0},     // a cut past the whole target
        {100'003, 3, 30, 91'992},     // a target of whole bytes
    };
    for (const auto& [bits, excess, mean_quantiser, target] : cases) {
        started_picture run;
        run.rc.picture.target_bits = 200'000;
        rc_part first = run.rc.picture.whole;
        first.mb_in_part = 100;
        first.target_bits = 100'000;
        first.bits_per_mb = 1'000;
        rc_part coded = first;
        coded.quantiser_count = 100;
        coded.quantiser_sum = 100 * mean_quantiser;
        const rc_part second = rc_part_recode(first, coded, bits, excess);
        EXPECT_EQ(second.target_bits, target) << excess << ' ' << mean_quantiser;
        EXPECT_EQ(second.quantiser_count, 0);
        rc_part_statistics(run.rc, second, target);
        EXPECT_EQ(run.rc.picture.target_bits, 100'000 + target) << excess << ' ' << mean_quantiser;
    }
}

// After a P picture of two parts of the same activity whose first part took three quarters of the
// bits, the next picture shares 300,000 bits of room. A constant rate holds a part only by its
// room, so there half of it follows the last picture of the type, where that one had as many parts
// and showed video alike.
TEST(part_budgets, share_a_constant_rate_s_room_half_as_the_last_picture_of_the_type_spent) {
    const struct {
        rate_mode mode;
        int type, count;
        uint32_t complexity; // of the second picture; the first is of 100
        double first_room, all_rooms;
    } cases[] = {
        {constant_rate, p_picture, 2, 100, 187'500, 300'000},
        {constant_rate, p_picture, 2, 130, 187'500, 300'000},
        {constant_rate, i_picture, 2, 100, 150'000, 300'000}, // no I picture yet
        {constant_rate, p_picture, 3, 100, 100'000, 300'000},
        // Other video, as footage after a second of noise, whose bits had spread evenly.
        {constant_rate, p_picture, 2, 1'000, 150'000, 300'000},
        {variable_rate, p_picture, 2, 100, 150'000 * 127 / 128.0, 300'000 * 127 / 128.0},
    };
    for (const auto& [mode, type, count, complexity, first_room, all_rooms] : cases) {
        sequence_params seq = plain_sequence();
        seq.rate_control_mode = mode;
        started_picture run(seq);
        const auto code = [&](std::span<rc_part> parts) {
            const int bands = static_cast<int>(parts.size());
            for (int band = 0; band < bands; ++band)
                run.motion.band_activity[band] = 25'344 * 45 * band_rows(36, bands, band).rows();
            run.rc.picture.room_bits = 300'000;
            run.restart();
            rc_part_budgets(run.rc, run.motion, parts);
        };
        std::array<rc_part, 2> last;
        code(last);
        rc_part_statistics(run.rc, last[0], 150'000);
        rc_part_statistics(run.rc, last[1], 50'000);
        rc_update_model(run.rc, run.picture, run.motion);

        run.picture.picture_coding_type = type;
        run.rc.picture.picture_complexity = complexity;
        std::vector<rc_part> parts(count);
        code(parts);
        double rooms = 0;
        for (const rc_part& part : parts)
            rooms += part.room_bits;
        SCOPED_TRACE(testing::Message()
                     << mode << ' ' << type << ' ' << count << ' ' << complexity);
        EXPECT_NEAR(parts[0].room_bits, first_room, 1e-6);
        EXPECT_NEAR(rooms, all_rooms, 1e-6);
    }
}

TEST(model_update, an_overshoot_raises_the_factor_and_a_skipped_picture_leaves_it) {
    started_picture run;
    const double& factor = run.rc.models[run.picture.type_index()].factor;
    run.rc.picture.picture_bits = 400'000;
    rc_update_model(run.rc, run.picture, run.motion);
    EXPECT_DOUBLE_EQ(factor, 1 + 2.3 / 6.5);
    run.picture.skip_mode = repeat_forward;
    rc_update_model(run.rc, run.picture, run.motion);
    EXPECT_DOUBLE_EQ(factor, 1 + 2.3 / 6.5);
}

int64_t total_bytes(const dry_run& run) {
    return static_cast<int64_t>(run.output.bit_count / 8);
}

TEST(stuffing, keeps_a_constant_rate_to_the_bit) {
    sequence_params seq = plain_sequence();
    seq.frame_rate = 30000.0 / 1001;
    dry_run run(seq);
    run.spend = [](const picture_params&, int) { return 800; };
    ASSERT_TRUE(run.start() && run.push_many(301));
    EXPECT_EQ(total_bytes(run), 5'021'684);                  // 301 pictures last 10.04337 s
    EXPECT_NEAR(run.rc.stats.max_window_rate, 4'004'000, 1); // for 30 pictures
    EXPECT_TRUE(run.its_host.printed.warnings.empty());
}

TEST(stuffing, fills_a_variable_rate_and_pads_to_the_unit) {
    sequence_params seq = plain_sequence();
    seq.rate_control_mode = variable_rate;
    seq.fixed_vbv_delay = true;
    seq.fill_percent = 80;
    for (const int unit : {1, 1024}) {
        seq.stuffing_unit = unit;
        started_picture run(seq);
        bits_fill(run.output, 1000, 0xFF);
        rc_update_pict(run.rc, run.picture, run.output);
        EXPECT_EQ(total_bytes(run), unit == 1 ? 20'000 : 20'480);
    }
}

TEST(buffer_breaches, are_reported_and_abort_only_if_the_host_asked) {
    const struct {
        int skip_level;
        bool abort_on_vbv_error, aborts;
    } cases[] = {{skip_never, false, false}, {skip_never, true, true}, {skip_aborts, false, true}};
    for (const auto& [skip_level, abort_on_vbv_error, aborts] : cases) {
        dry_run run(plain_sequence(1, 1));
        run.rc.skip_level = skip_level;
        run.rc.abort_on_vbv_error = abort_on_vbv_error;
        run.spend = [](const picture_params&, int) { return 2'000'000; };
        ASSERT_TRUE(run.start() && run.push_many(2));
        const messages& printed = run.its_host.printed;
        EXPECT_EQ(printed.warnings.at(0), "V022:vbv_delay underflow! (decoding_time=38707.2, "
                                          "t_EOP=45000.0, bitcount=2000000.0, frame=0)");
        EXPECT_TRUE(printed.warnings.mentions("V025:vbv_delay underflow=-2692, bitcount=2000000"));
        EXPECT_EQ(run.coded[1].params.vbv_delay, 0);
        EXPECT_EQ(run.rc.stats.vbv_underflows, 3);
        EXPECT_EQ(printed.warnings.mentions("Abort."), abort_on_vbv_error);
        EXPECT_EQ(printed.errors.mentions("Frame 0 (I) needs more bits"),
                  skip_level == skip_aborts);
        EXPECT_EQ(run.rc.abort_requested, aborts);
    }
}

// The decoder's buffer of 1,835,008 bits starts full and gains 320,000 bits a picture, up to full.
// vbv_delay is 0xFFFF, and says nothing of it.
TEST(buffer_breaches, at_variable_rate_name_each_picture_that_the_buffer_could_not_hold) {
    sequence_params seq = plain_sequence(1, 1);
    seq.rate_control_mode = variable_rate;
    seq.fixed_vbv_delay = true;
    seq.bit_rate = 6'000'000;
    seq.max_bit_rate = 8'000'000;
    for (const bool abort_on_vbv_error : {false, true}) {
        dry_run run(seq);
        run.rc.abort_on_vbv_error = abort_on_vbv_error;
        run.spend = [](const picture_params& picture, int) {
            return std::array{100'000, 1'900'000, 300'000, 400'000, 20'000}.at(
                picture.display_number);
        };
        ASSERT_TRUE(run.start() && run.push_many(5));
        const std::string first = "V023:vbv buffer underflow at frame 1! (64992 bits short)",
                          second = "V023:vbv buffer underflow at frame 3! (60000 bits short)";
        const message_list expected = abort_on_vbv_error
                                          ? message_list{{first, "Abort.", second, "Abort."}}
                                          : message_list{{first, second}};
        EXPECT_EQ(run.its_host.printed.warnings, expected);
        EXPECT_EQ(run.rc.stats.vbv_underflows, 2);
        EXPECT_EQ(run.rc.abort_requested, abort_on_vbv_error);
    }
}

TEST(buffer_breaches, a_delay_beyond_the_buffer_and_its_field_is_clamped) {
    started_picture run;
    run.rc.vbv.decoding_time = 70'000;
    rc_check_vbv(run.rc, run.picture, 0);
    EXPECT_EQ(run.picture.vbv_delay, 65'535);
    EXPECT_TRUE(run.its_host.printed.warnings.mentions("V024:vbv_delay overflow!"));
    EXPECT_TRUE(run.its_host.printed.warnings.mentions("V026:vbv_delay overflow=70000"));
}

} // namespace
} // namespace zentra::test
