/*
 * Plays short scripts of pictures through a dry_run and compares the types its planner chooses, as
 * a string in display order, with an expected one. picture_of turns a letter into a pushed
 * picture, and play starts the run, pushes the script and flushes, in that order. Tests that look
 * at the queue before the end call start and push themselves. Settings such as the forced list or
 * the measures are put in place before the start. The picture classifiers and the VOBU verifier
 * are called directly, with no planner.
 */
#include "ratecontrol/dry_run.h"
#include "ratecontrol/plan_history.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

// A script has a letter for each picture: '.' pixels, 'c' a scene cut, 'F' a forced I picture, 'A'
// one at once, 'K' one that keeps the countdown, 'i', 'p' or 'b' a pre-coded picture and 'o' a
// pre-coded I picture of an open GOP.
pushed_picture picture_of(char letter) {
    pushed_picture picture;
    if (const size_t type = std::string_view("ipbo").find(letter); type != std::string_view::npos) {
        picture.precoded = true;
        // The position in "ipbo" is added to i_picture, so the I, P and B constants have to follow
        // one another: 'b' is found at 2 and gives i_picture + 2. 'o' is found at 3 and is brought
        // back to 0. Only 'i' is marked as a closed GOP; the others carry a temporal reference of
        // 1, which for 'o' means that one picture of its GOP is shown before it.
        picture.raw_info = static_cast<uint32_t>(i_picture + (letter == 'o' ? 0 : type)) |
                           (letter == 'i' ? raw_closed_gop : 1 << raw_temporal_reference_shift);
    } else if (letter != '.') {
        picture.forced_type = letter == 'c' ? ZENTRA_FORCE_SCENE_CUT : ZENTRA_FORCE_I;
        picture.user_flags = letter == 'A'   ? ZENTRA_GOP_AT_ONCE
                             : letter == 'K' ? ZENTRA_GOP_KEEP_COUNTDOWN
                                             : 0;
    }
    return picture;
}

// Stops at the first step that fails: after a refused push the rest of the script is not pushed
// and the run is not flushed.
bool play(dry_run& run, std::string_view script) {
    return run.start() &&
           std::ranges::all_of(script, [&](char letter) { return run.push(picture_of(letter)); }) &&
           run.flush();
}

TEST(picture_types, follow_the_gop_settings_and_the_hosts_requests) {
    constexpr uint32_t closed = ZENTRA_VIDEO_CLOSED_GOPS, leading = ZENTRA_VIDEO_LEADING_B;
    const struct {
        int N, M;
        uint32_t flags;
        std::string_view script, expected;
    } cases[] = {
        {15, 3, 0, "...................", "IBBPBBPBBPBBPBBiBBP"},
        {15, 3, closed, ".................", "IBBPBBPBBPBBPIBBP"},
        {6, 3, leading, "............", "BBIBBPBBiBBP"},
        {1, 1, 0, "...", "III"},
        {3, 1, 0, ".....", "IPPIP"},
        {1, 3, 0, "....", "IIII"}, // M above N
        {2, 3, 0, ".....", "IBiBi"},
        {15, 3, 0, "......", "IBBPBP"}, // the last picture becomes an anchor
        {15, 3, 0, ".....A....", "IBBPPIBBPP"},
        {15, 3, 0, ".....F....", "IBBPPBIBBP"}, // it leads the new GOP
        {15, 3, 0, ".....K....", "IBBPPIBBPP"}, // nor may it lead an open one
        {15, 3, 0, "F...", "IBBP"},
        {3, 3, 0, "..A....", "IIIBBiI"},
        {15, 3, 0, "..c....", "IBBPBBP"}, // too early for a new GOP
        {15, 3, closed, ".....c...", "IBBPPIBBP"},
        {15, 3, 0, "ibbbbbp...", "IBBBBBPBBP"},
        {15, 3, 0, "..i..", "IBIBP"},
        {15, 3, 0, "ibF..", "IBiBP"},           // a pre-coded B picture cannot end the GOP
        {15, 3, 0, "..bb", "IP??"},             // nor the stream
        {15, 3, 0, ".....Fbi..", "IBBPPBBIBP"}, // it may lead a pre-coded closed GOP
        {15, 3, 0, ".....Fo...", "IBBPPIiBBP"}, // but no open one
        {15, 3, 0, ".....Fbo..", "IBBPPIBiBP"},
        {15, 3, 0, ".....FbF..", "IBBPPIBiBP"}, // nor that of the next forced picture
        {15, 3, 0, ".....Fp...", "IBBPPIPBPP"}, // nor wait for a pre-coded P picture
    };
    for (const auto& [N, M, flags, script, expected] : cases) {
        dry_run run(plain_sequence(N, M, flags));
        EXPECT_TRUE(play(run, script)) << script;
        EXPECT_EQ(run.display_order(), expected) << N << ' ' << M << ' ' << script;
        // Pictures that never get coded must also be counted: "..bb" leaves its two B pictures
        // without a later anchor, hence two '?'.
        EXPECT_EQ(run.left_over, std::ranges::count(expected, '?')) << script;
    }
}

// The first run of B pictures is just short enough and the second is one too long. For M = 3 the
// script is 'i', five 'b', 'p', six 'b': the first seven pictures are coded, which is longest + 2,
// and the failure prints a single error.
TEST(picture_types, a_run_of_b_pictures_that_the_queue_cannot_hold_fails) {
    for (const auto& [M, longest] : {std::pair{1, 1}, {3, 5}, {8, 7}}) {
        dry_run run(plain_sequence(16, M));
        EXPECT_FALSE(
            play(run, "i" + std::string(longest, 'b') + "p" + std::string(longest + 1, 'b')));
        EXPECT_EQ(std::ssize(run.coded), longest + 2);
        EXPECT_EQ(run.its_host.printed.errors.size(), 1u);
    }
}

TEST(picture_types, the_countdown_closes_every_second_gop) {
    sequence_params seq = plain_sequence(3, 3);
    seq.gop_countdown = 2;
    dry_run run(seq);
    ASSERT_TRUE(play(run, std::string(13, '.')));
    EXPECT_EQ(run.display_order(), "IBBiBBIBBiBBI");
}

// A forced I picture that keeps the countdown leads a GOP only where the countdown closes it.
TEST(picture_types, the_countdown_decides_where_a_forced_i_picture_may_wait) {
    sequence_params seq = plain_sequence(15, 3);
    seq.gop_countdown = 2;
    dry_run run(seq);
    ASSERT_TRUE(play(run, ".....K......K......"));
    EXPECT_EQ(run.display_order(), "IBBPPIBBPBBPBBIBBPP");
}

TEST(picture_types, the_forced_list_renumbers_and_passes_over_pairs_out_of_order) {
    // The new cadence number sits above the low eight bits, with the flags below. Picture 4 is
    // renumbered to 100, so picture 5, the last one coded, has 101. The pair for picture 2 comes
    // after that for 4 and has no effect: picture 2 stays a B picture.
    const forced_type_entry list[] = {{0, 5 << 8 | ZENTRA_GOP_RENUMBER},
                                      {4, 100 << 8 | ZENTRA_GOP_RENUMBER | ZENTRA_GOP_AT_ONCE},
                                      {2, ZENTRA_GOP_AT_ONCE},
                                      {ZENTRA_FORCED_TYPES_END, 0}};
    dry_run run;
    run.planner->forced_type_list = list;
    // Must be an ASSERT, because front() and back() below need at least one coded picture.
    ASSERT_TRUE(play(run, "......"));
    EXPECT_EQ(run.display_order(), "IBBPIP");
    EXPECT_EQ(run.coded.front().params.cadence_number, 5);
    EXPECT_EQ(run.coded.back().params.cadence_number, 101);
    EXPECT_EQ(plan_entry_type(*run.planner, 4), ZENTRA_FORCE_I);
}

TEST(picture_types, a_start_picture_continues_its_gop) {
    dry_run run;
    ASSERT_TRUE(run.start() && plan_init(*run.planner, 9));
    // Eleven pictures end on an anchor, so all of them are coded without a call to flush.
    ASSERT_TRUE(run.push_many(11));
    EXPECT_EQ(run.display_order(), "BBPBBPBIBBP"); // the first I picture comes one early
}

TEST(scene_cuts, turn_a_p_picture_into_an_i_picture_where_the_gop_and_the_unit_allow) {
    const struct {
        int mpeg_type, cut;
        std::string_view expected; // around the cut
    } cases[] = {
        {ZENTRA_TYPE_MPEG2, 3, "BBPBBP"}, // the GOP would be one picture long
        {ZENTRA_TYPE_MPEG2, 27, "BBiBBP"},
        {ZENTRA_TYPE_DVD, 24, "BBiBBP"}, // GOPs of 16 and 6 pictures fit into a unit
        {ZENTRA_TYPE_DVD, 27, "BBPBBP"}, // one of 9 does not, and is too short for its own
    };
    for (const auto& each : cases) {
        sequence_params seq = plain_sequence(18, 3);
        seq.mpeg_type = each.mpeg_type;
        dry_run run(seq);
        run.may_recode = true;
        // The usual measure is copied into the lambda before run.measure is replaced; captured by
        // reference, it would call itself without end.
        run.measure = [&, usual = run.measure](const picture_params& picture) {
            picture_measures per_mb = usual(picture);
            // Activity stays high from the cut onwards, so that the return to the old level does
            // not look like a second change; only the cut itself is expensive to code as intra.
            if (picture.display_number >= each.cut)
                per_mb.activity = 130000;
            if (picture.display_number == each.cut)
                per_mb.intra = 130000;
            return per_mb;
        };
        ASSERT_TRUE(run.start() && run.push_many(each.cut + 4));
        // Starts two pictures before the cut, so the third letter is the cut itself.
        EXPECT_EQ(run.display_order().substr(each.cut - 2), each.expected) << each.cut;
        // The flags are expected in the rows that keep the P picture too: a cut is recorded even
        // where it may not start a GOP.
        EXPECT_EQ(plan_entry_flags(*run.planner, each.cut),
                  ZENTRA_SCENE_CUT | ZENTRA_SCENE_STRONG_CHANGE);
    }
}

TEST(scene_cuts, are_told_by_activity_and_by_failed_prediction) {
    // The activity before is 1000. By means, a change counts beyond a factor of three: 3000 passes
    // and 3001 is busier, 333 is flatter. By sums, 333 still passes and 249 is flatter. The B
    // picture gets no class by means, however large its change.
    const struct {
        int type;
        picture_measures per_mb;
        int by_means, by_sums;
    } cases[] = {
        {p_picture, {3000, 100, 500}, 0, 0},
        {i_picture, {3001, 100}, class_busier, class_mostly_intra},
        {p_picture, {4004, 100, 500}, class_busier, class_busier},
        {p_picture, {333, 10, 50}, class_flatter, 0},
        {p_picture, {249, 10, 50}, class_flatter, class_flatter},
        {p_picture, {1000, 260, 100}, class_mostly_intra, class_mostly_intra},
        {p_picture, {1000, 100, 1376}, class_unpredictable, class_unpredictable},
        {p_picture, {1000, 100, 1375}, 0, class_unpredictable},
        {b_picture, {9000, 900, 100, 100}, 0, class_mostly_intra},
    };
    const sequence_params seq = plain_sequence();
    for (const auto& [type, per_mb, by_means, by_sums] : cases) {
        EXPECT_EQ(classify_picture(type, 1000, per_mb), by_means) << per_mb.activity;
        EXPECT_EQ(classify_picture_sums(type, 1000, motion_of(seq, per_mb), seq.geometry.mb_count),
                  by_sums)
            << per_mb.activity;
    }
}

TEST(plan_ring, reports_a_gap_in_the_frame_numbers) {
    dry_run run;
    ASSERT_TRUE(run.start() && run.push());
    // Frame 1 is due after the first push. The jump to 7 is only reported, and the push still
    // succeeds.
    ASSERT_TRUE(plan_push(*run.planner, {.frame_number = 7}));
    EXPECT_EQ(run.its_host.printed.infos.at(0), "SANITY: Planning queue err, idx=1, frame =1 (7)");
    // Looking up a frame that is not in the queue gives the head entry.
    EXPECT_EQ(plan_find_entry(*run.planner, 3), run.planner->head);
}

TEST(vobu, groups_gops_into_units_of_at_most_a_second) {
    // The results match 25 less the pictures in the current unit: 12 + 12 leaves 1, a third 12
    // opens a new unit and leaves 13, and 13 + 12 fills one exactly, which gives 25 again. A GOP
    // of 30 fits into no unit, and the error is still returned after a following GOP of 12.
    const struct {
        std::vector<int> lengths;
        int result;
    } cases[] = {{{0, 12, 12}, 1},         {{0, 12, 12, 12}, 13},        {{0, 13, 12}, 25},
                 {{0, 4, 30}, vobu_error}, {{0, 4, 30, 12}, vobu_error}, {std::vector(40, 0), 25}};
    testing::internal::CaptureStdout();
    for (const auto& [lengths, result] : cases) {
        vobu_verifier vobu;
        vobu_init(vobu, 25, ZENTRA_TYPE_DVD);
        int last = 0;
        for (const int length : lengths)
            last = vobu_add(vobu, length);
        EXPECT_EQ(last, result) << testing::PrintToString(lengths);
    }
    EXPECT_TRUE(testing::internal::GetCapturedStdout().starts_with("VOBU_Verifier error"));
}

TEST(vobu, refuses_a_gop_that_would_leave_a_unit_too_short) {
    vobu_verifier vobu;
    vobu_init(vobu, 25, ZENTRA_TYPE_DVD);
    vobu_add(vobu, 20);
    // With 20 pictures in the unit, 4 more still fit. GOPs of 5 and 9 are refused, while 10 to 25
    // are long enough for a unit of their own.
    for (const auto& [length, verdict] :
         {std::pair{4, 0}, {5, vobu_error}, {9, vobu_error}, {10, 0}, {25, 0}, {26, 1}})
        EXPECT_EQ(vobu_check(vobu, length), verdict) << length;
    // The length of 5 refused above is accepted after a fresh start with the MPEG-2 type.
    vobu_init(vobu, 25, ZENTRA_TYPE_MPEG2);
    EXPECT_EQ(vobu_check(vobu, 5), 0);
}

} // namespace
} // namespace zentra::test
