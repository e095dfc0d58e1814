// The headers and extensions of ISO/IEC 11172-2 and of non-scalable ISO/IEC 13818-2, as the decoder
// reads them. Members carry the standard's names. No value is checked, not even a marker bit, so
// nothing here may size a write.
#pragma once

#include "decoder/bit_reader.h"
#include "mpeg/picture.h"
#include "mpeg/sequence.h"
#include "mpeg/tables.h"

#include <array>

namespace zentra {

inline constexpr int d_picture = 4; // the picture_coding_type of MPEG-1's DC-only pictures

struct sequence_header {
    bool mpeg2 = false;
    int horizontal_size = 0, vertical_size = 0;
    int aspect_ratio_information = 0, frame_rate_code = 0;
    int bit_rate_value = 0, vbv_buffer_size = 0;
    bool constrained_parameters_flag = false;

    // The sequence extension
    int profile_and_level_indication = 0;
    bool progressive_sequence = true;
    int chroma_format = chroma_420;
    bool low_delay = false;
    int frame_rate_extension_n = 0, frame_rate_extension_d = 0;

    // The sequence display extension
    int video_format = 0;
    bool colour_description = false;
    int colour_primaries = 0, transfer_characteristics = 0, matrix_coefficients = 0;
    int display_horizontal_size = 0, display_vertical_size = 0;

    constexpr picture_geometry geometry() const {
        return derive_geometry(horizontal_size, vertical_size, chroma_format,
                               progressive_sequence || !mpeg2);
    }
};

inline constexpr quantiser_matrices default_matrices = {false, false, default_intra_matrix,
                                                        default_non_intra_matrix};

// The matrices in force, with the load flags that were read last. A weight may be 0.
struct decoder_matrices {
    quantiser_matrices luma = default_matrices, chroma = default_matrices;
};

struct gop_header {
    bool drop_frame_flag = false;
    int time_code_hours = 0, time_code_minutes = 0, time_code_seconds = 0, time_code_pictures = 0;
    bool closed_gop = false, broken_link = false;
};

struct composite_display {
    int v_axis = 0, field_sequence = 0, sub_carrier = 0, burst_amplitude = 0, sub_carrier_phase = 0;
};

struct picture_header {
    int temporal_reference = 0, picture_coding_type = 0, vbv_delay = 0;
    bool full_pel_forward_vector = false, full_pel_backward_vector = false; // MPEG-1 only
    int forward_f_code = 0, backward_f_code = 0;                            // likewise

    // The picture coding extension
    bool has_coding_extension = false;
    per_direction_and_axis<int> f_code{};
    int intra_dc_precision = 0;
    int picture_structure = frame_picture;
    bool top_field_first = false;
    bool frame_pred_frame_dct = true;
    bool concealment_motion_vectors = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
    bool repeat_first_field = false;
    bool chroma_420_type = false;
    bool progressive_frame = true;
    bool composite_display_flag = false;
    composite_display composite;

    // The picture display extension; the offsets are not sign-extended.
    int number_of_frame_centre_offsets = 0;
    std::array<int, 3> frame_centre_horizontal_offset{}, frame_centre_vertical_offset{};

    constexpr bool is_frame() const { return picture_structure == frame_picture; }
    constexpr uint8_t parity() const { return picture_structure == bottom_field; }
};

struct decoder_headers {
    sequence_header sequence;
    decoder_matrices matrices;
    gop_header gop;
    picture_header picture;
    std::array<int, 6> extension_4{}; // the copyright extension

    int p_pictures_since_i = 0; // or since a sequence or GOP header
    bool second_field = false;  // the next picture, or this one, completes a field pair
};

struct slice_header {
    int slice_vertical_position_extension = 0;
    int quantizer_scale = 0;
    bool intra_slice = false;
};

// The scale that a quantiser_scale_code stands for; in MPEG-1 that is the code itself.
constexpr int quantizer_scale_of(const decoder_headers& headers, int code) {
    return headers.sequence.mpeg2 ? quantiser_scale_of(code, headers.picture.q_scale_type) : code;
}

// Each of these begins behind its start code, and reads no extension that follows.
void read_sequence_header(decoder_bit_reader& reader, decoder_headers& headers);
void read_extension(decoder_bit_reader& reader, decoder_headers& headers);
void read_gop_fields(decoder_bit_reader& reader, decoder_headers& headers);
void read_picture_fields(decoder_bit_reader& reader, decoder_headers& headers);
slice_header read_slice_header(decoder_bit_reader& reader, const decoder_headers& headers);

// These stop in front of the next start code of another kind, or behind a scalable extension.
void read_extensions_and_user_data(decoder_bit_reader& reader, decoder_headers& headers);
void read_gop_header(decoder_bit_reader& reader, decoder_headers& headers);
void read_picture_header(decoder_bit_reader& reader, decoder_headers& headers);

enum class header_level { sequence, gop, picture };

// Reads headers, with their extensions, up to and including one of the wanted level. False if a
// picture header, a sequence end code or the end of the data comes first.
bool decoder_get_header(decoder_bit_reader& reader, decoder_headers& headers, header_level wanted);

} // namespace zentra
