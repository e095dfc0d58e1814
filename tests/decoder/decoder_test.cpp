/*
 * Runs the decoder on streams from the encoder, from a random generator and from bits written by
 * hand, and compares pictures, header values and error flags. Hand-built streams are lists of
 * fields that append_header packs behind a start code, and larger helpers chain such lists into
 * slices and pictures. lending_host decodes one picture at a time into planes that it lends, with
 * sequence headers read from a whole stream beforehand. It restores those headers before a
 * picture, so a header changed in one case does not reach the next.
 */
#include "decoder/decoder.h"

#include "decoder/reconstruction.h"
#include "mpeg/code_tables.h"
#include "support/guarded_buffer.h"
#include "support/own_decoder.h"
#include "support/random_stream.h"
#include "support/splice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zentra::test {
namespace {

TEST(decoder, makes_of_our_streams_what_the_encoder_reconstructed) {
    mpeg_v_settings interlaced = preset(ZENTRA_TYPE_MPEG2, true, 96, 80);
    mpeg_v_settings high_422 = interlaced;
    high_422.profile = ZENTRA_PROFILE_422;
    high_422.chroma_format = 2;
    high_422.dc_precision = 3;
    for (const mpeg_v_settings& settings :
         {preset(ZENTRA_TYPE_MPEG1, true, 88, 56), interlaced, high_422}) {
        const picture_format format = format_of(settings);
        // Eight pictures of texture and two of noise make the ten that are expected below.
        const encoded stream = encode(settings, interlaced_texture(format, 8) + noise(format, 2),
                                      {.reconstructions = true});
        ASSERT_TRUE(stream.ok());
        ASSERT_EQ(stream.reconstructions.size(), 10u);
        // The comparison is exact for both kernel sets, so the plain and the SIMD kernels must
        // agree with the encoder to the last bit.
        for (const bool simd : {false, true}) {
            const own_decoding played = own_decode(stream.bytes, {.simd = simd});
            EXPECT_EQ(played.damaged, 0);
            EXPECT_TRUE(played.pictures == stream.reconstructions) << format.chroma_format << simd;
        }
    }
}

TEST(decoder, resumes_wherever_the_data_ran_out_and_goes_on_after_an_end_code) {
    byte_string stream = random_stream({.field_pairs = true});
    const byte_string second = random_stream({.seed = 2});
    // The clips are decoded apart first. Played as one stream they must give the same 14 pictures,
    // so nothing of the first may leak into the second.
    const clip expected = own_decode(stream).pictures + own_decode(second).pictures;
    ASSERT_EQ(expected.size(), 14u);
    stream.insert(stream.end(), second.begin(), second.end());
    // Pieces of one byte split every start code and header. Pieces of 61 and 5000 bytes cut at
    // scattered places.
    for (const size_t piece : {1, 61, 5000}) {
        const own_decoding played = own_decode(stream, {.piece = piece});
        EXPECT_EQ(played.damaged, 0);
        EXPECT_TRUE(played.pictures == expected) << piece;
    }
}

TEST(decoder, leaves_out_pictures_by_skip_level_or_for_want_of_a_reference) {
    const auto count = [](const std::string& order, int skip_level) {
        return own_decode(random_stream({.format = {32, 32}, .coding_order = order}),
                          {.skip_level = skip_level})
            .pictures.size();
    };
    EXPECT_EQ(count("IPBBP", 1), 3u);
    EXPECT_EQ(count("IPBBP", 2), 1u);
    EXPECT_EQ(count("IPBBP", 3), 0u);
    EXPECT_EQ(count("PBIP", 0), 2u);
    EXPECT_EQ(count("IBBP", 0), 4u); // the GOP is closed
}

// Fields, each a width and a value.
using bit_fields = std::vector<std::pair<int, int>>;

// A start code and its fields.
void append_header(byte_string& bytes, uint8_t code, const bit_fields& fields) {
    bytes.insert(bytes.end(), {0, 0, 1, code});
    int position = 0;
    for (const auto& [width, value] : fields) {
        // Fields are packed most significant bit first and need not end on a byte, since position
        // runs on across them. {3, 5} and {6, 1} give 1010 0000 and 1000 0000, or 0xA0 0x80. The
        // last byte is filled up with zeros. A field of width 0 adds nothing, which
        // one_predicted_macroblock relies on.
        for (int bit = width - 1; bit >= 0; --bit, ++position) {
            if (position % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= (value >> bit & 1) << (7 - position % 8);
        }
    }
}

// The fields are those of ISO/IEC 13818-2, 6.2.2.4 and 6.2.3.
TEST(decoder, reads_the_display_and_copyright_extensions_behind_a_picture_header) {
    byte_string bytes;
    append_header(bytes, 0x00, {{10, 77}, {3, i_picture}, {16, 0xFFFF}, {1, 0}});
    append_header(bytes, 0xB5, {{4, 8}, {16, 0xFFFF}, {2, 0}, {2, top_field}, {10, 0}});
    // The 24 bits are the bytes 1, 4 and 6, and the last of them comes back as
    // matrix_coefficients. The two sizes stand on either side of a marker bit, so the vertical
    // size is the final 9.
    append_header(bytes, 0xB5,
                  {{4, 2}, {3, 5}, {1, 1}, {24, 0x010406}, {14, 704}, {1, 1}, {14, 9}});
    // The sequence is interlaced and the picture is a field, so the extension holds one pair of
    // offsets, horizontal before vertical.
    append_header(bytes, 0xB5, {{4, 7}, {16, 300}, {1, 1}, {16, 40}, {1, 1}});
    // The 8 reserved bits and the marker bits between the three numbers do not appear in
    // extension_4, which is why six values are left.
    append_header(
        bytes, 0xB5,
        {{4, 4}, {1, 1}, {8, 33}, {1, 0}, {8, 1}, {20, 5}, {1, 1}, {22, 6}, {1, 1}, {22, 7}});
    // A slice start code ends the headers. The last expectation finds it still unread, so that
    // slice decoding can begin with it.
    append_header(bytes, 0x01, {{8, 0xFF}});

    decoder_bit_reader reader;
    decoder_headers headers;
    // The bytes start at a picture header, so the sequence values that a stream would have set
    // earlier are given by hand.
    headers.sequence = {.mpeg2 = true, .progressive_sequence = false};
    bits_init(reader, bytes);
    ASSERT_TRUE(decoder_get_header(reader, headers, header_level::picture));
    EXPECT_EQ(headers.picture.temporal_reference, 77);
    EXPECT_EQ(headers.sequence.matrix_coefficients, 6);
    EXPECT_EQ(headers.sequence.display_vertical_size, 9);
    EXPECT_EQ(headers.picture.number_of_frame_centre_offsets, 1);
    EXPECT_EQ(headers.picture.frame_centre_vertical_offset[0], 40);
    EXPECT_EQ(headers.extension_4, (std::array{1, 33, 0, 5, 6, 7}));
    EXPECT_EQ(bits_next_start_code(reader), first_slice_start_code);
}

// A sequence header of 32 x 32 at 25 Hz and its extension (ISO/IEC 13818-2, 6.2.2.1 and 6.2.2.3).
byte_string sequence_of(int chroma_format) {
    byte_string bytes;
    append_header(bytes, 0xB3,
                  {{12, 32}, {12, 32}, {4, 1}, {4, 3}, {18, 100}, {1, 1}, {10, 2}, {1, 0}, {2, 0}});
    append_header(bytes, 0xB5,
                  {{4, 1},
                   {8, 0x48},
                   {1, 1},
                   {2, chroma_format},
                   {4, 0},
                   {12, 0},
                   {1, 1},
                   {8, 0},
                   {1, 0},
                   {7, 0}});
    return bytes;
}

// With no predictor for it, the first predicted macroblock would have nothing to call.
TEST(decoder, sets_up_only_a_sequence_of_a_known_chroma_format) {
    const kernel_table kernels = make_kernel_table(kernel_set::plain, true);
    decoder_context decoder;
    decoder_state state;
    decoder_create(decoder, state, kernels);
    // One decoder goes through all the formats, and the bad one comes second. The planes set up
    // for 4:2:2 must therefore be gone after the refusal, and 4:2:0 must still be set up after it.
    for (const int chroma_format : {int{chroma_422}, 0, int{chroma_420}, int{chroma_444}}) {
        const byte_string bytes = sequence_of(chroma_format);
        bits_init(decoder.bit_reader, bytes);
        ASSERT_TRUE(
            decoder_get_header(decoder.bit_reader, decoder.headers, header_level::sequence));
        // The header reader accepts a chroma_format of 0. It is decoder_setup_sequence that
        // refuses it.
        ASSERT_EQ(decoder.headers.sequence.chroma_format, chroma_format);
        const bool known = chroma_format != 0;
        EXPECT_EQ(decoder_setup_sequence(decoder, state), known) << chroma_format;
        EXPECT_EQ(decoder.anchor_new.output[plane_y] != nullptr, known) << chroma_format;
    }
}

// Decodes single pictures into guarded planes, from references that have a known content.
class lending_host {
public:
    // The output is filled with one value and the reference with the other, so that samples left
    // alone and writes to a reference can both be told.
    static constexpr uint8_t unwritten = 0xEE, reference_sample = 0x55;

    // Reads the headers of the stream as far as its GOP and sets the sequence up once. The stream
    // decides the syntax and size for all later calls of decode.
    explicit lending_host(const byte_string& stream) {
        decoder_create(decoder, state, kernels_);
        bits_init(decoder.bit_reader, stream);
        EXPECT_TRUE(decoder_get_header(decoder.bit_reader, decoder.headers, header_level::gop));
        EXPECT_TRUE(decoder_setup_sequence(decoder, state));
        preset_ = decoder.headers;
    }

    // Returns the frame's errors.
    uint32_t decode(byte_string bytes, bool b_picture) {
        std::ranges::fill(output, unwritten);
        const const_plane_set reference = read_only(planes_of(reference_));
        // An extension in an earlier picture may have changed the headers, so each picture starts
        // from the preset ones.
        decoder.headers = preset_;
        // One reference serves both directions. Its samples are all equal, so a correct prediction
        // from it is flat whatever the vector.
        decoder_lend_planes(decoder, state, {b_picture, planes_of(output), {reference, reference}});
        decoder_reset(decoder, state);
        // The bytes are taken by value because they grow here: decoder_padding zeros are appended,
        // and the same count is passed to decoder_decode.
        bytes.resize(bytes.size() + decoder_padding);
        std::span<const uint8_t> data = bytes;
        // A second pass runs only where the first left second_field set, and there is no third. A
        // frame picture takes one pass and a pair of fields two.
        for (int field = 0; field == 0 || (field == 1 && decoder.headers.second_field); ++field)
            decoder_decode(decoder, state, data, decoder_padding);
        // Counts the whole reference, all three planes of it, so one changed sample in any plane
        // fails the test.
        EXPECT_EQ(size_t(std::ranges::count(reference_, reference_sample)), reference_.size());
        return state.result_flags >> result_errors_shift;
    }

    // A luma row counts only if all its samples still have the fill value; one decoded sample
    // makes it a written row.
    size_t unwritten_luma_rows() const {
        size_t rows = 0;
        for (int y = 0; y < format.height; ++y)
            rows += std::count(&output[y * format.width], &output[(y + 1) * format.width],
                               unwritten) == format.width;
        return rows;
    }

    // Two macroblocks across and four down. The tests below rely on this: slice 3 begins at luma
    // row 32, and eight macroblocks fill a picture.
    static constexpr picture_format format{32, 64};
    decoder_context decoder;
    decoder_state state;
    guarded_buffer output{format.size()};

private:
    static plane_set planes_of(const guarded_buffer& frame) {
        return {&frame[0], &frame[format.plane_offset(1)], &frame[format.plane_offset(2)]};
    }

    const kernel_table kernels_ = make_kernel_table(select_kernel_set(true), true);
    decoder_headers preset_;
    guarded_buffer reference_{format.size(), guarded_end::front, reference_sample};
};

byte_string with_before_slice(byte_string coded, uint8_t slice, const byte_string& insertion) {
    const byte_string code = {0, 0, 1, slice};
    // Where the slice is not found the search gives the end, and the insertion is then appended to
    // the picture.
    const auto at = std::search(coded.begin(), coded.end(), code.begin(), code.end());
    coded.insert(at, insertion.begin(), insertion.end());
    return coded;
}

TEST(decoder, passes_over_slices_that_are_damaged_or_do_not_fit_its_planes) {
    const byte_string stream = random_stream({.format = lending_host::format});
    const byte_string intra = as_precoded(stream)[0].coded;
    // The first three insertions are bad slices, and the genuine slices around them still fill all
    // the rows. The last three are extensions that alter the headers ahead of slice 3, so slices 3
    // and 4 no longer fit and 2 * 16 = 32 rows stay unwritten.
    const struct {
        const char* what;
        byte_string before_third_slice;
        size_t lost_rows;
    } cases[] = {{"a slice below the picture", {0, 0, 1, 5, 0x0B, 0xFF}, 0},
                 {"a bad first address", {0, 0, 1, 3, 0x08, 0x00, 0x80}, 0},
                 {"a bad macroblock_type", {0, 0, 1, 3, 0x0A, 0x40}, 0},
                 {"another chroma format", {0, 0, 1, 0xB5, 0x14, 0x84, 0x00, 0x01, 0x00, 0x00}, 32},
                 {"a greater height", {0, 0, 1, 0xB5, 0x14, 0x82, 0x20, 0x01, 0x00, 0x00}, 32},
                 {"another structure", {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF1, 0x00, 0x00}, 32}};
    lending_host host(stream);
    EXPECT_EQ(host.decode(intra, false), 0u);
    for (const auto& [what, insertion, lost_rows] : cases) {
        EXPECT_EQ(host.decode(with_before_slice(intra, 3, insertion), false), frame_bitstream_error)
            << what;
        EXPECT_EQ(host.unwritten_luma_rows(), lost_rows) << what;
    }
    EXPECT_EQ(host.decode(intra, true), frame_bitstream_error); // it would land in a reference
    EXPECT_EQ(host.unwritten_luma_rows(), 64u);
}

// A picture of one macroblock, predicted forward by a zero vector. Frame prediction without
// frame_pred_frame_dct reads a motion_type.
byte_string one_predicted_macroblock(int type, int f_code, int motion_type) {
    // A negative motion_type stands for a picture with frame_pred_frame_dct set, whose macroblocks
    // carry no motion_type; its field then has width 0.
    const int frame_pred_frame_dct = motion_type < 0;
    byte_string bytes;
    // The last two fields are the backward pair of a B picture. A P picture takes the 0 for the
    // end of its header, and the three ones behind it lie ahead of the next start code.
    append_header(bytes, 0x00, {{10, 0}, {3, type}, {16, 0xFFFF}, {1, 0}, {3, 7}, {1, 0}, {3, 7}});
    // Multiplying by 17 repeats a four-bit f_code in both halves of a byte: 2 gives 0x22 and 10
    // gives 0xAA. Two such bytes set all four f_codes alike.
    append_header(bytes, 0xB5,
                  {{4, 8},
                   {8, f_code * 17},
                   {8, f_code * 17},
                   {4, frame_picture},
                   {1, 0},
                   {1, frame_pred_frame_dct},
                   {6, 0},
                   {1, 1},
                   {1, 0}});
    // The macroblock types for forward prediction without coded blocks are 001 in P and 0010 in B
    // pictures, so no coefficients follow the vector.
    const std::pair<int, int> forward_only = type == p_picture ? std::pair(3, 1) : std::pair(4, 2);
    append_header(bytes, 0x01,
                  {{5, 8},
                   {1, 0},
                   {1, 1},
                   forward_only,
                   {frame_pred_frame_dct ? 0 : 2, motion_type},
                   {1, 1},
                   {1, 1}});
    return bytes;
}

TEST(decoder, refuses_vectors_and_motion_types_that_no_picture_can_carry) {
    // One macroblock of eight is present in every case. The two cases that expect 0 show that
    // missing macroblocks alone raise no error, so the errors of the others come from the vector
    // or the motion_type.
    const struct {
        const char* what;
        int type, f_code, motion_type;
        uint32_t errors;
    } cases[] = {
        {"a frame vector", p_picture, 1, -1, 0},
        {"a B picture's frame vector", b_picture, 2, motion_frame, 0},
        {"f_code 0", p_picture, 0, -1, frame_bitstream_error},
        {"f_code 10", p_picture, 10, -1, frame_bitstream_error},
        {"motion_type 0", p_picture, 1, 0, frame_bitstream_error},
        {"dual prime in a B picture", b_picture, 1, motion_dual_prime, frame_bitstream_error}};
    lending_host host(random_stream({.format = lending_host::format}));
    for (const auto& [what, type, f_code, motion_type, errors] : cases)
        EXPECT_EQ(
            host.decode(one_predicted_macroblock(type, f_code, motion_type), type == b_picture),
            errors)
            << what;
}

// An I frame picture of the lending host's size and syntax, with intra_vlc_format as given.
byte_string intra_picture(bool mpeg2, int intra_vlc_format = 0) {
    byte_string bytes;
    append_header(bytes, 0x00, {{10, 0}, {3, i_picture}, {16, 0xFFFF}, {1, 0}});
    // An MPEG-1 picture has no such extension. In the last byte intra_vlc_format is the third bit
    // from the top, so 1 gives 0010 0010.
    if (mpeg2) // frame_pred_frame_dct, progressive_frame
        append_header(
            bytes, 0xB5,
            {{4, 8}, {16, 0xFFFF}, {4, frame_picture}, {2, 1}, {8, intra_vlc_format << 5 | 2}});
    return bytes;
}

// Both operands are std::vector, so argument lookup does not search this namespace. Callers must
// stand inside it, below this definition.
bit_fields operator+(bit_fields first, const bit_fields& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bit_fields code(vlc bits) {
    return {{bits.length, static_cast<int>(bits.bits)}};
}

// An intra macroblock at an increment of 1, whose blocks hold a DC of 0 and nothing else; `luma`
// follows the DC of the first block in place of its end_of_block.
bit_fields flat_macroblock(vlc end_of_block, const bit_fields& luma = {}) {
    // The bits are 1 for the address increment, 1 for an intra macroblock without a quantiser, and
    // 100 for a luma DC of size 0.
    bit_fields fields =
        bit_fields{{1, 1}, {1, 1}, {3, 0b100}} + (luma.empty() ? code(end_of_block) : luma);
    // The first block is already in place. Blocks 1 to 3 are luma, and 4 and 5 are chroma, where
    // DC size 0 is written as 00. Six blocks make this a 4:2:0 macroblock.
    for (int index = 1; index < 6; ++index)
        fields = fields + bit_fields{index < 4 ? std::pair(3, 0b100) : std::pair(2, 0b00)} +
                 code(end_of_block);
    return fields;
}

// A slice of quantiser_scale_code 8 that holds the macroblocks.
void append_slice(byte_string& bytes, int row, const std::vector<bit_fields>& macroblocks) {
    // The macroblocks are joined into one list first because their codes run on without alignment;
    // append_header would start a new start code and a new byte for each. Slice codes count from
    // 1, so row 3 gets code 4.
    bit_fields fields = {{5, 8}, {1, 0}};
    for (const bit_fields& mb : macroblocks)
        fields.insert(fields.end(), mb.begin(), mb.end());
    append_header(bytes, static_cast<uint8_t>(row + 1), fields);
}

// Nothing but zeros may follow a slice's last macroblock, and a block's codes must come from its
// table and end within the block: anything else is a bitstream error, or decoders part ways.
TEST(decoder, takes_a_slice_that_does_not_end_cleanly_for_damage) {
    // The zero byte behind the run of 1 announces a level in eight more bits, a form kept for 128
    // and above. So 200 is good, while 100 belongs in the short form and 0 is no level.
    const auto mpeg1_16_bit_level = [](int level) { // then end_of_block
        return code(coefficient_escape) + bit_fields{{6, 1}, {8, 0}, {8, level}, {2, 0b10}};
    };
    // With last_row 3 the picture has two macroblocks in row 0 and one in row 3. The gap between
    // them is no error, as the cases that expect 0 show. With last_row 0 a single slice holds all
    // eight.
    const struct {
        const char* what;
        bool mpeg2;
        int intra_vlc_format;
        bit_fields luma; // follows the DC of the first block of each macroblock
        byte_string behind_first_slice;
        int last_row;
        uint32_t errors;
    } cases[] = {
        // clang-format off
        {"zeros behind a slice", true, 0, {}, {0, 0, 0}, 3, 0},
        {"a byte behind a slice", true, 0, {}, {0, 0, 0, 0xD2}, 3, frame_bitstream_error},
        {"a byte behind the picture", true, 0, {}, {0xD2}, 0, frame_bitstream_error},
        {"table one", true, 1, {}, {}, 3, 0},
        {"a code of table zero that table one lacks", true, 1,
         code("0000 0000 1011 1 0") + code(end_of_block[1]), {}, 3, frame_bitstream_error},
        {"an MPEG-1 level of 200 in 16 bits", false, 0, mpeg1_16_bit_level(200), {}, 3, 0},
        {"an MPEG-1 level of 100 in 16 bits", false, 0, mpeg1_16_bit_level(100), {}, 3,
         frame_bitstream_error},
        {"an MPEG-1 level of 0 in 16 bits", false, 0, mpeg1_16_bit_level(0), {}, 3,
         frame_bitstream_error},
        // clang-format on
    };
    // The syntax comes from the headers that a host took from its stream, so each standard needs a
    // host of its own.
    lending_host mpeg2_host(random_stream({.format = lending_host::format}));
    lending_host mpeg1_host(random_stream({.format = lending_host::format, .mpeg2 = false}));
    for (const auto& [what, mpeg2, intra_vlc_format, luma, behind_first_slice, last_row, errors] :
         cases) {
        // The table picks the end_of_block too: a block closed with the code of the other table
        // would be an error by itself.
        const bit_fields mb = flat_macroblock(end_of_block[intra_vlc_format], luma);
        byte_string bytes = intra_picture(mpeg2, intra_vlc_format);
        // The picture's last macroblock ends the first slice where it holds them all.
        append_slice(bytes, 0, std::vector(last_row == 0 ? 8 : 2, mb));
        bytes.insert(bytes.end(), behind_first_slice.begin(), behind_first_slice.end());
        if (last_row > 0)
            append_slice(bytes, last_row, {mb});
        EXPECT_EQ((mpeg2 ? mpeg2_host : mpeg1_host).decode(bytes, false), errors) << what;
    }
}

TEST(decoder, saturates_a_dc_predictor_that_keeps_rising) {
    byte_string bytes;
    append_header(bytes, 0x00, {{10, 0}, {3, i_picture}, {16, 0xFFFF}, {1, 0}});
    append_header(bytes, 0xB5, {{4, 8}, {16, 0xFFFF}, {2, 0}, {2, 3}, {1, 0}, {1, 1}, {8, 2}});
    // The predictor starts at 128, and each luma block adds 2047, for 2175, 4222, 6269 and 8316 if
    // nothing held it. Times the DC multiplier of 8, the second is already 33776, which in 16 bits
    // would turn negative and make a bright block dark.
    const std::pair<int, int> luma_block[] = {{9, 0x1FF}, {11, 2047}, {2, 0b10}}; // size 11, EOB
    const std::pair<int, int> chroma_block[] = {{2, 0}, {2, 0b10}};
    append_header(bytes, 0x01,
                  {{5, 8},          {1, 0},          {1, 1},          {1, 1},
                   luma_block[0],   luma_block[1],   luma_block[2],   luma_block[0],
                   luma_block[1],   luma_block[2],   luma_block[0],   luma_block[1],
                   luma_block[2],   luma_block[0],   luma_block[1],   luma_block[2],
                   chroma_block[0], chroma_block[1], chroma_block[0], chroma_block[1]});
    lending_host host(random_stream({.format = lending_host::format}));
    // Saturation is not reported as damage, and all four luma blocks must come out white.
    EXPECT_EQ(host.decode(bytes, false), 0u);
    for (int y = 0; y < mb_size; ++y)
        for (int x = 0; x < mb_size; ++x)
            ASSERT_EQ(host.output[y * lending_host::format.width + x], 255) << x << ", " << y;
}

TEST(decoder, writes_only_its_output_whatever_bits_are_flipped) {
    std::mt19937 random(1);
    for (const bool field_pairs : {false, true}) {
        const byte_string stream =
            random_stream({.format = lending_host::format, .field_pairs = field_pairs});
        const splice frames = as_precoded(stream);
        lending_host host(stream);
        int errors = 0;
        for (int round = 0; round < 500; ++round) {
            byte_string coded = frames[random() % frames.size()].coded;
            // One bit is flipped within the first 24 bytes, where the headers are, and two
            // anywhere in the picture.
            for (const size_t reach : {size_t{24}, coded.size(), coded.size()})
                coded[random() % reach] ^= 1 << random() % 8;
            // The picture kind is drawn at random as well, so it often contradicts the coded type.
            // No result is checked here: decode itself checks the reference, and the output lies
            // in a guarded buffer.
            errors += host.decode(coded, random() % 2) != 0;
        }
        // Shows that the flips do reach the error paths; without it the test would also pass if
        // the damage went unnoticed.
        EXPECT_GT(errors, 100);
    }
}

TEST(decoder, puts_or_adds_a_single_block_in_two_places) {
    const kernel_table kernels = make_kernel_table(kernel_set::plain, true);
    // The two places have different strides, 16 and 8, so mixing them up would miss the last
    // sample, at 7 * 16 + 7 in one and at 63 in the other.
    std::array<uint8_t, 2 * block_values> wide{}, narrow{};
    const block_view<uint8_t> to{wide.data(), 2 * block_size}, second{narrow.data(), block_size};
    block residual{};
    residual.back() = 100;
    const auto last_samples = [&] { return std::pair<int, int>(wide[7 * 16 + 7], narrow[63]); };

    // Putting adds 128 to the residual, so 100 becomes 228. Adding it again gives 328, which
    // saturates at 255.
    decoder_put_block_8x8(kernels, to, second, residual);
    EXPECT_EQ(last_samples(), std::pair(228, 228));
    decoder_add_block_8x8(kernels, to, second, residual);
    EXPECT_EQ(last_samples(), std::pair(255, 255));
}

TEST(decoder, gathers_a_macroblock_for_a_sink) {
    const picture frame = noise({32, 32}, 1)[0];
    picture gathered({16, 16});
    // Position 16, 16 is the bottom right macroblock of the frame: its luma starts at row and
    // column 16 and its chroma at 8, with strides of 32 and 16.
    decoder_gather_macroblock(
        {{gathered.samples.data()}}, {16, 16},
        {{frame.row(0, 0), frame.row(1, 0), frame.row(2, 0)}, 32, 16},
        [](const mb_target& sink, mb_position, const macroblock_buffer& samples) {
            // The buffer holds luma, Cb and Cr one after another, 256 + 64 + 64 samples. That is
            // also the layout of a 16 x 16 picture, so one copy fills all its planes.
            std::copy_n(samples.begin(), 6 * block_values, sink.planes[0]);
        });
    for (int plane = 0; plane < 3; ++plane)
        for (int size = plane ? 8 : 16, y = 0; y < size; ++y)
            EXPECT_TRUE(std::equal(gathered.row(plane, y), gathered.row(plane, y) + size,
                                   frame.row(plane, size + y) + size));
}

} // namespace
} // namespace zentra::test
