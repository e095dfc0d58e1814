/*
 * Checks the conversion of a host's mpeg_v_settings into the coder's sequence_params and back. The
 * forward tests start from a preset, change a few fields, run settings_to_context through copied
 * and look at what it derived, such as frame period, VBV size and rate mode. The last test adds
 * context_to_settings and compares whole records bytewise, which ties the two directions together:
 * a copied field must be handled in both.
 */
#include "settings/preset.h"
#include "settings/settings_copy.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <tuple>

namespace zentra {
namespace {

sequence_params copied(const mpeg_v_settings& settings) {
    sequence_params sequence;
    settings_to_context(settings, sequence);
    return sequence;
}

// A picture that repeats its frame lasts two or three frames, by topfirst.
TEST(settings_copy, frame_period_follows_frame_rate_and_pulldown) {
    // Periods are ticks of a 27 MHz clock: 27,000,000 / 25 = 1,080,000. At code 1, pulldown 2 cuts
    // 1,126,125 to 900,900, or 4/5, as four film frames fill the time of five. The last row sets
    // repeatfirst and topfirst beside pulldown 4 and still gets 450,000: the pulldown decides, not
    // the flags.
    const struct {
        int frame_rate_code, pulldown, progressive, period;
        int repeatfirst = 0, topfirst = 0;
    } cases[] = {{1, 0, 0, 1126125},       {2, 0, 0, 1125000},      {3, 0, 0, 1080000},
                 {4, 0, 0, 900900},        {5, 0, 0, 900000},       {6, 0, 1, 540000},
                 {7, 0, 1, 450450},        {8, 0, 1, 450000},       {1, 2, 0, 900900},
                 {2, 1, 0, 900000},        {1, 4, 1, 450450},       {2, 5, 1, 450000},
                 {3, 7, 1, 1080000},       {7, 0, 1, 900900, 1, 0}, {7, 0, 1, 1351350, 1, 1},
                 {3, 0, 1, 2160000, 1, 0}, {2, 4, 1, 450000, 1, 1}};
    for (const auto& c : cases) {
        mpeg_v_settings s = preset(ZENTRA_TYPE_DVD);
        s.frame_rate_code = c.frame_rate_code;
        s.pulldown_flag = c.pulldown;
        s.progressive_sequence = c.progressive;
        s.repeatfirst = c.repeatfirst;
        s.topfirst = c.topfirst;
        EXPECT_EQ(copied(s).frame_period, c.period)
            << c.frame_rate_code << ' ' << c.pulldown << ' ' << c.repeatfirst << c.topfirst;
    }
}

TEST(settings_copy, a_vbv_size_of_0_is_derived_from_type_rate_and_level) {
    // Sizes count units of 16,384 bits. A size derived from the rate has a ceiling: 90 Mbit/s in
    // MPEG-1 stops at 1023, the largest value of a ten-bit field.
    const struct {
        int type, profile, level;
        double rate;
        int size;
    } cases[] = {{0, 4, 8, 1'150'000, 26}, {0, 4, 8, 90e6, 1023},   {13, 4, 8, 1e6, 20},
                 {4, 4, 8, 1e6, 112},      {14, 4, 8, 1.1e6, 25},   {2, 4, 8, 8e6, 112},
                 {2, 1, 10, 40e6, 597},    {2, 7, 15, 300e6, 2880}, {12, 4, 4, 40e6, 488}};
    for (const auto& c : cases) {
        for (const int constant : {0, 1}) {
            mpeg_v_settings s = sized_preset(c.type);
            s.vbv_buffer_size = 0;
            s.profile = c.profile;
            s.level = c.level;
            s.constant_bitrate = constant;
            // The rate goes into the field that the mode reads and 0 into the other, so deriving
            // from the wrong one would not give the expected size.
            s.bit_rate = constant ? c.rate : 0;
            s.max_bit_rate = constant ? 0 : c.rate;
            EXPECT_EQ(copied(s).vbv_buffer_size, c.size) << c.type << ' ' << c.rate;
        }
    }
}

TEST(settings_copy, chooses_the_rate_mode_and_its_rates) {
    const auto rates = [](const mpeg_v_settings& s) {
        const sequence_params seq = copied(s);
        return std::tuple(seq.rate_control_mode, int(seq.bit_rate), int(seq.max_bit_rate));
    };
    // A nonzero constant_bitrate wins: constant rate, with bit_rate cut to whole bits as both
    // rates. At 0, an average of 0 means a constant quantiser, and the constant-size flag selects
    // constant rate but keeps the average and the maximum.
    mpeg_v_settings s = preset(ZENTRA_TYPE_DVD);
    s.bit_rate = 9'000'000.9;
    EXPECT_EQ(rates(s), std::tuple(variable_rate, 6'000'000, 8'000'000));
    s.video_flags = ZENTRA_VIDEO_CONSTANT_SIZE;
    EXPECT_EQ(rates(s), std::tuple(constant_rate, 6'000'000, 8'000'000));
    s.video_flags = 0;
    s.avg_bit_rate = 0;
    EXPECT_EQ(rates(s), std::tuple(constant_quantiser, 0, 8'000'000));
    s.constant_bitrate = 2;
    EXPECT_EQ(rates(s), std::tuple(constant_rate, 9'000'000, 9'000'000));
}

TEST(settings_copy, unpacks_one_constant_quantiser_or_three) {
    const auto quantisers = [](int word) {
        mpeg_v_settings s = preset(ZENTRA_TYPE_DVD);
        // An average rate of 0 selects the constant-quantiser mode, without which const_quant is
        // not kept.
        s.avg_bit_rate = 0;
        s.const_quant = word;
        const sequence_params seq = copied(s);
        return std::array{seq.const_quant_i, seq.const_quant_p, seq.const_quant_b};
    };
    EXPECT_EQ(quantisers(5), (std::array{5, 5, 5}));
    // 0x0C0A0805 splits from the top into 12 for B, 10 for P and 8 for I, and the low byte is
    // ignored. A word with nothing above the low byte, such as 5, serves the three picture types
    // alike.
    EXPECT_EQ(quantisers(0x0C0A0805), (std::array{8, 10, 12}));
    EXPECT_EQ(quantisers(0x0C000000), (std::array{0, 0, 12}));
}

TEST(settings_copy, replaces_values_that_cannot_be_coded) {
    mpeg_v_settings s = preset(ZENTRA_TYPE_DVD);
    s.intra_matrix[9] = s.non_intra_matrix[63] = 0;
    s.intra_matrix[0] = 16;
    s.stuffing_unit_log2 = 11;
    s.scene_detect = 0;
    // This exceeds the preset's GOP of 12 pictures, so it comes back as 12.
    s.min_gop_length = 200;
    s.altscan_tab[2] = s.qscale_tab[1] = 2; // a coder acts on any nonzero value
    const sequence_params seq = copied(s);
    EXPECT_EQ(seq.matrices.intra_quantiser_matrix[0], 8);
    EXPECT_EQ(seq.matrices.intra_quantiser_matrix[9], 1);
    EXPECT_EQ(seq.matrices.non_intra_quantiser_matrix[63], 1);
    EXPECT_EQ(seq.stuffing_unit, 1);
    EXPECT_EQ(seq.scene_detect, 1);
    EXPECT_EQ(seq.min_gop_length, 12);
    EXPECT_EQ(int{seq.alternate_scan_tab[2]}, 1);
    EXPECT_EQ(int{seq.q_scale_type_tab[1]}, 1);

    s.min_gop_length = 0;
    s.gop_countdown = 2;
    EXPECT_EQ(copied(s).min_gop_length, 4);
}

TEST(settings_copy, classifies_the_stream_and_derives_its_geometry) {
    EXPECT_FALSE(copied(sized_preset(ZENTRA_TYPE_DVD_VR_MPEG1)).is_mpeg2);
    EXPECT_TRUE(copied(preset(ZENTRA_TYPE_DVD_VR)).is_mpeg2);

    mpeg_v_settings s = preset(ZENTRA_TYPE_D10_50_ALT);
    EXPECT_TRUE(copied(s).d10_intra_only);
    s.p_frame_distance = 3;
    EXPECT_FALSE(copied(s).d10_intra_only);

    resize(s, 1280, 720);
    // Interlaced heights round up to a multiple of 32, so 720 becomes 736; progressive ones round
    // to 16, which 720 already meets.
    EXPECT_EQ(copied(s).geometry.coded_height, 736);
    s.progressive_sequence = 1;
    EXPECT_EQ(copied(s).geometry.coded_height, 720);
}

// One word at a time differs from the rest, so that a field which is dropped or crossed with
// another shows.
TEST(settings_copy, every_copied_field_survives_the_way_back) {
    // Half-open byte ranges of the fields that make the trip. What lies between them keeps its
    // base value but is still compared, so context_to_settings has to restore it too.
    const std::pair<size_t, size_t> spans[] = {
        {0, offsetof(mpeg_v_settings, frame_rate_code)},
        {offsetof(mpeg_v_settings, write_sequence_header), offsetof(mpeg_v_settings, reserved_380)},
        {offsetof(mpeg_v_settings, video_format), offsetof(mpeg_v_settings, intra_matrix)},
        {offsetof(mpeg_v_settings, stuffing_unit_log2),
         offsetof(mpeg_v_settings, svcd_user_blocks)},
        {offsetof(mpeg_v_settings, statistics), offsetof(mpeg_v_settings, reserved_841)},
        {offsetof(mpeg_v_settings, search_param), offsetof(mpeg_v_settings, reserved_853)},
        {offsetof(mpeg_v_settings, write_picture_display_extension), sizeof(mpeg_v_settings)}};
    mpeg_v_settings base = preset(ZENTRA_TYPE_DVD);
    base.const_quant = 0; // not kept at variable rate
    for (const auto& [begin, end] : spans) {
        for (size_t offset = begin; offset < end; offset += sizeof(int32_t)) {
            mpeg_v_settings s = base, back = {};
            // One flipped bit changes a little-endian integer by 1, a step small enough to escape
            // the replacements that settings_to_context makes for values it cannot code.
            reinterpret_cast<uint8_t*>(&s)[offset] ^= 1;
            context_to_settings(copied(s), back);
            EXPECT_EQ(std::memcmp(&s, &back, sizeof s), 0) << "offset " << offset;
        }
    }
}

} // namespace
} // namespace zentra
