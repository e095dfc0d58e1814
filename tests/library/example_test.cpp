// zentra-encode, run as a user would run it.
#include "support/judges.h"
#include "support/scratch_folder.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

std::string y4m(const clip& pictures, const std::string& fields) {
    const picture_format& format = pictures[0].format;
    std::string text = "YUV4MPEG2 W" + std::to_string(format.width) + " H" +
                       std::to_string(format.height) + ' ' + fields + '\n';
    for (const picture& frame : pictures)
        text.append("FRAME\n").append(frame.samples.begin(), frame.samples.end());
    return text;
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
    } const cases[] = {
        {{176, 144}, "F25:1 It A1:1 C420mpeg2", "cat in | encode - -", 3, false, true},
        {{176, 144}, "F30000:1001 Ib", "encode -2 -b 1.5M in out && cat out", 4, false, false},
        {{800, 64}, "F50:1 Ip XNOTE=1", "encode --speed 31 in -", 6, true, false},
        {{352, 288}, "F25:1 Ip", "encode --preset vcd in -", 3, true, false},
        {{720, 608, 2}, "F25:1 It C422", "encode -p d10-50 in -", 3, false, true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line);
        const clip source = moving_texture(each.format, 4);
        const command_result result = run(y4m(source, each.fields), each.line);
        ASSERT_EQ(result.status, 0) << result.errors;

        const parsed_stream headers = parse_stream(result.output);
        EXPECT_EQ(headers.sequence.frame_rate_code, each.frame_rate_code);
        EXPECT_EQ(headers.pictures.at(0).progressive_frame, each.progressive);
        EXPECT_EQ(headers.pictures.at(0).top_field_first, each.top_first);
        const decoded played = ffmpeg_decode(result.output);
        ASSERT_EQ(played.complaints, "");
        EXPECT_GT(worst_psnr(played.pictures, source), 33);
    }
}

TEST_F(zentra_encode, explains_what_went_wrong) {
    const std::string good = y4m(noise({64, 48}, 20), "F25:1"),
                      brief = y4m(black({64, 48}, 1), "F25:1");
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
        {good, "cat in | encode --two-pass - out", 2, "not a pipe"},
        {good, "encode missing out", 1, "missing: No such file"},
        {good, "encode --preset dvd in out", 1, "error: V"},
        {"RIFF", "encode in out", 1, "not a YUV4MPEG2"},
        {"YUV4MPEG2 W99999999999 H48 F25:1\n", "encode in out", 1, "valid size"},
        {"YUV4MPEG2 W64 H48 F25:0\n", "encode in out", 1, "frame rate"},
        {"YUV4MPEG2 W64 H48 F20:1\n", "encode in out", 1, "frame rate must be"},
        {"YUV4MPEG2 W64 H48 F25:1 C420p10\n", "encode in out", 1, "420p10"},
        {"YUV4MPEG2 W64 H48 F25:1\n", "encode in out", 1, "no picture"},
        {good.substr(0, good.size() - 1), "encode in out", 1, "truncated in picture 20"},
        {good + "FRA", "encode in out", 1, "truncated in picture 21"},
        {good + "junk\n", "encode in out", 1, "no FRAME marker"},
        {good, "encode in /dev/full", 1, "No space left"},
        {brief, "encode -b 100k in /dev/full", 1, "No space left"}};
    for (const auto& each : cases) {
        const command_result result = run(each.input, each.line);
        EXPECT_EQ(result.status, each.status) << each.line << ": " << result.errors;
        EXPECT_NE(result.errors.find(each.message), std::string::npos)
            << each.line << ": " << result.errors;
    }
    EXPECT_EQ(run(good, "encode --help | grep -q blu-ray").status, 0);
}

} // namespace
} // namespace zentra::test
