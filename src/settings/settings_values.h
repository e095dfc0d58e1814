// What presets, validator and settings copy agree on: the classes of stream type, and the values of
// settings that the public header gives no name.
#pragma once

#include "mpeg/sequence.h"
#include "zentra_video.h"

namespace zentra {

// aspect_ratio: of the display in MPEG-2, of a pel in MPEG-1
enum : int { aspect_square = 1, aspect_4_3, aspect_16_9, aspect_2_21 };
enum : int { pel_pal_16_9 = 3, pel_ntsc_16_9 = 6, pel_pal_4_3 = 8, pel_ntsc_4_3 = 12 };

// color_primaries, transfer_characteristics and matrix_coefficients
enum : int { colour_bt709 = 1, colour_bt470_m = 4, colour_bt470_bg = 5, colour_smpte170m = 6 };

// The largest vbv_buffer_size that MPEG-1's syntax and some formats allow
inline constexpr int max_mpeg1_vbv_size = 1023;
inline constexpr int max_constrained_vbv_size = 20;
inline constexpr int max_sd_disc_vbv_size = 112;
inline constexpr int max_atsc_vbv_size = 488;

// Negative codes count as MPEG-1, and unknown positive ones as MPEG-2.
constexpr bool is_mpeg1_type(int mpeg_type) {
    return mpeg_type < ZENTRA_TYPE_MPEG2 || mpeg_type == ZENTRA_TYPE_DVD_MPEG1 ||
           mpeg_type == ZENTRA_TYPE_DVD_VR_MPEG1;
}

constexpr bool is_d10_type(int mpeg_type) {
    return (mpeg_type >= ZENTRA_TYPE_D10_25 && mpeg_type <= ZENTRA_TYPE_D10_50) ||
           (mpeg_type >= ZENTRA_TYPE_D10_25_ALT && mpeg_type <= ZENTRA_TYPE_D10_50_ALT);
}

constexpr bool is_xdcam_type(int mpeg_type) {
    return mpeg_type >= ZENTRA_TYPE_XDCAM_1080_CBR_25 && mpeg_type <= ZENTRA_TYPE_XDCAM_540_VBR_17;
}

constexpr int default_min_gop_length(const mpeg_v_settings& settings) {
    return settings.p_frame_distance + (settings.gop_countdown != 0 ? 1 : 0);
}

} // namespace zentra
