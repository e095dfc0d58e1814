// The start codes and extension identifiers of ISO/IEC 13818-2, tables 6-1 and 6-2.
#pragma once

#include <array>
#include <cstdint>

namespace zentra {

inline constexpr std::array<uint8_t, 3> start_code_prefix = {0, 0, 1};
inline constexpr uint32_t start_code_bytes = 4;

inline constexpr uint32_t picture_start_code = 0x100;
inline constexpr uint32_t first_slice_start_code = 0x101;
inline constexpr uint32_t last_slice_start_code = 0x1AF;
inline constexpr uint32_t user_data_start_code = 0x1B2;
inline constexpr uint32_t sequence_header_code = 0x1B3;
inline constexpr uint32_t extension_start_code = 0x1B5;
inline constexpr uint32_t sequence_end_start_code = 0x1B7;
inline constexpr uint32_t group_start_code = 0x1B8;

// The macroblock rows that have a slice start code of their own.
inline constexpr int slice_start_code_rows = last_slice_start_code - first_slice_start_code + 1;

// In a taller picture the start code gives the row within a step of this many rows, and
// slice_vertical_position_extension counts the steps.
inline constexpr int slice_extension_rows = 128;

enum extension_id : int {
    sequence_extension_id = 1,
    sequence_display_extension_id = 2,
    quant_matrix_extension_id = 3,
    copyright_extension_id = 4,
    sequence_scalable_extension_id = 5,
    picture_display_extension_id = 7,
    picture_coding_extension_id = 8,
    picture_spatial_scalable_extension_id = 9,
    picture_temporal_scalable_extension_id = 10
};

} // namespace zentra
