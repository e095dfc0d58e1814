// All that a frame writer needs of an output layout: how Y, Cb and Cr are packed into a line of its
// pixels. The routines run on any thread, and the packers leave the MMX state in use.
#pragma once

#include "blockio/block_layout.h"

namespace zentra::blockio {

// Bit x % 16 gives pixel x the dither offset of a 16-bit layout.
enum dither_pattern : unsigned {
    dither_odd = 0xAAAA,
    dither_even = 0x5555,
    dither_inner = 0x6666,   // the second and third of every four
    dither_checked = 0x55AA, // odd on one line of a half_tile, even on the next
};

// `width` is a multiple of tile_width.
using pack_line_fn = void (*)(uint8_t* pixels, int width, planar_line<const uint8_t> from,
                              dither_pattern dither);

struct output_layout {
    int pixel_bytes;
    pack_line_fn pack_422;
    pack_line_fn pack_444;            // null where 4:1:1 chroma is doubled instead of interpolated
    pack_line_fn pack_720_half;       // pack_422 as the half-size direct 960x720 writer has it
    void (*fill_line)(uint8_t* line); // 720 black pixels
    void (*fill_half_line)(uint8_t* line); // 360 of them
};

namespace outputs {

extern const output_layout ayuv, uyvy, yuy2;
extern const output_layout bgr24, bgr24_studio, bgr32, bgr32_studio;
extern const output_layout rgb555, rgb565;

} // namespace outputs
} // namespace zentra::blockio
