/*
 * Runs the planner and the rate control without coding a picture, and checks the targets, skips
 * and messages that come out. In a dry run, measure supplies the costs of a picture and spend says
 * how many bits it took, so a test can play easy, greedy or absurd material. A run is started,
 * pushed and, for a complete pass, flushed; a second pass is started with the finished first run,
 * whose records it reads. The last test calls the buffer allocation directly on plain lists of
 * bits.
 */
#include "ratecontrol/bit_targets.h"
#include "ratecontrol/coarsest_estimate.h"
#include "ratecontrol/dry_run.h"
#include "ratecontrol/pass2_analysis.h"

#include <gtest/gtest.h>

#include <limits>

namespace zentra::test {
namespace {

// The variable rate setting shared by the two-pass and extreme input tests. Its peak rate and
// fixed delay are given outright, and the average rate stays that of the plain sequence.
sequence_params variable_sequence() {
    sequence_params seq = plain_sequence();
    seq.rate_control_mode = variable_rate;
    seq.max_bit_rate = 8'000'000;
    seq.fixed_vbv_delay = true;
    return seq;
}

TEST(look_ahead, lists_the_pictures_in_coding_order) {
    dry_run run(plain_sequence(9, 3));
    std::map<int, std::vector<int>> windows;
    // The window is recorded while its picture is being coded, since the planner's list moves on
    // with each picture. Returning the target keeps the rate control exactly on plan.
    run.spend = [&](const picture_params& picture, int target) {
        plan_list list;
        const int index = plan_find_entry(*run.planner, picture.display_number);
        for (const plan_entry* entry : plan_coding_order(*run.planner, list, index))
            windows[picture.display_number].push_back(entry->frame_number);
        return target;
    };
    ASSERT_TRUE(run.start() && run.push_many(4));
    // Each window starts with the picture being coded and holds seven entries. An anchor comes
    // ahead of the B pictures shown before it, so 3 precedes 1 and 2.
    EXPECT_EQ(windows[0], (std::vector{0, 3, 1, 2, 6, 4, 5}));
    EXPECT_EQ(windows[3], (std::vector{3, 1, 2, 6, 4, 5, 9}));
    EXPECT_EQ(windows[2], (std::vector{2, 6, 4, 5, 9, 7, 8}));
}

TEST(model_weights, fade_as_bits_grow_scarce) {
    sequence_params seq = plain_sequence();
    seq.bit_rate = 45 * 1620 * 25;
    dry_run run(seq);
    plan_model_weights(run.rc);
    const auto& [model_i, model_p, model_b] = run.rc.models;
    // The first value is a decimal rounded to six places and gets a matching tolerance; the others
    // are exact fractions.
    EXPECT_NEAR(model_b.type_weight, 0.514706, 1e-6);
    EXPECT_NEAR(model_p.inter_weight, 0.3, 1e-12);
    EXPECT_NEAR(model_b.inter_weight, 36.0 / 155, 1e-12);
    EXPECT_NEAR(model_b.bidir_weight, 18.0 / 175, 1e-12);
}

TEST(one_pass, user_data_and_the_reduction_never_take_a_target_below_the_minimum) {
    // Takes one picture through the calls that have to precede a target: push, decide, then the
    // buffer check and level for that picture. The checks inside are EXPECT because an ASSERT
    // cannot be used in a function that returns a value.
    const auto first_target = [](int reduction, int64_t user_data_bits) {
        sequence_params seq = plain_sequence();
        seq.target_reduction = reduction;
        dry_run run(seq);
        EXPECT_TRUE(run.start() && plan_push(*run.planner, {}));
        EXPECT_EQ(plan_decide(*run.planner, false).picture_type, i_picture);
        picture_params picture;
        rc_check_vbv(run.rc, picture, 0);
        rc_vbv_level_start(run.rc, picture, 0);
        return plan_target_bits(*run.planner, picture, user_data_bits);
    };
    const int plain = first_target(0, 0);
    // The reduction is a percentage in whole bits and comes off first; the user data is then
    // subtracted bit for bit.
    EXPECT_EQ(first_target(10, 208), plain - plain / 10 - 208);
    // A reduction of 100 percent would leave nothing, and 8,000,000 bits of user data would go
    // below zero; both stop at the same minimum.
    EXPECT_EQ(first_target(100, 0), 13'770);
    EXPECT_EQ(first_target(0, 8'000'000), 13'770);
}

TEST(one_pass, steers_the_buffer_to_the_hosts_target_and_keeps_its_floor) {
    // The pointer to member lets one helper set either request. It is set after 20 pictures, when
    // the buffer has had time to settle, and takes effect over the next 10.
    const auto fullness_after = [](vbv_request v_content::*kind, vbv_request request) {
        dry_run run(plain_sequence(15, 1));
        EXPECT_TRUE(run.start() && run.push_many(20));
        (*run.planner).*kind = request;
        EXPECT_TRUE(run.push_many(10));
        return run.rc.vbv.vbv_fullness;
    };
    constexpr int size = 112 * vbv_unit;
    const int64_t unasked = fullness_after(&v_content::vbv_target, {});
    EXPECT_GT(unasked, 1'000'000);
    EXPECT_LT(fullness_after(&v_content::vbv_target, {10, size - 500'000}), unasked - 300'000);
    // The buffer stays above 1,000,000 bits by itself, so a floor of 100,000 must change nothing
    // at all.
    EXPECT_EQ(fullness_after(&v_content::vbv_floor, {10, 100'000}), unasked);

    // The floor counts in the real buffer, which is larger than the model's, before the inflow.
    dry_run run(variable_sequence());
    ASSERT_TRUE(run.start());
    run.planner->vbv_floor = {1, size - 100'000};
    ASSERT_TRUE(run.push());
    // A buffer that starts full holds the size, and the floor is the size less 100,000, so exactly
    // 100,000 bits are left for the first picture.
    EXPECT_EQ(run.coded[0].target, 100'000);
}

TEST(one_pass, a_starved_encoder_skips_or_aborts_as_the_host_allows) {
    sequence_params seq = plain_sequence();
    seq.bit_rate = 500'000;
    seq.vbv_buffer_size = 20;
    for (const int level : {0, skip_aborts, skip_never}) {
        dry_run run(seq);
        run.rc.skip_level = level;
        // Costs this high cannot be met at 500,000 bits a second with so small a buffer, which
        // forces the choice between skipping and going on.
        run.measure = [](const picture_params&) { return picture_measures{2e6, 1e5, 2e6}; };
        ASSERT_TRUE(run.start() && run.push_many(4));
        const messages& printed = run.its_host.printed;
        EXPECT_EQ(run.rc.skip_level, level == skip_never ? skip_never : skip_all_but_i);
        EXPECT_EQ(printed.infos.mentions("P:local_skipped = 3, base_min="), level != skip_never);
        EXPECT_EQ(printed.errors.mentions("needs to skip frame"), level == skip_aborts);
        EXPECT_EQ(run.rc.abort_requested, level == skip_aborts);
    }
}

// A skipped 4:2:2 picture of 720 x 576 takes 21,168 bits, six times a slice for each row. A P
// picture that takes all its room still leaves the next I picture what it takes at the coarsest
// quantiser where each picture between them is skipped at that size.
TEST(one_pass, counts_a_skipped_picture_at_what_the_last_one_took) {
    sequence_params seq = plain_sequence(15, 1);
    seq.geometry = derive_geometry(720, 576, chroma_422, false);
    seq.rate_control_mode = variable_rate;
    seq.bit_rate = 750'000;
    seq.max_bit_rate = 1'500'000;
    seq.fixed_vbv_delay = true;
    dry_run run(seq);
    run.measure = [](const picture_params& picture) {
        return picture.picture_coding_type == i_picture ? picture_measures{80'000, 80'000}
                                                        : picture_measures{80'000, 8'000, 80'000};
    };
    // The first I picture takes all its room, so that the P picture after it is skipped. The P
    // picture three before the third I picture takes all its room too.
    constexpr int skipped_bits = 21'168, greedy = 26, intra = 30;
    // The skip test has to come first: a skipped picture takes its fixed size even if it is one of
    // the greedy ones. Room and estimate are read from the live state, which at this point
    // describes the picture being coded.
    run.spend = [&](const picture_params& picture, int target) {
        const rc_picture& current = run.rc.picture;
        if (picture.skip_mode != not_skipped)
            return skipped_bits;
        if (picture.display_number == 0 || picture.display_number == greedy)
            return to_int(current.room_bits);
        return picture.picture_coding_type == i_picture ? to_int(current.coarsest_estimate)
                                                        : target;
    };
    ASSERT_TRUE(run.start() && run.push_many(intra + 1));
    // There are no B pictures here, so the index into the coded pictures is also the display
    // number.
    EXPECT_NE(run.coded[1].params.skip_mode, not_skipped);
    for (int between = greedy + 1; between < intra; ++between)
        EXPECT_NE(run.coded[between].params.skip_mode, not_skipped) << between;
    EXPECT_EQ(run.its_host.printed.warnings, message_list{});
}

// The sanitizers judge this one.
TEST(extreme_input, leaves_every_target_usable) {
    using limits = std::numeric_limits<int>;
    for (const rate_mode mode : {constant_rate, constant_quantiser, variable_rate}) {
        for (const int value : {limits::min(), -10, -1, 0, 1, limits::max()}) {
            sequence_params seq = variable_sequence();
            seq.rate_control_mode = mode;
            // Constant quantiser runs get no average rate, and with a value of 0 no peak rate
            // either, yet the check at the end still wants a rate above zero.
            seq.bit_rate = mode == constant_quantiser ? 0 : 200'000;
            if (mode == constant_quantiser && value == 0)
                seq.max_bit_rate = 0; // no rate at all to start from
            // Besides the usual 20, the buffer size takes two extremes: 0 when the value is 1, and
            // 2^18 - 1 when it is 0.
            seq.vbv_buffer_size = value == 1 ? 0 : value == 0 ? 262'143 : 20;
            seq.vbv_margin = seq.reaction_parameter = seq.target_reduction = seq.fill_percent =
                seq.gop_countdown = seq.const_quant_i = value;
            // The product is a double, so even the smallest int can be scaled without overflow.
            seq.rc_weight_i = seq.rc_weight_b = value * 0.01;
            dry_run first(seq), second(seq);
            // The order matters: the second run starts from the records of the first, which has to
            // be flushed by then.
            for (dry_run* run : {&first, &second}) {
                run->measure = [](const picture_params& picture) {
                    // Twenty pictures that cost nothing are followed by ones that cost 4e9, which
                    // is more than an int can hold.
                    const double cost = picture.display_number < 20 ? 0 : 4e9;
                    return picture_measures{cost, cost, cost, cost};
                };
                // The bits spent ignore the target, so the model and the buffer drift away from
                // the plan as far as the input lets them.
                run->spend = [](const picture_params&, int) { return 20'000; };
                run->planner->vbv_target = run->planner->vbv_floor = {30, value};
                ASSERT_TRUE(run->start(first_pass, run == &second ? &first : nullptr));
                ASSERT_TRUE(run->push_many(40) && run->flush());
                for (const dry_picture& picture : run->coded)
                    ASSERT_GE(picture.target, 7 * 1620) << mode << ' ' << value;
                EXPECT_GT(run->rc.rc_bit_rate, 0u);
            }
        }
    }
}

class two_passes : public testing::Test {
protected:
    // Every test of this fixture begins with a finished first pass of 61 pictures, whose records
    // the second run can then read.
    void SetUp() override {
        first.planner->forced_type_list = forced;
        ASSERT_TRUE(first.start(first_pass) && first.push_many(pictures) && first.flush());
    }

    static constexpr int pictures = 61;
    // The new number sits above the low eight bits that hold the type, so picture 20 is renumbered
    // to 1000. The planner is given a pointer to this list, so the list is declared ahead of the
    // runs and outlives them.
    const forced_type_entry forced[2] = {{20, 1000 << 8 | ZENTRA_GOP_RENUMBER},
                                         {ZENTRA_FORCED_TYPES_END, 0}};
    dry_run first{variable_sequence()}, second{variable_sequence()};
};

TEST_F(two_passes, the_second_replays_the_first_within_the_average_rate) {
    // Asking for a first pass while handing over a finished run makes the planner go on to the
    // second, as the check of its pass confirms.
    ASSERT_TRUE(second.start(first_pass, &first));
    ASSERT_TRUE(second.push_many(pictures) && second.flush());
    EXPECT_EQ(second.planner->pass, second_pass);
    EXPECT_EQ(second.display_order(), first.display_order());
    // Only the first planner was given the forced types, so equal cadence numbers show that the
    // renumbering came across in the records.
    EXPECT_EQ(second.coded.back().params.cadence_number, first.coded.back().params.cadence_number);

    const std::vector<vbrdata_record> records = second.its_host.statistics.records(1);
    ASSERT_EQ(std::ssize(records), pictures);
    double allotted = 0;
    for (const dry_picture& picture : second.coded) {
        // Pictures are coded out of display order while the records are stored in it, hence the
        // lookup by display number.
        const vbrdata_record& record = records[picture.params.display_number];
        EXPECT_EQ(static_cast<int>(record.frame_number), picture.params.cadence_number);
        EXPECT_NEAR(picture.target, record.allotment, 16);
        allotted += record.allotment;
    }
    // The allotments of all 61 pictures must add up to 9,760,000 bits, give or take 5000.
    EXPECT_NEAR(allotted, pictures * 160'000.0, 5000);
}

TEST_F(two_passes, a_start_picture_restarts_either_pass_as_itself) {
    dry_run fresh(variable_sequence());
    ASSERT_TRUE(fresh.start(first_pass) && plan_init(*fresh.planner, 0) && fresh.push_many(4));
    // Four pictures leave four records, so the restart neither loses nor doubles any.
    EXPECT_EQ(fresh.its_host.statistics.records(0).size(), 4u);
    ASSERT_TRUE(second.start(first_pass, &first) && plan_init(*second.planner, 0));
    ASSERT_TRUE(second.push_many(pictures) && second.flush());
    EXPECT_EQ(second.display_order(), first.display_order());
}

TEST_F(two_passes, records_of_garbage_do_no_harm) {
    std::vector<vbrdata_record> records = first.its_host.statistics.records(0);
    for (vbrdata_record& record : records) {
        // The type is saved around the fill, so the sequence of pictures stays plausible while
        // everything else in the record is garbage. As signed integers, bytes of 0xFF read as -1
        // and bytes of 0x80 as large negative numbers, which tries two kinds of nonsense.
        const uint32_t type = record.picture_type;
        std::memset(&record, &record - records.data() < 30 ? 0xFF : 0x80, sizeof record);
        record.picture_type = type;
    }
    first.its_host.statistics.set_records(0, records);
    EXPECT_TRUE(second.start(second_pass, &first) && second.push_many(pictures) && second.flush());
}

// The prior can put video such as rain at three times what it takes at the coarsest quantiser. A
// second pass holds a P or B picture to three times its allotment only where what pictures of its
// kind took there bears the estimate out: held by the prior alone, the first B picture of such
// video was skipped, though it fitted.
TEST(second_pass, holds_a_picture_to_its_budget_by_what_pictures_of_its_kind_took) {
    const sequence_params seq = variable_sequence();
    constexpr int pictures = 61, hard_from = 20, hard_to = 45;
    // Pictures 20 to 44 are the hard ones. In those, prediction saves nothing and costs as much as
    // the full activity of 150,000; in the easy ones it brings 40,000 down to 400.
    const auto is_hard = [](const picture_params& picture) {
        return picture.display_number >= hard_from && picture.display_number < hard_to;
    };
    const auto measure = [&](const picture_params& picture) {
        const double activity = is_hard(picture) ? 150'000 : 40'000;
        const double predicted = is_hard(picture) ? activity : activity / 100;
        return picture.picture_coding_type == i_picture
                   ? picture_measures{activity, activity}
                   : picture_measures{activity, activity, predicted, predicted};
    };
    dry_run first(seq), second(seq);
    first.measure = second.measure = measure;
    ASSERT_TRUE(first.start(first_pass) && first.push_many(pictures) && first.flush());
    // The hard pictures are coded at the coarsest quantiser, at a third of the prior.
    second.spend = [&](const picture_params& picture, int target) {
        rc_picture& current = second.rc.picture;
        if (picture.skip_mode != not_skipped)
            return 4'000;
        if (!is_hard(picture))
            return target;
        // Nothing is really coded, so the quantiser sum is filled in by hand as if every
        // macroblock had used the coarsest scale. That tells the rate control that the bits
        // returned below were the least this picture could take. The product is formed in 64 bits.
        current.quantiser_sum = int64_t{max_linear_scale} * seq.geometry.mb_count;
        const double prior = coarsest_prior(seq, picture.type_index(), current.picture_complexity,
                                            current.intra_macroblocks);
        return to_int(prior / 3);
    };
    ASSERT_TRUE(second.start(first_pass, &first) && second.push_many(pictures) && second.flush());
    for (const dry_picture& picture : second.coded)
        EXPECT_EQ(picture.params.skip_mode, not_skipped) << picture.params.display_number;
}

TEST(vbv_allocation, scales_a_draining_run_and_spreads_what_it_frees) {
    const struct {
        std::vector<int> bits, expected;
        int shortfall;
    } cases[] = {
        {{100, 300, 100, 100}, {100, 300, 100, 100}, 0},
        // The run of 400 and 400 starts from 600 and may take 600 + 100 - 100.
        {{300, 400, 400, 50, 50}, {366, 300, 300, 116, 116}, 0},
        {{100, 100, 900}, {100, 100, 900}, 100}, // the buffer is never low before it
    };
    // In the second case the run of 800 is cut to 600, or 300 for each picture. The 200 bits freed
    // go evenly to the other three, 66 each, and the remainder of 2 is dropped. In the third the
    // buffer is back at 800 before the last picture, so taking 900 leaves it 100 short, and that
    // is reported instead of being trimmed.
    for (const auto& [bits, expected, shortfall] : cases) {
        std::vector<allocation_entry> entries;
        for (const int each : bits)
            entries.push_back({p_picture, each});
        // The allocation rewrites the entries in place, so the shortfall has to be taken before
        // the bits are compared.
        EXPECT_EQ(plan_vbv_allocate(entries, {800, 100, 800}), shortfall);
        for (size_t index = 0; index < entries.size(); ++index)
            EXPECT_EQ(entries[index].bits, expected[index]) << index;
    }
}

} // namespace
} // namespace zentra::test
