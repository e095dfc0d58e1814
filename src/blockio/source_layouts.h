// All that a frame reader needs of a source layout: how a line of its pixels is split into Y, Cb
// and Cr. The routines run on any thread, and leave the MMX state in use.
#pragma once

#include "blockio/block_layout.h"
#include "blockio/chroma411.h"

namespace zentra::blockio {

// `width` is a multiple of tile_width.
using split_line_fn = void (*)(const uint8_t* pixels, int width, planar_line<uint8_t> to);

// Two lines of one field, which share their chroma row.
using split_field_lines_fn = void (*)(const uint8_t* upper, const uint8_t* lower, int width,
                                      planar_line<uint8_t> to, uint8_t* lower_luma);

struct source_layout {
    int pixel_bytes;
    split_line_fn split_422;
    split_field_lines_fn split_420;
    split_line_fn split_for_411; // gives the chroma that is then decimated, at rate_for_411
    chroma_rate rate_for_411;
};

namespace sources {

extern const source_layout ayuv, ayuv_c, ayuv_alpha;
extern const source_layout uyvy, uyvy_raw, yuy2, yuy2_raw;
extern const source_layout bgr24, bgr24_studio;
extern const source_layout bgr32, bgr32_alpha, bgr32_studio, bgr32_studio_alpha;

} // namespace sources
} // namespace zentra::blockio
