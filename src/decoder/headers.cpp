/*
 * Turns the bits behind start codes into the fields of decoder_headers, which later pictures and
 * slices are decoded by. decoder_get_header drives it: it consumes a start code, runs the matching
 * reader, and lets read_extensions_and_user_data take in the extensions that follow. Fields are
 * read in stream order, so moving a read shifts what comes after it. A sequence header puts the
 * state back to MPEG-1 and a sequence extension then raises it to MPEG-2, so the two must run in
 * that order. Fields that a header does not carry keep their earlier values.
 */
#include "decoder/headers.h"

namespace zentra {
namespace {

constexpr int last_frame_rate_code = fps_60;
constexpr int mpeg1_matrix_coefficients = 5; // ITU-R BT.470-2 System B, G

// Reads a field together with the marker bit behind it and shifts the marker out unchecked. With a
// count of 6, the seven bits 0101101 give 010110, which is 22.
int get_marked(decoder_bit_reader& reader, int count) {
    return bits_get(reader, count + 1) >> 1;
}

// Each 1 bit announces one more byte, and the first 0 bit ends the list and is consumed too. One
// extra byte therefore takes 10 bits, and an empty list takes 1.
void skip_extra_information(decoder_bit_reader& reader) {
    while (bits_get1(reader))
        bits_skip(reader, 8);
}

// Returns the load flag. The weights come in zigzag order, whichever scan the picture uses.
bool read_matrix(decoder_bit_reader& reader, quantiser_matrix& matrix) {
    // With a flag of 0 the matrix is left untouched, so the weights it already held stay in force.
    const bool load = bits_get1(reader);
    if (load)
        for (const uint8_t index : zigzag_scan_order)
            matrix[index] = static_cast<uint16_t>(bits_get(reader, 8));
    return load;
}

// Each matrix follows directly behind its own flag, so the intra matrix must be read to its end
// before the non-intra flag is reached. Both load flags are overwritten even if no weights come.
void read_matrices(decoder_bit_reader& reader, quantiser_matrices& matrices) {
    matrices.load_intra_quantiser_matrix = read_matrix(reader, matrices.intra_quantiser_matrix);
    matrices.load_non_intra_quantiser_matrix =
        read_matrix(reader, matrices.non_intra_quantiser_matrix);
}

// A sequence is MPEG-1 until its extension says otherwise.
void assume_mpeg1(decoder_headers& headers) {
    headers.sequence.mpeg2 = false;
    headers.sequence.chroma_format = chroma_420;
    headers.sequence.progressive_sequence = true;
    headers.sequence.matrix_coefficients = mpeg1_matrix_coefficients;
    // Resets the fields of the picture coding extension too. An MPEG-1 stream has no such
    // extension to overwrite them, so values from an earlier MPEG-2 sequence would otherwise steer
    // its pictures.
    headers.picture = {};
}

// Completes what read_sequence_header stored: sizes, bit rate and buffer size arrive in two parts,
// and this supplies the upper bits.
void read_sequence_extension(decoder_bit_reader& reader, sequence_header& sequence) {
    sequence.mpeg2 = true;
    sequence.profile_and_level_indication = bits_get(reader, 8);
    sequence.progressive_sequence = bits_get1(reader);
    sequence.chroma_format = bits_get(reader, 2);
    // The remainder drops upper bits from an earlier extension before the new ones go in. With 12
    // low bits, a size of 720 and upper bits of 1 give 4096 + 720 = 4816.
    for (int* size : {&sequence.horizontal_size, &sequence.vertical_size})
        *size = *size % (1 << size_value_bits) | bits_get(reader, 2) << size_value_bits;
    sequence.bit_rate_value |= get_marked(reader, 12) << bit_rate_value_bits;
    sequence.vbv_buffer_size |= bits_get(reader, 8) << vbv_size_value_bits;
    sequence.low_delay = bits_get1(reader);
    sequence.frame_rate_extension_n = bits_get(reader, 2);
    sequence.frame_rate_extension_d = bits_get(reader, 5);
}

void read_sequence_display_extension(decoder_bit_reader& reader, sequence_header& sequence) {
    sequence.video_format = bits_get(reader, 3);
    sequence.colour_description = bits_get1(reader);
    // Without a colour description the three values stay as they were; after a sequence header,
    // matrix_coefficients is then the MPEG-1 default.
    if (sequence.colour_description) {
        sequence.colour_primaries = bits_get(reader, 8);
        sequence.transfer_characteristics = bits_get(reader, 8);
        sequence.matrix_coefficients = bits_get(reader, 8);
    }
    sequence.display_horizontal_size = get_marked(reader, 14);
    sequence.display_vertical_size = bits_get(reader, 14);
}

void read_quant_matrix_extension(decoder_bit_reader& reader, decoder_matrices& matrices) {
    auto& [luma, chroma] = matrices;
    read_matrices(reader, luma);
    // A new luma matrix also replaces the chroma one. This must happen before the chroma matrices
    // are read, or it would overwrite weights that the stream gives for chroma alone.
    if (luma.load_intra_quantiser_matrix)
        chroma.intra_quantiser_matrix = luma.intra_quantiser_matrix;
    if (luma.load_non_intra_quantiser_matrix)
        chroma.non_intra_quantiser_matrix = luma.non_intra_quantiser_matrix;
    read_matrices(reader, chroma);
}

void read_extension_4(decoder_bit_reader& reader, std::array<int, 6>& words) {
    words[0] = bits_get(reader, 1);
    words[1] = bits_get(reader, 8);
    words[2] = bits_get(reader, 1);
    // Seven reserved bits and a marker. The 64-bit number behind them comes in parts of 20, 22 and
    // 22 bits, highest first, and is kept in three words because an int cannot hold it.
    bits_skip(reader, 8);
    words[3] = get_marked(reader, 20);
    words[4] = get_marked(reader, 22);
    words[5] = bits_get(reader, 22);
}

void read_picture_display_extension(decoder_bit_reader& reader, const sequence_header& sequence,
                                    picture_header& picture) {
    // The count depends on fields of the picture coding extension, which must therefore have been
    // read before. The arrays hold three entries, and the standard's rule gives one to three
    // offsets.
    picture.number_of_frame_centre_offsets =
        number_of_frame_centre_offsets(sequence.progressive_sequence, picture);
    for (int index = 0; index < picture.number_of_frame_centre_offsets; ++index) {
        // The 16 bits are stored as they come, so an offset of -1 reads as 65535.
        picture.frame_centre_horizontal_offset[index] = get_marked(reader, 16);
        picture.frame_centre_vertical_offset[index] = get_marked(reader, 16);
    }
}

void read_picture_coding_extension(decoder_bit_reader& reader, picture_header& picture) {
    picture.has_coding_extension = true;
    // The order is forward horizontal, forward vertical, backward horizontal, backward vertical.
    for (auto& direction : picture.f_code)
        for (int& f_code : direction)
            f_code = bits_get(reader, 4);
    picture.intra_dc_precision = bits_get(reader, 2);
    picture.picture_structure = bits_get(reader, 2);
    // The list is in stream order, one bit a flag; reordering it would assign bits to the wrong
    // flags.
    for (bool* flag :
         {&picture.top_field_first, &picture.frame_pred_frame_dct,
          &picture.concealment_motion_vectors, &picture.q_scale_type, &picture.intra_vlc_format,
          &picture.alternate_scan, &picture.repeat_first_field, &picture.chroma_420_type,
          &picture.progressive_frame, &picture.composite_display_flag})
        *flag = bits_get1(reader);
    // Braced initialisers are evaluated from left to right, so these reads keep the stream's
    // order.
    if (picture.composite_display_flag)
        picture.composite = {.v_axis = bits_get(reader, 1),
                             .field_sequence = bits_get(reader, 3),
                             .sub_carrier = bits_get(reader, 1),
                             .burst_amplitude = bits_get(reader, 7),
                             .sub_carrier_phase = bits_get(reader, 8)};
}

} // namespace

void read_sequence_header(decoder_bit_reader& reader, decoder_headers& headers) {
    sequence_header& sequence = headers.sequence;
    sequence.horizontal_size = bits_get(reader, size_value_bits);
    sequence.vertical_size = bits_get(reader, size_value_bits);
    sequence.aspect_ratio_information = bits_get(reader, 4);
    sequence.frame_rate_code = bits_get(reader, 4);
    // Folds codes beyond the last defined rate onto their low three bits, so 12 becomes 4.
    if (sequence.frame_rate_code > last_frame_rate_code)
        sequence.frame_rate_code &= 7;
    sequence.bit_rate_value = get_marked(reader, bit_rate_value_bits);
    sequence.vbv_buffer_size = bits_get(reader, vbv_size_value_bits);
    sequence.constrained_parameters_flag = bits_get1(reader);

    auto& [luma, chroma] = headers.matrices;
    // A sequence header that loads no matrix means the default one, so weights of the previous
    // sequence must not survive.
    luma = default_matrices;
    read_matrices(reader, luma);
    // Just the weights are copied; the chroma load flags stay as they were.
    chroma.intra_quantiser_matrix = luma.intra_quantiser_matrix;
    chroma.non_intra_quantiser_matrix = luma.non_intra_quantiser_matrix;

    // Must run before the sequence extension is read, whose MPEG-2 settings it would undo.
    assume_mpeg1(headers);
    headers.p_pictures_since_i = 0;
    // A field still waiting for its partner loses it here.
    headers.second_field = false;
}

void read_extension(decoder_bit_reader& reader, decoder_headers& headers) {
    // An id without a case changes nothing, and the next search for a start code passes over its
    // payload.
    switch (bits_get(reader, 4)) {
    case sequence_extension_id:
        return read_sequence_extension(reader, headers.sequence);
    case sequence_display_extension_id:
        return read_sequence_display_extension(reader, headers.sequence);
    case quant_matrix_extension_id:
        return read_quant_matrix_extension(reader, headers.matrices);
    case copyright_extension_id:
        return read_extension_4(reader, headers.extension_4);
    case picture_display_extension_id:
        return read_picture_display_extension(reader, headers.sequence, headers.picture);
    case picture_coding_extension_id:
        return read_picture_coding_extension(reader, headers.picture);
    case sequence_scalable_extension_id:
    case picture_spatial_scalable_extension_id:
    case picture_temporal_scalable_extension_id:
        // Scalable streams are not decoded: end_seen makes read_extensions_and_user_data return
        // before it takes another start code.
        reader.end_seen = true;
    }
}

void read_gop_fields(decoder_bit_reader& reader, decoder_headers& headers) {
    headers.p_pictures_since_i = 0;
    headers.gop = {.drop_frame_flag = bits_get1(reader),
                   .time_code_hours = bits_get(reader, 5),
                   .time_code_minutes = get_marked(reader, 6),
                   .time_code_seconds = bits_get(reader, 6),
                   .time_code_pictures = bits_get(reader, 6),
                   .closed_gop = bits_get1(reader),
                   .broken_link = bits_get1(reader)};
}

void read_picture_fields(decoder_bit_reader& reader, decoder_headers& headers) {
    picture_header& picture = headers.picture;
    // Cleared for each picture, so that it tells whether this picture brought its own coding
    // extension. The extension's other fields still hold the previous picture's values until then.
    picture.has_coding_extension = false;
    picture.temporal_reference = bits_get(reader, 10);
    picture.picture_coding_type = bits_get(reader, 3);
    picture.vbv_delay = bits_get(reader, 16);
    if (picture.picture_coding_type == p_picture || picture.picture_coding_type == b_picture) {
        picture.full_pel_forward_vector = bits_get1(reader);
        picture.forward_f_code = bits_get(reader, 3);
    }
    if (picture.picture_coding_type == b_picture) {
        picture.full_pel_backward_vector = bits_get1(reader);
        picture.backward_f_code = bits_get(reader, 3);
    }
}

slice_header read_slice_header(decoder_bit_reader& reader, const decoder_headers& headers) {
    slice_header slice;
    // Slice start codes number 175 rows of 16 lines, so a row beyond 2800 lines needs three more
    // bits. MPEG-1 has no such field.
    if (headers.sequence.mpeg2 && headers.sequence.vertical_size > mb_size * slice_start_code_rows)
        slice.slice_vertical_position_extension = bits_get(reader, 3);
    slice.quantizer_scale =
        quantizer_scale_of(headers, bits_get(reader, quantiser_scale_code_bits));
    // intra_slice comes in the shape of a first byte of extra information.
    slice.intra_slice = bits_show(reader, 2) == 0b11;
    // The two bits above were merely peeked at, so this still consumes them: the flag counts as
    // the 1 bit, and intra_slice with seven reserved bits as its byte.
    skip_extra_information(reader);
    return slice;
}

void read_extensions_and_user_data(decoder_bit_reader& reader, decoder_headers& headers) {
    while (true) {
        const uint32_t code = bits_next_start_code(reader);
        if ((code != extension_start_code && code != user_data_start_code) || reader.end_seen)
            return;
        // Of user data just the start code is consumed; the next search runs over its bytes.
        if (bits_take_word(reader) == extension_start_code)
            read_extension(reader, headers);
    }
}

void read_gop_header(decoder_bit_reader& reader, decoder_headers& headers) {
    read_gop_fields(reader, headers);
    read_extensions_and_user_data(reader, headers);
}

void read_picture_header(decoder_bit_reader& reader, decoder_headers& headers) {
    read_picture_fields(reader, headers);
    // The extra information lies in front of the next start code and must be passed before
    // extensions are looked for.
    skip_extra_information(reader);
    read_extensions_and_user_data(reader, headers);
}

bool decoder_get_header(decoder_bit_reader& reader, decoder_headers& headers, header_level wanted) {
    while (bits_next_start_code(reader) != 0) {
        // A code without a case, such as a slice, is consumed and the search goes on. Headers
        // above the wanted level are stored on the way.
        switch (bits_take_word(reader)) {
        case sequence_header_code:
            read_sequence_header(reader, headers);
            read_extensions_and_user_data(reader, headers);
            if (wanted == header_level::sequence)
                return true;
            break;
        case group_start_code:
            read_gop_header(reader, headers);
            if (wanted == header_level::gop)
                return true;
            break;
        case picture_start_code:
            read_picture_header(reader, headers);
            // Ends the search even if another level was wanted, so no picture is passed over
            // unnoticed. Its header has been consumed and stored by then.
            return wanted == header_level::picture;
        case sequence_end_start_code:
            return false;
        }
    }
    return false;
}

} // namespace zentra
