// zentra-encode, run as a user would run it.
#include "support/judges.h"
#include "support/scratch_folder.h"
#include "support/stream_parser.h"
#include "support/vbv_verifier.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace zentra::test {
namespace {

using namespace std::string_literals;

std::string y4m(const clip& pictures, const std::string& fields,
                const std::string& frame_fields = "") {
    const picture_format& format = pictures[0].format;
    std::string text = "YUV4MPEG2 W" + std::to_string(format.width) + " H" +
                       std::to_string(format.height) + ' ' + fields + '\n';
    const std::string marker = frame_fields.empty() ? "FRAME\n" : "FRAME " + frame_fields + '\n';
    for (const picture& frame : pictures)
        text.append(marker).append(frame.samples.begin(), frame.samples.end());
    return text;
}

// Why a shell may not mount filesystems as root in namespaces of its own; empty where it may.
std::string namespace_refusal() {
    const command_result tried = run_command("unshare --user --map-root-user --mount true");
    if (tried.status == 0)
        return "";
    return "no mount namespace can be made here: " +
           (tried.errors.empty() ? "unshare failed"
                                 : tried.errors.substr(0, tried.errors.find('\n')));
}

// The line that tells why the rest of the current test is skipped, which the summary of the tests
// shows, as ctest shows the example test as passed.
std::string skip_line(const std::string& reason) {
    return std::string("example: skipped: ") +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ": " + reason;
}

// Ends with its end code after `pictures` whole pictures, which ffmpeg plays.
void expect_whole_stream(const byte_string& stream, size_t pictures) {
    const parsed_stream headers = parse_stream(stream);
    EXPECT_TRUE(headers.has_end_code);
    EXPECT_EQ(headers.pictures.size(), pictures);
    EXPECT_EQ(ffmpeg_decode(stream).complaints, "");
}

class zentra_encode : public testing::Test {
protected:
    // `line` is shell, in which "in" is the input file and `encode` the program.
    command_result run(const std::string& input, const std::string& line) {
        folder.write("in", input);
        return run_command("cd '" + folder.path() +
                           "'; encode() { '" ZENTRA_ENCODE "' \"$@\"; }; " + line);
    }

    scratch_folder folder;
};

TEST_F(zentra_encode, takes_size_rate_and_field_order_from_the_input) {
    struct {
        picture_format format;
        const char *fields, *line;
        int frame_rate_code;
        bool progressive, top_first;
        int aspect_ratio;
    } const cases[] = {
        {{176, 144}, "F25:1 It A1:1 C420mpeg2", "cat in | encode - -", 3, false, true, 2},
        {{176, 144}, "F30000:1001 Ib", "encode -2 -b 1.5M in out && cat out", 4, false, false, 2},
        {{800, 64}, "F50:1 Ip XNOTE=1", "encode --speed 31 in -", 6, true, false, 2},
        {{176, 144}, "F25:1 I? A1:1", "encode in -", 3, true, false, 2}, // unknown: progressive
        {{352, 288}, "F25:1 Ip", "encode --preset vcd in -", 3, true, false, 8},
        {{720, 608, 2}, "F25:1 It C422", "encode -p d10-50 in -", 3, false, true, 2},
        {{1920, 1080}, "F24000:1001", "encode -p atsc in -", 1, true, false, 3},
        // The pixel aspect, or square pixels by the picture's shape; in MPEG-1 that of a pel.
        {{720, 576}, "F25:1 A64:45", "encode -p dvd in -", 3, true, false, 3},
        {{720, 480}, "F30000:1001 It A8:9", "encode -p dvd in -", 4, false, true, 2},
        {{256, 144}, "F25:1 A1:1", "encode in -", 3, true, false, 3},
        {{176, 144}, "F25:1 A12:11", "encode --aspect 16:9 in -", 3, true, false, 3},
        // At 625 and 525 lines, the pels that ISO/IEC 11172-2 names for 4:3 and 16:9.
        {{352, 240}, "F30000:1001 A10:11", "encode -p mpeg1 in -", 4, true, false, 12},
        {{352, 240}, "F30000:1001 A40:33", "encode -p vcd in -", 4, true, false, 6},
        {{352, 288}, "F25:1", "encode -p vcd -a 16:9 in -", 3, true, false, 3},
        {{352, 288}, "F25:1 A12:11", "encode -p dvd-vr-mpeg1 -a 16:9 in -", 3, true, false, 3},
        {{320, 240}, "F25:1 A1:1", "encode -p mpeg1 in -", 3, true, false, 1},
        // Shapes as far as halfway from 4:3 to 16:9 take the nearer: 3:2 and 2:1. The user's aspect
        // holds for any shape, and square pels in MPEG-1 for any frame.
        {{720, 576}, "F25:1 A6:5", "encode -p dvd in -", 3, true, false, 2},
        {{720, 576}, "F25:1 A8:5", "encode -p dvd in -", 3, true, false, 3},
        {{720, 576}, "F25:1 A9:20", "encode -p dvd -a 16:9 in -", 3, true, false, 3},
        {{144, 256}, "F25:1 A1:1", "encode -p mpeg1 in -", 3, true, false, 1},
        // With the colour description that the disc demands at each size.
        {{720, 480}, "F30000:1001 It A8:9", "encode -p blu-ray in -", 4, false, true, 2},
        {{720, 576}, "F25:1 It A16:15", "encode -p blu-ray in -", 3, false, true, 2}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const clip source = moving_texture(each.format, 4);
        const command_result result = run(y4m(source, each.fields), each.line);
        ASSERT_EQ(result.status, 0) << result.errors;

        const parsed_stream headers = parse_stream(result.output);
        EXPECT_EQ(headers.sequence.frame_rate_code, each.frame_rate_code);
        EXPECT_EQ(headers.sequence.aspect_ratio, each.aspect_ratio);
        EXPECT_EQ(headers.pictures.at(0).progressive_frame, each.progressive);
        EXPECT_EQ(headers.pictures.at(0).top_field_first, each.top_first);
        const decoded played = ffmpeg_decode(result.output);
        ASSERT_EQ(played.complaints, "");
        EXPECT_GT(worst_psnr(played.pictures, source), 33);
    }
}

// Under a header's "Im" each FRAME gives its picture's interlacing, as "Itii": the order that every
// FRAME gives is coded, in one pass or two. A FRAME that gives another order than the first, or
// none, ends the stream before its picture.
TEST_F(zentra_encode, codes_the_field_order_that_every_frame_gives_under_im) {
    const clip source = moving_texture({176, 144}, 4);
    const struct {
        const char *interlacing, *line;
        bool progressive, top_first;
    } accepted[] = {{"Itii", "encode in -", false, true},
                    {"Ibii", "encode -2 in out && cat out", false, false},
                    {"I1pp", "encode in -", true, false}};
    for (const auto& [interlacing, line, progressive, top_first] : accepted) {
        SCOPED_TRACE(interlacing);
        const command_result result = run(y4m(source, "F25:1 Im", interlacing), line);
        ASSERT_EQ(result.status, 0) << result.errors;
        const parsed_stream headers = parse_stream(result.output);
        ASSERT_EQ(headers.pictures.size(), source.size());
        for (const parsed_picture& picture : headers.pictures) {
            EXPECT_EQ(picture.progressive_frame, progressive);
            EXPECT_EQ(picture.top_field_first, top_first);
        }
        const decoded played = ffmpeg_decode(result.output);
        ASSERT_EQ(played.complaints, "");
        EXPECT_GT(worst_psnr(played.pictures, source), 33);
    }

    // The FRAME lines of the four pictures.
    const auto with_frames = [&](std::initializer_list<const char*> markers) {
        std::string text = "YUV4MPEG2 W176 H144 F25:1 Im\n";
        for (size_t n = 0; const char* marker : markers) {
            const picture& frame = source.at(n++);
            text.append(marker).append("\n").append(frame.samples.begin(), frame.samples.end());
        }
        return text;
    };
    const struct {
        std::string input;
        const char* message;
        size_t pictures; // kept
    } refused[] = {
        {with_frames({"FRAME Itii", "FRAME Itpp", "FRAME Ibii", "FRAME Itii"}),
         "zentra-encode: in: picture 3 is bottom field first and picture 1 top field first, but "
         "the field order must not change from picture to picture\n",
         2},
        {with_frames({"FRAME I1pp", "FRAME Itii", "FRAME I1pp", "FRAME I1pp"}),
         "zentra-encode: in: picture 2 is top field first and picture 1 progressive, but", 1},
        {with_frames({"FRAME Ibii", "FRAME XA=1", "FRAME Ibii", "FRAME Ibii"}),
         "zentra-encode: in: the FRAME of picture 2 gives no interlacing, which Im asks of each\n",
         1},
        {with_frames({"FRAME ITii", "FRAME Itii", "FRAME Itii", "FRAME Itii"}),
         "zentra-encode: in: the FRAME field ITii of picture 1 is not a field order such as Itii, "
         "Ibii or I1pp\n",
         0}};
    for (const auto& [input, message, pictures] : refused) {
        SCOPED_TRACE(message);
        const command_result result = run(input, "rm -f out; encode in out");
        EXPECT_EQ(result.status, 1) << result.errors;
        EXPECT_NE(result.errors.find(message), std::string::npos) << result.errors;
        ASSERT_EQ(folder.holds("out"), pictures > 0);
        if (pictures > 0)
            expect_whole_stream(folder.read("out"), pictures);
    }
}

// As on discs, film reaches a 29.97 or 30 Hz stream by 3:2 pulldown, or a progressive one at 59.94
// or 60 Hz where the preset takes only that, and plays as long as it lasts.
TEST_F(zentra_encode, carries_film_by_pulldown) {
    struct {
        picture_format format;
        const char *fields, *line;
        double film_rate;
        int frame_rate_code;
        bool progressive_sequence;
    } const cases[] = {
        {{720, 480}, "F24000:1001 Ip", "encode -p dvd in out", 24000 / 1001.0, 4, false},
        {{176, 144}, "F24:1", "encode in out", 24, 5, false},
        {{1280, 720}, "F24000:1001 Ip", "encode -p hd-dvd in out", 24000 / 1001.0, 7, true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const clip film = moving_texture(each.format, 12);
        const command_result result = run(y4m(film, each.fields), each.line);
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(result.errors.find("warning"), std::string::npos) << result.errors;
        const byte_string stream = folder.read("out");

        parsed_stream headers = parse_stream(stream);
        EXPECT_EQ(headers.sequence.frame_rate_code, each.frame_rate_code);
        EXPECT_EQ(headers.sequence.progressive_sequence, each.progressive_sequence);
        std::ranges::sort(headers.pictures, {}, &parsed_picture::display_number);
        // Each picture is shown for three fields and the next for two; in a progressive sequence
        // each repeats, for three frames and the next for two.
        int shown_thrice = 0;
        for (bool next_top = headers.pictures[0].top_field_first;
             const parsed_picture& picture : headers.pictures) {
            EXPECT_TRUE(picture.progressive_frame);
            EXPECT_EQ(picture.top_field_first, next_top) << picture.display_number;
            if (each.progressive_sequence) {
                EXPECT_TRUE(picture.repeat_first_field) << picture.display_number;
                next_top = !picture.top_field_first;
                shown_thrice += picture.top_field_first;
            } else {
                next_top = picture.top_field_first != picture.repeat_first_field;
                shown_thrice += picture.repeat_first_field;
            }
        }
        EXPECT_EQ(shown_thrice, 6);

        EXPECT_NEAR(ffmpeg_duration(stream), 12 / each.film_rate, 1e-3);
        EXPECT_NEAR(mpeg2dec_duration(stream), 12 / each.film_rate, 1e-3);
        const vbv_report buffer = verify_vbv(stream);
        EXPECT_TRUE(buffer.ok()) << buffer;
        const decoded played = ffmpeg_decode(stream);
        ASSERT_EQ(played.complaints, "");
        EXPECT_GT(worst_psnr(played.pictures, film), 33);
    }
}

// The header and each FRAME line may carry parameters of any length, which are passed over.
TEST_F(zentra_encode, reads_lines_of_any_length) {
    const std::string comment = 'X' + std::string(4993, 'c'); // after "FRAME ", 5,000 bytes
    const clip source = moving_texture({176, 144}, 10);
    const command_result result = run(y4m(source, comment + " F25:1 It", comment), "encode in out");
    ASSERT_EQ(result.status, 0) << result.errors;

    const byte_string stream = folder.read("out");
    const parsed_stream headers = parse_stream(stream);
    EXPECT_EQ(headers.pictures.size(), 10u);
    EXPECT_TRUE(
        headers.pictures.at(0).top_field_first); // from beyond the first 4 KiB of the header
    const decoded played = ffmpeg_decode(stream);
    ASSERT_EQ(played.complaints, "");
    EXPECT_GT(worst_psnr(played.pictures, source), 33);
}

// A preset that takes frames of one scan only codes the other as such, and says so once. D10 takes
// interlaced frames only, and at 50 Mbit/s each of them fills 250,000 bytes.
TEST_F(zentra_encode, codes_the_scan_that_the_preset_demands) {
    struct {
        clip source;
        const char *fields, *line, *note;
        bool progressive;
        size_t picture_size; // 0 for any
    } const cases[] = {
        {moving_texture({720, 608, 2}, 3), "F25:1 Ip C422", "encode -p d10-50 in out",
         "zentra-encode: the d10-50 preset takes interlaced frames only: the progressive pictures "
         "are coded as interlaced, top field first\n",
         false, 250'000},
        {interlaced_texture({1440, 1080}, 3), "F25:1 Ib", "encode -p xdcam-1080-25 in out",
         "zentra-encode: the xdcam-1080-25 preset takes progressive frames only: the interlaced "
         "pictures are coded as progressive\n",
         true, 0}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const command_result result = run(y4m(each.source, each.fields), each.line);
        ASSERT_EQ(result.status, 0) << result.errors;
        const size_t noted = result.errors.find(each.note);
        EXPECT_NE(noted, std::string::npos) << result.errors;
        EXPECT_EQ(result.errors.rfind(each.note), noted);

        const byte_string stream = folder.read("out");
        const parsed_stream headers = parse_stream(stream);
        EXPECT_EQ(headers.sequence.progressive_sequence, each.progressive);
        ASSERT_EQ(headers.pictures.size(), 3u);
        for (const parsed_picture& picture : headers.pictures) {
            EXPECT_EQ(picture.progressive_frame, each.progressive);
            EXPECT_EQ(picture.top_field_first, !each.progressive);
            const bool ends = &picture == &headers.pictures.back() && headers.has_end_code;
            if (each.picture_size > 0) {
                EXPECT_EQ(picture.size, each.picture_size + (ends ? 4 : 0));
            }
        }
        const decoded played = ffmpeg_decode(stream);
        ASSERT_EQ(played.complaints, "");
        EXPECT_GT(worst_psnr(played.pictures, each.source), 33);
    }
}

// An input that gives no pixel aspect takes the preset's, and zentra-encode says which, unless the
// user names one.
TEST_F(zentra_encode, names_the_aspect_that_it_takes_for_an_input_that_gives_none) {
    struct {
        picture_format format;
        const char *fields, *line;
        int aspect_ratio;
        const char* taken; // nullptr where nothing is said
    } const cases[] = {
        {{720, 576}, "F25:1 A0:0", "encode -p dvd in -", 2, "the dvd preset's 4:3"},
        {{1280, 720}, "F50:1", "encode -p hdv-720 in -", 3, "the hdv-720 preset's 16:9"},
        {{352, 288}, "F25:1 A0:0", "encode -p vcd in -", 8, "the vcd preset's pel_aspect_ratio 8"},
        {{720, 576}, "F25:1 A0:0", "encode -p dvd -a 16:9 in -", 3, nullptr}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const command_result result =
            run(y4m(moving_texture(each.format, 2), each.fields), each.line);
        ASSERT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(parse_stream(result.output).sequence.aspect_ratio, each.aspect_ratio);
        const size_t said =
            result.errors.find("zentra-encode: the input gives no pixel aspect: " +
                               std::string(each.taken ? each.taken : "") + " is taken");
        EXPECT_EQ(said != std::string::npos, each.taken != nullptr) << result.errors;
    }
}

// A line of the README as it stands, from `first` to `last`, to run with this build's program.
std::string readme_line(const std::string& first, const std::string& last) {
    std::ifstream readme(ZENTRA_README);
    const std::string text{std::istreambuf_iterator<char>(readme), {}},
        program = "build/demo/examples/zentra-encode";
    const size_t start = text.find(first), end = text.find(last, start);
    if (start == std::string::npos || end == std::string::npos)
        throw std::runtime_error("the README lacks its line from " + first + " to " + last);
    std::string line = text.substr(start, end + last.size() - start);
    line.replace(line.find(program), program.size(), "'" ZENTRA_ENCODE "'");
    return line;
}

// The README's lines for one's own video and for a portrait one, as they stand, on H.264 files that
// store no pixel aspect, as most do, and that players show with square pixels. A portrait video
// fits neither 4:3 nor 16:9: the first line refuses it, and the second pads it with black at its
// sides.
TEST_F(zentra_encode, codes_ones_own_video_by_the_readme_in_the_shape_that_players_show) {
    const std::string own = readme_line("ffmpeg -loglevel error -i video.mov", "video.m2v"),
                      portrait =
                          readme_line("ffmpeg -loglevel error -i portrait.mov", "portrait.m2v");
    struct {
        picture_format format;
        const char* rate;
        const std::string& line;
        std::string name; // of the line's files
        int aspect_ratio; // 0 where the video is refused
    } const cases[] = {{{1920, 1080}, "24000/1001", own, "video", 3},
                       {{1080, 1920}, "30", own, "video", 0},
                       {{1080, 1920}, "30", portrait, "portrait", 2}};
    for (const auto& each : cases) {
        const std::string size =
            std::to_string(each.format.width) + "x" + std::to_string(each.format.height);
        SCOPED_TRACE(size + " " + each.name);
        byte_string raw;
        for (const picture& frame : footage(each.format, 6))
            raw.insert(raw.end(), frame.samples.begin(), frame.samples.end());
        folder.write("raw", raw);
        ASSERT_EQ(run_command("cd '" + folder.path() + "' && rm -f " + each.name +
                              ".m2v && ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p "
                              "-s " +
                              size + " -r " + each.rate +
                              " -i raw -c:v libx264 -preset "
                              "ultrafast " +
                              each.name + ".mov")
                      .status,
                  0);
        const command_result result = run_command("cd '" + folder.path() + "'; " + each.line);
        if (each.aspect_ratio == 0) {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.errors.find("zentra-encode: the pictures are shown at 0.56:1, too far "
                                         "from 4:3 and 16:9 to be coded without stretching: pad "
                                         "them to 4:3 (ffmpeg's pad=aspect=4/3:x=-1:y=-1, ahead "
                                         "of the scale)"),
                      std::string::npos)
                << result.errors;
            EXPECT_FALSE(folder.holds("video.m2v"));
            continue;
        }
        ASSERT_EQ(result.status, 0) << result.errors;
        const byte_string stream = folder.read(each.name + ".m2v");
        EXPECT_EQ(parse_stream(stream).sequence.aspect_ratio, each.aspect_ratio);
        const decoded played = ffmpeg_decode(stream);
        ASSERT_EQ(played.complaints, "");
        if (each.name == "video")
            continue;
        // The portrait fills the middle 304 of 720 columns.
        for (const picture& frame : played.pictures) {
            int sides = 0, middle = 0;
            for (int y = 0; y < frame.format.height; ++y) {
                const uint8_t* row = frame.row(0, y);
                sides = std::max({sides, int{*std::max_element(row, row + 200)},
                                  int{*std::max_element(row + 520, row + 720)}});
                middle = std::max(middle, int{*std::max_element(row + 220, row + 500)});
            }
            EXPECT_LE(sides, 24);
            EXPECT_GE(middle, 100);
        }
    }
}

// Either case of k and M, as ffmpeg takes them, and options as getopt takes them: a letter's value
// also joined to it, flags together, a long one's value also after "=", and every word after "--"
// as a path.
TEST_F(zentra_encode, takes_bit_rates_in_either_case_and_options_as_getopt_does) {
    const std::string input = y4m(moving_texture({352, 288}, 2), "F25:1");
    const std::pair<const char*, int64_t> cases[] = {
        {"encode -p mpeg1 -b 5m in -", 5'000'000},
        {"encode -p mpeg1 -b 4500K in -", 4'500'000},
        {"encode -p mpeg1 -b 1150k in -", 1'150'000},
        {"encode -p mpeg1 -b 2.5M in -", 2'500'000},
        {"encode -pmpeg1 -b5M in -", 5'000'000},
        {"encode -pvcd in -", 1'150'000},
        {"encode -2 -pvcd in -", 1'150'000},
        {"encode -2pvcd -s31 in -", 1'150'000},
        {"encode --preset=mpeg1 --bit-rate=2M in -", 2'000'000},
        {"encode -p mpeg1 -b 3M -- in -", 3'000'000},
        {"cp in ./-b; encode -p mpeg1 -b 4M -- -b -", 4'000'000}};
    for (const auto& [line, bits] : cases) {
        const command_result result = run(input, line);
        ASSERT_EQ(result.status, 0) << line << ": " << result.errors;
        EXPECT_EQ(parse_stream(result.output).sequence.bit_rate, bits) << line;
    }
}

// A rate asked that the stream overshoots by far, as one below what the preset takes for this video
// at its coarsest, is told beside the rate reached.
TEST_F(zentra_encode, says_when_the_stream_lies_far_above_the_rate_asked) {
    const std::string input = y4m(moving_texture({352, 288}, 25), "F25:1");
    const struct {
        const char* line;
        bool told;
    } cases[] = {{"encode -p dvd -b 10k in out", true}, {"encode -p dvd -b 1M in out", false}};
    for (const auto& [line, told] : cases) {
        SCOPED_TRACE(line);
        const command_result result = run(input, line);
        ASSERT_EQ(result.status, 0) << result.errors;
        const size_t said = result.errors.find("zentra-encode: the stream reached ");
        EXPECT_EQ(said != std::string::npos, told) << result.errors;
        if (told) {
            EXPECT_NE(result.errors.find(" kbit/s, more than twice the 10 kbit/s asked\n", said),
                      std::string::npos)
                << result.errors;
        }
    }
}

// A size that the preset does not take is told in a line of zentra-encode's own, with the sizes
// that it takes at the input's rate, or at any where it takes none there.
TEST_F(zentra_encode, names_the_sizes_that_a_preset_takes) {
    const struct {
        picture_format format;
        const char *fields, *line, *message;
    } cases[] = {
        {{1920, 1080},
         "F25:1",
         "encode -p dvd in out",
         "zentra-encode: the dvd preset takes 720 x 576, 704 x 576, 352 x 576 or 352 x 288 video "
         "at 25 Hz, not 1920 x 1080\n"},
        {{1280, 720},
         "F30000:1001",
         "encode -p xdcam-1080-25 in out",
         "zentra-encode: the xdcam-1080-25 preset takes 1440 x 1080 video at 29.97 Hz, not 1280 x "
         "720\n"},
        {{640, 360},
         "F50:1",
         "encode -p vcd in out",
         "zentra-encode: the vcd preset takes 352 x 288 or 352 x 240 video, not 640 x 360 at 50 "
         "Hz\n"}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const command_result result = run(y4m(black(each.format, 1), each.fields), each.line);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, each.message);
    }
}

TEST_F(zentra_encode, explains_what_went_wrong) {
    const std::string good = y4m(noise({64, 48}, 20), "F25:1"),
                      brief = y4m(black({64, 48}, 1), "F25:1");
    const clip one_sd = black({720, 480}, 1), one_pal = black({720, 576}, 1),
               one_cif = black({352, 288}, 1);
    struct {
        std::string input;
        const char* line;
        int status;
        const char* message;
    } const cases[] = {
        {good, "encode in", 2, "one input and one output"},
        {good, "encode -p laserdisc in out", 2, "no preset 'laserdisc'"},
        {good, "encode -b 5X in out", 2, "not a bit rate"},
        {good, "encode in out --speed", 2, "needs a value"},
        {good, "encode in ./in", 2, "overwrite the input"},
        // The file itself, whatever names it: the output must not empty it before it is read.
        {good, "encode - in <in", 2, "overwrite the input"},
        {good, "encode in - >>in", 2, "overwrite the input"},
        {good, "cat in | encode --two-pass - out", 2, "not a pipe"},
        {good, "encode missing out", 1, "missing: No such file"},
        {good, "encode --preset dvd in out", 1, "the dvd preset takes 720 x 576, 704 x 576"},
        // A rate that the preset refuses is the command line's fault, as one that is none.
        {y4m(one_pal, "F25:1"), "encode -p dvd -b 50M in out", 2,
         "error: V126:Invalid video maximum bit rate (50000000) for DVD, should be <= 9800000\n"
         "zentra-encode: the dvd preset does not take a bit rate of 50 Mbit/s\n"},
        {y4m(one_pal, "F25:1"), "encode -p dvd -b 1G in out", 2, "'1G' is not a bit rate"},
        {good, "encode --two-pass=yes in out", 2, "--two-pass takes no value"},
        {good, "encode -2x in out", 2, "there is no option -x\n"},
        // A closed standard stream that "-" names, whatever the program opens itself.
        {good, "timeout -s KILL 5 '" ZENTRA_ENCODE "' - out <&-", 1,
         "zentra-encode: standard input: Bad file descriptor\n"},
        {good, "timeout -s KILL 5 '" ZENTRA_ENCODE "' - - <&- >&-", 1,
         "zentra-encode: standard input: Bad file descriptor\n"},
        {good, "encode in - >&-", 1, "zentra-encode: standard output: Bad file descriptor\n"},
        {good, "encode in out <&- >&-", 0, "Pictures: 20\n"},
        {"RIFF", "encode in out", 1, "not a YUV4MPEG2"},
        {"YUV4MPEG2\tW64 H48 F25:1\n", "encode in out", 1, "not a YUV4MPEG2"},
        // Which holds no line feed to end a header.
        {"", "timeout 5 '" ZENTRA_ENCODE "' /dev/zero out", 1, "/dev/zero: not a YUV4MPEG2"},
        {"YUV4MPEG2 W99999999999 H48 F25:1\n", "encode in out", 1, "valid size"},
        {"YUV4MPEG2 W64 H48 F25:0\n", "encode in out", 1, "frame rate"},
        {y4m(black({64, 48}, 1), "F15:1"), "encode in out", 1, "or 60 Hz, not 15\n"},
        {y4m(one_sd, "F25:1"), "encode -p dvd in out", 1,
         "zentra-encode: the dvd preset takes 720 x 480 video at 23.976 or 29.97 Hz, not 25 Hz\n"},
        {y4m(black({720, 512}, 1), "F24000:1001"), "encode -p d10-30 in out", 1,
         "zentra-encode: the d10-30 preset takes 720 x 512 video at 29.97 Hz, but not 23.976 Hz "
         "film by 3:2 pulldown into 29.97 Hz\n"},
        {y4m(one_cif, "F25:1 A64:45"), "encode -p dvd in out", 1,
         "should be 4:3\nzentra-encode: the dvd preset refuses 16:9 at 352 x 288\n"},
        {y4m(one_cif, "F25:1"), "encode -p dvd -a 16:9 in out", 1, "refuses 16:9"},
        // Shapes far from every aspect that can be coded, which would be stretched.
        {y4m(one_pal, "F25:1 A9:20"), "encode -p dvd in out", 1,
         "zentra-encode: the pictures are shown at 0.56:1, too far from 4:3 and 16:9 to be coded "
         "without stretching: pad them to 4:3 (ffmpeg's pad=aspect=4/3:x=-1:y=-1, ahead of the "
         "scale) or name the aspect with -a\n"},
        {y4m(one_pal, "F25:1 A4:5"), "encode -p mpeg2 in out", 1, "shown at 1.00:1, too far"},
        {y4m(one_pal, "F25:1 A239:125"), "encode -p dvd in out", 1,
         "shown at 2.39:1, too far from 4:3 and 16:9 to be coded without stretching: pad them to "
         "16:9 (ffmpeg's pad=aspect=16/9:x=-1:y=-1"},
        {y4m(one_cif, "F25:1 A9:20"), "encode -p vcd in out", 1,
         "shown at 0.55:1, too far from 4:3 and 16:9"},
        {y4m(black({256, 256}, 1), "F25:1 A9:16"), "encode -p mpeg1 in out", 1,
         "shown at 0.56:1, too far from every pel aspect of MPEG-1 at 256 x 256 to be coded "
         "without stretching: pad them to 1:1 (ffmpeg's pad=aspect=1/1:x=-1:y=-1"},
        {good, "encode -a 5:4 in out", 2, "4:3 or 16:9, not '5:4'"},
        {"YUV4MPEG2 W64 H48 F25:1 C420p10\n", "encode in out", 1, "420p10"},
        // A field is read whole, and a number ends at a space or at the line's end.
        {"YUV4MPEG2 W" + std::string(4093, '0') + "720 H48 F25:1\n", "encode in out", 1,
         "in: the header field W00000000000000000000000... is longer than 4096 bytes\n"},
        {"YUV4MPEG2 W64\0junk H48 F25:1\n"s, "encode in out", 1,
         "in: the header field W64?junk is not a valid size\n"},
        {"YUV4MPEG2 W64 H48 F25:1x\n", "encode in out", 1,
         "in: the header field F25:1x is not a frame rate such as 25:1\n"},
        {"YUV4MPEG2 W64 H48 F25:1 Ix\n", "encode in out", 1,
         "in: the header field Ix is not Ip, It, Ib or Im\n"},
        {"YUV4MPEG2 W64 H48 F25:1 Itop\n", "encode in out", 1,
         "field Itop is not Ip, It, Ib or Im"},
        {"YUV4MPEG2 W64 H48 F25:1 A10:0\n", "encode in out", 1,
         "in: the header field A10:0 is not a pixel aspect such as 1:1\n"},
        {"YUV4MPEG2 W64 H48 F25:1\n", "encode in out", 1, "no picture"},
        {good.substr(0, good.size() - 1), "encode in out", 1, "truncated in picture 20"},
        {good + "FRA", "encode in out", 1, "truncated in picture 21"},
        {good + "junk\n", "encode in out", 1, "no FRAME marker before picture 21, but junk\n"},
        {"YUV4MPEG2 W64 H48 F25:1\nFRAMEX\n" + std::string(64 * 48 * 3 / 2, 'x'), "encode in out",
         1, "in: no FRAME marker before picture 1, but FRAMEX\n"},
        {good, "encode in /dev/full", 1, "No space left"},
        // The help too, as other tools.
        {good, "encode --help >/dev/full", 1,
         "zentra-encode: write error: No space left on device\n"},
        {good, "encode --help >&-", 1, "zentra-encode: standard output: Bad file descriptor\n"},
        {brief, "encode -b 100k in /dev/full", 1, "No space left"}};
    for (const auto& each : cases) {
        const command_result result = run(each.input, each.line);
        EXPECT_EQ(result.status, each.status) << each.line << ": " << result.errors;
        EXPECT_NE(result.errors.find(each.message), std::string::npos)
            << each.line << ": " << result.errors;
    }
    EXPECT_EQ(run(good, "encode --help | grep -q blu-ray").status, 0);
}

// A stream that breaks its decoder's buffer is kept, and the run fails with the count of the faults
// that the library reported, among them pictures larger than D10's constant size. Those of a first
// pass concern no stream, and are not shown.
TEST_F(zentra_encode, fails_on_a_stream_that_breaks_its_buffer) {
    // Even at the coarsest quantiser the first picture takes more bits than either buffer holds,
    // and each picture more than D10's 125,000 bytes.
    const std::string high_definition = y4m(noise({1920, 1080}, 2), "F25:1 Ip"),
                      d10 = y4m(noise({720, 608, 2}, 2), "F25:1 It C422");
    const struct {
        const std::string& input;
        const char* line;
        bool variable_rate; // each warning then names a picture that is short
    } cases[] = {{high_definition, "encode -p mpeg2 -2 in out", true},
                 {high_definition, "encode -p mpeg1 in out", false},
                 {d10, "encode -p d10-25 -a 4:3 in out", false}};
    for (const auto& [input, line, variable_rate] : cases) {
        SCOPED_TRACE(line);
        const command_result result = run(input, line);
        EXPECT_EQ(result.status, 1) << result.errors;
        int warned = 0;
        for (const char* code : {"warning: V02", "warning: V291:"})
            for (size_t at = 0; (at = result.errors.find(code, at)) != std::string::npos; ++at)
                ++warned;
        EXPECT_GT(warned, 0);
        EXPECT_NE(
            result.errors.find("zentra-encode: out: " + std::to_string(warned) + " buffer fault"),
            std::string::npos)
            << result.errors;

        const byte_string stream = folder.read("out");
        EXPECT_EQ(parse_stream(stream).pictures.size(), 2u);
        const vbv_report buffer = verify_vbv(stream);
        EXPECT_FALSE(buffer.ok()) << buffer;
        if (variable_rate) {
            EXPECT_EQ(buffer.count(vbv_fault_kind::underflow), warned) << buffer;
        }
    }
}

// SIGINT, SIGTERM or SIGHUP ends the stream after the pictures that came whole, also while a read
// waits on a pipe, and leaves nothing if none did. The code of the exit is the shells' for a
// signal.
TEST_F(zentra_encode, finishes_the_stream_when_stopped) {
    const clip source = moving_texture({352, 288}, 25);
    const std::string input = y4m(source, "F25:1");
    const size_t header = input.find('\n') + 1, picture = (input.size() - header) / source.size();
    for (size_t n = 0; n < source.size(); ++n) // from 100, so that the shell lists them in order
        folder.write("pictures/" + std::to_string(100 + n),
                     input.substr(header + n * picture, picture));
    // The rest, sent once the signal has come, shows whether the read that it cut short went on.
    const auto first = [](size_t bytes) {
        return "head -c " + std::to_string(bytes) + " in >&3; ";
    };
    const auto stop_at = [&](size_t bytes) {
        return first(bytes) + "sleep 0.2; stop; sleep 0.1; tail -c +" + std::to_string(bytes + 1) +
               " in >&3";
    };

    // zentra-encode reads a pipe, which `feed` fills through descriptor 3; `stop` sends the signal.
    // SIGKILL ends a run that a stop does not end within 5 s.
    const std::string encode_pipe =
        "3>pipe & feeder=$!; timeout -s KILL 5 sh -c 'echo $$ >pid; exec \"$0\" - out' "
        "'" ZENTRA_ENCODE "' <pipe; status=$?; kill $feeder 2>/dev/null; rm pipe; exit $status";
    struct {
        const char* signal;
        std::string feed;
        int status;
        int pictures; // -1: as many as came before the signal
    } const cases[] = {
        {"INT", stop_at(header + picture * 7 / 2), 130, 3},
        {"TERM",
         first(header) +
             "(sleep 0.4; stop) & for each in pictures/*; do cat $each >&3 || break; sleep 0.04; done",
         143, -1},
        {"INT", stop_at(header + picture / 2), 130, 0},
        // A closed terminal, as SIGTERM.
        {"HUP", stop_at(header + picture * 5 / 2), 129, 2},
        // The read of the header waits too.
        {"TERM", first(header) + "sleep 0.2; stop; exec sleep 10", 143, 0}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.feed);
        const command_result result = run(
            input, std::string("rm -f out pid; mkfifo pipe; stop() { until [ -s pid ]; do sleep "
                               "0.01; done; kill -") +
                       each.signal + " $(cat pid); }; { " + each.feed + "; } " + encode_pipe);
        EXPECT_EQ(result.status, each.status) << result.errors;
        const std::string stopped = std::string("zentra-encode: stopped by SIG") + each.signal;
        if (each.pictures == 0) {
            EXPECT_NE(result.errors.find(stopped + ": no picture was coded\n"), std::string::npos)
                << result.errors;
            EXPECT_FALSE(folder.holds("out"));
            continue;
        }
        const byte_string stream = folder.read("out");
        const parsed_stream headers = parse_stream(stream);
        EXPECT_TRUE(headers.has_end_code);
        const int kept = static_cast<int>(headers.pictures.size());
        if (each.pictures > 0) {
            EXPECT_EQ(kept, each.pictures);
        }
        EXPECT_NE(result.errors.find(stopped + ": the stream ends after " + std::to_string(kept) +
                                     " picture"),
                  std::string::npos)
            << result.errors;
        const decoded played = ffmpeg_decode(stream);
        ASSERT_EQ(played.complaints, "");
        EXPECT_GT(worst_psnr(played.pictures, {source.begin(), source.begin() + kept}), 33);
    }
}

// After a stop zentra-encode dies by the signal, once the stream is whole, so that a script that
// runs it stops too, as it does around other tools: Ctrl-C sends SIGINT to the script's process
// group, and bash goes on after a command that exits on its own.
TEST_F(zentra_encode, stops_the_script_that_runs_it) {
    const clip source = moving_texture({352, 288}, 25);
    const std::string input = y4m(source, "F25:1");
    const size_t header = input.find('\n') + 1, picture = (input.size() - header) / source.size();
    const size_t cut = header + picture * 7 / 2;
    // The first run reads a pipe, which is fed the rest after the signal, the others the file.
    const std::string feed = "head -c " + std::to_string(cut) +
                             " in >&3; until [ -s pgid ]; do sleep 0.01; done; sleep 0.2; "
                             "kill -INT -$(cat pgid); sleep 0.1; tail -c +" +
                             std::to_string(cut + 1) + " in >&3",
                      script = "echo $$ >pgid; for i in 1 2 3; do \"$0\" - out$i <input$i; done";
    const command_result result =
        run(input, "rm -f pipe pgid out*; mkfifo pipe; ln -sf pipe input1; ln -sf in input2; "
                   "ln -sf in input3; { " +
                       feed + "; } 3>pipe 2>/dev/null & setsid bash -c '" + script +
                       "' '" ZENTRA_ENCODE "'");
    EXPECT_EQ(result.status, 130) << result.errors;
    EXPECT_FALSE(folder.holds("out2"));
    expect_whole_stream(folder.read("out1"), 3);
}

// The first stop ends every wait before a picture is whole: for a header or a picture that never
// ends, though the pipe always has more of it, for a pipe or a FIFO that brings nothing, and for a
// reader of a FIFO that nobody opens.
TEST_F(zentra_encode, ends_every_wait_before_a_picture_on_the_first_stop) {
    const std::string input = y4m(noise({64, 48}, 2), "F25:1");
    const struct {
        const char *signal, *feed, *paths;
    } cases[] = {{"TERM", "printf 'YUV4MPEG2 '; exec cat /dev/zero", "- out"},
                 {"INT", "printf 'YUV4MPEG2 W64 H48 F25:1\\nFRAME'; exec cat /dev/zero", "- out"},
                 {"TERM", "printf 'YUV4MPEG2 W64 H48 F25:1\\n'; exec sleep 10", "- out"},
                 {"TERM", "true", "fifo out"},
                 {"TERM", "exec cat in", "- fifo"},
                 {"HUP", "exec cat in", "- fifo"}};
    for (const auto& [signal, feed, paths] : cases) {
        SCOPED_TRACE(std::string(feed) + ", " + paths);
        // timeout's status is 124 where the signal ended the program, and 137 where SIGKILL did.
        const command_result result =
            run(input, std::string("rm -f out fifo pipe; mkfifo fifo pipe; { ") + feed +
                           "; } >pipe & feeder=$!; timeout -s " + signal +
                           " -k 3 1 '" ZENTRA_ENCODE "' " + paths +
                           " <pipe; status=$?; kill $feeder; exit $status");
        EXPECT_EQ(result.status, 124) << result.errors;
        EXPECT_NE(result.errors.find(std::string("zentra-encode: stopped by SIG") + signal +
                                     ": no picture was coded\n"),
                  std::string::npos)
            << result.errors;
        EXPECT_FALSE(folder.holds("out"));
    }
}

// A second stop ends zentra-encode at once, also while it waits to write what nobody reads, and
// also a second hang-up half a second after the first.
TEST_F(zentra_encode, ends_at_once_when_stopped_twice) {
    const std::string input = y4m(noise({352, 288}, 40), "F25:1");
    const struct {
        const char *first, *second;
        int status;
    } cases[] = {{"INT", "INT", 130}, {"HUP", "TERM", 143}, {"HUP", "HUP", 129}};
    for (const auto& [first, second, status] : cases) {
        SCOPED_TRACE(std::string(first) + ", " + second);
        const command_result result = run(
            input, std::string("rm -f pid stuck; mkfifo stuck; sleep 30 <stuck & reader=$!; { "
                               "until [ -s pid ]; do sleep 0.01; done; sleep 0.5; kill -") +
                       first + " $(cat pid); sleep 0.5; kill -" + second +
                       " $(cat pid); } & timeout -s KILL 3 sh -c 'echo $$ >pid; exec \"$0\" "
                       "in - >stuck' '" ZENTRA_ENCODE "'; status=$?; kill $reader; exit $status");
        EXPECT_EQ(result.status, status) << result.errors;
    }
}

// A stop that comes once the input is read, while the last pictures are coded and written, is not
// lost: the stream ends whole, and then zentra-encode by the signal. Its output is read only then.
// Stops from one process at once are one stop, whatever their kinds: as timeout(1) sends its signal
// twice, and as a shell sends a stopped job SIGHUP and SIGTERM when its terminal closes, which the
// job takes once it goes on. So are two hang-ups at once from two processes, as the kernel and the
// shell send them when a terminal closes.
TEST_F(zentra_encode, takes_a_stop_while_it_finishes_the_stream) {
    const std::string input = y4m(noise({720, 576}, 4), "F25:1 A16:15");
    const struct {
        const char *signal, *stop;
        int status;
    } cases[] = {
        {"TERM", "kill -TERM $(cat pid)", 143},
        {"TERM", "kill -TERM $(cat pid); sleep 0.02; kill -TERM $(cat pid)", 143},
        {"HUP", "kill -HUP $(cat pid); sleep 0.02; kill -TERM $(cat pid)", 129},
        {"HUP",
         "p=$(cat pid); kill -STOP $p; kill -HUP $p; kill -TERM $p; sleep 0.1; kill -CONT $p", 129},
        {"HUP", "(kill -HUP $(cat pid)); sleep 0.02; kill -HUP $(cat pid)", 129}};
    for (const auto& [signal, stop, status] : cases) {
        SCOPED_TRACE(stop);
        // The reader waits for the stop, and zentra-encode, which has read its input, for the
        // reader.
        const std::string read_out = "until [ -e stopped ]; do sleep 0.01; done; exec cat >out",
                          feed = std::string("cat in >&3; exec 3>&-; sleep 1; ") + stop +
                                 "; touch stopped";
        const command_result result =
            run(input, "rm -f pid pipe stuck out stopped; mkfifo pipe stuck; { " + read_out +
                           "; } <stuck & { " + feed +
                           "; } 3>pipe & sh -c 'echo $$ >pid; exec \"$0\" -p dvd - stuck' "
                           "'" ZENTRA_ENCODE "' <pipe; status=$?; wait; exit $status");
        EXPECT_EQ(result.status, status) << result.errors;
        EXPECT_NE(result.errors.find(std::string("zentra-encode: stopped by SIG") + signal +
                                     ": the stream ends after 4 pictures\n"),
                  std::string::npos)
            << result.errors;
        expect_whole_stream(folder.read("out"), 4);
    }
}

// A line typed into an interactive shell on a terminal of its own; `close_after` closes the
// terminal once that file exists, after Ctrl-Z has stopped the line where `suspend` is set. What
// the terminal showed is the output.
command_result on_terminal(const std::string& line, const std::string& close_after = "",
                           bool suspend = false) {
    const auto quoted = [](const std::string& text) {
        std::string with_quotes = "'";
        for (const char c : text)
            with_quotes += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return with_quotes + "'";
    };
    return run_command(std::string("'" ZENTRA_ON_TERMINAL "' ") + (suspend ? "--suspend " : "") +
                       (close_after.empty() ? "" : "--close-after " + quoted(close_after) + " ") +
                       quoted(line));
}

// Video is no text for a terminal, to type or to show, as gzip refuses it: neither end of "-" is
// taken there, at once and leaving nothing behind, but the stream goes on to a pipe from there.
TEST_F(zentra_encode, refuses_a_terminal_for_the_video) {
    folder.write("in", y4m(noise({64, 48}, 2), "F25:1"));
    const std::string encode = "cd '" + folder.path() + "'; '" ZENTRA_ENCODE "' ";
    const struct {
        const char *paths, *refusal;
    } cases[] = {{"in -", "zentra-encode: the stream is not written to a terminal"},
                 {"- out", "zentra-encode: the video is not read from a terminal"}};
    for (const auto& [paths, refusal] : cases) {
        SCOPED_TRACE(paths);
        const command_result refused = on_terminal(encode + paths);
        const std::string shown(refused.output.begin(), refused.output.end());
        EXPECT_EQ(refused.status, 2) << shown;
        EXPECT_NE(shown.find(refusal), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\0\0\1\xB3"s), std::string::npos);
        EXPECT_FALSE(folder.holds("out"));
    }

    EXPECT_EQ(on_terminal(encode + "in - | cat >out").status, 0);
    expect_whole_stream(folder.read("out"), 2);
}

// A terminal that closes sends SIGHUP twice, from the kernel and from the shell, and a job that
// Ctrl-Z stopped gets SIGHUP and SIGTERM from the shell at once: either is one stop, and the stream
// ends whole, and then zentra-encode by the first signal.
TEST_F(zentra_encode, ends_the_stream_whole_when_its_terminal_closes) {
    const clip source = noise({720, 576}, 10);
    folder.write("in", y4m(source, "F25:1 A16:15"));
    // The shell between notes how zentra-encode ended. The source stays until the terminal closes.
    const std::string in_folder = "cd '" + folder.path() + "'; ",
                      line = in_folder +
                             "{ cat in; touch fed; exec sleep 30; } | sh -c 'trap : HUP TERM; "
                             "\"$0\" -p dvd - out 2>errors; echo $? >status' '" ZENTRA_ENCODE "'";
    for (const bool suspended : {false, true}) {
        SCOPED_TRACE(suspended ? "stopped by Ctrl-Z" : "running");
        ASSERT_EQ(run_command(in_folder + "rm -f fed status out errors").status, 0);
        on_terminal(line, folder.path("fed"), suspended);
        ASSERT_EQ(run_command(in_folder +
                              "for i in $(seq 200); do [ -s status ] && exit; sleep 0.05; done; "
                              "exit 1")
                      .status,
                  0);
        const auto text = [&](const char* name) {
            const byte_string bytes = folder.read(name);
            return std::string(bytes.begin(), bytes.end());
        };
        EXPECT_EQ(text("status"), "129\n");
        const byte_string stream = folder.read("out");
        const size_t kept = parse_stream(stream).pictures.size();
        EXPECT_NE(text("errors").find("zentra-encode: stopped by SIGHUP: the stream ends after " +
                                      std::to_string(kept) + " picture"),
                  std::string::npos)
            << text("errors");
        expect_whole_stream(stream, kept);
    }
}

// A failed start leaves no file, and a stream cut short keeps the pictures that came whole, in one
// pass or two.
TEST_F(zentra_encode, leaves_only_whole_pictures_behind) {
    const std::string header = "YUV4MPEG2 W64 H48 F25:1\n",
                      three = y4m(noise({64, 48}, 3), "F25:1");
    const std::string first_cut = header + "FRAME\n" + std::string(100, 'x'),
                      third_cut = three.substr(0, three.size() - 1);
    const struct {
        const std::string& input;
        const char* options;
        size_t pictures;
    } cases[] = {{header, "", 0},
                 {first_cut, "", 0},
                 {third_cut, "", 2},
                 {first_cut, "-2 ", 0},
                 {third_cut, "-2 ", 2}};
    for (const auto& [input, options, pictures] : cases) {
        SCOPED_TRACE(options);
        const command_result result =
            run(input, std::string("rm -f out; encode ") + options + "in out");
        EXPECT_EQ(result.status, 1) << result.errors;
        ASSERT_EQ(folder.holds("out"), pictures > 0) << result.errors;
        if (pictures > 0) {
            // The summary, as after a stop, and then the cut.
            EXPECT_NE(result.errors.find("Pictures: 2\n"), std::string::npos) << result.errors;
            EXPECT_NE(result.errors.find("in: truncated in picture 3\n"), std::string::npos)
                << result.errors;
            const byte_string stream = folder.read("out");
            EXPECT_EQ(parse_stream(stream).pictures.size(), pictures);
            EXPECT_EQ(ffmpeg_decode(stream).complaints, "");
        }
    }
}

// A failed run removes only a file that it created, also where a link led to it, and writes
// nothing to standard output: a link, a file that was there before it and what /dev/stdout names
// stay.
TEST_F(zentra_encode, removes_only_a_file_that_it_created) {
    const std::string cut = "YUV4MPEG2 W64 H48 F25:1\nFRAME\n" + std::string(100, 'x');
    const auto expect_kept = [&](const std::string& line) {
        const command_result result = run(cut, "rm -f out target; " + line);
        EXPECT_EQ(result.status, 0) << line << ": " << result.errors;
    };
    for (const char* line :
         {"echo before >target; ln -s target out; encode in out; [ $? = 1 ] && test -L out -a -f "
          "target",
          "ln -s target out; encode in out; [ $? = 1 ] && test -L out -a ! -e target",
          "echo before >out; encode in out; [ $? = 1 ] && test -f out",
          "encode in - | cat >out; test -f out -a ! -s out"})
        expect_kept(line);

    if (const std::string refusal = namespace_refusal(); !refusal.empty())
        GTEST_SKIP() << skip_line(refusal);
    // As root, over a /dev of its own.
    expect_kept("unshare --user --map-root-user --mount sh -c 'mount -t tmpfs dev /dev && ln -s "
                "/proc/self/fd/1 /dev/stdout && { \"$0\" in /dev/stdout >out; [ $? = 1 ] && test "
                "-L /dev/stdout; }' '" ZENTRA_ENCODE "'");
}

// A run that codes no picture leaves a file that was there before it as it was, byte for byte: for
// a bad header, a first picture cut short, in one pass or two, a stop while the first picture
// arrives through a pipe, and a limit of the file's size or a full disk that the first picture
// meets. One that codes a picture puts its stream in the file's place, whole.
TEST_F(zentra_encode, keeps_an_earlier_file_until_a_picture_is_coded) {
    const std::string cut = "YUV4MPEG2 W64 H48 F25:1\nFRAME\n" + std::string(100, 'x');
    folder.write("whole", y4m(noise({352, 288}, 1), "F25:1")); // coded, far above a page or a limit
    const auto expect_kept = [&](const std::string& line, const char* message, int status) {
        SCOPED_TRACE(line);
        const command_result result =
            run(cut, "rm -f pipe; echo 'an earlier stream' >out; " + line);
        EXPECT_EQ(result.status, status) << result.errors;
        EXPECT_NE(result.errors.find(message), std::string::npos) << result.errors;
        const byte_string kept = folder.read("out");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "an earlier stream\n");
    };
    const struct {
        const char *line, *message;
        int status;
    } cases[] = {{"echo 'YUV4MPEG2 W64 H48' | encode - out", "the header lacks a valid size", 1},
                 {"encode in out", "zentra-encode: in: truncated in picture 1\n", 1},
                 {"encode -2 in out", "zentra-encode: in: truncated in picture 1\n", 1},
                 {"mkfifo pipe; { cat in; exec sleep 10; } >pipe & feeder=$!; timeout -s TERM 1 "
                  "'" ZENTRA_ENCODE "' - out <pipe; status=$?; kill $feeder; exit $status",
                  "zentra-encode: stopped by SIGTERM: no picture was coded\n", 124},
                 {"prlimit --fsize=10000 '" ZENTRA_ENCODE "' whole out",
                  "zentra-encode: out: File too large\n", 1}};
    for (const auto& [line, message, status] : cases)
        expect_kept(line, message, status);

    const command_result replaced = run(y4m(noise({64, 48}, 3), "F25:1"),
                                        "head -c 100000 /dev/zero >out; encode in out && rm -f "
                                        "new && encode in new");
    ASSERT_EQ(replaced.status, 0) << replaced.errors;
    EXPECT_TRUE(folder.read("out") == folder.read("new"));
    expect_whole_stream(folder.read("out"), 3);

    if (const std::string refusal = namespace_refusal(); !refusal.empty())
        GTEST_SKIP() << skip_line(refusal);
    // On a tmpfs of two pages, as in the test of a full disk below, which the file and a filler
    // take.
    expect_kept("rm -rf disk; mkdir disk; unshare --user --map-root-user --mount sh -c 'mount -t "
                "tmpfs -o size=8k full disk && mv out disk && { cat /dev/zero >disk/fill "
                "2>/dev/null; \"$0\" whole disk/out; status=$?; cp disk/out .; exit $status; }' "
                "'" ZENTRA_ENCODE "'",
                "zentra-encode: disk/out: No space left on device\n", 1);
}

// A stream cut short by a failed write keeps the pictures written whole, ends with its end code
// and plays, and the line that names the output and the failure, `failure`, says how many it keeps.
void expect_ended_after_whole_pictures(const command_result& result, const byte_string& stream,
                                       const std::string& failure, size_t most) {
    const size_t pictures = parse_stream(stream).pictures.size();
    EXPECT_GT(pictures, 0u);
    EXPECT_LT(pictures, most);
    EXPECT_NE(result.errors.find(failure + ": the stream ends after " + std::to_string(pictures) +
                                 " picture"),
              std::string::npos)
        << result.errors;
    expect_whole_stream(stream, pictures);
}

// A disk full before the first picture is whole leaves no file behind, but one that fills later
// keeps the pictures written whole, ended with the end code as after a stop, also behind standard
// output.
TEST_F(zentra_encode, ends_the_stream_after_its_last_whole_picture_on_a_full_disk) {
    if (const std::string refusal = namespace_refusal(); !refusal.empty())
        GTEST_SKIP() << skip_line(refusal);

    // A small tmpfs, mounted in a namespace of the shell's own, vanishes with it. What is left on
    // it is copied out.
    const clip source = noise({352, 288}, 10);
    const std::string input = y4m(source, "F25:1");
    const struct {
        const char *size, *before, *output, *name;
        bool kept;
    } cases[] = {{"8k", "cat /dev/zero >disk/fill", "disk/out", "disk/out", false},
                 {"8k", "true", "disk/out", "disk/out", false},
                 {"200k", "true", "disk/out", "disk/out", true},
                 {"200k", "true", "- >disk/out", "standard output", true}};
    for (const auto& [size, before, output, name, kept] : cases) {
        SCOPED_TRACE(std::string(size) + ", " + before + ", " + output);
        const std::string on_the_disk = std::string("mount -t tmpfs -o size=") + size +
                                        " full disk && { " + before + " 2>/dev/null; \"$0\" in " +
                                        output +
                                        "; status=$?; cp disk/out . 2>/dev/null; exit $status; }";
        const command_result result = run(
            input, "rm -rf out disk; mkdir disk; unshare --user --map-root-user --mount sh -c '" +
                       on_the_disk + "' '" ZENTRA_ENCODE "'");
        EXPECT_EQ(result.status, 1) << result.errors;
        const std::string full = std::string(name) + ": No space left on device";
        EXPECT_NE(result.errors.find(full), std::string::npos) << result.errors;
        EXPECT_EQ(folder.holds("out"), kept);
        if (kept && folder.holds("out"))
            expect_ended_after_whole_pictures(result, folder.read("out"), full, source.size());
    }
}

// A limit of the size of a file, as prlimit sets, is taken as a full disk, in a file named or
// behind standard output, where the run's stream follows what the file held.
TEST_F(zentra_encode, takes_a_limit_of_the_file_size_as_a_full_disk) {
    const clip source = noise({352, 288}, 10);
    const std::string input = y4m(source, "F25:1");
    const struct {
        const char *line, *name;
        std::string_view before; // what the file held
    } cases[] = {{"rm -f out; prlimit --fsize=200000 \"$0\" in out", "out", ""},
                 {"rm -f out; prlimit --fsize=200000 \"$0\" in - >out", "standard output", ""},
                 {"echo before >out; prlimit --fsize=200000 \"$0\" in - >>out", "standard output",
                  "before\n"}};
    for (const auto& [line, name, before] : cases) {
        SCOPED_TRACE(line);
        const command_result result =
            run(input, std::string("sh -c '") + line + "' '" ZENTRA_ENCODE "'");
        EXPECT_EQ(result.status, 1) << result.errors;
        const byte_string file = folder.read("out");
        ASSERT_GT(file.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), file.begin()));
        expect_ended_after_whole_pictures(result, {file.begin() + before.size(), file.end()},
                                          std::string(name) + ": File too large", source.size());
    }
}

} // namespace
} // namespace zentra::test
