// The judges are tried on streams from another encoder, good and spoilt: a check that cannot fail
// proves nothing.
#include "support/judges.h"
#include "support/random_stream.h"
#include "support/splice.h"
#include "support/vbv_verifier.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <ranges>

namespace zentra::test {
namespace {

using enum vbv_fault_kind;

constexpr picture_format small{176, 144};
const std::string constant_rate =
    " -bf 2 -g 12 -b:v 400k -minrate 400k -maxrate 400k -bufsize 163840";

const clip& ordinary_clip() {
    static const clip pictures = scene_cuts(small, 50, 20) + black(small, 25);
    return pictures;
}

void set_bits(byte_string& stream, size_t first_bit, int count, uint32_t value) {
    for (size_t bit = first_bit; count-- > 0; ++bit) {
        const uint8_t mask = 0x80 >> bit % 8;
        stream[bit / 8] = value >> count & 1 ? stream[bit / 8] | mask : stream[bit / 8] & ~mask;
    }
}

// These two change the first sequence header, which is the one that the verifier goes by.
byte_string with_bit_rate(byte_string stream, int bit_rate) {
    set_bits(stream, 64, 18, bit_rate / 400);
    return stream;
}

byte_string with_buffer(byte_string stream, int bits) {
    set_bits(stream, 83, 10, bits / 16384);
    return stream;
}

template <typename Change>
byte_string with_delays(byte_string stream, Change change) {
    const parsed_stream parsed = parse_stream(stream);
    for (size_t n = 0; n < parsed.pictures.size(); ++n)
        set_bits(stream, 8 * parsed.pictures[n].start_code_offset + 45, 16,
                 change(n, parsed.pictures[n].vbv_delay));
    return stream;
}

// Flags film for 3:2 pulldown in an interlaced sequence of 30 Hz, leaving all else alone.
byte_string with_pulldown(byte_string stream, int repeat_period) {
    for (const parsed_picture& picture : parse_stream(stream).pictures) {
        if (picture.has_sequence_header) {
            set_bits(stream, 8 * picture.offset + 60, 4, 5);
            set_bits(stream, 8 * (picture.offset + 16) + 12, 1, 0); // progressive_sequence
        }
        const size_t extension = picture.start_code_offset + (picture.type == 'I' ? 8 : 9);
        set_bits(stream, 8 * (extension + 4) + 30, 1, picture.display_number % repeat_period == 0);
    }
    return stream;
}

TEST(judges, both_decoders_return_the_pictures_in_order) {
    const std::pair<picture_format, const char*> cases[] = {
        {{170, 130}, "-c:v mpeg1video"},
        {{176, 144}, "-c:v mpeg2video -flags +ildct+ilme"},
        {{170, 130, 2}, "-c:v mpeg2video"}};
    for (const auto& [format, codec] : cases) {
        SCOPED_TRACE(codec);
        const clip source = interlaced_texture(format, 7);
        const byte_string stream = ffmpeg_encode(source, codec + std::string(" -q:v 2 -bf 2"));
        const parsed_stream headers = parse_stream(stream);
        EXPECT_EQ(headers.sequence.format, format);
        EXPECT_EQ(headers.coding_order(), "IPBBPBB");
        EXPECT_EQ(headers.display_order(), "IBBPBBP");

        for (const decoded& result : {ffmpeg_decode(stream), mpeg2dec_decode(stream)}) {
            ASSERT_EQ(result.complaints, "");
            EXPECT_GT(worst_psnr(result.pictures, source), 36);
            EXPECT_LT(psnr(result.pictures[1], source[0]), 33);
        }
    }
}

TEST(judges, damage_is_noticed) {
    const clip source = footage(small, 5);
    byte_string stream = ffmpeg_encode(source, "-c:v mpeg2video -q:v 2");
    ASSERT_TRUE(ffmpeg_decode(stream).ok());

    const auto middle = stream.begin() + parse_stream(stream).pictures[0].size / 2;
    std::fill_n(middle, 40, 0);
    EXPECT_FALSE(ffmpeg_decode(stream).ok());
    EXPECT_LT(worst_psnr(mpeg2dec_decode(stream).pictures, source), 36);
    EXPECT_FALSE(ffmpeg_decode({}).ok());
}

// Of the picture coding extension of a P picture only the f_codes, intra_dc_precision and
// picture_structure are left: the decoders read on into the start code behind it, and so do their
// judges. The parser that reads our own streams holds each header to its own bytes.
TEST(judges, a_coding_extension_cut_short_is_read_on_as_decoders_read_it) {
    const clip source = interlaced_texture(small, 7);
    byte_string stream = ffmpeg_encode(source, "-c:v mpeg2video -flags +ilme+ildct -top 1 -bf 2");
    const parsed_picture predicted = parse_stream(stream).pictures.at(1);
    ASSERT_TRUE(predicted.type == 'P' && predicted.top_field_first);
    const auto extension = stream.begin() + predicted.start_code_offset + 9;
    ASSERT_EQ(extension[3], 0xB5);
    stream.erase(extension + 7, extension + 9);

    EXPECT_THROW(parse_stream(stream), std::out_of_range);
    const parsed_stream cut = parse_stream_as_decoders(stream);
    EXPECT_EQ(cut.pictures.size(), 7u);
    EXPECT_FALSE(cut.pictures[1].top_field_first);
    for (const decoded& result : {ffmpeg_decode(stream), mpeg2dec_decode(stream)}) {
        ASSERT_EQ(result.complaints, "");
        EXPECT_GT(worst_psnr(result.pictures, source), 30);
    }
}

TEST(judges, a_first_field_that_ends_the_stream_is_spliced_alone) {
    const byte_string whole = random_stream({.field_pairs = true, .coding_order = "IP"});
    const std::vector<parsed_picture> fields = parse_stream(whole).pictures;
    ASSERT_EQ(fields.size(), 4u);
    const byte_string cut(whole.begin(), whole.begin() + fields[3].offset);
    const splice parts = as_precoded(cut);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[1].coded == byte_string(cut.begin() + fields[2].offset, cut.end()));
}

TEST(vbv_verifier, constant_rate) {
    for (const std::string codec : {"mpeg1video", "mpeg2video"}) {
        SCOPED_TRACE(codec);
        const byte_string good = ffmpeg_encode(ordinary_clip(), "-c:v " + codec + constant_rate);
        const vbv_report report = verify_vbv(good);
        EXPECT_TRUE(report.ok() && report.constant_rate) << report;

        // The black pictures are stuffed up to the brim, so there is no room to spare.
        EXPECT_GT(verify_vbv(with_buffer(good, 163840 - 16384)).count(overflow), 0);
        EXPECT_GT(verify_vbv(with_bit_rate(good, 399'600)).count(too_fast), 0);
        EXPECT_EQ(verify_vbv(with_delays(
                                 good, [](size_t n, int delay) { return n == 9 ? 0xFFFF : delay; }))
                      .count(malformed),
                  1);

        // Every picture is removed earlier, until one is missing 800 bits.
        const auto first = report.fullness_after.begin();
        const int early = (*std::min_element(first, first + 50) + 800) * 90 / 400;
        const vbv_report hasty =
            verify_vbv(with_delays(good, [&](size_t, int delay) { return delay - early; }));
        ASSERT_GT(hasty.count(underflow), 0);
        EXPECT_NEAR(std::ranges::max(hasty.faults, {}, &vbv_fault::bits).bits, 800, 10);

        // A slower input is legal in MPEG-2 alone.
        const vbv_report slower = verify_vbv(with_bit_rate(good, 404'000));
        EXPECT_FALSE(slower.constant_rate);
        EXPECT_EQ(slower.ok(), codec == "mpeg2video") << slower;
    }
}

TEST(vbv_verifier, variable_rate) {
    const std::string limits = "-c:v mpeg2video -bf 2 -b:v 300k -maxrate 400k -bufsize 163840";
    const byte_string good = ffmpeg_encode(ordinary_clip(), limits);
    const vbv_report report = verify_vbv(good);
    EXPECT_TRUE(report.ok() && !report.has_delays) << report;
    EXPECT_GT(verify_vbv(with_bit_rate(good, 100'000)).count(underflow), 0);

    // The same limits in the header, but noise at a quantiser that cannot keep them.
    const byte_string starved = ffmpeg_encode(noise(small, 6), limits + " -qmax 4 -v fatal");
    EXPECT_GT(verify_vbv(starved).count(underflow), 0);
}

// 3:2 pulldown at 30 Hz lasts as long as the film at 24 Hz, which the stream was rated for.
TEST(vbv_verifier, pulldown_stretches_the_time) {
    const clip source = noise({64, 48}, 200);
    const byte_string film = with_delays(
        ffmpeg_encode(
            source, "-c:v mpeg2video" + constant_rate + " -g 300 -rc_init_occupancy 100000", "24"),
        [](size_t, int) { return 0xFFFF; });
    const byte_string flagged = with_pulldown(film, 2);
    EXPECT_NEAR(parse_stream(flagged).mean_bit_rate(), parse_stream(film).mean_bit_rate(), 1);
    EXPECT_TRUE(verify_vbv(flagged).ok()) << verify_vbv(flagged);
    EXPECT_GT(verify_vbv(with_pulldown(film, 4)).count(underflow), 0);

    for (const auto duration : {ffmpeg_duration, mpeg2dec_duration}) {
        EXPECT_NEAR(duration(film), 200 / 24.0, 1e-3);
        EXPECT_NEAR(duration(flagged), 200 / 24.0, 1e-3);
        EXPECT_NEAR(duration(with_pulldown(film, 4)), 200 * 2.25 / 60, 1e-3);
    }
}

} // namespace
} // namespace zentra::test
