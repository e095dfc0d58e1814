// What every search level predicts, before the independent decoders.
#include "runtime/test_seams.h"
#include "support/encode.h"
#include "support/verdicts.h"

namespace zentra::test {
namespace {

// A short sequence for each level with and without half samples, joined into one stream.
void expect_no_drift_at_any_level(mpeg_v_settings settings) {
    // The settings are a copy, so these rates replace those of the preset without reaching the
    // caller.
    settings.constant_bitrate = 1;
    settings.fixed_vbv_delay = 0;
    settings.bit_rate = settings.max_bit_rate = 400'000;
    settings.vbv_buffer_size = 20;
    const scoped_machine machine({.processors = 1});
    byte_string stream;
    clip reconstructions;
    // Each value joins a level and a half-sample flag, as in the motion rig, so 0 to 31 covers
    // levels 0 to 15 both ways.
    for (int8_t search_mode = 0; search_mode < 32; ++search_mode) {
        settings.performance = search_mode;
        const encoded result =
            encode(settings, interlaced_texture(format_of(settings), 7, search_mode + 1),
                   {.reconstructions = true});
        ASSERT_TRUE(result.ok()) << "search mode " << int{search_mode};
        // Stream and reconstructions must grow in the same order, because a single decode at the
        // end compares them picture by picture.
        stream.insert(stream.end(), result.bytes.begin(), result.bytes.end());
        reconstructions = std::move(reconstructions) + result.reconstructions;
    }
    expect_decodes_as(stream, reconstructions);
}

TEST(search_levels, do_not_drift_in_mpeg1) {
    expect_no_drift_at_any_level(preset(ZENTRA_TYPE_MPEG1, true, 96, 64));
}

TEST(search_levels, do_not_drift_in_420) {
    expect_no_drift_at_any_level(preset(ZENTRA_TYPE_MPEG2, true, 96, 64));
}

TEST(search_levels, do_not_drift_in_422) {
    // Format 2 is 4:2:2 in MPEG-2, which the main profile does not allow, so the profile has to
    // change along with it.
    mpeg_v_settings settings = preset(ZENTRA_TYPE_MPEG2, true, 96, 64);
    settings.profile = ZENTRA_PROFILE_422;
    settings.chroma_format = 2;
    expect_no_drift_at_any_level(settings);
}

} // namespace
} // namespace zentra::test
