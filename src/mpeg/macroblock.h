// The record that carries every decision about a macroblock from motion estimation, or from the
// decoder, to the slice coder. A thread writes only the records of the rows that it has.
#pragma once

#include <array>
#include <cstdint>

namespace zentra {

// Bits of macroblock_type.
inline constexpr uint8_t mb_intra = 1;
inline constexpr uint8_t mb_pattern = 2;
inline constexpr uint8_t mb_backward = 4;
inline constexpr uint8_t mb_forward = 8;
inline constexpr uint8_t mb_quant = 16;
inline constexpr uint8_t mb_directions = mb_forward | mb_backward;

// frame_motion_type; in a field picture, where it is field_motion_type, 2 means 16 x 8.
inline constexpr uint8_t motion_field = 1;
inline constexpr uint8_t motion_frame = 2;
inline constexpr uint8_t motion_16x8 = 2;
inline constexpr uint8_t motion_dual_prime = 3;

// Bits of mb_record::flags.
inline constexpr uint8_t mb_skipped = 1;
inline constexpr uint8_t mb_decided = 2; // by a pre-coded picture: keep the modes, do not search

// Half samples, relative to the macroblock. In a frame picture the vertical component of a field
// vector counts frame lines, and so is twice what the stream carries.
struct motion_vector {
    int16_t x = 0, y = 0;

    friend constexpr bool operator==(motion_vector, motion_vector) = default;
};

// Indexed [r][s]: first or second vector, then forward or backward.
using mb_vectors = std::array<std::array<motion_vector, 2>, 2>;
using mb_field_selects = std::array<std::array<uint8_t, 2>, 2>;

// Records are not cleared between pictures: each stage rewrites the members that it owns.
struct mb_record {
    uint8_t flags = 0;
    uint8_t mb_type = 0;
    uint8_t motion_type = 0;
    uint8_t dct_type = 0; // 1 for field DCT
    int16_t quant = 0;    // quantiser_scale, not its code
    uint16_t cbp = 0;     // block k of n in bit n - 1 - k
    mb_vectors mv{};
    mb_field_selects field_select{}; // 1 for the bottom field
    motion_vector dmvector{};

    // Variances of the source's 8 x 8 blocks, times 256.
    uint32_t act_min = 0, act_max = 0;
    uint32_t activity = 0; // their mean; in MPEG-1 chroma counts too
    uint32_t cost = 0;     // the luma mean until the search, then the prediction's distortion
    uint16_t sum_top = 0, sum_bottom = 0; // luma sums of the two halves, or of the two fields
};

// The top-left luma sample of a macroblock.
struct mb_position {
    int x = 0, y = 0;
};

} // namespace zentra
