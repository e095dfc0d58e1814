// Pre-coded pictures at intake, and the decision to keep them. splice_test.cpp judges the streams.
#include "engine/precoded_intake.h"
#include "runtime/test_seams.h"
#include "support/own_decoder.h"
#include "support/random_stream.h"
#include "support/small_stream.h"
#include "support/splice.h"
#include "support/stream_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

namespace zentra::test {
namespace {

// 96 x 64 is 6 by 4 macroblocks, the 24 that the warnings below count.
constexpr picture_format format{96, 64};

mpeg_v_settings stream_at(double bit_rate) {
    // The VBV buffer holds half a second of the bit rate, rounded down to whole units and capped
    // at 20, so a low rate gets a smaller buffer.
    return at_constant_rate(small_settings(format.width, format.height), bit_rate,
                            std::min(static_cast<int>(bit_rate / 2 / vbv_unit), 20));
}

// IBBPBBP, without stuffing.
byte_string source_stream(int quantiser = 8, const clip& pictures = moving_texture(format, 7)) {
    return encode(at_variable_rate(stream_at(4e6), 0, quantiser), pictures).bytes;
}

// One letter a picture: k if its slices are the source's, c if it was coded again.
std::string fates(const encoded& result, const byte_string& source) {
    // Compares whole slice data byte for byte and looks for it anywhere in the source. A k
    // therefore says that the slices occur there, not that they stand at the same position.
    const std::vector<byte_string> ours = slice_bytes(result.bytes), theirs = slice_bytes(source);
    std::string letters;
    for (const byte_string& slices : ours)
        letters += std::ranges::count(theirs, slices) ? 'k' : 'c';
    return letters;
}

// Gives the picture user data in front of its first slice, long enough to bring it to `size` bytes
// where it has fewer. A picture that is coded again loses it.
void mark(splice_part& part, size_t size = 0) {
    // The start code of the first slice. User data in front of it lies behind the picture's
    // headers, and the slices themselves remain untouched.
    const byte_string first_slice = {0, 0, 1, 1};
    const auto at =
        std::search(part.coded.begin(), part.coded.end(), first_slice.begin(), first_slice.end());
    byte_string user_data = {0, 0, 1, 0xB2, 'm', 'a', 'r', 'k'};
    // The padding makes the part exactly `size` bytes long. A part of 3,000 bytes with a size of
    // 5,000 gets 2,000 bytes of user data, start code included. With the default of 0 nothing is
    // padded.
    if (part.coded.size() + user_data.size() < size)
        user_data.resize(size - part.coded.size(), 'k');
    part.coded.insert(at, user_data.begin(), user_data.end());
}

// As fates, from the user data that mark gave each part. A picture coded again may still come out
// with the source's slices.
std::string marked_fates(const encoded& result) {
    const parsed_stream stream = parse_stream(result.bytes);
    // Letters are placed by display number, not in stream order. A number that no picture has
    // leaves its question mark, and one beyond the end throws in at(), so neither passes for a
    // valid result.
    std::string letters(stream.pictures.size(), '?');
    for (const parsed_picture& picture : stream.pictures)
        letters.at(picture.display_number) = picture.user_data.empty() ? 'c' : 'k';
    return letters;
}

int marked_pictures(const encoded& result) {
    return static_cast<int>(
        std::ranges::count_if(parse_stream(result.bytes).pictures,
                              [](const auto& picture) { return !picture.user_data.empty(); }));
}

void expect_no_drift(const encoded& result) {
    // Demands bit-exact equality between an independent decoding and the encoder's
    // reconstructions. A kept picture whose references were coded differently from its source
    // would break it.
    const own_decoding played = own_decode(result.bytes);
    EXPECT_EQ(played.damaged, 0);
    EXPECT_TRUE(played.pictures == result.reconstructions);
}

TEST(precoded, the_scan_finds_the_picture_and_what_the_headers_before_it_say) {
    const byte_string gop = {0, 0, 1, 0xB8, 0, 0x08, 0, 0x60};
    const byte_string i_header = {0, 0, 1, 0, 0x01, 0x4F, 0xFF, 0xF8}; // temporal_reference 5
    const byte_string slice = {0, 0, 1, 1, 0x55}, end_code = {0, 0, 1, 0xB7};
    // Joins the parts into one buffer and scans it as a single put. The result is an optional,
    // empty where the scan finds no picture that it can use.
    const auto scan = [](std::initializer_list<byte_string> parts, uint32_t flags = 0,
                         bool pass_through = false) {
        byte_string bytes;
        for (const byte_string& part : parts)
            bytes.insert(bytes.end(), part.begin(), part.end());
        return scan_raw_picture({flags, 0, bytes.data(), static_cast<int32_t>(bytes.size()), 0},
                                pass_through);
    };
    // Whatever follows the slice is left out of the picture: the offset is the 8 bytes of the GOP
    // header, and what remains is 8 bytes of picture header and 5 of slice. Of the four endings,
    // only a further picture header counts as another picture.
    for (const byte_string& next : {byte_string{}, end_code, gop, i_header}) {
        const raw_picture found = scan({gop, i_header, slice, next}).value();
        EXPECT_EQ(found.raw_info, 0x531u);
        EXPECT_EQ(found.raw_offset, 8u);
        EXPECT_EQ(found.raw_remaining, 13u);
        EXPECT_EQ(found.has_others_behind, next == i_header);
    }
    // A second picture is found even behind a sequence end code and a new GOP header.
    EXPECT_TRUE(scan({i_header, slice, end_code, gop, i_header, slice})->has_others_behind);
    // A coding extension in front of the picture, here of a top field, is another picture's.
    const byte_string top_field = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF1, 0, 0};
    // If the extension were taken for this picture's own, the picture would be a single field and
    // the next header its second one. The 13 bytes show that it ends in front of that header.
    EXPECT_EQ(scan({top_field, i_header, slice, i_header})->raw_remaining, 13u);
    // The closed-GOP flag of the put leaves the info alone here, but adds 0x10 in pass-through
    // mode in the next check. Neither case has a GOP header in front.
    EXPECT_EQ(scan({i_header}, ZENTRA_RAW_CLOSED_GOP | ZENTRA_RAW_DECODE)->raw_info, 0x80000501u);
    EXPECT_EQ(scan({i_header}, ZENTRA_RAW_CLOSED_GOP, true)->raw_info, 0x511u);

    // The scan comes back empty if the put says to ignore the data, if there are no bytes, if
    // slices come without a picture header, if that header is cut short, or if the picture type is
    // not supported.
    EXPECT_FALSE(scan({i_header, slice}, ZENTRA_RAW_IGNORE));
    EXPECT_FALSE(scan({}));
    EXPECT_FALSE(scan({gop, slice}));
    EXPECT_FALSE(scan({{0, 0, 1, 0, 0x01}}));
    EXPECT_FALSE(scan({{0, 0, 1, 0, 0x01, 0x67, 0xFF, 0xF8}, slice})); // a D picture
}

TEST(precoded, a_picture_is_coded_again_if_it_is_damaged_and_so_are_those_predicted_from_it) {
    // The bands shape the source stream, and so which of its pictures may be kept.
    const scoped_machine machine({.processors = 1});
    const byte_string source = source_stream();
    const std::pair<int, std::string> cases[] = {
        {-1, "kkkkkkk"}, {1, "kckkkkk"}, {6, "kkkkccc"}, {0, "ccccccc"}};
    for (const auto& [damaged, expected] : cases) {
        splice parts = as_precoded(source);
        std::ranges::for_each(parts, [](splice_part& part) { mark(part); });
        // Half the bytes leave the headers readable, so the picture is accepted at intake and the
        // damage shows only when its macroblocks are decoded.
        if (damaged >= 0)
            parts[damaged].coded.resize(parts[damaged].coded.size() / 2);
        const encoded result = encode_splice(stream_at(2e6), parts);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(marked_fates(result), expected);
        // One warning at most: it names the damaged picture, and those that are coded again
        // because of it are not reported separately.
        EXPECT_EQ(result.printed.warnings.size(), damaged >= 0 ? 1u : 0u);
        const std::string warning = "Pre-coded frame " + std::to_string(damaged) + " decodes to ";
        EXPECT_EQ(result.printed.warnings.mentions(warning), damaged >= 0);
        expect_no_drift(result);
    }
}

// Nothing is decoded of a source whose macroblocks are not the stream's, not even where they are as
// many (192 x 32), and the host hears of every picture.
TEST(precoded, a_source_of_another_size_chroma_format_or_syntax_is_coded_again_and_reported) {
    const auto source_of = [](mpeg_v_settings settings) {
        return encode(at_constant_rate(with_gop(settings, 7, 3), 4e6),
                      moving_texture(format_of(settings), 7))
            .bytes;
    };
    mpeg_v_settings in_422 = small_settings(96, 64);
    in_422.profile = ZENTRA_PROFILE_422;
    in_422.chroma_format = 2;
    // The first source has 4 by 3 macroblocks and the second 12 by 2, which is 24 like the stream.
    // The other two have the right size but differ in chroma format or in syntax.
    for (const byte_string& source :
         {source_of(small_settings(64, 48)), source_of(small_settings(192, 32)), source_of(in_422),
          source_of(preset(ZENTRA_TYPE_MPEG1, true, 96, 64))}) {
        splice parts = as_precoded(source);
        // Gives each part black pixels of the stream's own size to be coded from. This is why the
        // reconstructions are expected to be black.
        for (splice_part& part : parts)
            part.pixels = picture(format);
        const encoded result = encode_splice(stream_at(2e6), parts);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(fates(result, source), "ccccccc");
        EXPECT_EQ(result.printed.warnings.count("decodes to 0 of its 24 macroblocks"), 7);
        EXPECT_TRUE(result.printed.warnings.mentions("Pre-coded frame 6 decodes to "));
        EXPECT_TRUE(result.reconstructions == black(format, 7));

        // Passed through, each is kept as the host asks, but not in silence.
        const encoded kept =
            encode_splice(stream_at(2e6), parts, {.init_options = ZENTRA_INIT_PASS_THROUGH});
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(fates(kept, source), "kkkkkkk");
        EXPECT_EQ(kept.printed.warnings.count("has another size, chroma format or syntax"), 7);
    }
    // A source of the stream's own layout passes through without a word.
    const encoded own = encode_splice(stream_at(2e6), as_precoded(source_stream()),
                                      {.init_options = ZENTRA_INIT_PASS_THROUGH});
    ASSERT_TRUE(own.ok());
    EXPECT_TRUE(own.printed.warnings.empty());
}

TEST(precoded, only_zeros_may_follow_the_last_macroblock_of_a_kept_picture) {
    const byte_string source = source_stream();
    // Zero bytes are mere stuffing. A start code prefix, or a nonzero byte after any number of
    // zeros, means that the data goes on, and the picture is coded again.
    const std::pair<byte_string, bool> cases[] = {
        {{0, 0, 0, 0, 0, 0}, true}, {{0, 0, 1}, false}, {{0, 0, 0, 0, 0, 0, 0xFF}, false}};
    for (const auto& [tail, kept] : cases) {
        splice parts = as_precoded(source);
        // Only picture 1 is marked, so the count of marked pictures is 1 if it was kept and 0 if
        // not, whatever happens to the others.
        mark(parts[1]);
        parts[1].coded.insert(parts[1].coded.end(), tail.begin(), tail.end());
        const encoded result = encode_splice(stream_at(2e6), parts);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(marked_pictures(result), kept ? 1 : 0) << tail.size();
        expect_no_drift(result);
    }

    // The first field of a pair, too, ends at its last macroblock.
    const random_stream_options pairs{.field_pairs = true, .coding_order = "I"};
    for (const byte_string& tail : {byte_string{0, 0}, byte_string{0, 0xD2}}) {
        splice parts = as_precoded(random_stream(pairs));
        mark(parts[0]);
        byte_string& coded = parts[0].coded;
        const byte_string picture_start = {0, 0, 1, 0};
        const auto first_field =
            std::search(coded.begin(), coded.end(), picture_start.begin(), picture_start.end());
        // Starting 4 bytes further on steps over the start code just found. Otherwise the search
        // would return the first field again.
        const auto second_field =
            std::search(first_field + 4, coded.end(), picture_start.begin(), picture_start.end());
        // Puts the tail between the two fields, directly in front of the second picture header.
        coded.insert(second_field, tail.begin(), tail.end());
        const encoded result = encode_splice(small_settings(96, 128), parts);
        ASSERT_TRUE(result.ok());
        const bool whole = tail.back() == 0;
        EXPECT_EQ(marked_pictures(result), whole ? 1 : 0);
        // The comparison with a bool expects no report for the zeros and exactly one for the tail
        // that ends in 0xD2.
        EXPECT_EQ(result.printed.warnings.count("Pre-coded frame 0 breaks the syntax"), !whole);
        expect_no_drift(result);
    }
}

TEST(precoded, a_put_of_two_pictures_takes_the_first_and_says_so) {
    const splice source = as_precoded(source_stream());
    splice joined = {source[0]};
    joined[0].coded.insert(joined[0].coded.end(), source[3].coded.begin(), source[3].coded.end());
    for (const uint32_t init_options : {0u, uint32_t{ZENTRA_INIT_PASS_THROUGH}}) {
        const encoded result =
            encode_splice(stream_at(2e6), joined, {.init_options = init_options});
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(parse_stream(result.bytes).coding_order(), "I");
        EXPECT_EQ(result.printed.warnings.count("Pre-coded frame 0 holds more than one picture"),
                  1);
    }
    // The two fields of a pair are one picture.
    const encoded pairs =
        encode_splice(small_settings(96, 128), as_precoded(random_stream({.field_pairs = true})));
    ASSERT_TRUE(pairs.ok());
    EXPECT_EQ(pairs.printed.warnings.count("holds more than one picture"), 0);
}

TEST(precoded, a_source_matrix_with_a_zero_weight_is_never_adopted) {
    mpeg_v_settings loaded = at_variable_rate(stream_at(4e6), 0, 8);
    loaded.load_intra_matrix = 1;
    std::ranges::fill(loaded.intra_matrix, 20);
    byte_string source = encode(loaded, moving_texture(format, 7)).bytes;
    // The intra matrix is loaded, and its last weight takes bit 0 of byte 74 and the top seven bits
    // of byte 75.
    const byte_string sequence_header = {0, 0, 1, 0xB3};
    const auto at =
        std::search(source.begin(), source.end(), sequence_header.begin(), sequence_header.end());
    // Makes sure that the source does load an intra matrix. Without one the bytes changed below
    // would not be weights.
    ASSERT_TRUE(at[11] & 0x02);
    // Clears the eight bits of the last weight and nothing else. The mask of the next line keeps
    // bit 0 of its byte, which is the flag for the non-intra matrix.
    at[74] &= 0xFE;
    at[75] &= 0x01;
    const encoded result = encode_splice(stream_at(2e6), as_precoded(source));
    ASSERT_TRUE(result.ok());
    const auto header = std::search(result.bytes.begin(), result.bytes.end(),
                                    sequence_header.begin(), sequence_header.end());
    // The same flag in the new stream has to be clear, so the header did not take over the damaged
    // matrix.
    EXPECT_FALSE(header[11] & 0x02);
    expect_no_drift(result);
}

// The search of the pictures that follow starts from the block means of the decoded anchor, not
// of the black that its framebuffer held before.
TEST(precoded, pixels_after_a_decoded_anchor_are_coded_as_after_its_own_pixels) {
    const clip pictures = moving_texture(format, 7);
    const mpeg_v_settings settings = at_variable_rate(stream_at(4e6), 0, 8);
    const byte_string source = encode(settings, pictures).bytes;
    // Everything but the first picture comes as pixels. As the source was coded from the same clip
    // with the same settings, any difference in how the decoded anchor is treated would show in
    // the slices.
    splice parts = as_pixels(pictures);
    parts[0] = as_precoded(source)[0];
    const encoded result = encode_splice(settings, parts);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(slice_bytes(result.bytes), slice_bytes(source));
}

TEST(precoded, a_picture_with_a_row_of_macroblocks_too_many_is_coded_again) {
    // 48 lines take four rows in an interlaced sequence, and three in a progressive one.
    const mpeg_v_settings settings = progressive(at_constant_rate(small_settings(96, 48), 2e6, 20));
    mpeg_v_settings film = at_variable_rate(settings, 0);
    film.progressive_sequence = 0;
    // In an interlaced sequence the rows of macroblocks are counted by pairs covering 32 lines, so
    // 48 lines round up to 64, which is four rows. A progressive one needs 48 / 16 = 3.
    const byte_string source = encode(film, moving_texture({96, 48}, 1)).bytes;
    const encoded result = encode_splice(settings, as_precoded(source));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(fates(result, source), "c");
    expect_no_drift(result);
}

TEST(precoded, a_picture_is_kept_up_to_its_limit_and_never_beyond_a_constant_size) {
    const splice_part intra = as_precoded(source_stream(20))[0];
    // Encodes a single marked picture and sees whether its user data survived. The copy of `intra`
    // is fresh for each call, because mark would otherwise add to earlier user data.
    const auto is_kept = [&](const mpeg_v_settings& settings, size_t size) {
        splice parts = {intra};
        mark(parts[0], size);
        return marked_pictures(encode_splice(settings, parts)) == 1;
    };
    mpeg_v_settings intra_only = with_gop(stream_at(800e3), 1, 1); // 4,000 bytes a picture
    // A picture may exceed the average of 4,000 bytes, but not by any amount: 5,000 is kept and
    // 9,000 is not.
    EXPECT_TRUE(is_kept(intra_only, 5000));
    EXPECT_FALSE(is_kept(intra_only, 9000));
    // 10 Mbit/s at 25 pictures a second is 50,000 bytes a picture. With a constant size this is a
    // hard limit, so one byte more has the picture coded again.
    intra_only = at_constant_rate(intra_only, 10e6, 112);
    intra_only.video_flags |= ZENTRA_VIDEO_CONSTANT_SIZE;
    EXPECT_TRUE(is_kept(intra_only, 50000));
    EXPECT_FALSE(is_kept(intra_only, 50001));
}

TEST(precoded, a_kept_picture_is_reconstructed_to_its_last_coded_row_in_any_chroma_format) {
    // The first format has twice as many chroma rows as 4:2:0. The second is no multiple of 16
    // either way, so its macroblocks reach beyond the visible picture.
    for (const picture_format its_format : {picture_format{96, 64, 2}, picture_format{40, 40}}) {
        mpeg_v_settings settings =
            at_constant_rate(small_settings(its_format.width, its_format.height), 4e6, 20);
        if (its_format.chroma_format == 2) {
            settings.profile = ZENTRA_PROFILE_422;
            settings.chroma_format = 2;
        }
        const byte_string source =
            encode(at_variable_rate(settings, 0, 8), moving_texture(its_format, 7)).bytes;
        splice parts = as_precoded(source);
        std::ranges::for_each(parts, [](splice_part& part) { mark(part); });
        const encoded result = encode_splice(settings, parts);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(marked_pictures(result), 7);
        // As all seven are kept, the reconstructions must be exactly what a decoder makes of the
        // source itself.
        EXPECT_TRUE(result.reconstructions == own_decode(source).pictures) << its_format.width;
    }
}

TEST(precoded, what_is_not_decoded_is_black_in_a_recycled_framebuffer) {
    splice truncated = as_precoded(source_stream());
    truncated.resize(1, truncated[0]);
    truncated[0].coded.resize(truncated[0].coded.size() / 3);
    // Sixteen pictures of noise go first, so the framebuffer that the cut picture gets still holds
    // old samples.
    const encoded result = encode_splice(stream_at(4e6), as_pixels(noise(format, 16)) + truncated);
    ASSERT_TRUE(result.ok());
    const picture& last = result.reconstructions.back();
    // Compares from luma row 48 to the start of the next plane, which is the last macroblock row:
    // 16 rows of 96 samples. The other side is a fresh, black picture.
    EXPECT_TRUE(std::equal(last.row(0, 48), last.row(1, 0), picture(format).row(0, 48)));
}

// In pass-through mode only a picture that is decoded has samples to give back, d here.
TEST(precoded, only_a_decoded_picture_fills_the_records_of_its_samples) {
    const byte_string source = source_stream();
    const clip decoded = own_decode(source).pictures;
    for (const std::string decoded_ones : {"ddddddd", "d------", "-------"}) {
        splice parts = as_precoded(source);
        clip expected;
        for (size_t index = 0; index < parts.size(); ++index) {
            if (decoded_ones[index] == 'd') {
                parts[index].raw_flags = ZENTRA_RAW_DECODE;
                expected.push_back(decoded[index]);
            }
        }
        // The records are written after the callback has returned, so their addresses must survive
        // the buffers added later, which a deque guarantees.
        std::deque<picture_buffer> sources;
        const encoded result =
            encode_splice(stream_at(2e6), parts,
                          {.init_options = ZENTRA_INIT_PASS_THROUGH, .extras = [&](int) {
                               picture_buffer& output = sources.emplace_back(picture(format));
                               return put_extras{ZENTRA_PUT_NEVER_SKIP,
                                                 {{ZENTRA_PUT_SOURCE_OUT, &output.record}}};
                           }});
        ASSERT_TRUE(result.ok());
        // Pictures that merely pass through give no reconstruction at all, so the list is shorter
        // than the list of parts and not padded with black.
        EXPECT_TRUE(result.reconstructions == expected) << decoded_ones;
        std::string filled;
        for (const picture_buffer& output : sources)
            filled += output.record.flags & ZENTRA_RECORD_FILLED ? 'd' : '-';
        EXPECT_EQ(filled, decoded_ones);
    }
}

TEST(precoded, a_stream_opens_with_a_closed_gop_whatever_its_source_lacks) {
    const byte_string stream = source_stream(8, moving_texture(format, 19));
    const splice source = as_precoded(stream);
    const ptrdiff_t open_gop = parse_stream(stream).display_order().find("BBI");
    ASSERT_GT(open_gop, 0);
    // Starting at 3 makes a P picture the first one, without the anchor it was predicted from.
    // Starting at the open GOP puts two B pictures first that lack their earlier anchor.
    for (const ptrdiff_t first : {ptrdiff_t{3}, open_gop}) {
        const splice parts(source.begin() + first, source.end());
        const encoded result = encode_splice(stream_at(2e6), parts);
        ASSERT_TRUE(result.ok());
        const parsed_picture opening = parse_stream(result.bytes).pictures.at(0);
        EXPECT_TRUE(opening.type == 'I' && opening.has_sequence_header && opening.gop->closed_gop);
        // Pictures that cannot be kept must be coded again, not left out.
        EXPECT_EQ(result.reconstructions.size(), parts.size());
        expect_no_drift(result);
    }
}

// A forced picture of pixels cannot wait to lead the GOP of a pre-coded P picture, or of an I
// picture whose GOP is open: it becomes the I picture itself.
TEST(precoded, a_forced_i_picture_before_a_precoded_anchor_decodes_from_its_own_gop) {
    const byte_string stream = source_stream(8, moving_texture(format, 19));
    const splice source = as_precoded(stream);
    const std::string types = parse_stream(stream).display_order();
    const size_t open_i = types.find("BBI") + 2;
    // Picture 5 is the last of the six that come as pixels, directly in front of the pre-coded
    // anchor at 6. The second entry ends the list.
    const forced_type_entry list[] = {{5, 0}, {ZENTRA_FORCED_TYPES_END, 0}};
    for (const uint32_t init_options : {0u, uint32_t{ZENTRA_INIT_PASS_THROUGH}})
        for (const size_t anchor : {open_i, types.find('P', open_i)}) {
            const splice parts = as_pixels(moving_texture(format, 6)) + splice{source.at(anchor)} +
                                 as_pixels(moving_texture(format, 3));
            const encoded result =
                encode_splice(stream_at(2e6), parts,
                              {.init_options = init_options | ZENTRA_INIT_FORCED_TYPES,
                               .init_arguments = {{ZENTRA_INIT_FORCED_TYPES, list}}});
            ASSERT_TRUE(result.ok());
            const std::string forced = parse_stream(result.bytes).type_in_gop(5);
            EXPECT_TRUE(forced.starts_with('I') || forced == "Bc")
                << forced << " before " << types[anchor] << " with options " << init_options;
        }
}

// A pre-coded picture keeps its type, so a P or B picture that the host forces to I says so.
TEST(precoded, a_precoded_picture_forced_to_i_that_is_not_one_says_so) {
    const byte_string stream = source_stream(8, moving_texture(format, 19));
    const splice source = as_precoded(stream);
    const std::string types = parse_stream(stream).display_order();
    // Two pictures of pixels come first, so entry 2 hits the pre-coded one. The list needs its end
    // entry.
    const forced_type_entry list[] = {{2, 0}, {ZENTRA_FORCED_TYPES_END, 0}};
    for (const char type : {'I', 'P', 'B'}) {
        const splice parts = as_pixels(moving_texture(format, 2)) +
                             splice{source.at(types.find(type, 1))} +
                             as_pixels(moving_texture(format, 3));
        const encoded result =
            encode_splice(stream_at(2e6), parts,
                          {.init_options = ZENTRA_INIT_FORCED_TYPES,
                           .init_arguments = {{ZENTRA_INIT_FORCED_TYPES, list}}});
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.printed.warnings.count("Pre-coded frame 2 is not an I picture"),
                  type == 'I' ? 0 : 1)
            << type;
    }
}

TEST(precoded, the_leading_b_pictures_of_a_closed_gop_need_no_earlier_anchor) {
    const byte_string source = random_stream({.coding_order = "IBBP"});
    const encoded result = encode_splice(small_settings(96, 128), as_precoded(source));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(parse_stream(result.bytes).display_order(), "BBIP");
    // Their macroblocks also point forward, where a decoder has only black: they are coded again.
    EXPECT_GT(psnr(result.reconstructions, own_decode(source).pictures), 45);
}

TEST(precoded, b_pictures_without_an_anchor_are_never_lost_in_silence) {
    const splice source = as_precoded(source_stream());
    const splice anchor = {source[0]}, b = {source[1]}, pixels = as_pixels(black(format, 1));

    const encoded at_end = encode_splice(stream_at(2e6), anchor + b + pixels + b);
    EXPECT_EQ(parse_stream(at_end.bytes).display_order(), "IBP");
    EXPECT_EQ(at_end.printed.errors.count("Dropped 1 pre-coded B"), 1);

    // Thirty copies of one B picture with no anchor to follow them. They cannot be coded until one
    // arrives, so the encoder has to give up at some point, and it must free everything as it
    // does.
    const encoded too_many = encode_splice(stream_at(2e6), anchor + splice(30, b[0]));
    EXPECT_EQ(too_many.status, ZENTRA_FAILED);
    EXPECT_EQ(too_many.printed.errors.count("Too many B pictures"), 1);
    EXPECT_EQ(too_many.leaks, 0u);
}

TEST(precoded, a_full_fifo_makes_the_put_wait_and_gives_the_same_bytes_at_any_pace) {
    // Each picture takes more than the FIFO is sure to wrap, and a third of all that it holds.
    const mpeg_v_settings settings = stream_at(192e3);
    splice parts = as_precoded(source_stream(4, moving_texture(format, 31)));
    // The sizes grow from 17,000 to 19,910 bytes, so that the pictures do not all end at the same
    // places in the FIFO. The added bytes are zeros, which may follow the last macroblock of a
    // picture.
    for (size_t index = 0; index < parts.size(); ++index)
        parts[index].coded.resize(17000 + 97 * index);

    const encoded fast = encode_splice(settings, parts);
    // The pause before each put gives the encoder time to empty the FIFO, while the first run
    // fills it as fast as it can. The timing must not influence any coding decision.
    const encoded slow =
        encode_splice(settings, parts, {.extras = [](int) {
                          std::this_thread::sleep_for(std::chrono::milliseconds(3));
                          return put_extras{ZENTRA_PUT_NEVER_SKIP};
                      }});
    ASSERT_TRUE(fast.ok());
    EXPECT_EQ(fast.reconstructions.size(), parts.size());
    EXPECT_TRUE(fast.bytes == slow.bytes);
    EXPECT_GT(psnr(fast.reconstructions, moving_texture(format, 31)), 25);
}

TEST(precoded, a_picture_that_can_never_fit_is_refused_and_the_encoder_goes_on) {
    const splice source = as_precoded(source_stream());
    host its_host;
    encoder instance(its_host, stream_at(400e3));
    ASSERT_EQ(instance.init(), ZENTRA_OK);
    for (const splice_part& part : source) {
        byte_string bytes = part.coded;
        // A mebibyte of 0xFF in front of an otherwise valid picture makes it too long for the
        // FIFO.
        bytes.insert(bytes.begin(), 1 << 20, 0xFF);
        raw_picture_record record{0, 0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
        const put_extras extras{0, {{ZENTRA_PUT_PRECODED, &record}}};
        EXPECT_EQ(instance.put(part.pixels, extras), ZENTRA_FAILED);
        // `extras` points to this record, so the second put sends the same picture without the
        // extra bytes. The put before it has already returned, and nothing of the refused data may
        // be left in the queue.
        record = {0, 0, part.coded.data(), static_cast<int32_t>(part.coded.size()), 0};
        EXPECT_EQ(instance.put(part.pixels, extras), ZENTRA_OK);
    }
    instance.done();
    EXPECT_EQ(its_host.printed.errors.count("no free space in raw_fifo_ref, requested 10"), 3);
    EXPECT_EQ(its_host.printed.errors.count("no free space in raw_fifo_B, requested"), 4);
    EXPECT_GT(psnr(own_decode(its_host.output.bytes).pictures, moving_texture(format, 7)), 30);
}

TEST(precoded, a_decoder_that_cannot_be_made_or_a_refused_write_fails_the_encode) {
    const splice parts = as_precoded(source_stream());
    // A clean run counts the allocations, so that the next one can be made to fail at the last of
    // them. The error expected below shows that this is the memory for the decoder.
    const size_t allocations = encode_splice(stream_at(2e6), parts).allocations;
    // The puts that follow the failure return it.
    const encoded starved = encode_splice(stream_at(2e6), parts + as_pixels(black(format, 40)),
                                          {.host = {.failed_allocation = allocations - 1}});
    EXPECT_EQ(starved.printed.errors.count("Cannot allocate memory for the raw-picture"), 1);
    EXPECT_EQ(starved.status, ZENTRA_FAILED);
    EXPECT_EQ(starved.leaks, 0u);

    // The host refuses output beyond a small amount. The two checks below demand that this is
    // reported, and reported once, without further errors in its wake.
    const encoded refused = encode_splice(
        stream_at(2e6), parts, {.host = {.output = {.chunk_size = 256, .refuse_beyond = 600}}});
    EXPECT_EQ(refused.printed.errors.count("V007:Unable to write raw picture data"), 1);
    EXPECT_EQ(refused.printed.errors.size(), 1u);
}

TEST(precoded, instances_of_different_sizes_decode_side_by_side) {
    const splice small = as_precoded(source_stream());
    const splice large = as_precoded(random_stream({}));
    const mpeg_v_settings large_settings = small_settings(96, 128);
    encoded beside;
    std::thread other([&] { beside = encode_splice(large_settings, large); });
    const encoded result = encode_splice(stream_at(2e6), small);
    // `beside` is written by the other thread, so it must not be read before the join. Both
    // encodes run at the same time and would disturb each other if decoding shared any state
    // between instances.
    other.join();
    EXPECT_TRUE(result.reconstructions == own_decode(source_stream()).pictures);
    EXPECT_TRUE(beside.reconstructions == own_decode(random_stream({})).pictures);
}

TEST(precoded, p_pictures_in_an_intra_only_stream_and_two_passes_do_not_drift) {
    const clip pixels = moving_texture(format, 2);
    const splice source = as_precoded(source_stream());
    // Two pictures of pixels, then P B B P from the middle of the source, then the source from its
    // start: 2 + 4 + 7 = 13 pictures. The first P picture follows pixels that it was not predicted
    // from.
    const splice parts = as_pixels(pixels) + splice(source.begin() + 3, source.end()) + source;

    mpeg_v_settings intra_only = stream_at(2e6);
    intra_only.i_frame_distance = 1;
    const mpeg_v_settings two_pass = at_variable_rate(stream_at(2e6), 200e3);
    for (const encoded& result :
         {encode_splice(intra_only, parts), encode_splice(two_pass, parts, {.two_pass = true})}) {
        ASSERT_TRUE(result.ok());
        // None of the 13 pictures may be lost, either in the intra-only stream or over the two
        // passes.
        EXPECT_EQ(result.reconstructions.size(), parts.size());
        expect_no_drift(result);
    }
}

} // namespace
} // namespace zentra::test
