// The operations that go into a frame writer's `put_mb`, `finish` and `convert_rows` slots, and the
// rule for its borders. Each serves every output layout; frame_writer.h has their contracts.
#pragma once

#include "blockio/block_layout.h"
#include "blockio/frame_writer.h"

namespace zentra::blockio {

// What every `init` does first: it stores the frame and finds the top of the picture.
blockio_result frame_writer_init(frame_writer& writer, uint8_t* dst, ptrdiff_t stride,
                                 uint32_t width, uint32_t height);

// The lines of the picture, from pixel (x, y) on.
target_rows pixels_at(const frame_writer& writer, uint32_t x, uint32_t y);

// Whether the writer drops lines for a letterbox.
bool squeezes(const frame_writer& writer);

// The lines of the frame that are not border.
struct picture_lines {
    uint32_t top, count;
};

picture_lines picture_lines_of(const frame_writer& writer);

// Straight into the frame.
void put_mb_420(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks);
void put_mb_422(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks);
void put_hd_tiles(const frame_writer& writer, mb_shape shape, uint32_t x, uint32_t y,
                  const uint8_t* blocks);

// Straight into the frame, at half size.
void put_mb_420_half(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks);
void put_mb_422_half(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks);
void put_mb_411_half(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks);
void put_mb_720_half_direct(const frame_writer& writer, uint32_t x, uint32_t y,
                            const uint8_t* blocks);

// The same, squeezed to 3/4 and to 7/8 of the height.
void put_mb_420_half_letterbox(const frame_writer& writer, uint32_t x, uint32_t y,
                               const uint8_t* blocks);
void put_mb_411_half_letterbox(const frame_writer& writer, uint32_t x, uint32_t y,
                               const uint8_t* blocks);

// Through a work buffer of cells.
void put_mb_411_buffered(const frame_writer& writer, uint32_t x, uint32_t y, const uint8_t* blocks);
void finish_411(const frame_writer& writer);

// Fills the slots of a writer whose layout is one of the three in high definition.
void choose_hd_path(frame_writer& writer, block_layout layout);

} // namespace zentra::blockio
