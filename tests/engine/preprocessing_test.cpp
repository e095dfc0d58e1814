/*
 * Checks the prefilters and the scene-cut analysis on small synthetic pictures, for the most part
 * against exact numbers. The filters are first called directly on tiny arrays, then reached
 * through encoder settings and the flags put with a picture. The analysis is tested first as a
 * bare difference measure, then by encoding clips and comparing the verdicts that a callback hears
 * with the picture types in the stream. Those verdicts gather in a static list that each run
 * empties, so they must be read before the next run.
 */
#include "engine/pre_analysis.h"
#include "engine/prefilters.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace zentra::test {
namespace {

// The response to one sample of `peak` in a 5 x 5 field of `ground`: centre, edge and corner.
std::array<int, 3> impulse_response(void (*filter)(const sample_area&, int), int setting,
                                    uint8_t ground, uint8_t peak) {
    std::array<uint8_t, 25> samples;
    samples.fill(ground);
    samples[12] = peak;
    filter({samples.data(), 5, 5, 5}, setting);
    // The filters work in place. One that read samples it had already changed would respond
    // differently before and after the peak, so the field must equal its own reverse.
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), samples.rbegin()))
        << "a filtered sample reached its neighbour";
    // In rows of five, sample 12 is the centre, 7 lies directly above it and 6 above and to the
    // left.
    return {samples[12] - ground, samples[7] - ground, samples[6] - ground};
}

TEST(prefilters, spread_an_impulse_by_their_weights) {
    using response = std::array<int, 3>;
    // One centre, four edges and four corners must add up to the peak, or flat areas would change
    // level: 48 + 4 x 4 + 0 = 64 here, and 24 + 4 x 6 + 4 x 4 = 64 for the next.
    EXPECT_EQ(impulse_response(noise_filter_fixed, 3, 0, 64), (response{48, 4, 0}));
    EXPECT_EQ(impulse_response(noise_filter_fixed, 12, 0, 64), (response{24, 6, 4}));
    // At strength 342 everything counts as flat; at strength 1 this peak is structure.
    EXPECT_EQ(impulse_response(noise_filter_adaptive, 342, 0, 128), (response{48, 12, 8}));
    EXPECT_EQ(impulse_response(noise_filter_adaptive, 1, 0, 128), (response{128, 0, 0}));
    // A peak of 8 departs by 16 at the centre, which selects a weight of 76 in 128.
    EXPECT_EQ(impulse_response(noise_filter_adaptive, 1, 100, 108)[0], 5);

    // A single row leaves nothing above or below to read. The 80 spreads in eighths of 1, 6 and 1,
    // which gives 10, 60 and 10.
    std::array<uint8_t, 5> row = {0, 0, 80, 0, 0};
    low_pass({row.data(), 5, 1});
    EXPECT_EQ(row, (std::array<uint8_t, 5>{0, 10, 60, 10, 0}));
}

TEST(prefilters, reach_all_of_422_chroma_and_keep_fields_apart) {
    mpeg_v_settings plain = small_settings();
    plain.profile = ZENTRA_PROFILE_422;
    plain.chroma_format = 2;
    mpeg_v_settings fixed = plain, adaptive = plain, negative = plain;
    fixed.prefilter = 10;
    adaptive.video_flags = negative.video_flags = ZENTRA_VIDEO_NOISE_FILTER;
    adaptive.search_param = 400;
    negative.search_param = -200; // taken as a strength, it would smooth as hard as 342

    picture source = noise(format_of(plain), 1)[0];
    for (int y = 0; y < 64; ++y) // two flat fields
        std::fill_n(source.row(0, y), 64, y % 2 ? 200 : 50);
    // The flags go in with the picture, so the low pass can be asked for while the settings stay
    // plain.
    const auto seen = [&](const mpeg_v_settings& settings, uint32_t flags) {
        return sources_seen(settings, {source}, [=](int) { return flags; })[0];
    };
    for (const picture& each :
         {seen(fixed, 0), seen(adaptive, 0), seen(plain, ZENTRA_PUT_LOW_PASS)}) {
        // A filter that keeps to one field finds only equal luma samples and changes nothing; one
        // that mixed adjacent rows would pull 50 and 200 together.
        EXPECT_TRUE(std::ranges::equal(each.plane(0), source.plane(0)));
        // 4:2:2 chroma has 64 rows here where 4:2:0 would have 32, so a change in row 60 proves
        // that the whole height was filtered. The start of row 61 serves as the end of row 60.
        EXPECT_FALSE(std::equal(each.row(2, 60), each.row(2, 61), source.row(2, 60)));
    }
    EXPECT_EQ(seen(negative, 0), source);
}

TEST(pre_analysis, the_measure_tolerates_motion_and_a_little_brightness) {
    constexpr int side = 12;
    const auto map_of = [](picture& p) { return plane{p.samples.data(), side, side}; };
    picture a = noise({side, side}, 1)[0], moved = a, dark({side, side}), bright = dark;
    // Shifts each row left by two columns and fills its end from the row below. Stopping at side x
    // side keeps samples from beyond the map out of it.
    std::rotate(moved.samples.begin(), moved.samples.begin() + 2,
                moved.samples.begin() + side * side);
    std::ranges::fill(bright.samples, 16 + 4);
    EXPECT_EQ(analysis_measure(map_of(a), map_of(moved), 5), 0);
    EXPECT_EQ(analysis_measure_raw(map_of(dark), map_of(bright), 5), 205); // 256 x 4 / 5
    // The plain measure forgives one level of the difference of 4 that the raw one counts in full.
    EXPECT_EQ(analysis_measure(map_of(dark), map_of(bright), 5), 154);     // 256 x 3 / 5
}

// The callback is a plain function pointer and can't capture, hence the static list. It copies the
// record, because one request serves all the pictures of a run.
struct verdicts {
    static inline std::vector<analysis_record> heard;
    static void hear(analysis_record* record) { heard.push_back(*record); }

    static encoded run(const mpeg_v_settings& settings, const clip& source, int host_cut = -1) {
        heard.clear();
        analysis_record request{};
        request.callback = hear;
        return encode(settings, source, {.extras = [&](int index) {
                          // These fields are set afresh before each put, as forced_type can come
                          // back changed: the last test puts ZENTRA_FORCE_NONE and hears
                          // ZENTRA_FORCE_SCENE_CUT.
                          request.host_word[0] = index;
                          request.forced_type = ZENTRA_FORCE_NONE;
                          request.host_scene_flags = index == host_cut ? ZENTRA_SCENE_CUT : 0;
                          return put_extras{0, {{ZENTRA_PUT_ANALYSIS, &request}}};
                      }});
    }
};

clip flat(const picture_format& format, int count, uint8_t value) {
    picture one(format);
    std::ranges::fill(one.samples, value);
    return clip(count, one);
}

TEST(pre_analysis, tells_a_cut_from_a_flash_and_opens_a_gop_at_the_cut) {
    mpeg_v_settings settings = with_gop(small_settings(96, 96), 15, 1);
    settings.video_flags = ZENTRA_VIDEO_PRE_ANALYSIS;
    const picture_format format = format_of(settings);
    // Picture 3 is a flash, since picture 4 returns to 60; picture 7 is a cut, since 140 stays.
    // The return itself must not be flagged.
    const encoded result = verdicts::run(settings, flat(format, 3, 60) + flat(format, 1, 220) +
                                                       flat(format, 3, 60) + flat(format, 3, 140));
    std::string flags;
    for (const analysis_record& each : verdicts::heard) {
        // Verdicts must arrive in display order, each with the index its picture was put with.
        EXPECT_EQ(each.host_word[0], flags.size());
        flags += ".CF"[each.scene_flags];
    }
    EXPECT_EQ(flags, "...F...C..");
    EXPECT_EQ(parse_stream(result.bytes).display_order(), "IPPPPPPIPP");

    // A flash is known by what follows it; a lone picture has no successor and must still get its
    // verdict.
    verdicts::run(settings, flat(format, 1, 60));
    EXPECT_EQ(verdicts::heard.size(), 1u) << "a stream of one picture";
}

TEST(pre_analysis, when_off_the_hosts_own_verdict_counts) {
    const mpeg_v_settings settings = with_gop(small_settings(), 15, 1);
    // Pre-analysis is not switched on here, so the cut that the host marks at picture 4 is what
    // must open the new GOP.
    const encoded result = verdicts::run(settings, moving_texture(format_of(settings), 7), 4);
    EXPECT_EQ(verdicts::heard.at(4).forced_type, uint32_t{ZENTRA_FORCE_SCENE_CUT});
    EXPECT_EQ(parse_stream(result.bytes).display_order(), "IPPPIPP");
}

} // namespace
} // namespace zentra::test
