// The scans, default matrices and quantiser scales of ISO/IEC 13818-2.
#pragma once

#include "mpeg/sequence.h"

#include <array>
#include <cstdint>

namespace zentra {

// Maps a scan position to an index into a block in raster order.
using scan_order = std::array<uint8_t, 64>;

// clang-format off
inline constexpr scan_order zigzag_scan_order = {
     0,  1,  8, 16,  9,  2,  3, 10, 17, 24, 32, 25, 18, 11,  4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,  6,  7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline constexpr scan_order alternate_scan_order = {
     0,  8, 16, 24,  1,  9,  2, 10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18,  3, 11,  4, 12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28,  5, 13,  6, 14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30,  7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

inline constexpr quantiser_matrix default_intra_matrix = {
     8, 16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83};

// The non-linear quantiser_scale of each quantiser_scale_code (table 7-6).
inline constexpr std::array<uint8_t, 32> code_to_scale = {
     0,  1,  2,  3,  4,  5,  6,  7,  8, 10, 12, 14, 16, 18,  20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
// clang-format on

inline constexpr quantiser_matrix default_non_intra_matrix = [] {
    quantiser_matrix flat{};
    flat.fill(16);
    return flat;
}();

inline constexpr int max_linear_scale = 62;
inline constexpr int max_non_linear_scale = 112;

// The non-linear code that stands for a quantiser_scale 0 to 112: nearly, not quite, the nearest.
inline constexpr std::array<uint8_t, max_non_linear_scale + 1> scale_to_code = [] {
    constexpr std::array<uint8_t, 32> first_scale_of_code = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
        24, 27, 30, 34, 38, 42, 46, 50, 54, 61, 68, 76, 84, 91, 101, 108};
    std::array<uint8_t, max_non_linear_scale + 1> table{};
    for (uint8_t code = 0; code < first_scale_of_code.size(); ++code)
        for (int scale = first_scale_of_code[code]; scale <= max_non_linear_scale; ++scale)
            table[scale] = code;
    return table;
}();

inline constexpr int quantiser_scale_code_bits = 5; // in a slice and a macroblock header

// Quantisers travel as quantiser_scale values; in MPEG-1 that is twice what the stream carries.
constexpr int quantiser_scale_code(int scale, bool q_scale_type) {
    return q_scale_type ? scale_to_code[scale] : scale / 2;
}

constexpr int quantiser_scale_of(int code, bool q_scale_type) {
    return q_scale_type ? code_to_scale[code] : 2 * code;
}

// A legal quantiser_scale near any value.
constexpr int snap_quantiser(int scale, bool q_scale_type) {
    const int lowest = q_scale_type ? 1 : 2;
    const int highest = q_scale_type ? max_non_linear_scale : max_linear_scale;
    const int bounded = scale < lowest ? lowest : scale > highest ? highest : scale;
    return quantiser_scale_of(quantiser_scale_code(bounded, q_scale_type), q_scale_type);
}

} // namespace zentra
