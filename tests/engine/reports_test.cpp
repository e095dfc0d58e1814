/*
 * Compares what the encoder reports about its work with what a parser finds in the bytes it wrote.
 * Each test encodes a short clip, collects notices, callback reports or printed lines, and checks
 * them against the parsed stream, the source and the reconstructions. Notices and parsed pictures
 * run in coded order while clips and reconstructions run in display order, so the tests cross over
 * by display number.
 */
#include "runtime/test_seams.h"
#include "support/small_stream.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zentra::test {
namespace {

// One letter for each notice, and one for a run of slices or extensions.
std::string spelled(const std::vector<notice>& notices) {
    // Codes that have no letter here are dropped, so another kind of notice doesn't disturb the
    // expected text.
    const std::map<uint32_t, char> letters = {
        {ZENTRA_AUX_UNIT_START, '<'},    {ZENTRA_AUX_SEQUENCE_HEADER, 'S'},
        {ZENTRA_AUX_EXTENSION, 'x'},     {ZENTRA_AUX_USER_DATA, 'u'},
        {ZENTRA_AUX_GOP_HEADER, 'G'},    {ZENTRA_AUX_PICTURE_HEADER, 'P'},
        {ZENTRA_AUX_FIRST_SLICE, 's'},   {ZENTRA_AUX_VBV_FULLNESS, 'v'},
        {ZENTRA_AUX_PICTURE_STATS, '#'}, {ZENTRA_AUX_PICTURE_END, '>'},
        {ZENTRA_AUX_SEQUENCE_END, 'E'}};
    std::string text;
    for (const notice& each : notices)
        if (letters.contains(each.code))
            text += letters.at(each.code);
    return text;
}

TEST(reports, notices_come_in_order_and_describe_the_bytes) {
    const scoped_machine machine({.processors = 2});
    mpeg_v_settings settings = small_settings();
    settings.statistics = 1;
    const clip source = moving_texture(format_of(settings), 3);
    counted_user_data user_data;
    const encoded result =
        encode(settings, source, {.reconstructions = true, .extras = [&](int index) {
                                      // The index counts pictures as they are put. Picture 1 is
                                      // coded third, after the anchor that follows it, so its user
                                      // data shows up in the third group of notices.
                                      put_extras extras;
                                      if (index == 1)
                                          extras.records[ZENTRA_PUT_USER_DATA] = &user_data;
                                      return extras;
                                  }});
    EXPECT_EQ(spelled(result.notices), "<<SxGPxsv#>"
                                       "<Pxsv#>"
                                       "<Pxusv#>E");

    const parsed_stream stream = parse_stream(result.bytes);
    const auto infos = records_of<picture_info>(result.notices, ZENTRA_AUX_PICTURE_END);
    const auto stats = records_of<picture_stats_info>(result.notices, ZENTRA_AUX_PICTURE_STATS);
    const unsigned header_flags[] = {ZENTRA_HEADER_SEQUENCE | ZENTRA_HEADER_GOP, 0,
                                     ZENTRA_HEADER_PICTURE_USER_DATA};
    for (size_t i = 0; i < 3; ++i) {
        const parsed_picture& coded = stream.pictures.at(i);
        // The parser counts the four bytes of the sequence end code as part of the last picture;
        // the notice for that picture does not.
        EXPECT_EQ(infos.at(i).unit_size, coded.size - (i == 2 ? 4 : 0)); // less the end code
        // The notice gives the offset from the start of the picture's own unit, while the parser
        // counts both positions from a common origin. For the first picture the distance covers
        // the sequence and GOP headers.
        EXPECT_EQ(infos[i].picture_offset, coded.start_code_offset - coded.offset);
        EXPECT_EQ(infos[i].header_flags, header_flags[i]);
        // Coding types count from 1, as in the picture header: 1 is I, 2 is P and 3 is B. The
        // leading blank takes up index 0.
        EXPECT_EQ(" IPB"[infos[i].picture_coding_type], coded.type);
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_NEAR(stats.at(i).psnr[plane],
                        psnr(source[coded.display_number],
                             result.reconstructions[coded.display_number], plane),
                        1e-6);
    }
    // The running average covers the whole clip once the last picture is in, so the last record is
    // the one to compare.
    EXPECT_NEAR(stats[2].average_psnr[0], psnr(source, result.reconstructions), 1e-6);
}

TEST(reports, a_skipped_picture_is_measured_as_it_is_shown) {
    mpeg_v_settings settings = progressive(small_settings());
    settings.statistics = 1;
    const clip source = moving_texture(format_of(settings), 4);
    const encoded result = encode(
        settings, source, {.reconstructions = true, .extras = [](int) { return put_extras{3}; }});
    const auto stats = records_of<picture_stats_info>(result.notices, ZENTRA_AUX_PICTURE_STATS);
    ASSERT_EQ(result.reconstructions.size(), 2u) << "only the anchors have one";
    // The coded order is 0, 3, 1, 2, so records 2 and 3 belong to source pictures 1 and 2. Picture
    // 1 is measured against the anchor before it, picture 0, and picture 2 against the anchor
    // after it, picture 3, which is the second reconstruction.
    EXPECT_NEAR(stats.at(2).psnr[0], psnr(source[1], result.reconstructions[0]), 1e-6);
    EXPECT_NEAR(stats.at(3).psnr[0], psnr(source[2], result.reconstructions[1]), 1e-6);
}

// A picture is shown when the pictures before it, with the flags that the stream gives them, have
// had their time.
TEST(reports, presentation_times_follow_the_flags_in_the_stream) {
    const struct {
        int pulldown, frame_rate_code;
        bool progressive_sequence;
    } cadences[] = {{0, 4, false}, {1, 1, false}, {2, 1, false}, {4, 2, false}, {5, 2, false},
                    {4, 1, true},  {5, 1, true},  {5, 2, true},  {6, 3, true},  {7, 3, true}};
    for (const auto& [pulldown, frame_rate_code, progressive_sequence] : cadences) {
        SCOPED_TRACE(std::to_string(pulldown) + (progressive_sequence ? " progressive" : ""));
        mpeg_v_settings settings = progressive(small_settings(32, 32));
        settings.progressive_sequence = progressive_sequence;
        settings.level = ZENTRA_LEVEL_HIGH;
        settings.pulldown_flag = pulldown;
        settings.frame_rate_code = frame_rate_code;
        const encoded result = encode(settings, black(format_of(settings), 16));
        const parsed_stream stream = parse_stream(result.bytes);
        const auto infos = records_of<picture_info>(result.notices, ZENTRA_AUX_PICTURE_END);
        // Must stop the test on a mismatch, because the loops below index by this count.
        ASSERT_EQ(infos.size(), 16u);

        // Sorts the coded indices by display number, so that the second loop can walk the pictures
        // as they are shown.
        std::map<int, size_t> by_display_number;
        for (size_t i = 0; i < infos.size(); ++i) {
            by_display_number[stream.pictures[i].display_number] = i;
            EXPECT_LE(infos[i].decode_time_stamp, infos[i].presentation_time_stamp);
            // A B picture is shown as soon as it is decoded. An anchor may have to wait for the B
            // pictures shown before it, so for anchors the time stamps need only be in order.
            if (stream.pictures[i].type == 'B') {
                EXPECT_EQ(infos[i].decode_time_stamp, infos[i].presentation_time_stamp) << i;
            }
        }
        // The sum is kept as a double and compared to within one tick of the 27 MHz clock.
        // Rounding each duration to whole ticks would let the error grow over 16 pictures.
        double due = static_cast<double>(infos[0].presentation_time_stamp);
        for (const auto& [number, i] : by_display_number) {
            EXPECT_NEAR(static_cast<double>(infos[i].presentation_time_stamp), due, 1) << number;
            due += 27e6 * stream.duration(stream.pictures[i]);
        }
    }
}

TEST(reports, offsets_reach_time_stamps_and_time_codes) {
    mpeg_v_settings settings = small_settings(32, 32);
    settings.timestamp_frame_offset = 100;
    // Declared before the encoder that uses it, so that it is destroyed after it. The output is
    // read from here once done() has returned.
    host its_host;
    encoder instance(its_host, settings, ZENTRA_CPU_DETECT, 1'000'000);
    instance.init();
    instance.put(black(format_of(settings), 1)[0]);
    instance.done();
    const auto& notices = its_host.output.notices;
    // Both offsets add up in the time stamp: 1,000,000 + 100 pictures at 27,000,000 / 25 =
    // 1,080,000 ticks each. The product is beyond 32 bits, hence the uint64_t.
    EXPECT_EQ(records_of<picture_info>(notices, ZENTRA_AUX_PICTURE_END).at(0).decode_time_stamp,
              uint64_t{1'000'100} * 1'080'000);
    const auto gop = records_of<gop_start_info>(notices, ZENTRA_AUX_UNIT_START).at(0);
    // The time code takes the offset from the settings alone, and 100 pictures at 25 a second make
    // the 4 seconds found in the GOP header. The constructor's start goes into time_stamp_frame.
    EXPECT_EQ(gop.time_code_frame, 100u);
    EXPECT_EQ(gop.time_stamp_frame, 1'000'000u);
    EXPECT_EQ(parse_stream(its_host.output.bytes).pictures.at(0).gop->seconds, 4);
}

TEST(reports, each_pictures_callback_hears_of_that_picture) {
    // Static, so that the lambda can reach it without a capture and still convert to a function
    // pointer. It outlives the test body, hence the clear() before use.
    static std::vector<frame_report> heard;
    heard.clear();
    frame_callback_record request{
        0, {0, 77}, [](frame_report* report) { heard.push_back(*report); }};
    const mpeg_v_settings settings = small_settings();
    const encoded result =
        encode(settings, moving_texture(format_of(settings), 16), {.extras = [&](int index) {
                   // One request serves all 16 pictures and its word is overwritten before each
                   // put. A report must therefore bring back the word as it stood when its own
                   // picture was put, even if that picture was coded after a later one.
                   request.host_word[0] = index;
                   return put_extras{0, {{ZENTRA_PUT_CALLBACK, &request}}};
               }});
    const parsed_stream stream = parse_stream(result.bytes);
    ASSERT_EQ(heard.size(), 16u);
    // Leaves out the last picture, whose parsed size includes the sequence end code and would not
    // match the reported bits.
    for (size_t i = 0; i < 15; ++i) {
        const parsed_picture& coded = stream.pictures.at(i);
        const frame_report& report = heard[i];
        EXPECT_EQ(report.coded_count, i);
        EXPECT_EQ(int(report.host_word[0]), coded.display_number);
        // The GOP base and the position within the GOP are both in display order, so their sum is
        // the display number although reports arrive in coded order.
        EXPECT_EQ(int(report.gop_base + report.position_in_gop), coded.display_number);
        EXPECT_EQ(" IPB"[report.picture_coding_type], coded.type);
        EXPECT_EQ(report.picture_bits_total, 8 * coded.size);
        EXPECT_TRUE(report.quality > 0 && report.quality < 60) << report.quality;
    }
}

TEST(reports, the_final_statistics_add_up) {
    const mpeg_v_settings settings = small_settings(48, 40);
    const encoded result = encode(settings, moving_texture(format_of(settings), 10));
    const message_list& lines = result.printed.infos;
    const size_t bytes = result.bytes.size();
    // In an interlaced sequence the coded height is a multiple of 32, so 40 becomes 64; the width
    // needs only a multiple of 16, and 48 already is one.
    EXPECT_TRUE(lines.mentions("   Frame width/height = 48x64"));
    EXPECT_TRUE(lines.mentions("   Total size  = " + std::to_string(bytes) + " bytes ("));
    // Ten pictures at 25 a second last 0.4 s, so the rate is bytes x 8 / 0.4 = bytes x 20.
    EXPECT_TRUE(lines.mentions("   Bitrate avg = " + std::to_string(bytes * 20) + " bps"));
    EXPECT_EQ(result.max_bitrate, bytes * 20) << "a stream too short for a rate window";
    // The partial counts 1, 3 and 6 must add up to the total of 10. Matching the end of the line
    // matters, since "frames: 1" is also the beginning of "frames: 10".
    for (const char* count : {"frames: 1", "frames: 3", "frames: 6", "frames: 10"})
        EXPECT_TRUE(std::ranges::any_of(lines, [&](auto& line) { return line.ends_with(count); }));
    EXPECT_FALSE(lines.mentions("aborted"));

    // An empty clip must still end with printed statistics, and with the line that a complete
    // encode must not print.
    EXPECT_TRUE(
        encode(settings, {}).printed.infos.mentions("encoding aborted: 0, frames encoded: 0"));
}

} // namespace
} // namespace zentra::test
