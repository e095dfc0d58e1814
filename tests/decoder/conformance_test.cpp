// Our decoder against the judges, on streams that our encoder did not write.
#include "support/judges.h"
#include "support/own_decoder.h"
#include "support/random_stream.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

// Two inverse DCTs may differ by one, and a chain of predictions adds a few such differences up.
void expect_as_judged(const byte_string& stream, decltype(ffmpeg_decode) judge = ffmpeg_decode) {
    const decoded theirs = judge(stream);
    ASSERT_TRUE(theirs.ok()) << theirs.complaints;
    const own_decoding ours = own_decode(stream);
    EXPECT_EQ(ours.damaged, 0);
    ASSERT_EQ(ours.pictures.size(), theirs.pictures.size());
    EXPECT_LE(max_difference(ours.pictures, theirs.pictures), 4);
    EXPECT_GT(worst_psnr(ours.pictures, theirs.pictures), 54);
}

TEST(decoder, plays_streams_of_ffmpeg_as_ffmpeg_does) {
    const std::string interlaced = "-c:v mpeg2video -flags +ilme+ildct -top 1 -bf 2 ";
    const std::string finest = " -qmin 1 -q:v 1 -bf 1";
    std::string matrix = "8";
    for (int index = 1; index < 64; ++index)
        matrix += ',' + std::to_string(9 + index * 7 % 40);
    const std::pair<clip, std::string> cases[] = {
        {footage({200, 120}, 9), "-c:v mpeg1video -bf 2 -g 6 -b:v 400k -lumi_mask 0.3"},
        {noise({48, 32}, 4), "-c:v mpeg1video" + finest},
        {noise({48, 32}, 4), "-c:v mpeg2video -intra_vlc 1 -dc 11" + finest},
        {black({720, 32}, 4), "-c:v mpeg2video -bf 2"}, // skips beyond an escape
        {interlaced_texture({176, 144}, 9), interlaced + "-q:v 3 -alternate_scan 1"},
        {interlaced_texture({64, 720}, 4), interlaced + "-non_linear_quant 1 -qmax 28 -q:v 12"},
        {interlaced_texture({176, 96, 2}, 7),
         interlaced + "-q:v 2 -intra_matrix " + matrix + " -inter_matrix " + matrix}};
    for (const auto& [source, options] : cases) {
        SCOPED_TRACE(options);
        expect_as_judged(ffmpeg_encode(source, options));
    }
}

TEST(decoder, plays_hand_built_streams_as_the_judges_do) {
    const random_stream_options cases[] = {
        {.coding_order = "IPPPBBPB"},
        {.field_pairs = true, .coding_order = "IPPPBBPB"},
        {.concealment_vectors = true, .matrix_extension = true},
        {.format = {96, 128, 2}, .field_pairs = true, .concealment_vectors = true},
        {.format = {96, 128, 2}, .matrix_extension = true},
        {.format = {96, 128, 3}, .matrix_extension = true},
        {.mpeg2 = false},
        {.mpeg2 = false, .full_pel = true, .coding_order = "IPPP"}};
    for (const random_stream_options& options : cases) {
        SCOPED_TRACE(&options - cases);
        expect_as_judged(random_stream(options));
    }
    // The judges disagree on full-pel B pictures; this one repeats the vectors as the standard
    // says.
    expect_as_judged(random_stream({.mpeg2 = false, .full_pel = true}), mpeg2dec_decode);
}

} // namespace
} // namespace zentra::test
