// The frame of the converters that write one macroblock into a packed host picture, with the bytes
// that the export kernel of the same layout and walk gives it. They run on their caller's thread
// and leave the MMX state in use: the caller clears it after the last macroblock.
#pragma once

#include "convert/walk.h"

namespace zentra::convert {

// 16 luma rows of 16 samples, then the Cb and the Cr rows of 8 samples: 8 of each for 4:2:0, 16 for
// 4:2:2.
using mb_sample_block = const uint8_t*;

// Writes all 16 x 16 pixels at column x, row y. Only the first plane and stride are read.
using export_mb_convert_fn = void (*)(uint8_t* const* dst_planes, const ptrdiff_t* dst_strides,
                                      int x, int y, mb_sample_block block);

void export_macroblock(packed_layout layout, row_walk walk, target_rows dst, mb_sample_block block);

// Marked as used, so that a converter which has a name is in the library though nothing selects it.
template <packed_layout Layout, row_walk Walk>
[[gnu::used]] void export_mb_kernel(uint8_t* const* dst_planes, const ptrdiff_t* dst_strides, int x,
                                    int y, mb_sample_block block) {
    const target_rows picture{dst_planes[0], dst_strides[0]};
    export_macroblock(Layout, Walk, {picture[y] + x * pixel_bytes(Layout), picture.stride}, block);
}

template <packed_layout Layout, row_walk Walk>
constexpr export_mb_convert_fn mmx_export_mb = export_mb_kernel<Layout, Walk>;

} // namespace zentra::convert
