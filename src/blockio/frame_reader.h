// A frame reader cuts a host frame into macroblocks of 8x8 blocks, in the block layout that its
// type code names. Everything runs on the caller's thread and leaves no MMX state behind.
//
// The order of calls is `init`; for each frame `prepare_frame`, or `convert_rows` over bands, and
// then `get_mb` in any order; at last `destroy`. Fetches, and conversions of disjoint bands, may
// run on several threads at once; `init`, `release` and `destroy` overlap nothing.
//
// It is the caller's duty that
// - macroblocks lie on their layout's grid and inside the frame: no position is checked;
// - on the buffered paths a line has 720 pixels (4:1:1) or the display width of 1280 or 1920, and
//   a high-definition frame has all its 720 or 1080 lines, whatever `width` and `height` say;
// - one reader serves one width, because `init` never takes back a slot that it has replaced.
#pragma once

#include "blockio/work_buffer.h"

#include <cstddef>
#include <cstdint>

namespace zentra::blockio {

struct frame_reader;
struct hd_geometry;
struct source_layout;

// (x, y) is the macroblock's top-left luma sample in the coded picture, also for a half-size
// source. `blocks` receives 384 bytes, or 512 in high definition: see mb_blocks.
using get_mb_fn = void (*)(const frame_reader& reader, uint32_t x, uint32_t y, uint8_t* blocks);
using prepare_frame_fn = void (*)(const frame_reader& reader);

struct frame_reader : work_buffer {
    // Binds a frame; a negative stride reads it bottom up. A width of 360 is a half-size source,
    // whose samples are doubled: into 4:2:0 macroblocks for type code 0, not at all for 4 and 5,
    // and into 4:1:1 macroblocks for every other code. A high-definition frame that has the coded
    // width is read directly. After a failure only `init`, `release` and `destroy` may follow.
    blockio_result (*init)(frame_reader& reader, const uint8_t* src, ptrdiff_t stride,
                           uint32_t width, uint32_t height) = nullptr;
    get_mb_fn get_mb = nullptr;
    // Converts the whole frame into the work buffer, if the path has one.
    prepare_frame_fn prepare_frame = nullptr;
    // Prepares a band of lines, cut at the coded height. Null but for buffered high definition.
    void (*convert_rows)(const frame_reader& reader, uint32_t first, uint32_t count) = nullptr;
    // Frees the work buffer; the reader needs another `init`.
    blockio_result (*release)(frame_reader& reader) = nullptr;
    void (*destroy)(frame_reader* reader) = nullptr;

    ptrdiff_t stride = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t type_code = 0;
    const uint8_t* src = nullptr;
    const uint8_t* src_copy = nullptr;
    const source_layout* layout = nullptr;
    const hd_geometry* geometry = nullptr; // null in standard definition
};

// One constructor for each source layout. Each returns null when memory runs out, and does not read
// its first argument. block_layout_of() tells what a type code means.
using frame_reader_new_fn = frame_reader* (*)(uint32_t reserved, int32_t type_code);

// V, U, Y, A bytes, taken as they come. The `_c` reader is plain code and rounds the mean of a
// chroma pair up, not down. An `_alpha` reader composites every pixel over black first.
extern const frame_reader_new_fn frame_reader_new_ayuv;
extern const frame_reader_new_fn frame_reader_new_ayuv_c;
extern const frame_reader_new_fn frame_reader_new_ayuv_alpha;

// Packed 4:2:2, clamped to studio range unless `_raw`.
extern const frame_reader_new_fn frame_reader_new_uyvy;
extern const frame_reader_new_fn frame_reader_new_uyvy_raw;
extern const frame_reader_new_fn frame_reader_new_yuy2;
extern const frame_reader_new_fn frame_reader_new_yuy2_raw;

// B, G, R or B, G, R, A bytes, in full range unless `_studio`.
extern const frame_reader_new_fn frame_reader_new_bgr24;
extern const frame_reader_new_fn frame_reader_new_bgr24_studio;
extern const frame_reader_new_fn frame_reader_new_bgr32;
extern const frame_reader_new_fn frame_reader_new_bgr32_alpha;
extern const frame_reader_new_fn frame_reader_new_bgr32_studio;
extern const frame_reader_new_fn frame_reader_new_bgr32_studio_alpha;

} // namespace zentra::blockio
