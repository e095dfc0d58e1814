// The planner and rate control behind the public interface, on synthetic pictures.
#include "runtime/test_seams.h"
#include "support/own_decoder.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"
#include "support/vbv_verifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>

namespace zentra::test {
namespace {

// Requests alone, in pairs and in a row, from the first picture to past the ring's end.
std::vector<forced_type_entry> awkward_requests(uint32_t user_flags) {
    // The gaps between these frames matter: 0 and 1 touch, 7 to 9 run on, 5 stands near them, and
    // 511, 512 and 514 need a source of more than 514 pictures. With the sweep's clip of 50
    // pictures, the requests from 141 on lie past its end and have to do no harm.
    std::vector<forced_type_entry> list;
    for (const uint32_t frame : {0, 1, 5, 7, 8, 9, 40, 141, 142, 300, 511, 512, 514})
        list.push_back({frame, user_flags});
    // The encoder is handed only a pointer to the first entry and no count, so this entry marks
    // where the list stops.
    list.push_back({ZENTRA_FORCED_TYPES_END, 0});
    return list;
}

// Rebuilds the display order from the coded order and compares it with 0, 1, 2 and so on, so that
// one comparison catches a lost, a doubled and a misplaced picture. `count` must be at least 1, as
// the first picture is looked at. A failed ASSERT leaves this helper only, and the caller goes on
// with its next case.
void expect_each_picture_once(const encoded& result, ptrdiff_t count) {
    ASSERT_TRUE(result.ok());
    // An encoding can end with success and still have logged a complaint among its infos, so the
    // status alone is not enough.
    EXPECT_FALSE(result.printed.infos.mentions("ERR") || result.printed.infos.mentions("SANITY"));
    const parsed_stream stream = parse_stream(result.bytes);
    ASSERT_EQ(std::ssize(stream.pictures), count);
    EXPECT_TRUE(stream.pictures[0].type == 'I' && stream.pictures[0].has_sequence_header);

    // A decoder shows a B picture at once, and an anchor when the next one arrives.
    std::vector<int> shown, in_order(count);
    std::optional<int> held;
    for (const parsed_picture& picture : stream.pictures) {
        // For the first anchor the exchange gives back an empty value, so nothing is shown yet. A
        // B picture must leave `held` alone, which is why the exchange is in the other branch.
        const std::optional<int> due = picture.type == 'B'
                                           ? picture.display_number
                                           : std::exchange(held, picture.display_number);
        if (due)
            shown.push_back(*due);
    }
    // No later anchor releases the last one, so it is added here. The -1 for a stream without an
    // anchor matches no picture number and makes the comparison fail.
    shown.push_back(held.value_or(-1));
    std::iota(in_order.begin(), in_order.end(), 0);
    EXPECT_EQ(shown, in_order);
}

TEST(gop_sweep, each_picture_appears_once_and_an_i_picture_first) {
    const scoped_machine machine({.processors = 1});
    // At 530 pictures the clip reaches beyond the last request, at 514. Only some of the runs use
    // it all; the others take its first 50 pictures.
    const clip past_the_ring = scene_cuts({32, 32}, 530, 23);
    const clip opening(past_the_ring.begin(), past_the_ring.begin() + 50);
    analysis_record force_first{};
    force_first.forced_type = ZENTRA_FORCE_I;
    uint32_t run = 0;
    // Nine pairs with three sets of flags make 27 runs. The pairs include a distance larger than
    // the length, as in 1 and 3 or 2 and 8.
    for (const auto& [length, distance] :
         {std::pair{1, 1}, {1, 3}, {2, 8}, {3, 3}, {4, 3}, {5, 1}, {15, 3}, {8, 8}, {128, 8}}) {
        for (const uint32_t flags : {ZENTRA_VIDEO_SCENE_CHECK, ZENTRA_VIDEO_LEADING_B,
                                     ZENTRA_VIDEO_CLOSED_GOPS | ZENTRA_VIDEO_PRE_ANALYSIS}) {
            SCOPED_TRACE(testing::Message() << length << ' ' << distance << ' ' << flags);
            mpeg_v_settings settings = with_gop(small_settings(32, 32), length, distance);
            settings.video_flags = flags;
            // Runs 0, 4, 8 and so on to 24 take the long clip. This reads `run` before the next
            // statement increments it, so both choices belong to the same run.
            const clip& source = run % 4 == 0 ? past_the_ring : opening;
            // The remainder by 7 keeps the flags from moving in step with the choice of clip. The
            // long runs 0, 4, 8, 12, 16, 20 and 24 get flags 0, 0, 1, 1, 2, 2 and 3, so the long
            // clip meets all four values; a plain remainder by 4 would give it 0 each time.
            const auto requests = awkward_requests(run++ % 7 % 4);
            // The options hold a pointer into `requests`, which therefore has to live until the
            // encoding is over.
            encode_options options{.two_pass = length == 4 || length == 128,
                                   .init_arguments = {{ZENTRA_INIT_FORCED_TYPES, requests.data()}}};
            options.extras = [&](int index) {
                return put_extras{0, {{ZENTRA_PUT_ANALYSIS, index == 0 ? &force_first : nullptr}}};
            };
            expect_each_picture_once(encode(settings, source, options), std::ssize(source));
        }
    }
}

// The sanitizers judge this one too.
TEST(hard_pictures, black_and_noise_are_coded_in_every_mode) {
    const scoped_machine machine({.processors = 5}); // more parts than rows
    const mpeg_v_settings variable = small_settings();
    mpeg_v_settings constant_quantiser = variable;
    constant_quantiser.avg_bit_rate = constant_quantiser.min_bit_rate = 0;
    constant_quantiser.const_quant = 31;
    const picture_format format = format_of(variable);
    const clip dark = black(format, 30), snow = noise(format, 30);
    // Three settings, three clips and two kinds of pass make 18 encodings. The joined clip of 90
    // pictures takes the rate control from black to noise and back within one stream.
    for (const auto& settings : {variable, constant_quantiser, at_constant_rate(variable, 192'000)})
        for (const clip& source : {dark, snow, dark + snow + dark})
            for (const bool two_pass : {false, true})
                expect_each_picture_once(encode(settings, source, {.two_pass = two_pass}),
                                         std::ssize(source));
}

// Noise whose I picture does not fit in the buffer even at the coarsest quantiser: no rate control
// can hold it. Each picture that the buffer of a variable rate could not hold is named, with the
// bits it lacked, as the verifier finds it, and the encoder says once that no buffer holds its I
// pictures.
TEST(hard_pictures, that_break_a_variable_rate_buffer_are_each_named) {
    mpeg_v_settings settings = at_variable_rate(small_settings(352, 288), 1'000'000);
    settings.vbv_buffer_size = 8;
    settings.sequence_end_code = 0; // which the verifier would take with the last picture
    // The size in the settings counts units of 16,384 bits, so 8 of them are 131,072 bits.
    const double buffer_bits = 8 * 16384;
    const clip snow = noise(format_of(settings), 12);
    const encoded coarsest = encode(at_variable_rate(settings, 0, 31), snow);
    ASSERT_TRUE(coarsest.ok());
    EXPECT_GT(8.0 * parse_stream(coarsest.bytes).pictures.at(0).size, buffer_bits);

    for (const bool two_pass : {false, true}) {
        SCOPED_TRACE(two_pass);
        const encoded result = encode(settings, snow, {.two_pass = two_pass});
        ASSERT_TRUE(result.ok());
        const parsed_stream stream = parse_stream(result.bytes);
        const vbv_report buffer = verify_vbv(result.bytes);
        ASSERT_GT(buffer.count(vbv_fault_kind::underflow), 0) << buffer;
        // All faults have to be underflows, since the list built from them is matched one to one
        // with the underflow warnings.
        EXPECT_EQ(buffer.count(vbv_fault_kind::underflow), std::ssize(buffer.faults)) << buffer;

        // Faults point at pictures by their place in the stream, warnings by display number, so
        // the faults are translated before the two lists are compared.
        std::vector<std::pair<int, double>> found, named;
        for (const vbv_fault& fault : buffer.faults)
            found.emplace_back(stream.pictures.at(fault.picture).display_number, fault.bits);
        const auto says_why = [](const std::string& warning) {
            return warning.find("even a full buffer would not hold an I picture") !=
                   std::string::npos;
        };
        EXPECT_EQ(std::ranges::count_if(result.printed.warnings, says_why), 1);
        for (const std::string& warning : result.printed.warnings) {
            if (says_why(warning))
                continue;
            int frame = 0, bits = 0;
            // Both numbers must be read, so a warning of any other kind ends the test here instead
            // of being passed over.
            ASSERT_EQ(std::sscanf(warning.c_str(),
                                  "V023:vbv buffer underflow at frame %d! (%d bits short)", &frame,
                                  &bits),
                      2)
                << warning;
            named.emplace_back(frame, bits);
        }
        // The loop below indexes both lists by the same number, so their lengths have to agree
        // first.
        ASSERT_EQ(named.size(), found.size()) << buffer;
        for (size_t n = 0; n < named.size(); ++n) {
            EXPECT_EQ(named[n].first, found[n].first) << n;
            // The warning prints whole bits while the verifier keeps fractions, hence the
            // tolerance of one bit.
            EXPECT_NEAR(named[n].second, found[n].second, 1) << n;
        }
        EXPECT_TRUE(result.printed.infos.mentions("   VBV delay underflows = " +
                                                  std::to_string(named.size())));
    }
}

// Of the buffer that it continues, the stream knows only the level that the host gives: here room
// for all but 100 bits, which the first picture's unit, its headers included, overruns.
TEST(a_continued_stream, judges_its_first_picture_by_the_buffer_level_given) {
    mpeg_v_settings settings = at_variable_rate(small_settings(), 1'000'000);
    settings.vbv_buffer_size = 20;
    const clip source = moving_texture(format_of(settings), 3);
    start_picture start{};
    start.gop_offset = 4;
    start.width = start.height = start.stride = 64;
    start.fourcc = ZENTRA_FOURCC_I420;
    start.buffer = source[0].samples.data();
    // The level counts the room left in the buffer, not the bits in it: 0 is a full buffer of
    // 327,680 bits, and 327,580 leaves just 100 bits for the first picture.
    for (const int32_t room : {0, 20 * 16384 - 100}) {
        start.vbv_level = room;
        const encoded result =
            encode(settings, source, {.init_arguments = {{ZENTRA_INIT_START_PICTURE, &start}}});
        ASSERT_TRUE(result.ok());
        const parsed_picture first = parse_stream(result.bytes).pictures.at(0);
        // The warning counts frames from the first one put, the stream from the offset of 4, so
        // the offset is taken off. A unit of 2,000 bytes would need 16,000 bits and be 15,900
        // short.
        const std::string overrun = "V023:vbv buffer underflow at frame " +
                                    std::to_string(first.display_number - start.gop_offset) +
                                    "! (" + std::to_string(8 * first.size - 100) + " bits short)";
        EXPECT_EQ(result.printed.warnings, room == 0 ? message_list{} : message_list{{overrun}});
    }
    // A level outside the buffer would have the stream start far beyond full or empty.
    for (const int32_t room : {-1, INT32_MIN, INT32_MAX, 20 * 16384 + 1}) {
        // Both ends of the range are allowed, so -1 and 327,681 are the nearest refused values;
        // the two extremes would show a check whose arithmetic overflows.
        start.vbv_level = room;
        const encoded result =
            encode(settings, source, {.init_arguments = {{ZENTRA_INIT_START_PICTURE, &start}}});
        EXPECT_EQ(result.status, ZENTRA_FAILED);
        EXPECT_EQ(result.printed.errors,
                  message_list{{"V003:Invalid start_picture.vbv_level (" + std::to_string(room) +
                                "), range is 0 .. 327680"}});
        EXPECT_TRUE(result.bytes.empty());
    }
}

TEST(constant_size, d10_at_50_mbit_gives_250000_bytes_a_picture) {
    mpeg_v_settings settings = preset(ZENTRA_TYPE_D10_50);
    // An end code would add its four bytes to the last picture and spoil the exact sizes below.
    settings.sequence_end_code = 0;
    const picture_format format = format_of(settings);
    // The black picture needs few bits, so its size has to come almost wholly from stuffing. At 25
    // pictures a second, 50 Mbit/s is 250,000 bytes for each, and 750,000 for the three.
    const encoded result = encode(settings, moving_texture(format, 2) + black(format, 1));
    ASSERT_TRUE(result.ok() && result.printed.warnings.empty());
    EXPECT_EQ(result.bytes.size(), 750'000u);
    for (const parsed_picture& picture : parse_stream(result.bytes).pictures)
        EXPECT_EQ(picture.size, 250'000u);
}

// Moving texture under grain of up to `strength` either way.
clip grainy_texture(const picture_format& format, int count, int strength) {
    clip pictures = moving_texture(format, count);
    const clip grain = noise(format, count);
    for (size_t index = 0; index < pictures.size(); ++index)
        std::ranges::transform(pictures[index].samples, grain[index].samples,
                               pictures[index].samples.begin(), [&](int sample, int random) {
                                   // With a strength of 70, a random 0 takes 70 away, 128 changes
                                   // nothing and 255 adds 69, as the division drops the fraction.
                                   const int grained = sample + (random - 128) * strength / 128;
                                   // Clamped before the cast, which would otherwise wrap a dark
                                   // sample round to a bright one.
                                   return static_cast<uint8_t>(std::clamp(grained, 0, 255));
                               });
    return pictures;
}

// The zero bytes that end the units of a stream, as a share of it.
double stuffing_share(const byte_string& stream) {
    size_t zeros = 0;
    for (const parsed_picture& picture : parse_stream(stream).pictures) {
        const auto unit = std::span(stream).subspan(picture.offset, picture.size);
        // Searching from the back, the distance to the first byte that is not zero is the number
        // of zeros at the end: a unit ending in 4F 00 00 00 counts 3.
        const auto last = std::ranges::find_if(unit.rbegin(), unit.rend(),
                                               [](uint8_t byte) { return byte != 0; });
        zeros += static_cast<size_t>(last - unit.rbegin());
    }
    // The stream must not be empty, as its size is the divisor.
    return static_cast<double>(zeros) / static_cast<double>(stream.size());
}

// The control overruns the size in grain, and a frame can carry no more: coded again where it does,
// each keeps its size in one band as in several. A second coding costs about what the frame was
// over, and leaves the frames after it as large as they would have been.
TEST(constant_size, d10_frames_of_grain_keep_their_size_in_one_band_or_several) {
    mpeg_v_settings settings = preset(ZENTRA_TYPE_D10_50);
    settings.sequence_end_code = 0;
    const clip source = grainy_texture(format_of(settings), 8, 70);
    std::map<int, std::pair<double, double>> stuffing_and_luma;
    for (const int bands : {1, 3, 8}) {
        // Made anew in each round, before the encoding, so that each stream is coded with its own
        // number of processors.
        const scoped_machine machine({.processors = bands});
        const encoded result = encode(settings, source);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.printed.warnings, message_list{}) << bands;
        const vbv_report buffer = verify_vbv(result.bytes);
        EXPECT_TRUE(buffer.ok()) << bands << buffer;
        EXPECT_EQ(result.bytes.size(), source.size() * 250'000);
        for (const parsed_picture& picture : parse_stream(result.bytes).pictures)
            EXPECT_EQ(picture.size, 250'000u) << bands;
        const own_decoding played = own_decode(result.bytes);
        // Damaged pictures would make the comparison with the source below meaningless.
        ASSERT_EQ(played.damaged, 0) << bands;
        stuffing_and_luma[bands] = {stuffing_share(result.bytes), psnr(played.pictures, source)};
    }
    // Three bands are the reference: their stuffing must stay under a hundredth, 2,500 bytes a
    // frame on average, and one band and eight may differ from them only slightly in stuffing and
    // in likeness to the source.
    const auto [stuffing, luma] = stuffing_and_luma[3];
    EXPECT_LT(stuffing, 0.01);
    for (const int bands : {1, 8}) {
        EXPECT_NEAR(stuffing_and_luma[bands].first, stuffing, 0.01) << bands;
        EXPECT_NEAR(stuffing_and_luma[bands].second, luma, 0.15) << bands;
    }
}

// Each call of `run` is a whole encoding with a new host and encoder. Only `statistics` and
// `settings` carry over, so a test must run the first pass, or set the records itself, before a
// second pass.
class a_second_pass : public testing::Test {
protected:
    struct outcome {
        int32_t status;
        std::string order;
        message_list errors;
    };

    // Uses and leaves the side files in `statistics`.
    outcome run(uint32_t pass, int count) {
        host its_host;
        its_host.statistics = statistics;
        encoder instance(its_host, settings);
        int32_t status = instance.init(pass);
        // Stops at the first failure and keeps its status. A count above the ten source pictures
        // starts the source again, so 40 goes through it four times.
        for (int index = 0; index < count && status == ZENTRA_OK; ++index)
            status = instance.put(source[index % source.size()]);
        // Comes before the side files are copied back and the output is parsed, so that whatever
        // it still writes is in both. It runs after a failure too.
        instance.done();
        statistics = its_host.statistics;
        return {status, parse_stream(its_host.output.bytes).display_order(),
                its_host.printed.errors};
    }

    mpeg_v_settings settings = small_settings();
    // Has to stay below `settings`, whose value its initialiser reads; members are initialised in
    // the order of their declaration.
    const clip source = moving_texture(format_of(settings), 10);
    statistics_stream statistics;
};

TEST_F(a_second_pass, loses_no_picture_if_it_is_shorter) {
    ASSERT_EQ(run(ZENTRA_INIT_FIRST_PASS, 10).order, "IBBPBBPBBP");
    // The first pass made frame 5 a B picture, but here no anchor follows it, so it has to become
    // a P picture itself.
    EXPECT_EQ(run(ZENTRA_INIT_SECOND_PASS, 6).order, "IBBPBP");

    // Drops the records of the first pair of passes, which were made without leading B pictures.
    statistics = {};
    settings.video_flags |= ZENTRA_VIDEO_LEADING_B;
    ASSERT_EQ(run(ZENTRA_INIT_FIRST_PASS, 3).order, "BBI");
    EXPECT_EQ(run(ZENTRA_INIT_SECOND_PASS, 2).order, "BI");
}

TEST_F(a_second_pass, fails_with_a_message_on_records_that_do_not_fit) {
    // The digits are 1 for I, 2 for P and 3 for B, and the messages count in display order. In
    // "1273" the third record belongs to frame 1, shown before the P picture; "1233" covers frames
    // 0 to 3, so frame 4 is the first without a record; in "12333333" the sixth B picture is frame
    // 6.
    const struct {
        std::string_view types, message; // in coding order
    } cases[] = {{"1233", "left no record for frame 4"},
                 {"", "left no record for frame 0"},
                 {"1273", "frame 1 has an unusable picture type (7)"},
                 {"22", "frame 0 has an unusable picture type (2)"},
                 {"12333333", "Too many B pictures in a row at frame 6"}};
    for (const auto& [types, message] : cases) {
        std::vector<vbrdata_record> records;
        for (const char type : types)
            records.emplace_back().picture_type = type - '0';
        statistics.set_records(0, records);
        const outcome result = run(ZENTRA_INIT_SECOND_PASS, 40);
        EXPECT_EQ(result.status, ZENTRA_FAILED) << types;
        EXPECT_TRUE(result.errors.size() == 1 && result.errors.mentions(message)) << types;
    }
}

TEST_F(a_second_pass, reports_a_refused_record_as_the_first_does) {
    const auto expect_refusal = [&](uint32_t pass, size_t refused_write) {
        // The count starts again for each pass, so `refused_write` is a place within this pass,
        // from 0. Both are set before `run`, which copies them into its host.
        statistics.writes = 0;
        statistics.refused_write = refused_write;
        const outcome result = run(pass, 40);
        EXPECT_EQ(result.status, ZENTRA_FAILED) << refused_write;
        EXPECT_EQ(result.errors.count("Unable to write the statistics"), 1) << refused_write;
        for (const statistics_stream::channel& channel : statistics.channels)
            EXPECT_EQ(channel.open, statistics_stream::channel::access::closed);
    };
    // Has to come first: its writes 0 to 3 succeed and leave the four records that the second
    // passes below read.
    expect_refusal(ZENTRA_INIT_FIRST_PASS, 4);
    for (size_t write = 0; write < 8; ++write) // the analysis writes the four records twice
        expect_refusal(ZENTRA_INIT_SECOND_PASS, write);
}

} // namespace
} // namespace zentra::test
