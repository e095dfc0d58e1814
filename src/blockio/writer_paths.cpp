#include "blockio/writer_paths.h"

#include "blockio/chroma411.h"
#include "blockio/output_layouts.h"
#include "blockio/pixel_pairs.h"

#include <algorithm>
#include <cstring>

namespace zentra::blockio {
namespace {

using source_blocks = mb_blocks<const uint8_t>;

// Full size

// How a line of a tile is put together.
struct line_recipe {
    int chroma_row;
    dither_pattern dither;
};

line_recipe recipe_422(int row) {
    return {row, dither_odd};
}

template <typename Recipe>
void put_tile(const frame_writer& writer, uint32_t x, uint32_t y, source_blocks blocks,
              tile_blocks tile, Recipe recipe_of) {
    uint8_t luma[block_side][tile_width];
    for (int row = 0; row < block_side; ++row) {
        std::memcpy(luma[row], blocks[tile.left][row], block_side);
        std::memcpy(luma[row] + block_side, blocks[tile.right][row], block_side);
    }
    const target_rows pixels = pixels_at(writer, x, y);
    for (int row = 0; row < block_side; ++row) {
        const auto [chroma_row, dither] = recipe_of(row);
        writer.layout->pack_422(
            pixels[row], tile_width,
            {luma[row], blocks[tile.cb][chroma_row], blocks[tile.cr][chroma_row]}, dither);
    }
}

// Half size

// The block corners of a tile. `copy_chroma(to, block, row)` fills a line's four samples.
template <typename CopyChroma>
half_tile corners_of(source_blocks blocks, tile_blocks tile, CopyChroma copy_chroma) {
    half_tile samples;
    for (int row = 0; row < half_tile::height; ++row) {
        const planar_line<uint8_t> line = samples.line(row);
        std::memcpy(line.luma, blocks[tile.left][row], corner_side);
        std::memcpy(line.luma + corner_side, blocks[tile.right][row], corner_side);
        copy_chroma(line.cb, blocks[tile.cb], row);
        copy_chroma(line.cr, blocks[tile.cr], row);
    }
    return samples;
}

half_tile corners_422(source_blocks blocks, tile_blocks tile) {
    return corners_of(blocks, tile, [](uint8_t* to, source_rows block, int row) {
        std::memcpy(to, block[row], corner_side);
    });
}

// At half size a chroma row serves two neighbouring lines, not two of one field.
half_tile corners_420(source_blocks blocks, int index) {
    return corners_of(blocks, sd_tile(index), [&](uint8_t* to, source_rows block, int row) {
        std::memcpy(to, block[(index * half_tile::height + row) / 2], corner_side);
    });
}

// The second tile of a 16x16 macroblock has its chroma where it starts at full size.
half_tile corners_411(source_blocks blocks, mb_shape shape, int index) {
    constexpr int samples = tile_chroma_411 / 2;
    const int column = index * (shape == mb_shape::wide ? samples : tile_chroma_411);
    return corners_of(blocks, sd_tile(index), [&](uint8_t* to, source_rows block, int row) {
        double_samples(to, block[row] + column, samples);
    });
}

// A place in the half-size picture, and how many of a tile's lines go there.
struct half_place {
    uint32_t x, y;
    int lines = half_tile::height;
};

void put_half_tile(const frame_writer& writer, half_place place, const half_tile& samples,
                   pack_line_fn pack, dither_pattern dither) {
    uint8_t joined[half_tile::pixels * convert::max_pixel_bytes];
    pack(joined, half_tile::pixels, {samples.luma, samples.cb, samples.cr}, dither);
    const int line_bytes = half_tile::width * writer.layout->pixel_bytes;
    plane_copy(pixels_at(writer, place.x, place.y), {joined, line_bytes},
               {line_bytes, place.lines});
}

// Puts both tiles of a macroblock, each where `place_of(index, x, y)` says.
template <typename Place>
void put_half_420(const frame_writer& writer, uint32_t x, uint32_t y, source_blocks blocks,
                  Place place_of) {
    const mmx_scope scope;
    for_each_tile(mb_shape::square, x, y, [&](int index, uint32_t left, uint32_t top) {
        put_half_tile(writer, place_of(index, left, top), corners_420(blocks, index),
                      writer.layout->pack_422, dither_checked);
    });
}

template <typename Place>
void put_half_411(const frame_writer& writer, uint32_t x, uint32_t y, source_blocks blocks,
                  Place place_of) {
    const mmx_scope scope;
    const mb_shape shape = shape_411(x);
    for_each_tile(shape, x, y, [&](int index, uint32_t left, uint32_t top) {
        put_half_tile(writer, place_of(index, left, top), corners_411(blocks, shape, index),
                      writer.layout->pack_422, dither_inner);
    });
}

half_place unsqueezed(int /*index*/, uint32_t x, uint32_t y) {
    return {x / 2, y / 2};
}

constexpr int all_but_the_last = half_tile::height - 1;

// The last line of this tile is spare: it lands on the first line of the macroblock row below, or
// of the border, and is left out where the frame has no such line.
half_place with_spare_line(const frame_writer& writer, uint32_t x, uint32_t y) {
    const bool fits = picture_lines_of(writer).top + y + all_but_the_last < writer.height;
    return {x, y, fits ? half_tile::height : all_but_the_last};
}

// Buffered 4:1:1

// One line of 4:1:1 chroma, taken out of its cells and brought to the rate of the output layout.
class expanding_row {
public:
    void take(uint32_t x, const uint8_t* samples) { std::memcpy(run_at(x), samples, run); }

    // Both edges repeat their last sample.
    const uint8_t* expand(chroma_rate rate) {
        uint8_t* const first = run_at(0);
        uint8_t* const end = run_at(sd_width);
        first[-1] = first[0];
        std::fill(end, std::end(samples_), end[-1]);

        uint8_t* const out = expanded_ + 1;
        for (uint32_t x = 0; x < sd_width; x += cell_line::width) {
            if (rate == chroma_rate::full)
                chroma411_interp_row(out + x, run_at(x) - run, run_at(x), run_at(x) + run);
            else
                chroma411_double_row(out + x / 2, run_at(x));
        }
        return out;
    }

private:
    static constexpr int run = cell_line::chroma_width;

    uint8_t* run_at(uint32_t x) { return samples_ + run + x / 4; }

    uint8_t samples_[(cells_per_band + 2) * run];
    uint8_t expanded_[cells_per_band * cell_line::width]; // from pixel -1 on
};

} // namespace

target_rows pixels_at(const frame_writer& writer, uint32_t x, uint32_t y) {
    const target_rows picture{writer.dst_active, writer.stride};
    return rows_from(picture, x * writer.layout->pixel_bytes, y);
}

bool squeezes(const frame_writer& writer) {
    const block_layout layout = block_layout_of(writer.type_code);
    return writer.half_size && writer.letterbox != 0 &&
           (layout == block_layout::sd_420 || layout == block_layout::sd_411);
}

// A frame of 486 lines holds a 480-line picture. Half-size pictures are centred in 240 or 288
// lines; they come from 480 lines if the frame has 240 or the type code is 3, and otherwise from
// 576.
picture_lines picture_lines_of(const frame_writer& writer) {
    constexpr int32_t type_code_of_480_lines = 3;
    if (writer.height == 486)
        return {4, 480};
    if (writer.height != 240 && writer.height != 288)
        return {0, writer.height};

    uint32_t count = writer.type_code == type_code_of_480_lines ? 240 : writer.height;
    if (squeezes(writer)) {
        // In 240 lines, 4:2:0 gets the borders of 4:1:1 although it does not fill them.
        const bool is_420 = block_layout_of(writer.type_code) == block_layout::sd_420;
        count = is_420 && count == 288 ? count * 3 / 4 : count * 7 / 8;
    }
    return {(writer.height - count) / 2, count};
}

// Within each field, the dither is a checkerboard.
void put_mb_420(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks) {
    const mmx_scope scope;
    for_each_tile(mb_shape::square, x, y, [&](int index, uint32_t left, uint32_t top) {
        put_tile(writer, left, top, {blocks}, sd_tile(index), [&](int row) {
            return line_recipe{chroma_row_420(index * block_side + row),
                               row / 2 % 2 ? dither_even : dither_odd};
        });
    });
}

void put_mb_422(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks) {
    const mmx_scope scope;
    put_tile(writer, x, y, {blocks}, sd_422_tile, recipe_422);
}

void put_hd_tiles(const frame_writer& writer, mb_shape shape, uint32_t x, uint32_t y,
                  const uint8_t* blocks) {
    const mmx_scope scope;
    for_each_tile(shape, x, y, [&](int index, uint32_t left, uint32_t top) {
        put_tile(writer, left, top, {blocks}, hd_tile(index), recipe_422);
    });
}

void put_mb_420_half(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks) {
    put_half_420(writer, x, y, {blocks}, unsqueezed);
}

void put_mb_422_half(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks) {
    const mmx_scope scope;
    put_half_tile(writer, {x / 2, y / 2}, corners_422({blocks}, sd_422_tile),
                  writer.layout->pack_422, dither_odd);
}

void put_mb_411_half(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks) {
    put_half_411(writer, x, y, {blocks}, unsqueezed);
}

void put_mb_720_half_direct(const frame_writer& writer, uint32_t x, uint32_t y,
                            const uint8_t* blocks) {
    const mmx_scope scope;
    for_each_tile(mb_shape::square, x, y, [&](int index, uint32_t left, uint32_t top) {
        put_half_tile(writer, {left / 2, top / 2}, corners_422({blocks}, hd_tile(index)),
                      writer.layout->pack_720_half, dither_odd);
    });
}

// Of every eight half-size lines, lines 3 and 7 are lost.
void put_mb_420_half_letterbox(const frame_writer& writer, uint32_t x, uint32_t y,
                               const uint8_t* blocks) {
    put_half_420(writer, x, y, {blocks}, [&](int index, uint32_t left, uint32_t top) {
        const uint32_t line = top * 3 / 8;
        return index == 0 ? half_place{left / 2, line, all_but_the_last}
                          : with_spare_line(writer, left / 2, line);
    });
}

// Of every eight half-size lines, line 3 is lost; at the right edge it is line 7.
void put_mb_411_half_letterbox(const frame_writer& writer, uint32_t x, uint32_t y,
                               const uint8_t* blocks) {
    const uint32_t line = y * 7 / 16;
    const bool is_upper_row = y % (2 * block_side) < block_side; // of a band of 16 lines
    put_half_411(writer, x, y, {blocks}, [&](int index, uint32_t left, uint32_t /*top*/) {
        if (shape_411(x) == mb_shape::wide)
            return half_place{left / 2, line, is_upper_row ? all_but_the_last : half_tile::height};
        return index == 0 ? half_place{left / 2, line}
                          : with_spare_line(writer, left / 2, line + half_tile::height);
    });
}

void put_mb_411_buffered(const frame_writer& writer, uint32_t x, uint32_t y,
                         const uint8_t* blocks) {
    for_each_411_run(writer.work, x, y, source_blocks{blocks}, copy_from_blocks);
}

void finish_411(const frame_writer& writer) {
    const mmx_scope scope;
    const output_layout& layout = *writer.layout;
    const chroma_rate rate = layout.pack_444 ? chroma_rate::full : chroma_rate::half;
    const pack_line_fn pack = layout.pack_444 ? layout.pack_444 : layout.pack_422;
    const uint32_t lines = std::min(lines_in_bands(writer.height), picture_lines_of(writer).count);

    uint8_t luma[cells_per_band * cell_line::width];
    expanding_row cb, cr;
    for (uint32_t y = 0; y < lines; ++y) {
        for (uint32_t x = 0; x < sd_width; x += cell_line::width) {
            const cell_line& line = cell_line_at(writer.work, x, y);
            std::memcpy(luma + x, line.luma, sizeof line.luma);
            cb.take(x, line.cb);
            cr.take(x, line.cr);
        }
        pack(pixels_at(writer, 0, y).first, sd_width, {luma, cb.expand(rate), cr.expand(rate)},
             dither_odd);
    }
}

} // namespace zentra::blockio
