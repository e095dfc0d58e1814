// Single syntax elements, against bits worked out from ISO/IEC 13818-2 and 11172-2.
#include "coding/block_coder.h"
#include "coding/mb_header.h"
#include "coding/rig.h"
#include "coding/time_code.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

// Lets the expected bits be grouped by syntax element for the reader.
std::string digits(std::string grouped) {
    std::erase(grouped, ' ');
    return grouped;
}

// Runs `write` on a fresh writer and returns exactly the bits that it wrote, as a text of 0 and 1.
template <typename Write>
std::string bits_of(Write write) {
    output_rig rig;
    bits_ensure(rig.writer, 1024);
    write(rig.writer);
    // Read before bytes(), which pads the stream to a whole byte; the padding would otherwise show
    // up in the text.
    const uint64_t count = rig.writer.bit_count;
    const byte_string& bytes = rig.bytes();
    std::string text;
    // The first bit is the highest of its byte, so bit 10 is found in byte 1 after a shift by 5.
    for (size_t bit = 0; bit < count; ++bit)
        text += "01"[bytes[bit / 8] >> (7 - bit % 8) & 1];
    return text;
}

// MPEG-1 has a short form of 8 bits up to 127 either way and a long one of 16 bits beyond that. In
// the long form -255 is 1000 0000 followed by -255 + 256 = 1. MPEG-2 has a single form of 12 bits.
TEST(block_syntax, escapes_at_the_limits_of_their_forms) {
    const struct {
        bool is_mpeg2;
        int level;
        const char* code;
    } cases[] = {{false, 127, "0111 1111"},           {false, -127, "1000 0001"},
                 {false, 128, "0000 0000 1000 0000"}, {false, -128, "1000 0000 1000 0000"},
                 {false, 255, "0000 0000 1111 1111"}, {false, -255, "1000 0000 0000 0001"},
                 {true, 2047, "0111 1111 1111"},      {true, -2047, "1000 0000 0001"},
                 {true, 1, "0000 0000 0001"}};
    for (const auto& each : cases) {
        block levels{};
        // A lone level in the last position has a run of 63, for which the tables have no code.
        // That is why even level 1 is written as an escape.
        levels[63] = each.level;
        const std::string written = bits_of([&](bit_writer& writer) {
            fast_writer out(writer);
            const block_coding_slots coders = install_block_coders({.is_mpeg2 = each.is_mpeg2}, {});
            put_non_intra_block(out, coders, levels, uint64_t{1} << 63);
        });
        // The escape code and the run of 63 come first, and 10 ends the block.
        EXPECT_EQ(written, digits("0000 01 111111") + digits(each.code) + "10");
    }
}

// An increment of 67 is 33 + 33 + 1, so two escapes precede the code for 1. With f_code 2 each
// motion code is followed by one residual bit. Vertical field vectors are coded at half their
// stored value: 6 goes out as 3, with motion code 2 and residual 0, and -2 goes out as -1.
TEST(macroblock_syntax, two_escapes_and_field_vectors) {
    picture_params picture{.picture_coding_type = p_picture};
    picture.f_code[forward] = {2, 2};
    mb_record mb{.mb_type = mb_forward, .motion_type = motion_field};
    mb.mv[0][forward] = {4, 6};
    mb.mv[1][forward] = {2, -2};
    mb.field_select[0][forward] = 1;
    slice_state slice{.address_increment = 67};

    EXPECT_EQ(bits_of([&](bit_writer& writer) { put_mb_header(writer, slice, picture, mb, 6); }),
              digits("00000001000 00000001000 1  001 01  1 0010 1 0010 0  0 010 1 011 0"));
    // The predictors keep the scale of frame lines, so they hold 6 and -2 and not the halved
    // values that were coded.
    EXPECT_EQ(slice.pmv, mb.mv);
}

TEST(slice_syntax, rows_of_a_very_tall_picture_have_an_extension) {
    const auto header = [](int height) {
        return bits_of([&](bit_writer& writer) {
                   // Row 130 has the slice number 131, which still fits the start code at height
                   // 2800. Above that the number is split: 130 is 1 * 128 + 2, so the start code
                   // ends in 2 + 1 = 3 and the extension is 001. Quantiser 48 has code 22 on the
                   // non-linear scale.
                   start_slice(writer, plain_sequence({32, height}), {.q_scale_type = true}, 130, 0,
                               48);
               })
            .substr(24);
    };
    EXPECT_EQ(header(2800), digits("1000 0011  10110 0"));
    EXPECT_EQ(header(2816), digits("0000 0011  001 10110 0"));
}

parsed_sequence written_and_parsed(const sequence_params& sequence) {
    output_rig rig;
    sequence_user_data none;
    put_sequence_header(rig.writer, rig.unit, sequence, sequence.bit_rate, none);
    return parse_stream(rig.bytes()).sequence;
}

// Each value is too large for its field in the plain header: sizes beyond 4095 do not fit 12 bits,
// nor does a buffer size of 1400 fit 10 bits.
TEST(sequence_header, large_values_go_on_in_the_extension) {
    sequence_params sequence = plain_sequence({4112, 8208, chroma_422});
    sequence.profile = ZENTRA_PROFILE_422;
    sequence.level = ZENTRA_LEVEL_UNLIMITED;
    sequence.rate_control_mode = constant_rate;
    sequence.bit_rate = 300'000'001;
    sequence.vbv_buffer_size = 1400;

    const parsed_sequence parsed = written_and_parsed(sequence);
    EXPECT_EQ(parsed.format, (picture_format{4112, 8208, chroma_422}));
    EXPECT_EQ(parsed.profile_and_level, 0x82);
    // The rate is stored in units of 400 bits a second and rounded up: 300,000,001 takes 750,001
    // units.
    EXPECT_EQ(parsed.bit_rate, 300'000'400);
    EXPECT_EQ(parsed.vbv_buffer_size, 1400 * 16384);
}

// Pulldown 1 and 2 show 5 pictures for 4 coded ones, 4 and 5 show 5 for 2, and 6 shows each one
// twice. So 24 Hz, code 2, becomes 30 Hz with pulldown 1 and 60 Hz with pulldown 4.
TEST(sequence_header, pulldown_raises_the_frame_rate) {
    const struct {
        int pulldown, code;
        bool progressive;
        int shown;
    } cases[] = {{0, 1, false, 1}, {2, 1, false, 4}, {1, 2, false, 5},
                 {5, 1, true, 7},  {4, 2, true, 8},  {6, 3, true, 6}};
    for (const auto& each : cases) {
        sequence_params sequence = plain_sequence({64, 64});
        sequence.pulldown = each.pulldown;
        sequence.frame_rate_code = each.code;
        sequence.progressive_sequence = each.progressive;
        EXPECT_EQ(written_and_parsed(sequence).frame_rate_code, each.shown);
    }
}

TEST(sequence_header, user_data_goes_out_once_or_always_and_never_with_a_start_code) {
    // Two zeros at the end are accepted, while 0, 0, 1 is the prefix of a start code and keeps the
    // whole record out.
    const byte_string harmless = {'a', 0, 0}, harmful = {'a', 0, 0, 1, 'b'};
    const struct {
        sequence_user_data user_data;
        int written;
    } cases[] = {{{harmless, false}, 1}, {{harmless, true}, 2}, {{harmful, true}, 0}};
    // Taken by value, so that both headers work on one record that is not const. Data marked false
    // goes out with the first header only.
    for (auto each : cases) {
        output_rig rig;
        for (int header = 0; header < 2; ++header)
            put_sequence_header(rig.writer, rig.unit, plain_sequence({64, 64}), 0, each.user_data);
        EXPECT_EQ(std::ranges::count(rig.stream.notices, ZENTRA_AUX_USER_DATA, &notice::code),
                  each.written);
        EXPECT_EQ(rig.unit.header_flags, ZENTRA_HEADER_SEQUENCE | ZENTRA_HEADER_SEQUENCE_USER_DATA);
    }
}

// A progressive sequence shows the frame one, two or three times. Otherwise the offsets count
// fields: two, or three if the first one is repeated.
TEST(picture_header, has_a_frame_centre_offset_for_each_field_or_frame_shown) {
    const struct {
        bool progressive_sequence, top_field_first, repeat_first_field;
        size_t offsets;
    } cases[] = {{true, false, false, 1},
                 {true, false, true, 2},
                 {true, true, true, 3},
                 {false, true, false, 2},
                 {false, false, true, 3}};
    for (const auto& each : cases) {
        sequence_params sequence = plain_sequence({64, 64});
        sequence.progressive_sequence = each.progressive_sequence;
        sequence.write_sequence_display_extension = sequence.write_picture_display_extension = true;
        sequence.frame_centre_offsets.fill({-2, 3});
        const std::string written = bits_of([&](bit_writer& writer) {
            unit_marks unit;
            put_picture_header(writer, unit, sequence,
                               {.top_field_first = each.top_field_first,
                                .repeat_first_field = each.repeat_first_field});
        });

        // The extension start code and identifier are followed by -2 and 3 in 16 bits each, every
        // one with a marker bit after it.
        std::string expected = "10110101 0111";
        for (size_t offset = 0; offset < each.offsets; ++offset)
            expected += "1111111111111110 1 0000000000000011 1";
        expected = digits(expected);
        // One offset makes 12 + 34 = 46 bits, which are filled up with zeros to 48.
        expected.resize(round_up(expected.size(), 8), '0');
        EXPECT_TRUE(written.ends_with(expected)) << written;
    }
}

sequence_params timed_sequence(int frame_rate_code, int pulldown, bool progressive, bool drop) {
    return {.progressive_sequence = progressive,
            .frame_rate_code = frame_rate_code,
            .frame_rate = frame_rate_of(frame_rate_code),
            .pulldown = pulldown,
            .drop_frame_flag = drop};
}

// The picture number counts coded pictures, the time code those on display: 1440 pictures at code
// 1 with pulldown 2 are shown as 1800. Hours wrap after 24. Drop frame applies at 29.97 Hz but not
// at 25 Hz, and skips numbers 0 and 1 in each minute except every tenth. Hence picture 1800 is
// 0:01:00:02, while 17982 is exactly ten minutes.
TEST(time_codes, follow_the_clock_of_the_display) {
    const struct {
        sequence_params sequence;
        uint32_t picture;
        std::array<uint32_t, 4> time;
        bool drop_frame = false;
    } cases[] = {{timed_sequence(3, 0, false, true), 100, {0, 0, 4, 0}},
                 {timed_sequence(3, 0, false, false), 25 * 3600 * 25 + 1, {1, 0, 0, 1}},
                 {timed_sequence(4, 0, false, false), 1800, {0, 1, 0, 0}},
                 {timed_sequence(4, 0, false, true), 1799, {0, 0, 59, 29}, true},
                 {timed_sequence(4, 0, false, true), 1800, {0, 1, 0, 2}, true},
                 {timed_sequence(4, 0, false, true), 17981, {0, 9, 59, 29}, true},
                 {timed_sequence(4, 0, false, true), 17982, {0, 10, 0, 0}, true},
                 {timed_sequence(4, 0, false, true), 107892, {1, 0, 0, 0}, true},
                 {timed_sequence(1, 2, false, true), 1440, {0, 1, 0, 2}, true},
                 {timed_sequence(2, 1, false, false), 28, {0, 0, 1, 5}},
                 {timed_sequence(2, 4, true, false), 28, {0, 0, 1, 10}},
                 {timed_sequence(3, 6, true, false), 28, {0, 0, 1, 6}}};
    for (const auto& each : cases) {
        const time_code_fields code = stream_time_code(each.sequence, each.picture);
        EXPECT_EQ((std::array{code.hours, code.minutes, code.seconds, code.pictures}), each.time);
        EXPECT_EQ(code.drop_frame_flag, each.drop_frame);
    }
}

TEST(time_codes, user_data_counts_pairs_of_pictures_above_30_hz) {
    // 12:34:56 and picture 57 of 60, which is pair 28.
    const std::string written = bits_of([](bit_writer& writer) {
        put_time_code_user_data(writer, timed_sequence(2, 4, true, false), 45296 * 24 + 23);
    });
    // Skips the 32 bits of the start code. The time follows in decimal digits of four bits,
    // smallest unit first: 28, 56, 34, 12.
    EXPECT_EQ(written.substr(32),
              digits("0000000000000001 00000011  0 0 10 1000 0101 0110 1  0011 0100 0001 0010 1"
                     "0000000000000000 1 0000000000000000 1 0000"));
}

} // namespace
} // namespace zentra::test
