// The geometry that the frame readers and writers share: the block layouts, where the 8x8 blocks of
// a macroblock lie in the picture, and how the work buffers are arranged. It holds no state.
#pragma once

#include "blockio/resampler.h"
#include "convert/layouts.h"
#include "convert/rows.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zentra::blockio {

enum class block_layout { sd_420, sd_422, sd_411, hd_960x720, hd_1280x1080, hd_1440x1080 };

constexpr block_layout block_layout_of(int32_t type_code) {
    switch (type_code) {
    case 0:
        return block_layout::sd_420;
    case 4:
    case 5:
        return block_layout::sd_422;
    case 20:
    case 21:
        return block_layout::hd_960x720;
    case 36:
        return block_layout::hd_1440x1080;
    case 37:
        return block_layout::hd_1280x1080;
    default:
        return block_layout::sd_411;
    }
}

inline constexpr uint32_t sd_width = 720;
inline constexpr uint32_t sd_half_width = sd_width / 2;

// The rows that begin `line` lines below and `offset` bytes to the right of `rows`.
template <typename Byte>
strided_rows<Byte> rows_from(strided_rows<Byte> rows, uint32_t offset, uint32_t line) {
    return {rows[static_cast<int>(line)] + offset, rows.stride};
}

// Where the samples of one line lie.
template <typename Byte>
struct planar_line {
    Byte *luma, *cb, *cr;
};

// Writes each of `count` samples twice.
inline void double_samples(uint8_t* dst, const uint8_t* src, int count) {
    for (int i = 0; i < count; ++i)
        dst[2 * i] = dst[2 * i + 1] = src[i];
}

// Macroblocks

inline constexpr int block_side = 8;

// What a half-size writer takes of a block: the top-left corner of this side.
inline constexpr int corner_side = block_side / 2;

// The blocks of a macroblock, 64 bytes each: four of luma, then Cr, then Cb. Standard definition
// has one block of either chroma (384 bytes in all), high definition has two (512 bytes).
template <typename Byte>
struct mb_blocks {
    Byte* bytes;

    strided_rows<Byte> operator[](int block) const {
        return {bytes + block * block_side * block_side, block_side};
    }
};

// Every macroblock is made of tiles of 16x8 pixels. These are the blocks that hold one.
struct tile_blocks {
    int left, right, cr, cb;
};

inline constexpr int tile_width = 2 * block_side;
inline constexpr int sd_cr_block = 4;
inline constexpr int sd_cb_block = 5;

// A standard-definition 4:2:2 macroblock is this one tile; blocks 1 and 3 carry no picture.
inline constexpr tile_blocks sd_422_tile{0, 2, sd_cr_block, sd_cb_block};

// The other layouts have two tiles, 0 and 1. In 4:2:0 they share the chroma blocks as upper and
// lower half, in 4:1:1 as left and right half.
constexpr tile_blocks sd_tile(int index) {
    return {2 * index, 2 * index + 1, sd_cr_block, sd_cb_block};
}

constexpr tile_blocks hd_tile(int index) {
    return {2 * index, 2 * index + 1, 4 + index, 6 + index};
}

// A tile at half size, in 4:2:2. Its lines lie end to end, and are converted as one.
struct half_tile {
    static constexpr int width = 2 * corner_side;
    static constexpr int height = corner_side;
    static constexpr int pixels = width * height;

    uint8_t luma[pixels], cb[pixels / 2], cr[pixels / 2];

    planar_line<uint8_t> line(int row) {
        return {luma + row * width, cb + row * width / 2, cr + row * width / 2};
    }
};

enum class mb_shape { square, wide }; // 16x16 and 32x8

// Calls visit(index, x, y) with the position of each tile of the macroblock at (x, y).
template <typename Visit>
void for_each_tile(mb_shape shape, uint32_t x, uint32_t y, Visit visit) {
    const uint32_t across = shape == mb_shape::wide ? tile_width : 0;
    const uint32_t down = shape == mb_shape::wide ? 0 : block_side;
    for (int index = 0; index < 2; ++index)
        visit(index, x + index * across, y + index * down);
}

// The two ways to `copy` a run of samples between a macroblock and a work buffer.
inline constexpr auto copy_to_blocks = [](uint8_t* in_blocks, const uint8_t* in_work, int count) {
    std::memcpy(in_blocks, in_work, count);
};

inline constexpr auto copy_from_blocks = [](const uint8_t* in_blocks, uint8_t* in_work, int count) {
    std::memcpy(in_work, in_blocks, count);
};

// In 4:2:0 a chroma row serves two lines of one field, two lines apart: this is the upper one.
constexpr int upper_line_420(int chroma_row) {
    return chroma_row / 2 * 4 + chroma_row % 2;
}

constexpr int chroma_row_420(int line) {
    return line / 4 * 2 + line % 2;
}

// 4:1:1

inline constexpr int tile_chroma_411 = tile_width / 4; // samples in a line of a tile

// The work buffer holds the frame as bands of 8 lines, and a band as cells of 32x8 pixels. The last
// cell of a band is half empty.
struct cell_line {
    static constexpr uint32_t width = 32;
    static constexpr uint32_t chroma_width = width / 4;

    uint8_t luma[width], cb[chroma_width], cr[chroma_width];
};

inline constexpr uint32_t cells_per_band = (sd_width + cell_line::width - 1) / cell_line::width;
inline constexpr uint32_t band_bytes = cells_per_band * block_side * sizeof(cell_line);

constexpr uint64_t work_size_411(uint32_t height) {
    return uint64_t{height / block_side} * band_bytes;
}

// The lines of a frame that lie in whole bands; the others have no place in the work buffer.
constexpr uint32_t lines_in_bands(uint32_t height) {
    return height / block_side * block_side;
}

// The line of the cell that holds pixel (x, y).
inline cell_line& cell_line_at(uint8_t* work, uint32_t x, uint32_t y) {
    const size_t cell = size_t{y / block_side} * cells_per_band + x / cell_line::width;
    return reinterpret_cast<cell_line*>(work)[cell * block_side + y % block_side];
}

// The 16 columns that 32x8 macroblocks leave over at the right edge are cut into 16x16 ones.
constexpr mb_shape shape_411(uint32_t x) {
    return x < sd_width - tile_width ? mb_shape::wide : mb_shape::square;
}

// Calls copy(in_blocks, in_work, count) for every run of samples of the macroblock at (x, y).
template <typename Byte, typename Copy>
void for_each_411_run(uint8_t* work, uint32_t x, uint32_t y, mb_blocks<Byte> blocks, Copy copy) {
    const auto visit = [&](int index, uint32_t tile_x, uint32_t tile_y) {
        const tile_blocks tile = sd_tile(index);
        const uint32_t column = tile_x % cell_line::width;
        const int half = index * tile_chroma_411;
        cell_line* line = &cell_line_at(work, tile_x, tile_y);
        for (int row = 0; row < block_side; ++row, ++line) {
            copy(blocks[tile.left][row], line->luma + column, block_side);
            copy(blocks[tile.right][row], line->luma + column + block_side, block_side);
            copy(blocks[tile.cr][row] + half, line->cr + column / 4, tile_chroma_411);
            copy(blocks[tile.cb][row] + half, line->cb + column / 4, tile_chroma_411);
        }
    };
    for_each_tile(shape_411(x), x - x % cell_line::width, y - y % block_side, visit);
}

// High definition

struct hd_geometry {
    uint32_t width, height; // of the coded picture
    uint32_t display_width;
    row_resampler shrink, widen;

    // 1080 lines end with half a macroblock row, which is cut into 32x8 macroblocks.
    constexpr mb_shape shape(uint32_t y) const {
        const bool half_row = height % (2 * block_side) != 0 && y == height - block_side;
        return half_row ? mb_shape::wide : mb_shape::square;
    }
};

inline constexpr row_resampler shrink_3to2{resample_row_3to2, downscale_filter_3to2.data()};
inline constexpr row_resampler shrink_4to3{resample_row_4to3, downscale_filter_4to3.data()};
inline constexpr row_resampler widen_2to3{resample_row_2to3, upscale_filter_2to3.data()};
inline constexpr row_resampler widen_3to4{resample_row_3to4, upscale_filter_3to4.data()};

inline constexpr hd_geometry geometry_960x720{960, 720, 1280, shrink_4to3, widen_3to4};
inline constexpr hd_geometry geometry_1280x1080{1280, 1080, 1920, shrink_3to2, widen_2to3};
inline constexpr hd_geometry geometry_1440x1080{1440, 1080, 1920, shrink_4to3, widen_3to4};
inline constexpr uint32_t max_display_width = 1920;

// Null for standard definition.
constexpr const hd_geometry* hd_geometry_of(block_layout layout) {
    if (layout == block_layout::hd_960x720)
        return &geometry_960x720;
    if (layout == block_layout::hd_1280x1080)
        return &geometry_1280x1080;
    return layout == block_layout::hd_1440x1080 ? &geometry_1440x1080 : nullptr;
}

// A work buffer of the coded size in planar 4:2:2, with `gap` spare bytes behind every row.
struct hd_planes {
    target_rows luma, cr, cb;

    hd_planes(uint8_t* first, const hd_geometry& geometry, int gap)
        : luma{first, static_cast<int>(geometry.width) + gap},
          cr{luma[geometry.height], static_cast<int>(geometry.width / 2) + gap},
          cb{cr[geometry.height], cr.stride} {}

    static constexpr uint32_t size(const hd_geometry& geometry, int gap) {
        return geometry.height * (2 * geometry.width + 3 * gap);
    }
};

// Calls copy(in_blocks, in_planes, count) for every run of samples of the macroblock at (x, y).
// With a `Side` of corner_side the planes hold the picture at half size.
template <int Side, typename Byte, typename Copy>
void for_each_hd_run(const hd_planes& planes, mb_shape shape, uint32_t x, uint32_t y,
                     mb_blocks<Byte> blocks, Copy copy) {
    constexpr uint32_t scale = block_side / Side;
    for_each_tile(shape, x, y, [&](int index, uint32_t tile_x, uint32_t tile_y) {
        const tile_blocks tile = hd_tile(index);
        const uint32_t column = tile_x / scale;
        for (int row = 0; row < Side; ++row) {
            const int line = static_cast<int>(tile_y / scale) + row;
            copy(blocks[tile.left][row], planes.luma[line] + column, Side);
            copy(blocks[tile.right][row], planes.luma[line] + column + Side, Side);
            copy(blocks[tile.cr][row], planes.cr[line] + column / 2, Side);
            copy(blocks[tile.cb][row], planes.cb[line] + column / 2, Side);
        }
    });
}

} // namespace zentra::blockio
