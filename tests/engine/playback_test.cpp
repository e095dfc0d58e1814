// What an independent decoder makes of the engine's streams.
#include "support/judges.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

// The picture of `source` that is most like `shown`.
int most_alike(const picture& shown, const clip& source) {
    // Starts at picture 0 and moves only on a strictly higher PSNR, so that of equal candidates
    // the earliest wins. The source must not be empty.
    int best = 0;
    for (int index = 1; index < std::ssize(source); ++index)
        if (psnr(shown, source[index]) > psnr(shown, source[best]))
            best = index;
    return best;
}

class every_preset : public testing::TestWithParam<int> {};

TEST_P(every_preset, plays_each_picture_in_order) {
    const int type = GetParam();
    for (const bool pal : {true, false}) {
        mpeg_v_settings settings = preset(type, pal);
        // Some presets leave the picture size open, which shows as a horizontal size of 0. They
        // are asked for again with 352 x 240.
        if (settings.horizontal_size == 0)
            settings = preset(type, pal, 352, 240);
        // Settings that fail the check are tolerated only for the three reserved types, where
        // there is nothing to encode. For any other type the expectation fails, so a broken preset
        // cannot slip through as skipped.
        if (zentraVideoChkSettings(nullptr, &settings, ZENTRA_CHECK_GENERIC_ONLY) != ZENTRA_OK) {
            EXPECT_TRUE(type >= ZENTRA_TYPE_RESERVED_5 && type <= ZENTRA_TYPE_RESERVED_7);
            continue;
        }
        const clip source = moving_texture(format_of(settings), 4);
        const encoded result = encode(settings, source);
        ASSERT_TRUE(result.ok());
        // The message calls front() only if the expectation fails, and then there is at least one
        // warning to show.
        EXPECT_TRUE(result.printed.warnings.empty()) << result.printed.warnings.front();
        const decoded played = ffmpeg_decode(result.bytes);
        ASSERT_TRUE(played.ok()) << played.complaints;
        ASSERT_EQ(played.pictures.size(), source.size());
        // Each picture must reach 28 dB and also be closer to its own source than to the next one,
        // with picture 3 compared against picture 0. The second bound catches pictures that are
        // sharp but in the wrong place.
        for (size_t index = 0; index < source.size(); ++index)
            EXPECT_GT(psnr(played.pictures[index], source[index]),
                      std::max(28.0, psnr(played.pictures[index], source[(index + 1) % 4])));
    }
}

// The range excludes its end, so ZENTRA_TYPE_COUNT itself is not tried.
INSTANTIATE_TEST_SUITE_P(playback, every_preset, testing::Range(0, int{ZENTRA_TYPE_COUNT}));

TEST(playback, skipped_pictures_show_their_references) {
    // `shown` gives, in display order, the source picture that each decoded one resembles. In
    // IBBPBBP, level 1 turns picture 1 into 0 and picture 4 into 3. Level 3 replaces both B
    // pictures of a pair by the nearer anchor, and level 4 gives up the P pictures too, which
    // leaves picture 0 throughout.
    const struct {
        uint32_t video_flags, skip_level;
        std::vector<int> shown;
    } cases[] = {{0, 1, {0, 0, 2, 3, 3, 5, 6}},
                 {0, 3, {0, 0, 3, 3, 3, 6, 6}},
                 {0, 4, {0, 0, 0, 0, 0, 0, 0}},
                 // The leading B pictures of a closed GOP have no earlier picture to repeat.
                 {ZENTRA_VIDEO_LEADING_B, 2, {2, 2, 2, 2, 5, 5, 6}}};
    for (const auto& each : cases) {
        mpeg_v_settings settings = progressive(small_settings());
        settings.video_flags = each.video_flags;
        const clip source = moving_texture(format_of(settings), 7);
        const auto extras = [&](int) { return put_extras{each.skip_level}; };
        std::vector<int> shown;
        for (const picture& played :
             ffmpeg_decode(encode(settings, source, {.extras = extras}).bytes).pictures) {
            shown.push_back(most_alike(played, source));
            // The best match alone would always name some picture, so it must also be a close one.
            EXPECT_GT(psnr(played, source[shown.back()]), 35);
        }
        EXPECT_EQ(shown, each.shown) << "level " << each.skip_level;
    }
}

TEST(playback, runs_of_pictures_without_data_hold_the_last_real_one) {
    const mpeg_v_settings settings = progressive(small_settings());
    const clip source = moving_texture(format_of(settings), 10);
    const auto extras = [](int index) {
        // The run covers two anchors as well as B pictures, and all of them must show picture 1. A
        // repeat that took an anchor's own pixels would show up as a 3 or a 6.
        return put_extras{index >= 2 && index <= 7 ? ZENTRA_PUT_NO_DATA : 0};
    };
    const encoded result = encode(settings, source, {.extras = extras});
    ASSERT_TRUE(result.ok());
    std::vector<int> shown;
    for (const picture& played : ffmpeg_decode(result.bytes).pictures)
        shown.push_back(most_alike(played, source));
    EXPECT_EQ(shown, (std::vector{0, 1, 1, 1, 1, 1, 1, 1, 8, 9}));
}

TEST(playback, a_stream_continued_from_a_start_picture_joins_without_drift) {
    mpeg_v_settings settings = small_settings();
    // A sequence end code at the end of the head would close the sequence just where the tail has
    // to carry on from it.
    settings.sequence_end_code = 0;
    const clip source = moving_texture(format_of(settings), 20);
    const encoded head =
        encode(settings, {source.begin(), source.begin() + 4}, {.reconstructions = true});

    start_picture start{};
    start.gop_offset = 4;
    start.width = start.height = start.stride = 64;
    start.fourcc = ZENTRA_FOURCC_I420;
    start.buffer = head.reconstructions.back().samples.data();
    const encode_options continued{.reconstructions = true,
                                   .init_arguments = {{ZENTRA_INIT_START_PICTURE, &start}}};
    const encoded tail = encode(settings, {source.begin() + 4, source.end()}, continued);
    ASSERT_TRUE(tail.ok());

    byte_string joined = head.bytes;
    joined.insert(joined.end(), tail.bytes.begin(), tail.bytes.end());
    EXPECT_EQ(parse_stream(joined).display_order().substr(0, 7), "IBBPBBP");
    const decoded played = ffmpeg_decode(joined);
    ASSERT_TRUE(played.ok()) << played.complaints;
    // Compares the decoded pictures with the encoder's own reconstructions, not with the source.
    // The worst picture decides, because drift may show in just a few of them.
    EXPECT_GT(worst_psnr(played.pictures, head.reconstructions + tail.reconstructions), 50);

    // `continued` holds the address of `start`, so the changed fourcc reaches the next encode
    // without new options.
    start.fourcc = ZENTRA_FOURCC_R555;
    EXPECT_EQ(encode(settings, source, continued).status, ZENTRA_FAILED);
}

} // namespace
} // namespace zentra::test
