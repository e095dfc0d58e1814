// What holds for a whole stream: the settings in the form that the encoder reads, and the picture
// geometry that follows from them. Written before the first picture, then read by every thread.
#pragma once

#include "mpeg/planes.h"
#include "zentra_video.h"

#include <array>
#include <cstdint>

namespace zentra {

inline constexpr int mb_size = 16;     // luma samples along a macroblock's edge
inline constexpr int max_blocks = 12;  // 8 x 8 blocks in a 4:4:4 macroblock
inline constexpr int vbv_unit = 16384; // bits in a unit of vbv_buffer_size

// The widths of the picture size, bit_rate and vbv_buffer_size in the sequence header. The
// sequence extension carries the bits above them.
inline constexpr int size_value_bits = 12, bit_rate_value_bits = 18, vbv_size_value_bits = 10;

// frame_rate_code
enum : int { fps_23_976 = 1, fps_24, fps_25, fps_29_97, fps_30, fps_50, fps_59_94, fps_60 };

// Pictures a second by frame_rate_code; 0.0 for a code without a meaning.
inline constexpr std::array<double, 9> frame_rate_table = {
    0.0, 24000.0 / 1001, 24.0, 25.0, 30000.0 / 1001, 30.0, 50.0, 60000.0 / 1001, 60.0};

constexpr double frame_rate_of(int frame_rate_code) {
    const bool has_meaning = frame_rate_code >= fps_23_976 && frame_rate_code <= fps_60;
    return has_meaning ? frame_rate_table[frame_rate_code] : 0.0;
}

// pulldown_flag; the "p" forms are for progressive sequences
enum : int {
    pulldown_none = 0,
    pulldown_32 = 1,
    pulldown_23 = 2,
    pulldown_32p = 4,
    pulldown_23p = 5,
    pulldown_22 = 6,
    pulldown_22p = 7
};

// The frame_rate_code at which a pulldown shows the pictures, and which the sequence header
// carries: it raises film to 29.97 or 30 Hz, or to 59.94 or 60 in a progressive sequence, and 25 Hz
// to 50, whether or not the rules accept the pulldown.
constexpr int frame_rate_code_with_pulldown(int frame_rate_code, int pulldown,
                                            bool progressive_sequence) {
    if (pulldown == pulldown_none)
        return frame_rate_code;
    if (pulldown == pulldown_22 || pulldown == pulldown_22p)
        return fps_50;
    const bool slowed = frame_rate_code == fps_23_976; // by 1000 / 1001
    if (progressive_sequence)
        return slowed ? fps_59_94 : fps_60;
    return slowed ? fps_29_97 : fps_30;
}

// Planes have no padding between rows: the pitches are coded_width and chroma_width. The members
// ending in 2 describe one coded picture, which is a field when field pictures are coded.
struct picture_geometry {
    int chroma_format = chroma_420;
    int block_count = 0; // 8 x 8 blocks in a macroblock
    int coded_width = 0, coded_height = 0;
    int chroma_width = 0, chroma_height = 0;
    int mb_width = 0, mb_height = 0;
    int width2 = 0, chroma_width2 = 0; // line steps
    int height2 = 0, mb_height2 = 0;
    int mb_count = 0; // mb_width x mb_height2

    constexpr int plane_width(int plane) const { return plane ? chroma_width : coded_width; }
    constexpr int plane_height(int plane) const { return plane ? chroma_height : coded_height; }

    friend constexpr bool operator==(const picture_geometry&, const picture_geometry&) = default;
};

constexpr picture_geometry derive_geometry(int width, int height, int chroma_format,
                                           bool progressive_sequence, bool fieldpic = false) {
    const int fields = fieldpic ? 2 : 1;
    picture_geometry g;
    g.chroma_format = chroma_format;
    g.block_count = chroma_format == chroma_420 ? 6 : chroma_format == chroma_422 ? 8 : 12;
    g.mb_width = (width + 15) / 16;
    g.mb_height = progressive_sequence ? (height + 15) / 16 : 2 * ((height + 31) / 32);
    g.coded_width = mb_size * g.mb_width;
    g.coded_height = mb_size * g.mb_height;
    g.chroma_width = chroma_format == chroma_444 ? g.coded_width : g.coded_width / 2;
    g.chroma_height = chroma_format == chroma_420 ? g.coded_height / 2 : g.coded_height;
    g.width2 = g.coded_width * fields;
    g.chroma_width2 = g.chroma_width * fields;
    g.height2 = g.coded_height / fields;
    g.mb_height2 = g.mb_height / fields;
    g.mb_count = g.mb_width * g.mb_height2;
    return g;
}

// Weights 1 to 255 in raster order.
using quantiser_matrix = std::array<uint16_t, 64>;

struct quantiser_matrices {
    bool load_intra_quantiser_matrix = false;
    bool load_non_intra_quantiser_matrix = false;
    quantiser_matrix intra_quantiser_matrix{};
    quantiser_matrix non_intra_quantiser_matrix{};
};

enum rate_mode : int { constant_rate = 0, constant_quantiser = 1, variable_rate = 2 };

// A value for each of I, P and B, in that order.
template <typename T>
using per_picture_type = std::array<T, 3>;

// The place of an I picture's value in a per_picture_type.
inline constexpr int intra_index = 0;

struct frame_centre_offset {
    int16_t horizontal = 0, vertical = 0;
};

struct sequence_params {
    // The stream
    int mpeg_type = 0;
    bool is_mpeg2 = false;
    bool d10_intra_only = false;
    uint32_t video_flags = 0; // ZENTRA_VIDEO_*
    int profile = 0, level = 0;
    int constrained_parameters_flag = 0;
    bool write_sequence_header = false;
    bool sequence_end_code = false;
    bool statistics = false;

    // Pictures
    int horizontal_size = 0, vertical_size = 0;
    int aspect_ratio_information = 0;
    bool progressive_sequence = false;
    int fieldpic = 0;
    picture_geometry geometry{};
    bool top_field_first = false; // these three as set; pulldown varies them by picture
    bool repeat_first_field = false;
    bool progressive_frame = false;

    // Time
    int frame_rate_code = 0;
    double frame_rate = 0; // pictures coded a second
    int frame_period = 0;  // ticks of 27 MHz
    int pulldown = 0;
    bool drop_frame_flag = false;
    int timestamp_frame_offset = 0;

    // GOP structure
    int N = 0; // GOP length
    int M = 0; // anchor distance
    int anchors_per_gop = 0;
    int min_gop_length = 0;
    int gop_countdown = 0;

    // Display extensions
    bool write_sequence_display_extension = false;
    bool write_picture_display_extension = false;
    // The sequence display extension is written for its colour description also where the
    // settings ask for none.
    bool colours_need_display_extension = false;
    int video_format = 0;
    int colour_primaries = 0, transfer_characteristics = 0, matrix_coefficients = 0;
    int display_horizontal_size = 0, display_vertical_size = 0;
    std::array<frame_centre_offset, 3> frame_centre_offsets{};

    // Coding tools
    quantiser_matrices matrices{}; // a pre-coded stream may bring others, between two pictures
    int intra_dc_precision = 0;
    per_picture_type<bool> frame_pred_frame_dct_tab{};
    per_picture_type<bool> concealment_tab{};
    per_picture_type<bool> q_scale_type_tab{};
    per_picture_type<bool> intra_vlc_format_tab{};
    per_picture_type<bool> alternate_scan_tab{};

    // Motion search
    int search_mode = 0; // level in bits 1 to 4, half-pel refinement in bit 0
    int search_param = 0;
    int me_threshold = 0;
    int scene_detect = 1;
    std::array<mpeg_motion_data, 8> motion_data{};

    // Rate control
    rate_mode rate_control_mode = constant_rate;
    uint32_t bit_rate = 0, max_bit_rate = 0, min_bit_rate = 0; // bit/s
    int vbv_buffer_size = 0;                                   // in vbv_unit
    int vbv_margin = 0;
    bool fixed_vbv_delay = false;
    int const_quant_i = 0, const_quant_p = 0, const_quant_b = 0;
    double rc_weight_i = 0, rc_weight_p = 0, rc_weight_b = 0;
    double rc_param_a = 0.7, rc_param_b = 1.8;
    int reaction_parameter = 0;
    int target_reduction = 0;
    int fill_percent = 0;
    int stuffing_unit = 1; // bytes

    // Input
    int input_decimation = 0;
    bool field_conversion = false;
    int prefilter = 0;
    int prefilter_strength = 0;

    // Kept only for the way back into a settings record
    std::array<int, 3> reserved_512{};
    double reserved_540 = 0;

    constexpr bool has_flag(uint32_t flag) const { return (video_flags & flag) != 0; }
    constexpr bool constant_picture_size() const { return has_flag(ZENTRA_VIDEO_CONSTANT_SIZE); }
    constexpr int64_t vbv_bits() const { return int64_t{vbv_buffer_size} * vbv_unit; }
    constexpr int search_level() const { return (search_mode & 0x1E) >> 1; }
    constexpr bool halfpel_search() const { return (search_mode & 1) != 0; }

    // Pulldown 6 and 7 show every picture twice; the other modes follow the 3:2 cadence, which
    // 2 and 5 open with the longer picture. The settings admit 6 and 7 only at 25 Hz in a
    // progressive sequence, which is shown as 50 frames a second, and 3:2 only from film rates.
    constexpr bool doubles_pictures() const {
        return pulldown == pulldown_22 || pulldown == pulldown_22p;
    }
    constexpr bool has_32_pulldown() const { return pulldown != 0 && !doubles_pictures(); }
    constexpr bool cadence_starts_long() const {
        return pulldown == pulldown_23 || pulldown == pulldown_23p;
    }

    // Without pulldown, every picture carries the record's flags. In a progressive sequence a
    // repeated first field shows the frame twice, or three times with top_field_first (ISO/IEC
    // 13818-2, 6.3.10); MPEG-1 has no place for the flag.
    constexpr int frames_per_picture() const {
        const bool repeats =
            is_mpeg2 && progressive_sequence && pulldown == 0 && repeat_first_field;
        return !repeats ? 1 : top_field_first ? 3 : 2;
    }
};

} // namespace zentra
