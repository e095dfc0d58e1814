/*
 * Checks the decisions of motion estimation against vectors worked out by hand. The fixture swaps
 * the block search for a stub that records each requested centre and range and reports a fixed
 * error, so its tests see where a strategy would look and how it weighs the answers. The later
 * tests run the field, dual prime and field picture searches on painted pictures whose
 * displacement is known. Neighbouring records have to be filled in before decide(), which sets the
 * mode, builds the pass and decides the macroblock in column 3 of row 3.
 */
#include "motion/field_picture.h"
#include "motion/rig.h"

#include <gtest/gtest.h>

namespace zentra {
namespace {

// Decides the macroblock at (48, 48) with a search that notes its requests and stays at their
// centres.
class strategy : public testing::Test {
protected:
    static constexpr mb_position at{48, 48};

    // The list is static because the stub captures nothing and so cannot reach a fixture object;
    // requests of an earlier test therefore have to be dropped here.
    strategy() { requests.clear(); }

    // Stores the one vector, in half samples, for both directions, so that a test can use it with
    // whichever direction its type names.
    static void predict(mb_record& mb, uint8_t mb_type, motion_vector vector) {
        mb.mb_type = mb_type;
        mb.motion_type = motion_frame;
        mb.mv[0] = {vector, vector};
    }

    static const mb_record& decide(motion_rig& rig, prediction_mode_code mode, uint32_t activity) {
        rig.estimator.slots.block_search = [](const search_context&, const search_request& asked) {
            const point own{at.x, asked.block.rows == mb_size ? at.y : at.y / 2};
            const point offset = asked.centre - own;
            requests.push_back({offset.x, offset.y, asked.range.x, asked.range.y});
            return block_match{asked.centre * 2, asked.block.rows == mb_size ? frame_sad : 500};
        };
        rig.set_mode(mode);
        mb_record& mb = rig.record(3, 3);
        // The cost carries the macroblock's activity into the decision, which is how a test
        // chooses between a busy and a flat one.
        mb.cost = activity;
        rig.estimator.slots.me_macroblock(make_motion_pass(rig.estimator, rig.job()), at,
                                          &rig.record(3, 2), mb);
        return mb;
    }

    using request_list = std::vector<std::array<int, 4>>; // offset of the centre, then the range
    static inline request_list requests;
    static inline int frame_sad = 0;
    // Far above the 3136 at which the flat macroblock further down is decided without a search.
    static constexpr uint32_t busy = 10'000'000;
};

TEST_F(strategy, starts_from_the_neighbours) {
    // Vectors are in half samples and centres in whole ones. Levels 3 and 5 both give the left
    // neighbour's (-5, 3) halved, rounded down to (-3, 1) at level 3 and up to (-2, 2) at level 5.
    // The centre at level 8 matches neither neighbour alone. The range of 31 is the limit for the
    // rig's default f_code of 3.
    const std::pair<int, std::array<int, 4>> cases[] = {
        {3, {-3, 1, 31, 31}}, {5, {-2, 2, 31, 31}}, {8, {2, 1, 31, 31}}};
    for (const auto& [level, expected] : cases) {
        motion_rig rig({.level = level, .interlaced = false});
        predict(rig.record(2, 3), mb_forward, {-5, 3});
        predict(rig.record(3, 2), mb_forward, {6, -2});
        requests.clear();
        decide(rig, predict_forward, busy);
        EXPECT_EQ(requests, request_list{expected}) << "level " << level;
    }
}

TEST_F(strategy, a_b_picture_follows_a_short_vector_of_the_next_anchor) {
    // With two B pictures pending, the first lies a third of the way between the anchors. A vector
    // of (-6, 4) half samples thus becomes (-2, 1.33) forward and (4, -2.67) backward, or (-1, 0)
    // and (2, -1) in whole samples, searched with a small range. At (7, 7) the vector no longer
    // counts as short, and both searches start from zero with the full range.
    const std::pair<motion_vector, request_list> cases[] = {
        {{-6, 4}, {{-1, 0, 2, 1}, {2, -1, 2, 1}}},
        {{6, 7}, {{1, 1, 2, 2}, {-2, -2, 2, 2}}},
        {{7, 7}, {{0, 0, 31, 31}, {0, 0, 31, 31}}}};
    for (const int level : {3, 5, 8}) {
        for (const auto& [vector, expected] : cases) {
            motion_rig rig({.level = level, .interlaced = false});
            // The entry has to sit at the index of the macroblock that decide() works on, column 3
            // of row 3.
            rig.p_motion_field[3 * rig.geometry.mb_width + 3] = {
                mb_forward, motion_frame, {vector, {}}};
            requests.clear();
            decide(rig, predict_both, busy);
            EXPECT_EQ(requests, expected) << "level " << level;
        }
    }
}

TEST_F(strategy, later_field_searches_start_from_scaled_results_with_narrower_ranges) {
    motion_rig rig({.level = 5});
    predict(rig.record(2, 3), mb_forward, {24, -12});
    // The first search reports (24, -6) in half samples of a field. Scaled by 213/256, about 5/6,
    // that is (19.97, -4.99); rounded down, and again when halved, it gives the centre (9, -3).
    // Scaled by 299/256, about 7/6, it gives (14, -4) in the same way. The frame search comes
    // last, and with fields to go by it needs a range of only 1.
    decide(rig, predict_forward, busy);
    // The fields of other parity lie 5 and 7 periods away, those of the same parity 6.
    EXPECT_EQ(
        requests,
        (request_list{
            {12, -3, 31, 15}, {9, -3, 16, 8}, {12, -3, 16, 8}, {14, -4, 16, 8}, {12, -6, 1, 1}}));
}

TEST_F(strategy, fields_must_beat_the_frame_by_their_penalty) {
    struct contest {
        int level;
        prediction_mode_code mode;
        int frame_sad; // against 1000 for the two fields
        uint8_t winner;
    };
    // Each pair of cases brackets the point where the winner changes. At level 5 the frame wins a
    // tie at 1000; at level 8 in a P picture it may cost 12 more than the fields; with backward
    // prediction it has to cost less than they do.
    const contest cases[] = {{5, predict_forward, 1000, motion_frame},
                             {5, predict_forward, 1001, motion_field},
                             {8, predict_forward, 1012, motion_frame},
                             {8, predict_forward, 1013, motion_field},
                             {8, predict_backward_only, 999, motion_frame},
                             {8, predict_backward_only, 1000, motion_field}};
    for (const contest& test : cases) {
        motion_rig rig({.level = test.level});
        // The picture moves by four samples, so the neighbour's vector of (8, 0) half samples
        // predicts the macroblock exactly.
        const auto moved = [](int x, int y) { return noise(x + 4, y); };
        const auto still = [](int x, int y) { return noise(x, y); };
        rig.paint(still, moved, still);
        predict(rig.record(2, 3), mb_directions, {8, 0});
        frame_sad = test.frame_sad;
        EXPECT_EQ(decide(rig, test.mode, busy).motion_type, test.winner) << &test - cases;
    }
}

TEST_F(strategy, a_flat_macroblock_takes_its_left_neighbour_s_vectors_within_an_allowance) {
    struct trial {
        uint8_t mb_type;
        motion_vector vector;
        bool taken;
    };
    // Every vector predicts equally well, so any allowance at all decides.
    const trial cases[] = {{mb_forward, {0, 2}, false},
                           {mb_forward, {2, 0}, true},
                           {mb_backward, {0, 2}, true},
                           {mb_directions, {0, 2}, true}};
    for (const trial& test : cases) {
        motion_rig rig({});
        predict(rig.record(2, 3), test.mb_type, test.vector);
        const mb_record& mb = decide(rig, predict_both, 3136); // the skip threshold
        EXPECT_EQ(mb.mb_type, test.mb_type);
        // Where both directions are used, only the forward vector is compared.
        EXPECT_EQ(mb.mv[0][test.mb_type == mb_backward ? backward : forward] == test.vector,
                  test.taken);
        // The list is not cleared between the trials, so this covers the earlier ones too: a flat
        // macroblock is settled without a search.
        EXPECT_TRUE(requests.empty());
    }
}

TEST(field_distances, give_the_ratios_that_carry_a_vector_between_fields) {
    struct distances {
        prediction_mode_code mode;
        int b_index;
        bool top_field_first;
        // Forward top and bottom field to frame and frame to top and bottom field, then backward
        // frame to top and bottom field.
        std::array<int, 6> expected;
    };
    // The ratios are in 256ths, rounded to nearest. In the first case the frames are 6 field
    // periods apart and the fields of other parity 5 and 7: 256 * 6/5 is 307, 256 * 6/7 is 219,
    // 256 * 5/6 is 213 and 256 * 7/6 is 299. For the first B picture the distances are 2 periods
    // forward and 4 backward, so the forward ratios include 2/1 and 3/2, the backward ones 5/4 and
    // 3/4. Reversing the field order swaps the two parities, and a P picture has zeros backward.
    const distances cases[] = {{predict_forward, 0, true, {307, 219, 213, 299, 0, 0}},
                               {predict_forward, 0, false, {219, 307, 299, 213, 0, 0}},
                               {predict_both, 0, true, {512, 171, 128, 384, 320, 192}},
                               {predict_both, 1, false, {205, 341, 320, 192, 128, 384}}};
    for (const distances& test : cases) {
        motion_rig rig({}); // two B pictures between the anchors
        rig.set_mode(test.mode);
        rig.picture.b_index = test.b_index;
        rig.sequence.top_field_first = test.top_field_first;
        const motion_pass pass = make_motion_pass(rig.estimator, rig.job());
        const field_distance_scale &ahead = pass.directions[forward].scale,
                                   &behind = pass.directions[backward].scale;
        EXPECT_EQ((std::array{ahead.top_to_frame, ahead.bottom_to_frame, ahead.frame_to_top,
                              ahead.frame_to_bottom, behind.frame_to_top, behind.frame_to_bottom}),
                  test.expected)
            << &test - cases;
    }
}

// Each field is a texture of its own.
int unlike_fields(int x, int y) {
    // Odd lines take their texture from 500 columns further on, so a search that picks the wrong
    // parity finds no match.
    return texture(x + 500 * (y & 1), y);
}

TEST(spare_searches, find_what_the_installed_one_finds) {
    motion_rig rig({.level = 15, .threshold = 0, .f_code = 2});
    rig.paint(
        unlike_fields, [](int x, int y) { return unlike_fields(x + 3, y - 2); }, texture);
    rig.set_mode(predict_forward);
    const motion_pass pass = make_motion_pass(rig.estimator, rig.job());
    mb_search search(pass, {48, 48}, nullptr, rig.record(3, 3));
    // The field searches called directly below work on this preparation, so it has to come first.
    search.prepare_frame_and_field_searches();
    for (const auto field_search : {frame_field_search, field_search_v1, field_search_v2}) {
        const reference_match match = field_search(search, forward, search.at, {8, 8});
        EXPECT_EQ(match.frame.at, (point{102, 92}));
        EXPECT_EQ(match.frame.sad + match.field_sad, 0);
        for (const int parity : {top_parity, bottom_parity}) {
            EXPECT_EQ(match.fields[parity].at, (point{102, 46}));
            EXPECT_EQ(match.fields[parity].parity, parity);
        }
    }
}

TEST(spare_searches, dual_prime_recovers_the_vectors_that_made_the_macroblock) {
    motion_rig rig({});
    rig.paint(unlike_fields, texture, texture);
    rig.set_mode(predict_forward);
    mb_record made;
    made.mb_type = mb_forward;
    made.motion_type = motion_dual_prime;
    made.mv[0][forward] = {5, -6};
    made.dmvector = {-1, 1};
    std::array<uint8_t, 384> area;
    const const_plane_set reference = rig.recon[forward].planes();
    predict_macroblock(rig.estimator.predictor, rig.picture, reference, reference, {48, 48}, made,
                       area.data());
    // Repaints the current picture alone, so the reference stays the one the prediction was made
    // from. Since 48 is a multiple of 16, the tiled prediction falls exactly on the macroblock.
    rig.current.paint([&](int x, int y) { return area[y % 16 * 16 + x % 16]; });

    const motion_pass pass = make_motion_pass(rig.estimator, rig.job());
    // The base is the position of the vector (5, -6) in half samples of a field: 2 * 48 + 5 is
    // 101, and 2 * 24 - 3 is 45, the vertical part being halved. It stands last, behind a wrong
    // candidate and two outside the picture, so the search has to pass over those.
    const point outside{-400, 0}, base{101, 45};
    const auto match = evaluate_dual_prime(pass, {48, 48}, {{{90, 50}, outside, outside, base}});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->base, base);
    EXPECT_EQ(match->dmvector, made.dmvector);
    EXPECT_EQ(match->sse + match->sad, 0);
    // With no candidate inside the picture there is no match to return.
    EXPECT_FALSE(evaluate_dual_prime(pass, {48, 48}, {outside, outside, outside, outside}));
}

TEST(spare_searches, a_field_picture_is_decided_at_the_macroblock_s_own_position) {
    struct decided {
        prediction_mode_code mode;
        int anchor_distance;
        bool follows_i_field;
        painter current;
        uint8_t mb_type, motion_type;
    };
    // The rounded mean of a line and the one above it, which has the other parity, is what dual
    // prime predicts with zero vectors.
    const auto both_fields = [](int x, int y) {
        return (unlike_fields(x, y - 1) + unlike_fields(x, y) + 1) / 2;
    };
    // Odd lines repeat the even line above them, so the bottom field being decided looks like the
    // top field of the reference.
    const auto top_field_only = [](int x, int y) { return unlike_fields(x, y & ~1); };
    const decided cases[] = {
        {predict_forward, 3, false, unlike_fields, 0, motion_field},
        {predict_forward, 3, true, top_field_only, mb_forward, motion_field},
        {predict_forward, 1, false, both_fields, mb_forward, motion_dual_prime},
        {predict_forward, 3, false, [](int, int) { return 255; }, mb_intra, motion_field},
        {predict_both, 3, false, top_field_only, mb_directions, motion_16x8}};
    for (const decided& test : cases) {
        motion_rig rig({});
        rig.paint(unlike_fields, test.current, unlike_fields);
        rig.set_mode(test.mode);
        rig.sequence.M = test.anchor_distance;
        rig.picture.picture_structure = bottom_field;
        mb_record mb;
        // An activity of zero makes intra coding the cheap choice for the flat picture; the other
        // cases must not be drawn to it.
        mb.cost = test.mb_type == mb_intra ? 0 : 10'000'000;
        rig.estimator.slots.me_field_picture(make_motion_pass(rig.estimator, rig.job()),
                                             {.follows_i_field = test.follows_i_field}, {48, 16},
                                             mb);
        EXPECT_EQ(mb.mb_type, test.mb_type) << &test - cases;
        EXPECT_EQ(mb.motion_type, test.motion_type) << &test - cases;
        // Nothing in these pictures moves, so any vector other than zero would mean that the
        // search measured from the wrong place.
        EXPECT_EQ(mb.mv, mb_vectors{});
        EXPECT_EQ(mb.cost, 0u);
    }
}

} // namespace
} // namespace zentra
