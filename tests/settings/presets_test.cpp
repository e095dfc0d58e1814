/*
 * Pins down the settings that zentraVideoDefaults fills in for a stream type and video system, and
 * the search values that zentraVideoPerformance derives from them. Fields are flattened to text by
 * joined and motion_of, so one expected string covers many of them and a mismatch is easy to read.
 * The validator serves as a second judge: presets and performance levels have to pass it, apart
 * from the listed exceptions. Comparisons with memcmp catch bytes left unset and writes outside
 * the fields that a call may change.
 */
#include "settings/preset.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

namespace zentra {
namespace {

template <typename... Values>
std::string joined(Values... values) {
    std::ostringstream text;
    // Rates are doubles, and the default six digits would print 1856000 as 1.856e+06; ten digits
    // keep the table's rates whole.
    text.precision(10);
    ((text << values << ' '), ...);
    return text.str().substr(0, text.str().size() - 1);
}

// The entries that hold anything, each as f_codes and ranges, forward and then backward.
std::string motion_of(const mpeg_v_settings& s) {
    std::string text;
    for (const mpeg_motion_data& m : s.motion_data) {
        // A zero sxf or sxb marks that direction as empty and leaves it out. The bar goes between
        // entries, so an entry with both directions reads "1 1 7 7 2 2 14 14".
        if (m.sxf != 0)
            text += (text.empty() ? "" : " | ") +
                    joined(m.forw_hor_f_code, m.forw_vert_f_code, m.sxf, m.syf);
        if (m.sxb != 0)
            text += ' ' + joined(m.back_hor_f_code, m.back_vert_f_code, m.sxb, m.syb);
    }
    return text;
}

TEST(presets, validate_as_they_come_or_once_the_host_sets_a_size) {
    // Types 5, 6 and 7 fail with 0x2002c even when they have a size. Those in need_a_size fail
    // bare and pass once sized_preset has filled it in.
    const std::set<int> need_a_size = {0, 2, 13, 15, 16, 17, 24}, refused = {5, 6, 7};
    for (int type = 0; type < ZENTRA_TYPE_COUNT; ++type) {
        for (const video_system system : {ntsc, pal}) {
            SCOPED_TRACE(joined("type", type, "pal", system));
            const mpeg_v_settings bare = preset(type, system), sized = sized_preset(type, system);
            EXPECT_EQ(zentraVideoCheckSettings(&bare) == ZENTRA_OK,
                      !need_a_size.contains(type) && !refused.contains(type));
            EXPECT_EQ(zentraVideoCheckSettings(&sized),
                      refused.contains(type) ? 0x2002c : ZENTRA_OK);
        }
    }
}

TEST(presets, hold_the_values_of_their_formats) {
    // In the motion strings, f_code f reaches a range of 8 * 2^(f - 1) - 1, which is 7, 15, 31, 63
    // and 127 for codes 1 to 5. A range of 75 thus takes code 5, while 63 still fits code 4.
    const struct {
        int type;
        video_system system;
        const char* name;
        const char* pictures; // size, frame rate code, N, M, least N, aspect ratio, colour codes
        const char* rates;    // constant, bit rate, maximum, average, minimum, VBV size
        const char* motion;
    } cases[] = {
        {0, ntsc, "MPEG-1 NTSC video", "0 0 4 15 3 3 12 4 4 5", "1 1700000 1856000 1700000 0 0",
         "3 3 21 21 | 1 1 7 7 2 2 14 14 | 2 2 14 14 1 1 7 7"},
        {1, ntsc, "MPEG-1 VideoCD NTSC video", "352 240 4 18 3 3 12 4 4 5",
         "1 1150000 1151929 1140000 0 20", "4 3 39 30 | 2 2 13 10 3 3 26 20 | 3 3 26 20 2 2 13 10"},
        {4, pal, "MPEG-2 DVD-Video PAL video", "720 576 3 12 3 3 2 5 5 5",
         "0 6000000 8000000 6000000 3825000 112",
         "5 4 75 63 | 3 3 25 21 4 4 50 42 | 4 4 50 42 3 3 25 21"},
        {9, ntsc, "MPEG-2 MicroMV NTSC video", "720 480 4 15 3 3 2 6 6 6",
         "1 12000000 12000000 8000000 0 112",
         "5 4 75 51 | 3 3 25 17 4 4 50 34 | 4 4 50 34 3 3 25 17"},
        {18, pal, "MPEG-2 HDV HD1 PAL video", "1280 720 3 6 3 4 3 1 1 1",
         "1 18300000 18300000 15300000 0 224",
         "5 5 127 75 | 4 3 44 25 5 4 88 50 | 5 4 88 50 4 3 44 25"},
        {26, pal, "MPEG-2 CableLabs PAL video", "720 576 3 12 2 2 2 6 6 6",
         "1 8000000 10000000 8000000 0 112", "4 4 50 42 | 3 3 25 21 3 3 25 21"},
        {27, ntsc, "MPEG-2 CableLabs NTSC video", "1920 1080 4 15 2 2 3 1 1 1",
         "0 30000000 34000000 30000000 22500000 597", "5 5 127 74 | 5 4 65 37 5 4 65 37"},
        {30, ntsc, "MPEG-2 D10 NTSC video", "720 512 4 1 1 1 2 4 4 5",
         "1 40000000 40000000 40000000 0 0", "1 1 7 7"},
        {34, pal, "MPEG-2 CableLabs NTSC video", "1440 1080 3 12 3 3 3 1 1 1",
         "0 26250000 35000000 26250000 16734375 597",
         "3 3 21 21 | 1 1 7 7 2 2 14 14 | 2 2 14 14 1 1 7 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        mpeg_v_settings s;
        // The record starts out uninitialised, so the values compared below have to come from this
        // call.
        EXPECT_STREQ(zentraVideoDefaults(&s, c.type, c.system), c.name);
        EXPECT_EQ(joined(s.horizontal_size, s.vertical_size, s.frame_rate_code, s.i_frame_distance,
                         s.p_frame_distance, s.min_gop_length, s.aspect_ratio, s.color_primaries,
                         s.transfer_characteristics, s.matrix_coefficients),
                  c.pictures);
        EXPECT_EQ(joined(s.constant_bitrate, s.bit_rate, s.max_bit_rate, s.avg_bit_rate,
                         s.min_bit_rate, s.vbv_buffer_size),
                  c.rates);
        EXPECT_EQ(motion_of(s), c.motion);
    }
}

TEST(presets, an_unknown_type_overwrites_every_byte_with_generic_values) {
    mpeg_v_settings generic = preset(ZENTRA_TYPE_MPEG2_16), unknown;
    generic.mpeg_type = 50;
    // The 0xA5 fill makes a byte that the call skips differ from the generic record. System 7 ends
    // up as PAL, and the type is kept as 50, which is why generic is given it too.
    std::memset(&unknown, 0xA5, sizeof unknown);
    EXPECT_STREQ(zentraVideoDefaults(&unknown, 50, 7), "MPEG-2 PAL video");
    EXPECT_EQ(std::memcmp(&unknown, &generic, sizeof unknown), 0);

    const mpeg_v_settings negative = preset(-1); // counts as MPEG-1
    EXPECT_EQ(joined(negative.progressive_sequence, negative.qscale_tab[0], negative.dc_precision),
              "1 0 0");
}

TEST(performance, sets_search_level_threshold_and_ranges) {
    const struct {
        int type, mode, level;
        const char* search; // performance, search_param
        const char* motion;
    } cases[] = {
        {4, 0, 0, "9 7", "1 1 2 2"},      {4, 0, 22, "19 5", "4 3 34 28"},
        {4, 0, 23, "19 5", "4 3 36 29"},  {4, 0, 31, "23 5", "4 4 59 48"},
        {4, 1, 1, "2 9", "1 1 1 1"},      {4, 1, 8, "6 12", "1 1 1 1"},
        {4, 1, 20, "11 12", "2 2 9 8"},   {4, 2, 0, "17 5", "1 1 1 1"},
        {4, 9, 40, "17 5", "4 4 40 32"},  {4, 2, 500, "17 5", "5 5 127 127"},
        {1, 2, 500, "17 5", "4 4 63 63"}, // MPEG-1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.type, c.mode, c.level));
        mpeg_v_settings s = preset(c.type);
        // A P distance of 1 and cleared entries 1 and 2 leave entry 0 to hold motion, so the
        // expected string has a single group.
        s.p_frame_distance = 1;
        s.motion_data[1] = s.motion_data[2] = {};
        // Ranges grow with the level up to a ceiling: in mode 0, level 22 gives 34 by 28 and level
        // 23 gives 36 by 29; in mode 2, level 500 stops at 127 for MPEG-2 and 63 for MPEG-1.
        zentraVideoPerformance(&s, c.mode, c.level);
        EXPECT_EQ(joined(int{s.performance}, s.search_param), c.search);
        EXPECT_EQ(motion_of(s), c.motion);
    }
}

TEST(performance, every_level_gives_valid_settings_even_for_a_flat_picture) {
    for (const int type : {ZENTRA_TYPE_MPEG1, ZENTRA_TYPE_MPEG2}) {
        // One record goes through the 96 combinations of mode and level, so a call must replace
        // what the one before left in it.
        mpeg_v_settings s = preset(type);
        resize(s, 720, 16);
        s.p_frame_distance = 8;
        for (int mode = 0; mode < 3; ++mode) {
            for (int level = 0; level < 32; ++level) {
                zentraVideoPerformance(&s, mode, level);
                ASSERT_EQ(zentraVideoCheckSettings(&s), ZENTRA_OK) << joined(type, mode, level);
            }
        }
    }
}

TEST(performance, stays_within_motion_data_on_any_values) {
    const int extremes[] = {INT_MIN, -1, 0, 9, INT_MAX};
    for (const int size : extremes) {
        for (const int value : extremes) {
            mpeg_v_settings s = preset(ZENTRA_TYPE_DVD);
            resize(s, size, size);
            s.p_frame_distance = value;
            const mpeg_v_settings before = s;
            for (int mode = 0; mode < 3; ++mode)
                zentraVideoPerformance(&s, mode, value);

            // Put back what the function is allowed to change; the record must then match its copy
            // byte for byte, even with INT_MIN as size and distance.
            std::memcpy(s.motion_data, before.motion_data, sizeof s.motion_data);
            s.performance = before.performance;
            s.search_param = before.search_param;
            EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << joined(size, value);
        }
    }
}

} // namespace
} // namespace zentra
