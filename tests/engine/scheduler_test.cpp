/*
 * Encodes short synthetic clips and reads the scheduling decisions back from the outcome: picture
 * types from the parsed stream, sequence headers from the notices, and failure from the status and
 * the empty output. Two tests go lower. One calls the skip-mode function directly, and the other
 * drives a source queue with a consumer of its own, which records the order in which frame numbers
 * arrive and when the flush comes.
 */
#include "api/instance.h"
#include "engine/lifecycle.h"
#include "engine/scheduler.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

// Each digit is the mode of one B picture, in order of its index between the references. Level 2
// with three pictures gives "102": the first repeats one reference, the middle one is coded, the
// last repeats the other reference. Missing data at level 0 gives that same pattern.
TEST(scheduler, skip_levels_repeat_the_nearer_reference) {
    const struct {
        int level;
        bool no_data;
        std::string modes;
    } cases[] = {{0, false, "000"},  {1, false, "100"}, {2, false, "102"},
                 {3, false, "1122"}, {4, false, "1"},   {7, false, "000"},
                 {15, false, "00"},  {0, true, "102"},  {3, false, "122"}};
    for (const auto& each : cases) {
        const int count = static_cast<int>(each.modes.size());
        std::string modes;
        for (int index = 0; index < count; ++index)
            modes += std::to_string(b_skip_mode(each.level, index, count, each.no_data));
        EXPECT_EQ(modes, each.modes) << "level " << each.level;
    }
}

TEST(scheduler, a_stream_gets_a_sequence_header_unless_it_may_continue_another) {
    mpeg_v_settings settings = small_settings();
    settings.write_sequence_header = 0;
    settings.video_flags = ZENTRA_VIDEO_LEADING_B;
    const clip source = black(format_of(settings), 20);
    // Captures the settings by reference, so the second call sees the new frame offset: offset 0
    // brings one header, offset 50 none.
    const auto headers = [&] {
        return records_of<sequence_header_info>(encode(settings, source).notices,
                                                ZENTRA_AUX_SEQUENCE_HEADER)
            .size();
    };
    EXPECT_EQ(headers(), 1u);
    settings.timestamp_frame_offset = 50;
    EXPECT_EQ(headers(), 0u);
}

TEST(scheduler, a_scene_cut_turns_a_p_picture_into_an_i_picture_where_that_is_allowed) {
    mpeg_v_settings settings = with_gop(small_settings(), 15, 1);
    // Pictures 0 to 4 are black, so the cut falls on picture 5, the one that each check looks at.
    const clip source = black(format_of(settings), 5) + moving_texture(format_of(settings), 3);
    const auto types = [&](uint32_t video_flags, uint32_t put_flags) {
        settings.video_flags = video_flags;
        const auto extras = [=](int index) { return put_extras{index == 5 ? put_flags : 0}; };
        return parse_stream(encode(settings, source, {.extras = extras}).bytes).display_order();
    };
    EXPECT_EQ(types(0, 0)[5], 'P');
    EXPECT_EQ(types(ZENTRA_VIDEO_SCENE_CHECK, 0)[5], 'I');
    EXPECT_EQ(types(0, ZENTRA_PUT_SCENE_CHECK)[5], 'I');
    EXPECT_EQ(types(ZENTRA_VIDEO_SCENE_CHECK, ZENTRA_PUT_SCENE_CHECK)[5], 'P');
}

// Whether or not it keeps the GOP countdown, a forced picture is the I picture of its GOP or a B
// picture that leads a closed one: it refers to no picture of the GOP before.
TEST(scheduler, a_forced_i_picture_decodes_from_its_own_gop) {
    const mpeg_v_settings settings = small_settings();
    const clip source = moving_texture(format_of(settings), 14);
    for (const uint32_t flags : {0u, ZENTRA_GOP_KEEP_COUNTDOWN}) {
        const forced_type_entry list[] = {{7, flags}, {ZENTRA_FORCED_TYPES_END, 0}};
        const encoded stream = encode(settings, source,
                                      {.init_options = ZENTRA_INIT_FORCED_TYPES,
                                       .init_arguments = {{ZENTRA_INIT_FORCED_TYPES, list}}});
        ASSERT_TRUE(stream.ok());
        const std::string forced = parse_stream(stream.bytes).type_in_gop(7);
        EXPECT_TRUE(forced.starts_with('I') || forced == "Bc")
            << forced << " with keep_countdown " << flags;
    }
}

// Init never leaves the switch on, so the test sets it behind Init's back.
TEST(scheduler, field_pictures_fail_rather_than_code_records_that_nobody_filled) {
    host its_host;
    encoder instance(its_host, small_settings());
    ASSERT_EQ(instance.init(), ZENTRA_OK);
    instance_of(instance.get()).sequence.fieldpic = 1;
    int32_t status = ZENTRA_OK;
    // Only the last put's status is kept, so the failure must still be reported at the twentieth
    // picture.
    for (const picture& each : black({64, 64}, 20))
        status = instance.put(each);
    instance.done();
    EXPECT_EQ(status, ZENTRA_FAILED);
    EXPECT_TRUE(its_host.output.bytes.empty());
}

TEST(source_queue, unthreaded_it_codes_within_the_puts_after_its_delays) {
    std::vector<int> seen;
    struct consumer_state {
        source_queue queue;
        std::vector<int>& seen;
    } state{{}, seen};
    const auto schedule = [](void* instance, int newest, bool flush) {
        auto& [queue, numbers] = *static_cast<consumer_state*>(instance);
        // On a flush no record is looked up; -1 marks the call instead.
        numbers.push_back(flush ? -1 : source_queue_record(queue, newest)->frame_number);
        source_queue_release(queue, newest);
        return int{ZENTRA_OK};
    };
    source_queue& queue = state.queue;
    ASSERT_TRUE(source_queue_init(queue, {{schedule, &state}, false, 2, 1, 1}, {},
                                  derive_geometry(16, 16, chroma_420, true)));
    std::vector<int> expected;
    for (int number = 0; number < 300; ++number) { // round the ring twice
        source_queue_push(queue, *source_queue_get_free(queue), fb_has_pixels);
        source_queue_advance(queue);
        // Three pictures stay back: after number 2 nothing has been seen, after number 3 only
        // frame 0.
        ASSERT_EQ(std::ssize(seen), std::max(number - 2, 0));
        expected.push_back(number);
    }
    // With three pictures waiting, one slot is left to take and then none. The flush must cope
    // with that slot, which was taken but never pushed.
    EXPECT_NE(source_queue_get_free(queue), nullptr);
    EXPECT_EQ(source_queue_get_free(queue), nullptr);
    source_queue_flush(queue);
    expected.push_back(-1);
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace zentra::test
