/*
 * Writes the headers, extensions and user data of an MPEG-1 or MPEG-2 stream into a bit_writer,
 * field by field, so the order of the calls is the syntax itself. Start codes go through the
 * writer's put_start_code callback, which for some of them also gets a summary of what follows.
 * The sequence and picture headers add their MPEG-2 extensions directly after their own fields.
 * What a unit contains, and where its picture starts, is noted in unit_marks along the way.
 */
#include "coding/headers.h"

#include "coding/time_code.h"
#include "mpeg/start_codes.h"
#include "mpeg/tables.h"
#include "runtime/bit_writer.h"

#include <algorithm>
#include <array>

namespace zentra {
namespace {

constexpr uint32_t bit_rate_unit = 400;
// All 18 bits of the field set, which in MPEG-1 means a variable rate rather than a number of
// units.
constexpr uint32_t mpeg1_variable_bit_rate = 0x3FFFF;
constexpr int f_code_in_extension = 7; // what the picture header of MPEG-2 carries

// A 1 between fields breaks up runs of zeros, so that field values cannot add up to the prefix of
// a start code.
void put_marker(bit_writer& writer) {
    bits_put_bit(writer, 1);
}

void put_extension_start(bit_writer& writer, extension_id id) {
    writer.put_start_code(writer, extension_start_code, nullptr);
    bits_put(writer, id, 4);
}

// The rate in units of 400 bit/s, rounded up so that the header does not promise less than the
// stream may use: 1,000,000 gives 2500 and 1,000,001 gives 2501. A variable rate is described by
// its maximum in MPEG-2.
uint32_t bit_rate_value(const sequence_params& sequence, uint32_t rc_bit_rate) {
    const bool constant = sequence.rate_control_mode == constant_rate;
    if (!constant && !sequence.is_mpeg2)
        return mpeg1_variable_bit_rate;
    // The sum is taken in 64 bits because rounding up could wrap a rate near the top of 32 bits.
    const uint64_t rate = constant ? rc_bit_rate : sequence.max_bit_rate;
    return static_cast<uint32_t>((rate + bit_rate_unit - 1) / bit_rate_unit);
}

// The 4:2:2 profile has escape codes, and only for two levels.
int profile_and_level_indication(const sequence_params& sequence) {
    if (sequence.profile == ZENTRA_PROFILE_422)
        return sequence.level == ZENTRA_LEVEL_MAIN ? 0x85 : 0x82;
    // The profile goes above the four bits of the level: profile 4 with level 8 gives 0x48.
    return sequence.profile << 4 | sequence.level;
}

// The matrix is stored by position in the block but sent in zigzag order, also for pictures that
// use the alternate scan. Without `load` only the flag is written, and a decoder uses its default
// matrix.
void put_matrix(bit_writer& writer, bool load, const quantiser_matrix& matrix) {
    bits_put_bit(writer, load);
    if (load)
        for (const uint8_t index : zigzag_scan_order)
            bits_put(writer, matrix[index], 8);
}

void put_sequence_extension(bit_writer& writer, const sequence_params& sequence,
                            uint32_t bit_rate) {
    put_extension_start(writer, sequence_extension_id);
    bits_put(writer, profile_and_level_indication(sequence), 8);
    bits_put_bit(writer, sequence.progressive_sequence);
    bits_put(writer, sequence.geometry.chroma_format, 2);
    // The sequence header has room for the low bits of the sizes, the rate and the buffer size;
    // the extension carries the bits above them. The shifts here must match the widths used there.
    bits_put(writer, sequence.horizontal_size >> size_value_bits, 2);
    bits_put(writer, sequence.vertical_size >> size_value_bits, 2);
    // At 300 Mbit/s the rate is 750,000 units: 2 goes here and the low 18 bits, 225,712, into the
    // sequence header.
    bits_put(writer, sequence.d10_intra_only ? 0 : bit_rate >> bit_rate_value_bits, 12);
    put_marker(writer);
    bits_put(writer, sequence.vbv_buffer_size >> vbv_size_value_bits, 8);
    bits_put_bit(writer, 0); // low_delay
    bits_put(writer, 0, 7);  // frame_rate_extension_n and _d
}

void put_sequence_display_extension(bit_writer& writer, const sequence_params& sequence) {
    put_extension_start(writer, sequence_display_extension_id);
    bits_put(writer, sequence.video_format, 3);
    bits_put_bit(writer, 1); // colour_description
    bits_put(writer, sequence.colour_primaries, 8);
    bits_put(writer, sequence.transfer_characteristics, 8);
    bits_put(writer, sequence.matrix_coefficients, 8);
    // An extension written only for its colours shows the whole picture, whatever display size
    // the preset left in the settings for a picture size of its own.
    const bool asked = sequence.write_sequence_display_extension;
    bits_put(writer, asked ? sequence.display_horizontal_size : sequence.horizontal_size, 14);
    put_marker(writer);
    bits_put(writer, asked ? sequence.display_vertical_size : sequence.vertical_size, 14);
}

void put_sequence_user_data(bit_writer& writer, unit_marks& unit, sequence_user_data& user_data) {
    if (user_data.bytes.empty())
        return;
    put_user_data(writer, user_data.bytes);
    unit.header_flags |= ZENTRA_HEADER_SEQUENCE_USER_DATA;
    // Data that does not repeat is dropped once it has been handled, so the next sequence header
    // finds it empty and returns early. This is why user_data is taken by reference.
    if (!user_data.repeats)
        user_data.bytes = {};
}

void put_picture_coding_extension(bit_writer& writer, const sequence_params& sequence,
                                  const picture_params& picture) {
    put_extension_start(writer, picture_coding_extension_id);
    // Four values in a fixed order: forward horizontal, forward vertical, backward horizontal,
    // backward vertical. They are written for all picture types, also where a direction is not
    // used.
    for (const auto& direction : picture.f_code)
        for (const int f_code : direction)
            bits_put(writer, f_code, 4);
    bits_put(writer, picture.intra_dc_precision, 2);
    bits_put(writer, picture.picture_structure, 2);
    // The flag has a meaning only for frame pictures, so a field picture writes 0 here whatever
    // top_field_first holds.
    bits_put_bit(writer, picture.picture_structure == frame_picture && picture.top_field_first);
    bits_put_bit(writer, picture.frame_pred_frame_dct);
    bits_put_bit(writer, 0); // concealment_motion_vectors
    bits_put_bit(writer, picture.q_scale_type);
    bits_put_bit(writer, picture.intra_vlc_format);
    bits_put_bit(writer, picture.alternate_scan);
    bits_put_bit(writer, picture.repeat_first_field);
    // In 4:2:0 this repeats progressive_frame; in the other chroma formats it has to be 0.
    const bool chroma_420_type =
        sequence.geometry.chroma_format == chroma_420 && picture.progressive_frame;
    bits_put_bit(writer, chroma_420_type);
    bits_put_bit(writer, picture.progressive_frame);
    bits_put_bit(writer, 0); // composite_display_flag
}

void put_picture_display_extension(bit_writer& writer, const sequence_params& sequence,
                                   const picture_params& picture) {
    put_extension_start(writer, picture_display_extension_id);
    // The number of offsets depends on how many fields or frames the picture is shown for. It must
    // not exceed the size of frame_centre_offsets, since `first` takes it as a precondition.
    const int count = number_of_frame_centre_offsets(sequence.progressive_sequence, picture);
    for (const frame_centre_offset offset : std::span(sequence.frame_centre_offsets).first(count))
        for (const int16_t component : {offset.horizontal, offset.vertical}) {
            bits_put(writer, component, 16);
            put_marker(writer);
        }
}

// Two decimal digits, one in each half of a byte, for values up to 99: 59 becomes 0x59.
constexpr uint32_t to_bcd(uint32_t value) {
    return value / 10 << 4 | value % 10;
}

} // namespace

// In whole bytes; a byte that is only partly filled is not counted.
uint32_t stream_position(const bit_writer& writer) {
    return static_cast<uint32_t>(writer.bit_count / 8);
}

void put_sequence_header(bit_writer& writer, unit_marks& unit, const sequence_params& sequence,
                         uint32_t rc_bit_rate, sequence_user_data& user_data) {
    // This summary holds the rates in bit/s, not in the units of the header. It lives on the
    // stack, so the callback may use the pointer only during the call.
    const sequence_header_info info{
        .mpeg_type = static_cast<uint32_t>(sequence.mpeg_type),
        .frame_rate_code = static_cast<uint32_t>(sequence.frame_rate_code),
        .bit_rate = rc_bit_rate,
        .max_bit_rate = sequence.max_bit_rate,
        .pulldown = static_cast<uint32_t>(sequence.pulldown),
        .vbv_buffer_size = static_cast<uint32_t>(sequence.vbv_buffer_size)};
    const uint32_t bit_rate = bit_rate_value(sequence, rc_bit_rate);
    const quantiser_matrices& matrices = sequence.matrices;

    writer.put_start_code(writer, sequence_header_code, &info);
    bits_put(writer, sequence.horizontal_size, size_value_bits);
    bits_put(writer, sequence.vertical_size, size_value_bits);
    bits_put(writer, sequence.aspect_ratio_information, 4);
    bits_put(writer,
             frame_rate_code_with_pulldown(sequence.frame_rate_code, sequence.pulldown,
                                           sequence.progressive_sequence),
             4);
    bits_put(writer, bit_rate, bit_rate_value_bits);
    put_marker(writer);
    bits_put(writer, sequence.vbv_buffer_size, vbv_size_value_bits);
    bits_put_bit(writer, sequence.constrained_parameters_flag);
    put_matrix(writer, matrices.load_intra_quantiser_matrix, matrices.intra_quantiser_matrix);
    put_matrix(writer, matrices.load_non_intra_quantiser_matrix,
               matrices.non_intra_quantiser_matrix);

    // The sequence extension has to come directly after the header, since its presence tells a
    // decoder that the stream is MPEG-2. User data may follow only after the extensions.
    if (sequence.is_mpeg2) {
        put_sequence_extension(writer, sequence, bit_rate);
        // Either reason is enough for the extension, but only the first makes it carry the display
        // size from the settings.
        if (sequence.write_sequence_display_extension || sequence.colours_need_display_extension)
            put_sequence_display_extension(writer, sequence);
    }
    unit.header_flags |= ZENTRA_HEADER_SEQUENCE;
    put_sequence_user_data(writer, unit, user_data);
}

void put_gop_header(bit_writer& writer, unit_marks& unit, const sequence_params& sequence,
                    int picture_number, bool closed_gop) {
    writer.put_start_code(writer, group_start_code, nullptr);
    // The time code is computed from the picture number alone, so no state is kept from one group
    // to the next.
    bits_put(writer, stream_time_code(sequence, picture_number).packed(), 25);
    bits_put_bit(writer, closed_gop);
    bits_put_bit(writer, 0); // broken_link
    unit.header_flags |= ZENTRA_HEADER_GOP;
}

void put_picture_start(bit_writer& writer, unit_marks& unit, const sequence_params& sequence,
                       const picture_params& picture) {
    const picture_header_info info{
        .picture_coding_type = static_cast<uint32_t>(picture.picture_coding_type),
        .temporal_reference = static_cast<uint32_t>(picture.temporal_reference),
        .repeat_first_field = picture.repeat_first_field,
        .vbv_delay = static_cast<uint32_t>(picture.vbv_delay),
        .top_field_first = picture.top_field_first,
        .progressive_frame = picture.progressive_frame};

    writer.put_start_code(writer, picture_start_code, &info);
    // Taken once the start code is out and then moved back by its length, so that it points to the
    // first byte of the code. Reading it after further fields would give a wrong place.
    unit.picture_start = stream_position(writer) - start_code_bytes;
    bits_put(writer, info.temporal_reference, 10);
    bits_put(writer, info.picture_coding_type, 3);
    // With fixed_vbv_delay the stream says that the delay is unspecified, while the callback above
    // has still been given the picture's own value.
    bits_put(writer, sequence.fixed_vbv_delay ? unspecified_vbv_delay : info.vbv_delay, 16);
}

void put_picture_header(bit_writer& writer, unit_marks& unit, const sequence_params& sequence,
                        const picture_params& picture) {
    put_picture_start(writer, unit, sequence, picture);
    // The picture types are numbered I, P, B, so the difference is the number of directions that
    // need a vector range: 0, 1 or 2.
    const int directions = picture.picture_coding_type - i_picture;
    for (const auto& f_code : std::span(picture.f_code).first(directions)) {
        bits_put_bit(writer, 0); // full_pel_vector
        // MPEG-1 has a single f_code per direction, taken from the horizontal one. MPEG-2 puts a
        // fixed value here and the real ones into the picture coding extension.
        bits_put(writer, sequence.is_mpeg2 ? f_code_in_extension : f_code[horizontal], 3);
    }
    bits_put_bit(writer, 0); // extra_bit_picture

    if (sequence.is_mpeg2) {
        put_picture_coding_extension(writer, sequence, picture);
        // Offsets refer to the display size of the sequence, so both settings are needed; a
        // sequence extension written only for its colours does not count.
        if (sequence.write_sequence_display_extension && sequence.write_picture_display_extension)
            put_picture_display_extension(writer, sequence, picture);
    }
    // Start codes begin on a byte boundary, and the next thing in the stream is one.
    bits_align(writer);
}

void put_user_data(bit_writer& writer, std::span<const uint8_t> bytes) {
    // A decoder would take the prefix inside the data for a real start code, so such data is left
    // out as a whole. Empty data passes the test and leaves a bare start code.
    if (std::search(bytes.begin(), bytes.end(), start_code_prefix.begin(),
                    start_code_prefix.end()) != bytes.end())
        return;
    // The host may read two bytes of the notice, however short the data is.
    std::array<uint8_t, 2> padded{};
    const bool is_short = bytes.size() < padded.size();
    if (is_short)
        std::ranges::copy(bytes, padded.begin());
    // The padding is only for the callback: one byte of data still puts one byte into the stream.
    writer.put_start_code(writer, user_data_start_code, is_short ? padded.data() : bytes.data());
    bits_put_bytes(writer, bytes.size(), bytes.data());
}

void put_time_code_user_data(bit_writer& writer, const sequence_params& sequence,
                             int picture_number) {
    const time_code_fields time = stream_time_code(sequence, picture_number);
    // There are only two bits for the tens, so faster streams count pairs of pictures.
    const uint32_t pictures = time.picture_rate > 30 ? time.pictures / 2 : time.pictures;
    // Without the drop flag, 10:20:30 and 12 pictures give 0x1230 and 0x2010; the flag adds 0x4000
    // to the first word.
    const uint32_t words[] = {uint32_t{time.drop_frame_flag} << 14 | to_bcd(pictures) << 8 |
                                  to_bcd(time.seconds),
                              to_bcd(time.minutes) << 8 | to_bcd(time.hours), 0, 0};

    writer.put_start_code(writer, user_data_start_code, nullptr);
    bits_put(writer, 1, 16);
    bits_put(writer, 3, 8);
    for (const uint32_t word : words) {
        bits_put(writer, word, 16);
        // The last two words are zero, and without the markers they would form a run of zeros long
        // enough to begin a start code prefix.
        put_marker(writer);
    }
    // The fields add up to 92 bits, so four bits of padding complete the twelfth byte.
    bits_align(writer);
}

void put_scan_information(bit_writer& writer, unit_marks& unit) {
    put_user_data(writer, scan_information);
    unit.header_flags |= ZENTRA_HEADER_SCAN_INFO;
}

// The setting is tested here, so callers need not check it themselves.
void put_sequence_end(bit_writer& writer, const sequence_params& sequence) {
    if (sequence.sequence_end_code)
        writer.put_start_code(writer, sequence_end_start_code, nullptr);
}

} // namespace zentra
