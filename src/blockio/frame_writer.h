// A frame writer puts macroblocks of 8x8 blocks, in the block layout that its type code names, into
// a host frame at full or half size. One thread at a time drives a writer, and no operation leaves
// MMX state behind.
//
// The order of calls is `init`; for each frame `put_mb` for every macroblock, and then `finish`; at
// last `destroy`. Macroblocks may come in any order, but a letterbox writer needs their rows from
// top to bottom: it writes one spare line below a row, for the next row or the border to cover.
//
// It is the caller's duty that
// - macroblocks lie on their layout's grid and, like bands, inside the frame: none is checked;
// - a line has room for 720 pixels in standard definition and for the display width of 1280 or 1920
//   on the buffered high-definition paths, or half of that at half size, whatever `width` says;
// - one writer serves one width, because `init` never takes back a slot that it has replaced.
#pragma once

#include "blockio/work_buffer.h"

#include <cstddef>
#include <cstdint>

namespace zentra::blockio {

struct frame_writer;
struct output_layout;

// (x, y) is the macroblock's top-left luma sample in the full-size coded picture. `blocks` holds
// 384 bytes, or 512 in high definition: see mb_blocks. A half-size writer does not filter, but
// takes the top-left 4x4 corner of each block as its picture.
using put_mb_fn = void (*)(const frame_writer& writer, uint32_t x, uint32_t y,
                           const uint8_t* blocks);

struct frame_writer : work_buffer {
    // Binds a frame; a negative stride writes it bottom up. Frames of 486, 288 and 240 lines may
    // get borders above and below the picture. A high-definition frame that has the coded width is
    // written directly. After a failure only `init`, `release` and `destroy` may follow.
    blockio_result (*init)(frame_writer& writer, uint8_t* dst, ptrdiff_t stride, uint32_t width,
                           uint32_t height) = nullptr;
    put_mb_fn put_mb = nullptr;
    // Paints the borders, or on a buffered path turns out the whole picture and paints none.
    void (*finish)(const frame_writer& writer) = nullptr;
    // Turns out a band of lines ahead of `finish`. Null but for buffered high definition.
    void (*convert_rows)(const frame_writer& writer, uint32_t first, uint32_t count) = nullptr;
    // Frees the work buffer; the writer needs another `init`.
    blockio_result (*release)(frame_writer& writer) = nullptr;
    void (*destroy)(frame_writer* writer) = nullptr;

    ptrdiff_t stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t type_code = 0;
    bool half_size = false;        // not heeded by the 1080-line layouts
    int32_t letterbox = 0;         // heeded only by 4:2:0 and 4:1:1 at half size
    uint8_t* dst_active = nullptr; // the first line below the top border
    uint8_t* dst = nullptr;
    void (*fill_line)(uint8_t* line) = nullptr; // null in high definition
    const output_layout* layout = nullptr;
};

// One constructor for each output layout. Each returns null when memory runs out, and does not read
// its first argument. block_layout_of() tells what a type code means.
using frame_writer_new_fn = frame_writer* (*)(uint32_t reserved, int32_t type_code,
                                              int32_t half_size, int32_t letterbox);

// Cr, Cb, Y, 255 bytes and packed 4:2:2, with the samples as they come. An `_alt` writer is the
// same as its twin.
extern const frame_writer_new_fn frame_writer_new_ayuv, frame_writer_new_ayuv_alt;
extern const frame_writer_new_fn frame_writer_new_uyvy, frame_writer_new_uyvy_alt;
extern const frame_writer_new_fn frame_writer_new_yuy2, frame_writer_new_yuy2_alt;

// B, G, R or B, G, R, 255 bytes, in full range unless `_studio`.
extern const frame_writer_new_fn frame_writer_new_bgr24, frame_writer_new_bgr24_studio;
extern const frame_writer_new_fn frame_writer_new_bgr32, frame_writer_new_bgr32_studio;

// Dithered 16-bit words in full range.
extern const frame_writer_new_fn frame_writer_new_rgb555, frame_writer_new_rgb565;

} // namespace zentra::blockio
