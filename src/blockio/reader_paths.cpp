/*
 * Fills the blocks of a macroblock from a frame of packed pixels, with the reader's layout
 * splitting pixels into Y, Cb and Cr. The direct and half-size paths split the source lines they
 * need on each call. The buffered paths work in two stages: a pass over the frame leaves cells or
 * planes in reader.work, and the macroblock calls then copy from there, so that pass has to come
 * first. Functions that split or double samples hold an mmx_scope for their whole body, and the
 * helpers for a single tile rely on the scope of their caller.
 */
#include "blockio/reader_paths.h"

#include "blockio/pixel_pairs.h"
#include "blockio/source_layouts.h"

#include <algorithm>
#include <cstring>

namespace zentra::blockio {
namespace {

using target_blocks = mb_blocks<uint8_t>;

// Row 0 of the result is source line y, starting at pixel x. The column is scaled to bytes here,
// so pixel 16 of a 3-byte layout starts at byte 48.
source_rows pixels_at(const frame_reader& reader, uint32_t x, uint32_t y) {
    return rows_from(source_rows{reader.src, reader.stride}, x * reader.layout->pixel_bytes, y);
}

// A tile is two luma blocks wide, so its line is cut in the middle and each half goes to the same
// row of its block.
void store_luma_line(target_blocks blocks, tile_blocks tile, int row, const uint8_t* luma) {
    std::memcpy(blocks[tile.left][row], luma, block_side);
    std::memcpy(blocks[tile.right][row], luma + block_side, block_side);
}

void get_422_tile(const frame_reader& reader, uint32_t x, uint32_t y, target_blocks blocks,
                  tile_blocks tile) {
    const source_rows pixels = pixels_at(reader, x, y);
    for (int row = 0; row < block_side; ++row) {
        // Luma needs this stop on the way because its line ends up in two blocks. The chroma of a
        // line fills exactly one block row, so the splitter writes it in place.
        uint8_t luma[tile_width];
        reader.layout->split_422(pixels[row], tile_width,
                                 {luma, blocks[tile.cb][row], blocks[tile.cr][row]});
        store_luma_line(blocks, tile, row, luma);
    }
}

// Reads the tile at (x, y) from a half-size source and doubles its luma into the blocks. The chroma
// that it returns is the caller's to place.
half_tile get_half_tile(const frame_reader& reader, uint32_t x, uint32_t y, target_blocks blocks,
                        tile_blocks tile) {
    const source_rows pixels = pixels_at(reader, x / 2, y / 2);
    const int line_bytes = half_tile::width * reader.layout->pixel_bytes;
    // Joining the short lines lets one split_422 call cover the whole tile. The buffer is sized
    // for the widest pixel, so it holds any layout.
    uint8_t joined[half_tile::pixels * convert::max_pixel_bytes];
    for (int row = 0; row < half_tile::height; ++row)
        std::memcpy(joined + row * line_bytes, pixels[row], line_bytes);

    half_tile samples;
    reader.layout->split_422(joined, half_tile::pixels, {samples.luma, samples.cb, samples.cr});
    for (int row = 0; row < half_tile::height; ++row) {
        uint8_t luma[tile_width];
        double_samples(luma, samples.line(row).luma, half_tile::width);
        store_luma_line(blocks, tile, 2 * row, luma);
        store_luma_line(blocks, tile, 2 * row + 1, luma);
    }
    return samples;
}

// A chroma row before decimation. The filter starts in front of it, and the last cell ends behind.
class undecimated_row {
public:
    uint8_t* samples() { return bytes_ + lead; }
    // Repeats the first sample in front of the row. It has to follow each split, because it copies
    // a sample that the split has just written.
    void extend_edge() { std::memset(bytes_, bytes_[lead], lead); }

private:
    static constexpr int lead = 2;
    // Zeroed, so that the last cell reads defined bytes behind the end of the picture.
    uint8_t bytes_[lead + cells_per_band * cell_line::width] = {};
};

// A row before shrinking. It is handed over one sample late, with its first sample twice and
// without its last, which offsets the phase of the filters.
class delayed_row {
public:
    // Beyond the margin that the resampler fills with its mirror, one more place is kept free in
    // front for the repeated sample.
    uint8_t* samples() { return bytes_ + resample_margin + 1; }

    void shrink(const row_resampler& resample, uint32_t length, uint8_t* dst) {
        // Samples s0, s1, s2 are handed over as s0, s0, s1, with the length unchanged. The
        // resampler then writes its mirror around that run, which overwrites the last sample, so
        // the row has to be filled again before another call.
        samples()[-1] = samples()[0];
        resample(samples() - 1, length, dst);
    }

private:
    // Holds the longest row with a margin at both ends, counted from samples() - 1, where the
    // resampler starts.
    uint8_t bytes_[max_display_width + 2 * resample_margin];
};

} // namespace

void get_mb_420_direct(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks) {
    const mmx_scope scope;
    const target_blocks out{blocks};
    const source_rows pixels = pixels_at(reader, x, y);
    for (int row = 0; row < block_side; ++row) {
        const int line = upper_line_420(row);
        uint8_t upper[tile_width], lower[tile_width];
        reader.layout->split_420(pixels[line], pixels[line + 2], tile_width,
                                 {upper, out[sd_cb_block][row], out[sd_cr_block][row]}, lower);
        store_luma_line(out, sd_tile(line / block_side), line % block_side, upper);
        store_luma_line(out, sd_tile(line / block_side), line % block_side + 2, lower);
    }
}

void get_mb_422_direct(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks) {
    constexpr int unused_block_level = 128;
    const mmx_scope scope;
    const target_blocks out{blocks};
    get_422_tile(reader, x, y, out, sd_422_tile);
    // The single tile fills four of the six blocks. The other two get a flat level, so nothing
    // that the buffer held before remains in them.
    for (const int unused : {1, 3})
        std::memset(out[unused].first, unused_block_level, block_side * block_side);
}

void get_mb_hd_direct(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks) {
    const mmx_scope scope;
    // The arrangement of the tiles depends on y; the tile's index then selects the blocks that it
    // fills.
    for_each_tile(reader.geometry->shape(y), x, y, [&](int index, uint32_t left, uint32_t top) {
        get_422_tile(reader, left, top, {blocks}, hd_tile(index));
    });
}

// Chroma is doubled across only: a source line gives one chroma row.
void get_mb_420_half(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks) {
    const mmx_scope scope;
    const target_blocks out{blocks};
    for_each_tile(mb_shape::square, x, y, [&](int index, uint32_t left, uint32_t top) {
        const half_tile samples = get_half_tile(reader, left, top, out, sd_tile(index));
        // Each tile supplies half of the chroma rows. One call can double all its lines, because
        // they lie end to end, as do the rows of a block, and a doubled line is one block row
        // long.
        const int row = index * half_tile::height;
        double_samples(out[sd_cb_block][row], samples.cb, sizeof samples.cb);
        double_samples(out[sd_cr_block][row], samples.cr, sizeof samples.cr);
    });
}

// Chroma is doubled downwards only: a half-size pair is four pixels wide.
void get_mb_411_half(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks) {
    const mmx_scope scope;
    const target_blocks out{blocks};
    for_each_tile(shape_411(x), x, y, [&](int index, uint32_t left, uint32_t top) {
        half_tile samples = get_half_tile(reader, left, top, out, sd_tile(index));
        // The index alone picks the columns, so the second tile's chroma goes to the right of the
        // first's even where shape_411 places that tile below it.
        const int column = index * tile_chroma_411;
        for (int row = 0; row < block_side; ++row) {
            std::memcpy(out[sd_cb_block][row] + column, samples.line(row / 2).cb, tile_chroma_411);
            std::memcpy(out[sd_cr_block][row] + column, samples.line(row / 2).cr, tile_chroma_411);
        }
    });
}

void prepare_frame_411(const frame_reader& reader) {
    const mmx_scope scope;
    const chroma_rate rate = reader.layout->rate_for_411;
    // Longer than sd_width, because the last cell reaches past the picture; the zeros are what it
    // copies there.
    uint8_t luma[cells_per_band * cell_line::width] = {};
    undecimated_row cb, cr;
    for (uint32_t y = 0; y < lines_in_bands(reader.height); ++y) {
        reader.layout->split_for_411(pixels_at(reader, 0, y).first, sd_width,
                                     {luma, cb.samples(), cr.samples()});
        cb.extend_edge();
        cr.extend_edge();
        for (uint32_t x = 0; x < sd_width; x += cell_line::width) {
            cell_line& line = cell_line_at(reader.work, x, y);
            // At half rate the row has one chroma sample for each pair, so the cell at x = 64
            // starts at sample 32.
            const uint32_t run = rate == chroma_rate::full ? x : x / 2;
            std::memcpy(line.luma, luma + x, sizeof line.luma);
            chroma411_decimate_row(rate, cb.samples() + run, line.cb);
            chroma411_decimate_row(rate, cr.samples() + run, line.cr);
        }
    }
}

// Reads the cells and never the source, so prepare_frame_411 must have run for the current frame.
void get_mb_411_buffered(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks) {
    for_each_411_run(reader.work, x, y, target_blocks{blocks}, copy_to_blocks);
}

void convert_rows_hd(const frame_reader& reader, uint32_t first, uint32_t count) {
    // A half-size source is read directly, and its lines are too short for this.
    if (reader.width == sd_half_width)
        return;

    const mmx_scope scope;
    const hd_geometry& geometry = *reader.geometry;
    // The row gap has to be the one that get_mb_hd_buffered uses, or the rows would be looked for
    // in the wrong places.
    const hd_planes planes(reader.work, geometry, reader_row_gap);
    const uint32_t width = geometry.display_width;
    delayed_row luma, cb, cr;
    // The range is cut off at the frame height. Only the plane rows of this range are written, and
    // the line buffers are local, so a frame can be converted in separate ranges.
    for (uint32_t y = first; y < std::min(first + count, geometry.height); ++y) {
        reader.layout->split_422(pixels_at(reader, 0, y).first, width,
                                 {luma.samples(), cb.samples(), cr.samples()});
        luma.shrink(geometry.shrink, width, planes.luma[y]);
        // The split leaves one chroma sample for each pair, so chroma goes through the same
        // resampler at half the length.
        cr.shrink(geometry.shrink, width / 2, planes.cr[y]);
        cb.shrink(geometry.shrink, width / 2, planes.cb[y]);
    }
}

void prepare_frame_hd(const frame_reader& reader) {
    convert_rows_hd(reader, 0, reader.geometry->height);
}

// The rows under this macroblock must have been converted before, by prepare_frame_hd or by ranges
// of convert_rows_hd that include them.
void get_mb_hd_buffered(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks) {
    const hd_planes planes(reader.work, *reader.geometry, reader_row_gap);
    for_each_hd_run<block_side>(planes, reader.geometry->shape(y), x, y, target_blocks{blocks},
                                copy_to_blocks);
}

} // namespace zentra::blockio
