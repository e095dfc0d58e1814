// The 8 x 8 blocks of a macroblock, and the one table of where each lies among its samples.
#pragma once

#include "mpeg/planes.h"
#include "mpeg/sequence.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zentra {

inline constexpr int block_size = 8; // samples along a block's edge
inline constexpr int block_values = block_size * block_size;
inline constexpr int luma_blocks = 4;
inline constexpr int intra_offset = 128; // intra samples enter the transform less this

// Samples, coefficients or levels in raster order.
struct alignas(32) block : std::array<int16_t, block_values> {};

using mb_blocks = std::array<block, max_blocks>;

// The bit of a block in a coded_block_pattern.
constexpr unsigned pattern_bit(int block_index, int block_count) {
    return 1u << (block_count - 1 - block_index);
}

constexpr unsigned full_pattern(int block_count) {
    return (1u << block_count) - 1;
}

struct mb_layout {
    int block_count = 6;    // 6, 8 or 12, which tells the chroma format
    bool field_dct = false; // leaves 4:2:0 chroma in frame order
};

template <typename Sample>
struct block_view {
    Sample* samples;
    ptrdiff_t stride;
};

// A macroblock in a picture or in the prediction buffer, from its top-left sample in each plane.
template <typename Sample>
struct mb_view {
    std::array<Sample*, 3> planes{};
    ptrdiff_t luma_stride = 0, chroma_stride = 0;
};

using mb_source = mb_view<const uint8_t>;
using mb_target = mb_view<uint8_t>;

struct block_place {
    uint8_t plane;
    bool right; // in the right half of the macroblock
    bool lower; // in its lower half, or with field DCT in its bottom field
};

// The block order of ISO/IEC 13818-2, 6.1.3.
// clang-format off
inline constexpr std::array<block_place, max_blocks> block_places = {{
    {plane_y,  false, false}, {plane_y,  true,  false},
    {plane_y,  false, true},  {plane_y,  true,  true},
    {plane_cb, false, false}, {plane_cr, false, false},
    {plane_cb, false, true},  {plane_cr, false, true},
    {plane_cb, true,  false}, {plane_cr, true,  false},
    {plane_cb, true,  true},  {plane_cr, true,  true}}};
// clang-format on

template <typename Sample>
constexpr block_view<Sample> locate_block(const mb_view<Sample>& mb, mb_layout layout, int index) {
    const block_place& place = block_places[index];
    const bool luma = index < luma_blocks;
    const bool by_field = layout.field_dct && (luma || layout.block_count > 6);
    const ptrdiff_t stride = luma ? mb.luma_stride : mb.chroma_stride;
    const int first_line = !place.lower ? 0 : by_field ? 1 : block_size;
    return {mb.planes[place.plane] + first_line * stride + (place.right ? block_size : 0),
            by_field ? 2 * stride : stride};
}

} // namespace zentra
