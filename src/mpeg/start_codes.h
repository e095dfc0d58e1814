// The start codes and extension identifiers of ISO/IEC 13818-2, tables 6-1 and 6-2.
#pragma once

#include <cstdint>

namespace zentra {

inline constexpr uint32_t picture_start_code = 0x100;
inline constexpr uint32_t first_slice_start_code = 0x101;
inline constexpr uint32_t last_slice_start_code = 0x1AF;
inline constexpr uint32_t user_data_start_code = 0x1B2;
inline constexpr uint32_t sequence_header_code = 0x1B3;
inline constexpr uint32_t extension_start_code = 0x1B5;
inline constexpr uint32_t sequence_end_start_code = 0x1B7;
inline constexpr uint32_t group_start_code = 0x1B8;

enum extension_id : int {
    sequence_extension_id = 1,
    sequence_display_extension_id = 2,
    quant_matrix_extension_id = 3,
    picture_display_extension_id = 7,
    picture_coding_extension_id = 8
};

} // namespace zentra
