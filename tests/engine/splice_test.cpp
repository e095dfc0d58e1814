// Streams with pre-coded pictures in them, as two independent decoders play them.
#include "support/judges.h"
#include "support/random_stream.h"
#include "support/small_stream.h"
#include "support/splice.h"
#include "support/stream_parser.h"
#include "support/vbv_verifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

namespace zentra::test {
namespace {

constexpr picture_format format{176, 128};
// Decoders may round the inverse DCT differently, so exact equality is too much to ask. For 8-bit
// samples, 50 dB is a mean squared error of about 0.65.
constexpr double same_but_for_idct = 50; // dB
const encode_options passing_through = {.init_options = ZENTRA_INIT_PASS_THROUGH};

mpeg_v_settings stream_at(double bit_rate, int32_t type = ZENTRA_TYPE_MPEG2,
                          picture_format its_format = format) {
    return at_constant_rate(preset(type, true, its_format.width, its_format.height), bit_rate,
                            bit_rate < 1e6 ? 8 : 20);
}

// Thirteen pictures in two GOPs, of which the second is open, and an end code.
byte_string foreign_clip(uint32_t seed, const std::string& options) {
    byte_string stream = ffmpeg_encode(interlaced_texture(format, 13, seed),
                                       options + " -bf 2 -g 9 -sc_threshold 1000000000");
    stream.insert(stream.end(), {0, 0, 1, 0xB7});
    return stream;
}

const std::string interlaced_mpeg2 = "-c:v mpeg2video -flags +ilme+ildct -top 1 -q:v 4";

// The product is taken before the remainder, so the weights after the first lie between 12 and 61.
// At index 20, step 3 gives 12 + 60 % 50 = 22 and step 7 gives 12 + 140 % 50 = 52; two steps thus
// make two matrices that cannot stand in for each other.
std::string with_matrices(int step) {
    std::string weights = "8";
    for (int index = 1; index < 64; ++index)
        weights += ',' + std::to_string(12 + index * step % 50);
    return " -intra_matrix " + weights + " -inter_matrix " + weights;
}

clip played(const byte_string& stream) {
    return ffmpeg_decode(stream).pictures;
}

// Both decoders show every picture, and as `expected` has it.
void expect_plays_as(const encoded& result, const clip& expected, double least_psnr) {
    ASSERT_TRUE(result.ok());
    // An assertion that fails here leaves only this function, and the calling test goes on.
    // Callers must therefore check sizes again before they compare pictures themselves.
    for (const auto judge : {ffmpeg_decode, mpeg2dec_decode}) {
        const decoded shown = judge(result.bytes);
        ASSERT_TRUE(shown.ok()) << shown.complaints;
        ASSERT_EQ(shown.pictures.size(), expected.size());
        EXPECT_GT(worst_psnr(shown.pictures, expected), least_psnr);
    }
}

// Splits the check in two. The decoders must first agree with the encoder's own reconstructions,
// which rules out drift at any quality; then the reconstructions must be close to the source, by a
// bound that each test sets for its bit rate.
void expect_no_drift(const encoded& result, const clip& source, double least_psnr) {
    expect_plays_as(result, result.reconstructions, same_but_for_idct);
    ASSERT_EQ(result.reconstructions.size(), source.size());
    EXPECT_GT(worst_psnr(result.reconstructions, source), least_psnr);
}

// Counts in pictures in coded order. Both ends are clamped to the size, so a result with too few
// pictures yields a shorter list that fails the comparison, not an iterator past the end.
std::vector<byte_string> slices_of(const encoded& result, size_t first, size_t count) {
    const std::vector<byte_string> all = slice_bytes(result.bytes);
    return {all.begin() + std::min(first, all.size()),
            all.begin() + std::min(first + count, all.size())};
}

TEST(splice, precoded_pictures_between_pixels_keep_their_slices_and_serve_as_references) {
    const clip before = moving_texture(format, 5, 7), after = interlaced_texture(format, 18);
    // Pictures 13 to 17, numbered on from the thirteen of the foreign clip. The whole splice is
    // then 5 + 13 + 5 = 23 pictures.
    const clip continuation(after.begin() + 13, after.end());
    for (const int32_t type : {ZENTRA_TYPE_MPEG2, ZENTRA_TYPE_MPEG1}) {
        const byte_string source =
            foreign_clip(1, type == ZENTRA_TYPE_MPEG2 ? interlaced_mpeg2 + with_matrices(3)
                                                      : "-c:v mpeg1video -q:v 4");
        mpeg_v_settings settings = stream_at(1.5e6, type);
        settings.write_sequence_header = 1;
        const encoded result = encode_splice(settings, as_pixels(before) + as_precoded(source) +
                                                           as_pixels(continuation));
        expect_no_drift(result, before + played(source) + continuation, 33);
        // Coded pictures 5 to 17 must equal the source's slices byte for byte. Good quality alone
        // would not show that they were kept, as pictures coded again could reach it too.
        EXPECT_TRUE(slices_of(result, 5, 13) == slice_bytes(source));
        EXPECT_TRUE(verify_vbv(result.bytes).ok()) << verify_vbv(result.bytes);
    }
}

void insert_before_second_slice(byte_string& coded, const byte_string& inserted) {
    // The start code of slice 2. In a picture without one the search returns the end, and the
    // bytes are appended there.
    const byte_string second_slice = {0, 0, 1, 2};
    coded.insert(std::search(coded.begin(), coded.end(), second_slice.begin(), second_slice.end()),
                 inserted.begin(), inserted.end());
}

// The coarsest quantiser_scale_code in every slice header: at a fine source quantiser, some
// coefficients then reach the limit of their range.
void coarsen(byte_string& coded) {
    // Slice start codes run from 1 to 0xAF, and at this picture height the top five bits of the
    // next byte are the quantiser_scale_code. Setting them with 0xF8 makes the code 31. The bound
    // is written as a sum because the size is unsigned and a subtraction would wrap on fewer than
    // four bytes.
    for (size_t at = 0; at + 4 < coded.size(); ++at)
        if (coded[at] == 0 && coded[at + 1] == 0 && coded[at + 2] == 1 && coded[at + 3] >= 1 &&
            coded[at + 3] <= 0xAF)
            coded[at + 4] |= 0xF8;
}

// However it came, the stream plays in both judges as it was reconstructed. The host hears of
// damage, which the clean source shows. Neither syntax allows anything but slices behind a
// picture's first slice: a picture coded again for that loses what was put there.
TEST(splice, damaged_foreign_pictures_play_everywhere_as_they_were_reconstructed) {
    const byte_string user_data = {0, 0, 1, 0xB2, 'a', 'b', 'c', 'd'};
    byte_string copyright_extension = {0, 0, 1, 0xB5, 0x40};
    // Four bytes of start code and eleven of payload make 15. The filler 0x55 has no run of zeros,
    // so it cannot be taken for another start code.
    copyright_extension.resize(15, 0x55); // the rest of its 88 bits
    const std::tuple<int, std::function<void(byte_string&)>, std::string> damages[] = {
        {0, [](byte_string&) {}, ""},
        {0, [&](byte_string& coded) { insert_before_second_slice(coded, user_data); },
         "Pre-coded frame 0 breaks the syntax"},
        {3, [&](byte_string& coded) { insert_before_second_slice(coded, copyright_extension); },
         "Pre-coded frame 3 breaks the syntax"},
        {0, coarsen, "Pre-coded frame 0 has saturated coefficients"},
        {3, [](byte_string& coded) { coded.resize(coded.size() / 2); },
         "Pre-coded frame 3 decodes to "}};
    for (const auto& [type, options] :
         {std::pair{ZENTRA_TYPE_MPEG2, interlaced_mpeg2}, {ZENTRA_TYPE_MPEG1, "-c:v mpeg1video"}}) {
        // The later -q:v overrides the one already in the options. The finest quantiser gives
        // large levels, which coarsen() needs to push coefficients to their limit.
        const byte_string source = foreign_clip(1, options + " -q:v 1 -qmin 1");
        const clip clean = played(source);
        // Ample rate and buffer, so that the damage, not rate control, decides whether a picture
        // is coded again.
        const mpeg_v_settings roomy = at_constant_rate(preset(type, true, 176, 128), 8e6, 112);
        for (const auto& [damaged, damage, warning] : damages) {
            SCOPED_TRACE(options + ": " + warning);
            // Split afresh for each case, because the damage is done in place and would otherwise
            // add up.
            splice parts = as_precoded(source);
            damage(parts[damaged].coded);
            const encoded result = encode_splice(roomy, parts);
            expect_plays_as(result, result.reconstructions, same_but_for_idct);
            // Both byte strings are searched for in each case, whichever was inserted. Neither may
            // survive into the output.
            for (const byte_string& inserted : {user_data, copyright_extension})
                EXPECT_TRUE(std::search(result.bytes.begin(), result.bytes.end(), inserted.begin(),
                                        inserted.end()) == result.bytes.end());
            if (warning.empty()) {
                EXPECT_TRUE(result.printed.warnings.empty());
                EXPECT_GT(worst_psnr(result.reconstructions, clean), 50);
            } else {
                // Exactly one warning: the pictures that depend on the damaged one must not add
                // their own.
                EXPECT_EQ(result.printed.warnings.size(), 1u);
                EXPECT_TRUE(result.printed.warnings.mentions(warning));
            }
        }
    }
}

TEST(splice, a_low_rate_codes_the_pictures_again_with_the_modes_that_the_stream_allows) {
    mpeg_v_settings frame_modes = stream_at(250e3), linear = stream_at(250e3);
    // One entry for each of the three picture types. The first variant allows only frame
    // prediction and frame DCT, the second only the linear quantiser scale, while their sources
    // use interlaced tools or the non-linear scale.
    for (int type = 0; type < 3; ++type) {
        frame_modes.frame_pred_dct_tab[type] = 1;
        linear.qscale_tab[type] = 0;
    }
    const std::pair<mpeg_v_settings, std::string> cases[] = {
        {stream_at(250e3), interlaced_mpeg2 + " -q:v 2"},
        {frame_modes, interlaced_mpeg2 + " -q:v 2"},
        {linear, interlaced_mpeg2 + " -non_linear_quant 1 -qmax 28 -q:v 3"},
        {stream_at(250e3, ZENTRA_TYPE_MPEG1), "-c:v mpeg1video -q:v 2"}};
    for (const auto& [settings, options] : cases) {
        SCOPED_TRACE(options);
        const byte_string source = foreign_clip(1, options);
        const encoded result = encode_splice(settings, as_precoded(source));
        expect_no_drift(result, played(source), 28);
        // Shows that pictures really were coded again, since kept slices would need about the size
        // of the source. A source of 90000 bytes must come out below 60000.
        EXPECT_LT(result.bytes.size(), source.size() * 2 / 3);
    }
}

// A damaged I picture has every picture after it coded again, at a quantiser no finer than the
// source's: an MPEG-1 quantizer_scale counts double.
TEST(splice, pictures_coded_again_at_a_fine_quantiser_keep_the_coarseness_of_an_mpeg1_source) {
    const byte_string source = foreign_clip(1, "-c:v mpeg1video -q:v 8");
    splice parts = as_precoded(source);
    parts[0].coded.resize(parts[0].coded.size() / 2);
    const encoded result =
        encode_splice(at_variable_rate(stream_at(4e6, ZENTRA_TYPE_MPEG1), 0, 2), parts);
    ASSERT_TRUE(result.ok());
    // Allows 5 percent of growth: 100000 bytes may become just under 105000. A quantiser finer
    // than the source's would spend many more bits on reproducing the source's own coding errors.
    EXPECT_LT(result.bytes.size(), source.size() * 21 / 20);
}

TEST(splice, two_clips_with_their_own_matrices_join_after_an_end_code) {
    const byte_string first = foreign_clip(1, interlaced_mpeg2 + with_matrices(3));
    const byte_string second = foreign_clip(2, interlaced_mpeg2 + with_matrices(7));
    const splice parts = as_precoded(first) + as_precoded(second);
    const clip both = played(first) + played(second);
    mpeg_v_settings settings = stream_at(1.5e6);
    settings.write_sequence_header = 0;

    // Here the encoder decodes the parts, so its reconstructions can be compared, and only the
    // first clip is required to keep its slices.
    const encoded decoded_too = encode_splice(settings, parts);
    expect_no_drift(decoded_too, both, 35);
    EXPECT_TRUE(slices_of(decoded_too, 0, 13) == slice_bytes(first));

    // Passed through, both clips must keep their slices byte for byte. The comparison is with
    // ffmpeg's decoding of the sources, not with reconstructions.
    const encoded passed = encode_splice(settings, parts, passing_through);
    expect_plays_as(passed, both, same_but_for_idct);
    EXPECT_TRUE(slices_of(passed, 0, 13) == slice_bytes(first));
    EXPECT_TRUE(slices_of(passed, 13, 13) == slice_bytes(second));
}

TEST(splice, pixels_after_passed_pictures_predict_only_from_those_that_were_decoded) {
    const byte_string source = foreign_clip(1, interlaced_mpeg2);
    const clip whole = interlaced_texture(format, 20), rest(whole.begin() + 13, whole.end());
    // At a variable rate the size shows how well pictures are predicted; a constant rate would
    // tend to even it out.
    const mpeg_v_settings settings = at_variable_rate(stream_at(1.5e6), 0, 4);
    const auto size_with = [&](uint32_t raw_flags) {
        const encoded result = encode_splice(
            settings, as_precoded(source, raw_flags) + as_pixels(rest), passing_through);
        expect_plays_as(result, played(source) + rest, 33);
        return result.bytes.size();
    };
    // Decoding the passed pictures makes them usable as references for the pixels that follow,
    // which saves bits. Without the flag the stream must still play correctly, only larger.
    EXPECT_LT(size_with(ZENTRA_RAW_DECODE), size_with(0));
}

TEST(splice, field_pairs_dual_prime_and_matrix_extensions_are_kept_or_coded_again) {
    const picture_format small = random_stream_options{}.format;
    const clip before = moving_texture(small, 4), after = moving_texture(small, 4, 2);
    for (const random_stream_options& options :
         {random_stream_options{.field_pairs = true}, {.matrix_extension = true}}) {
        const byte_string source = random_stream(options);
        const splice parts = as_pixels(before) + as_precoded(source) + as_pixels(after);
        const clip expected = before + played(source) + after;
        const mpeg_v_settings roomy = stream_at(4e6, ZENTRA_TYPE_MPEG2, small);
        expect_no_drift(encode_splice(roomy, parts), expected, 25);
        // The low rate forces pictures to be coded again, hence the lower bound of 15 dB against
        // 25 at the roomy rate.
        expect_no_drift(encode_splice(stream_at(300e3, ZENTRA_TYPE_MPEG2, small), parts), expected,
                        15);
        // Of the two judges only ffmpeg follows a matrix extension in the middle of a GOP.
        const encoded passed = encode_splice(roomy, parts, passing_through);
        EXPECT_GT(worst_psnr(played(passed.bytes), expected), 33);
    }
}

TEST(splice, both_fields_of_a_kept_pair_take_its_new_place_in_the_gop) {
    const random_stream_options options{.field_pairs = true, .coding_order = "IP"};
    const splice source = as_precoded(random_stream(options));
    const encoded result =
        encode_splice(stream_at(4e6, ZENTRA_TYPE_MPEG2, options.format),
                      splice{source[0]} + as_pixels(black(options.format, 2)) + splice{source[1]});
    const std::vector<parsed_picture> pictures = parse_stream(result.bytes).pictures;
    ASSERT_EQ(pictures.size(), 6u);
    EXPECT_EQ(pictures[2].temporal_reference, 3);
    EXPECT_EQ(pictures[3].temporal_reference, 3);
    // The time in seconds that the first field's bytes take to arrive at 4e6 bits per second: 5000
    // bytes take 0.01.
    const double first_field = 8.0 * pictures[2].size / 4e6;
    // The second field is decoded 0.02 s after the first, but its data starts to arrive only once
    // the first field is in. Its delay in 90 kHz ticks thus grows by the difference: with a first
    // field of 5000 bytes, by 0.01 * 90000 = 900. The tolerance of 1 covers rounding.
    EXPECT_NEAR(pictures[3].vbv_delay, pictures[2].vbv_delay + (0.02 - first_field) * 90000, 1);
}

} // namespace
} // namespace zentra::test
