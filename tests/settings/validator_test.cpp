/*
 * Checks the settings validator through its exported functions: the breach codes it returns and
 * the messages it prints. The validator asks get_callback for a printer by name and gets
 * record_message, which collects the text in printed; check empties that list, makes the call and
 * returns code and messages as a verdict. Two tables of edited presets cover the mode that stops
 * at the first breach and the mode that lists them all. A closing test damages records at random,
 * compares the two modes and feeds what passes the generic rules to settings_to_context.
 */
#include "runtime/numeric.h"
#include "settings/preset.h"
#include "settings/settings_copy.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zentra {
namespace {

// Shared by the tests here and emptied by check alone, so a direct call to an export adds to what
// the last check left.
std::vector<std::string> printed;

void record_message(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off, so an expected message has to fit within that.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printed.emplace_back(text);
}

// The cast hides the variadic signature, and C++ requires the pointer to be cast back to its real
// type before the call. Names other than err_printf get null.
zentra_function get_callback(const char* name) {
    return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<zentra_function>(record_message)
                                                : nullptr;
}

struct verdict {
    int code;
    std::vector<std::string> messages;

    // Such as "V038 V056".
    std::string numbers() const {
        std::string text;
        for (const std::string& message : messages)
            text += (text.empty() ? "" : " ") + message.substr(0, 4);
        return text;
    }
};

verdict check(const mpeg_v_settings* settings, uint32_t options = 0) {
    printed.clear();
    const int code = zentraVideoChkSettings(get_callback, settings, options);
    // The verdict takes a copy of printed, so it keeps its messages when check runs again;
    // comparing the two modes depends on that.
    return {code, printed};
}

// Leaves progressive_sequence alone, since some cases want film in an interlaced sequence; the
// others set it after this call. Pulldown can raise the rate that is judged: code 3 with pulldown
// 6 counts as 50.00fps, and code 1 with pulldown 4 as 59.94fps.
void make_film(mpeg_v_settings& s, int frame_rate_code, int pulldown) {
    s.frame_rate_code = frame_rate_code;
    s.pulldown_flag = pulldown;
    s.progressive_frame = 1;
    s.frame_pred_dct_tab[0] = s.frame_pred_dct_tab[1] = s.frame_pred_dct_tab[2] = 1;
}

// One case: a preset, an edit and the outcome. In first_breaches, expected is the full message; in
// all_breaches it is the message numbers in order, and an empty string with code 0 marks an edit
// that must stay valid.
struct broken_preset {
    int type;
    video_system system;
    settings_edit edit;
    int code;
    const char* expected;

    mpeg_v_settings settings() const {
        // The size is filled in before the edit, so an edit can override it, and a type that
        // leaves its size to the host does not fail for that alone.
        mpeg_v_settings s = sized_preset(type, system);
        edit(s);
        return s;
    }
};

// clang-format off
const broken_preset first_breaches[] = {
    {6, pal, [](auto&) {}, 0x2002c, "V135:Invalid video mpeg type (6), range is 0 .. 37"},
    {9, pal, [](auto& s) { s.bit_rate = 191'999.9; }, 0x20009,
     "V041:Invalid video bit rate (191999) for MPEG2, range is 192000 .. 300000000"},
    {0, pal, [](auto& s) { s.constant_bitrate = 2, s.bit_rate = 0; }, 0x20009,
     "V040:Invalid video bit rate (0) for MPEG1, range is 192000 .. 15000000"},
    {2, pal, [](auto& s) { s.constant_bitrate = 2, s.bit_rate = 50e6; }, 0x20009,
     "V087:Invalid video bit rate(50000000)/level combination, must be <= 15000000"},
    {2, pal, [](auto& s) { make_film(s, 4, 1); }, 0x20016,
     "V303:Invalid video frame rate/pulldown combination, should be 23.976 or 24"},
    {2, pal, [](auto& s) { make_film(s, 1, 7), s.progressive_sequence = 1, s.topfirst = 0; },
     0x20016, "V303:Invalid video frame rate/pulldown combination, should be 25"},
    {2, pal, [](auto& s) { make_film(s, 3, 6); }, 0x20016,
     "V304:Invalid video progressive sequence/pulldown combination, should be progressive"},
    {2, pal, [](auto& s) { make_film(s, 3, 0), s.repeatfirst = 1; }, 0x20025,
     "V305:Invalid video repeatfirst/pulldown combination, should be 0"},
    {2, pal, [](auto& s) { s.motion_data[2].syb = 8; }, 0x20042,
     "V164:Invalid video motion_data[2].syb(8)/back_vert_f_code(1) combination"},
    // A margin must leave part of the buffer, here DVD's 112 units of 16,384 bits.
    {4, pal, [](auto& s) { s.vbv_margin = 100; }, 0x20043,
     "V306:Invalid video vbv margin (100), range is 0 .. 99 percent"},
    {4, pal, [](auto& s) { s.vbv_margin = -1; }, 0x20043,
     "V307:Invalid video vbv margin (2147483647 bits), must be below the vbv buffer size "
     "(1835008 bits)"},
    {4, pal, [](auto& s) { s.frame_rate_code = 4; }, 0x2002b,
     "V086:Invalid video horizontal size(720)/vertical size(576)/frame rate(29.97fps) combination"},
    {1, pal, [](auto& s) { s.frame_rate_code = 4; }, 0x20030,
     "V139:Invalid video constrained parameters setting (1) for width/height/frame rate"},
    {1, pal, [](auto& s) { s.bit_rate = 1'151'930; }, 0x104,
     "V094:Invalid video bit rate (1151930) for VCD, range is 1140000 .. 1151929"},
    {3, pal, [](auto& s) { s.horizontal_size = 720; }, 0x803,
     "V100:Invalid video horizontal size (720) for SVCD, should be 480"},
    {14, pal, [](auto& s) {
         resize(s, 352, 288);
         s.write_picture_display_extension = 1, s.frame_centre_horizontal_offset = -700;
     }, 0x4016, "V256:Invalid video horizontal size(352)/frame centre horizontal offset(-700) "
                "combination for DVD-VR, offset range is -656 .. 656"},
    {15, pal, [](auto& s) { s.max_bit_rate = 2e6; }, 0x20009,
     "V140:Invalid video bit rate(2000000)/constrained(1) combination, must be <= 1856000"},
    {13, ntsc, [](auto& s) { s.constant_bitrate = 1, s.fixed_vbv_delay = 0; }, 0x4017,
     "V257:Invalid constrained parameters flag (0) for MPEG-1 DVD, should be 1"},
    {8, pal, [](auto& s) { s.horizontal_size = 640; }, 0x12006,
     "V176:Invalid video horizontal size(640)/vertical size(576) combination for DVB SDTV, "
     "vertical size should be 480"},
    {11, ntsc, [](auto& s) { s.max_bit_rate = 20e6; }, 0x15003,
     "V234:Invalid video bit rate(20000000) for ATSC, must be <= 19400000"},
    {24, ntsc, [](auto& s) { s.bit_rate = 3'180'001; }, 0x17007,
     "V407:Invalid video bitrate (3180001) for SD CableLabs, should be <= 3180000 Mbps"},
    {10, ntsc, [](auto& s) { s.progressive_sequence = 0; }, 0x14008,
     "V209:Invalid video progressive sequence (0) for DVHS HDTV, should be 1"},
    {10, ntsc, [](auto& s) { resize(s, 1440, 1080), s.frame_rate_code = 4; }, 0x14008,
     "V215:Invalid video progressive sequence (1) for DVHS HDTV, should be 0"},
    {10, ntsc, [](auto& s) { resize(s, 1920, 1080), s.frame_rate_code = 4, s.aspect_ratio = 2; },
     0x14007, "V219:Invalid video aspect ratio for DVHS HDTV, should be 16:9"},
    {9, ntsc, [](auto& s) { s.frame_rate_code = 5; }, 0x13004,
     "V187:Invalid video frame rate (30.00) for NTSC MicroMV, should be 29.97 fps"},
    {18, pal, [](auto& s) { resize(s, 720, 576); }, 0x16004,
     "V271:Invalid video frame rate (25.00) for PAL HDV 576P HD1, should be 50 fps"},
    {19, pal, [](auto& s) { s.bit_rate = 24'999'999.9; }, 0x1600a,
     "V284:Invalid video bitrate (24999999) for HDV HD2, should be 25000000 Mbps"},
    {28, pal, [](auto& s) { s.bit_rate = 25'000'000.5; }, 0x18506,
     "V709:Invalid bitrate (25000000) for 25Mbit D10:IMX, should be 25Mbit"},
    // Any constant_bitrate but 0 codes at constant rate at bit_rate.
    {4, pal, [](auto& s) { s.constant_bitrate = 2, s.bit_rate = 12e6; }, 0x400b,
     "V125:Invalid video bit rate (12000000) for DVD, should be <= 9800000"},
    {3, pal, [](auto& s) { s.constant_bitrate = 2, s.bit_rate = 5e6; }, 0x80a,
     "V107:Invalid video bit rate (5000000) for SVCD, should be <= 2646848"},
    {37, pal, [](auto& s) { s.constant_bitrate = 2, s.bit_rate = 30e6; }, 0x1800f,
     "V616:Invalid CBR bitrate for VBR XDCAM, should be VBR"},
    {33, pal, [](auto& s) { s.i_frame_distance = 16; }, 0x1800a,
     "V613:Invalid GOP-structure (N=16, M=3) for XDCAM, should be N <= 15, M = 3"},
    {25, pal, [](auto& s) { resize(s, 1280, 720), make_film(s, 1, 1); }, 0x19000,
     "V511:Invalid pulldown flag, should be 3:2p or 2:3p"},
    // Pulldown raises the rate that the stream carries, and the level and the format judge that.
    {4, pal, [](auto& s) { make_film(s, 3, 6), s.progressive_sequence = 1, s.topfirst = 0; },
     0x20028, "V079:Invalid video level/frame rate(50.00fps) combination"},
    {4, ntsc, [](auto& s) { make_film(s, 1, 4), s.progressive_sequence = 1, s.topfirst = 0; },
     0x20028, "V079:Invalid video level/frame rate(59.94fps) combination"},
    {11, ntsc, [](auto& s) { make_film(s, 1, 4), s.progressive_sequence = 1, s.topfirst = 0; },
     0x2002b, "V086:Invalid video horizontal size(1920)/vertical size(1080)/frame rate(59.94fps) "
              "combination"},
    {32, ntsc, [](auto& s) { make_film(s, 1, 5), s.progressive_sequence = 1, s.topfirst = 0; },
     0x2002b, "V086:Invalid video horizontal size(1440)/vertical size(1080)/frame rate(59.94fps) "
              "combination"},
    {2, pal, [](auto& s) { resize(s, 720, 576), make_film(s, 1, 1); }, 0x2002b,
     "V086:Invalid video horizontal size(720)/vertical size(576)/frame rate(29.97fps) combination"},
    {35, pal, [](auto& s) { make_film(s, 3, 7); }, 0x18005,
     "V606:Invalid frame rate code (6) for XDCAM HD, should be 1, 3 or 4"},
    {25, pal, [](auto& s) { s.display_horizontal_size = 1440; }, 0x19000,
     "V503:Invalid aspect ratio, should be 4:3"},
    {27, pal, [](auto& s) { resize(s, 720, 576); }, 0x19500,
     "V810:Invalid color primaries, should be 5"},
};

// The code belongs to the first number listed. DVD's buffer holds 112 * 16,384 = 1,835,008 bits,
// so a margin of 1,835,007 bits passes and one more gives V307. The top bit marks a margin in bits
// and the other 31 hold the count, which is why -1 reads as 2147483647 bits. The NaN rows matter
// because NaN compares false with both ends of a range, so a plain test for too low or too high
// would let it through.
const broken_preset all_breaches[] = {
    {4, pal, [](auto& s) { s.aspect_ratio = 0, s.dc_precision = 4; }, 0x20007, "V038 V056 V123"},
    {9, pal, [](auto& s) { s.bit_rate = NAN; }, 0x20009, "V041"},
    {2, pal, [](auto& s) { s.min_bit_rate = NAN; }, 0x2000c, "V042"},
    {2, pal, [](auto& s) { s.avg_bit_rate = NAN; }, 0x2000b, "V043"},
    {2, pal, [](auto& s) { s.max_bit_rate = NAN; }, 0x2000a, "V044"},
    {2, pal, [](auto& s) { s.min_bit_rate = s.avg_bit_rate = s.max_bit_rate = 0; }, 0x2000a, "V300"},
    {2, pal, [](auto& s) { s.profile = 7, s.level = 15, resize(s, 4096, 2160); }, 0, ""},
    {2, pal, [](auto& s) { s.level = 15, resize(s, 1920, 1080); }, 0x20004,
     "V031 V032 V033 V034 V035 V072"},
    {2, pal, [](auto& s) { s.level = 9; }, 0x20020, "V071"},
    {2, pal, [](auto& s) { s.profile = 5, s.level = 4, s.p_frame_distance = 1; }, 0x20021,
     "V072 V080 V081 V084 V085 V086 V087"},
    {2, pal, [](auto& s) { s.profile = 7, resize(s, 1 << 20, 1 << 20); }, 0x20004,
     "V031 V032 V033 V084 V085 V086"},
    {0, pal, [](auto& s) { s.altscan_tab[0] = s.qscale_tab[1] = 1; }, 0x20037, "V152 V150"},
    {1, ntsc, [](auto& s) { s.frame_rate_code = 1; }, 0, ""},
    {1, ntsc, [](auto& s) { s.frame_rate_code = 5; }, 0x100, "V089 V090"},
    {4, ntsc, [](auto& s) { make_film(s, 1, 2); }, 0, ""},
    {2, ntsc, [](auto& s) { make_film(s, 4, 6); }, 0x20016, "V303 V304"},
    {4, ntsc, [](auto& s) { make_film(s, 1, 0); }, 0x4000, "V110 V112"},
    {4, pal, [](auto& s) { s.horizontal_size = 544; }, 0x4002, "V130"},
    {4, pal, [](auto& s) { s.vbv_margin = 99; }, 0, ""},
    {4, pal, [](auto& s) { s.vbv_margin = static_cast<int32_t>(ZENTRA_VBV_MARGIN_IN_BITS | 1'835'007); }, 0, ""},
    {4, pal, [](auto& s) { s.vbv_margin = static_cast<int32_t>(ZENTRA_VBV_MARGIN_IN_BITS | 1'835'008); },
     0x20043, "V307"},
    {4, pal, [](auto& s) { s.constant_bitrate = 2, s.bit_rate = 9.8e6; }, 0, ""},
    {14, pal, [](auto& s) { s.horizontal_size = 544; }, 0, ""},
    {12, ntsc, [](auto& s) { s.frame_rate_code = 7; }, 0x2002b, "V086 V232 V246"},
    // 29.97 Hz pictures in a 59.94 Hz progressive sequence, each shown twice
    {18, ntsc, [](auto& s) { resize(s, 720, 480), s.frame_rate_code = 7, s.repeatfirst = 1; }, 0,
     ""},
    {25, ntsc, [](auto& s) { resize(s, 720, 480), make_film(s, 1, 2); }, 0, ""},
    {25, ntsc, [](auto& s) { resize(s, 720, 480), make_film(s, 1, 0); }, 0x19000, "V507"},
    {8, pal, [](auto& s) { make_film(s, 3, 7), s.progressive_sequence = 1, s.topfirst = 0; },
     0x20028, "V079 V086 V169"},
    {9, pal, [](auto& s) { make_film(s, 3, 6), s.progressive_sequence = 1, s.topfirst = 0; },
     0x20028, "V079 V086 V184"},
    {4, pal, [](auto& s) { make_film(s, 3, 6), s.progressive_sequence = 1, s.topfirst = 0; },
     0x20028, "V079 V086 V110"},
    {25, pal, [](auto& s) { resize(s, 1280, 720), make_film(s, 3, 6), s.progressive_sequence = 1; },
     0, ""},
};
// clang-format on

TEST(validator, reports_the_first_breach_with_its_code_and_values) {
    // Without options the validator stops at its first breach, so one message is expected. Limits
    // are judged on the double, while the message shows whole bits: 25,000,000.5 is refused though
    // it prints as 25000000, and 191,999.9 is not rounded up to a legal 192000.
    for (const broken_preset& c : first_breaches) {
        const mpeg_v_settings s = c.settings();
        const verdict v = check(&s);
        EXPECT_EQ(v.code, c.code) << c.expected;
        EXPECT_EQ(v.messages, std::vector<std::string>{c.expected});
    }
}

TEST(validator, lists_all_breaches_in_order_when_asked) {
    for (const broken_preset& c : all_breaches) {
        SCOPED_TRACE(&c - all_breaches);
        const mpeg_v_settings s = c.settings();
        const verdict v = check(&s, ZENTRA_CHECK_ALL);
        EXPECT_EQ(v.code, c.code);
        EXPECT_EQ(v.numbers(), c.expected);
    }
}

TEST(validator, exports_differ_only_in_printer_and_options) {
    mpeg_v_settings s = preset(ZENTRA_TYPE_SVCD);
    // This breaks an SVCD rule but no generic one, so ZENTRA_CHECK_GENERIC_ONLY passes the record
    // that the other calls refuse with 0x807.
    s.svcd_user_blocks = 0;
    EXPECT_EQ(check(&s, ZENTRA_CHECK_GENERIC_ONLY).code, ZENTRA_OK);
    EXPECT_EQ(zentraVideoCheckSettings(&s), 0x807);
    // This lookup returns null for err_printf too; the code must still come back, without a
    // message.
    EXPECT_EQ(zentraVideoCheckFirst([](const char*) { return zentra_function{}; }, &s), 0x807);
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(zentraVideoCheckFirst(get_callback, &s), 0x807);
    EXPECT_EQ(printed.size(), 1u);
    // Although a breach has just been reported, there is nothing further to fetch: the next code
    // is 0 and the last error string is empty.
    EXPECT_EQ(zentraVideoCheckNext(), 0);
    EXPECT_STREQ(zentraVideoGetLastErrString(), "");

    // A null record is answered with a code and message V165 instead of being read.
    const verdict null_record = check(nullptr);
    EXPECT_EQ(null_record.code, ZENTRA_FAILED);
    EXPECT_EQ(null_record.numbers(), "V165");
    EXPECT_EQ(zentraVideoCheckSettings(nullptr), ZENTRA_FAILED);
}

// Overwrites one of the record's words, and now and then one of its rates.
void damage(mpeg_v_settings& s, std::mt19937& random) {
    // Extremes are mixed with small numbers that are legal codes for many fields, so that a
    // damaged record can get past the early checks.
    constexpr int words[] = {INT_MIN, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 31, 352, 720, INT_MAX};
    constexpr double rates[] = {NAN, INFINITY, -INFINITY, -1, 0, 1e6, 1e300};
    constexpr size_t rate_offsets[] = {
        offsetof(mpeg_v_settings, bit_rate), offsetof(mpeg_v_settings, max_bit_rate),
        offsetof(mpeg_v_settings, avg_bit_rate), offsetof(mpeg_v_settings, min_bit_rate)};
    const auto pick = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
    auto* bytes = reinterpret_cast<uint8_t*>(&s);

    // Pick a multiple of four within the record. From performance on, the words lie one byte
    // further, so the offset moves up by one to land on a word and not across two.
    size_t offset = random() % (sizeof s / 4) * 4;
    if (offset >= offsetof(mpeg_v_settings, performance))
        ++offset;
    // After that shift the offset is odd, hence the unaligned store.
    store_unaligned(bytes + offset, pick(words));
    if (random() % 32 == 0)
        store_unaligned(bytes + pick(rate_offsets), pick(rates));
}

TEST(validator, is_safe_on_any_record_and_both_modes_agree_on_the_first_breach) {
    // The fixed seed repeats the same records on the next run, so the round number in a failed
    // assertion is enough to find the case again.
    std::mt19937 random(1);
    // The leading char moves settings off the eight-byte boundary, so that its fields are read at
    // misaligned addresses.
    struct alignas(8) {
        char misalignment;
        mpeg_v_settings settings;
    } holder;
    mpeg_v_settings& s = holder.settings;

    for (int round = 0; round < 10'000; ++round) {
        s = sized_preset(round % ZENTRA_TYPE_COUNT, random() % 2 ? pal : ntsc);
        // % binds before <<, so the count is a power of two from 1 to 256: light damage leaves
        // most of a preset intact, heavy damage piles up breaches.
        for (int count = 1 << random() % 9; count > 0; --count)
            damage(s, random);

        verdict all = check(&s, ZENTRA_CHECK_ALL);
        const verdict first = check(&s);
        // Cut the full list to its first message, or to nothing for a valid record. If a breach
        // came without a message, resize would add an empty string here, which an empty list from
        // the other mode does not match.
        all.messages.resize(all.code == ZENTRA_OK ? 0 : 1);
        ASSERT_EQ(first.code, all.code) << round;
        ASSERT_EQ(first.messages, all.messages) << round;

        // A code below ZENTRA_BREACH_GENERIC is success or a breach of one format's rules, such as
        // 0x807. The generic rules are then met, and settings_to_context has to yield a usable
        // result.
        if (first.code < ZENTRA_BREACH_GENERIC) {
            sequence_params sequence;
            settings_to_context(s, sequence);
            // A product above 0 rules out a zero in either factor. It is formed in 64 bits because
            // 1920 x 1088 has 8,160 macroblocks, and 8,160 * 1,080,000 does not fit in 32.
            ASSERT_GT(sequence.geometry.mb_count * int64_t{sequence.frame_period}, 0) << round;
        }
    }
}

} // namespace
} // namespace zentra
