// Converters of one row of pixels between host layouts, with the weights of ITU-R BT.601. They keep
// no state, run on any thread and leave no MMX state behind.
//
// The plain converters look their colours up in tables; those of an `_mmx` twin come from
// multiplication and may differ by 1. Alpha is copied where both layouts have it, and is 255 where
// only the destination does. Bytes in memory order: bgr24 B, G, R; bgr32 B, G, R, A; argb32
// A, R, G, B; vuya Cr, Cb, Y, A; yuy2 Y, Cb, Y, Cr; uyvy Cb, Y, Cr, Y.
#pragma once

#include <cstdint>

namespace zentra::blockio {

// Reads and writes exactly `count` pixels, none if that is not positive, at any alignment. With an
// odd count the last pixel is its own partner towards 4:2:2, and has a Cr of 128 from 4:2:2.
// `context` is not read.
using row_convert_fn = void (*)(uint32_t context, uint8_t* dst, const uint8_t* src, int32_t count);

// Full-range RGB to studio-range Y, Cb, Cr. The chroma of a pair is the mean of its two pixels.
extern const row_convert_fn row_bgr32_to_vuya, row_bgr32_to_vuya_mmx;
extern const row_convert_fn row_argb32_to_vuya;
extern const row_convert_fn row_bgr32_to_yuy2, row_bgr32_to_yuy2_mmx;
extern const row_convert_fn row_argb32_to_yuy2;
extern const row_convert_fn row_bgr32_to_uyvy, row_bgr32_to_uyvy_mmx;
extern const row_convert_fn row_argb32_to_uyvy;
extern const row_convert_fn row_bgr24_to_yuy2, row_bgr24_to_yuy2_mmx;
extern const row_convert_fn row_bgr24_to_uyvy, row_bgr24_to_uyvy_mmx;

// RGB to 16 bits, without rounding or dither.
extern const row_convert_fn row_bgr32_to_rgb565, row_bgr32_to_rgb565_mmx;
extern const row_convert_fn row_argb32_to_rgb565;
extern const row_convert_fn row_bgr32_to_rgb555, row_bgr32_to_rgb555_mmx;
extern const row_convert_fn row_argb32_to_rgb555;

// Studio-range Y, Cb, Cr to full-range RGB. Luma below 16 counts as 16.
extern const row_convert_fn row_vuya_to_bgr32, row_vuya_to_bgr32_mmx;
extern const row_convert_fn row_vuya_to_argb32;
extern const row_convert_fn row_yuy2_to_bgr32, row_yuy2_to_bgr32_mmx;
extern const row_convert_fn row_yuy2_to_argb32;
extern const row_convert_fn row_uyvy_to_bgr32, row_uyvy_to_bgr32_mmx;
extern const row_convert_fn row_uyvy_to_argb32;
extern const row_convert_fn row_yuy2_to_bgr24, row_yuy2_to_bgr24_mmx;
extern const row_convert_fn row_uyvy_to_bgr24, row_uyvy_to_bgr24_mmx;
extern const row_convert_fn row_vuya_to_bgr24, row_vuya_to_bgr24_mmx;
extern const row_convert_fn row_vuya_to_rgb565, row_vuya_to_rgb565_mmx;
extern const row_convert_fn row_vuya_to_rgb555, row_vuya_to_rgb555_mmx;

// Between 4:4:4 and 4:2:2. The chroma of a pair is the mean rounded down, or is repeated.
extern const row_convert_fn row_vuya_to_uyvy, row_vuya_to_uyvy_mmx;
extern const row_convert_fn row_vuya_to_yuy2, row_vuya_to_yuy2_mmx;
extern const row_convert_fn row_uyvy_to_vuya, row_uyvy_to_vuya_mmx;
extern const row_convert_fn row_yuy2_to_vuya, row_yuy2_to_vuya_mmx;

} // namespace zentra::blockio
