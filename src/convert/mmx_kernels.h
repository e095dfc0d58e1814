// The MMX conversion kernels by name: the set that import and export select from, whatever the
// processor. The 64-bit build runs the same arithmetic in wider vectors.
#pragma once

#include "convert/export_kernel.h"
#include "convert/export_macroblock.h"
#include "convert/import_kernel.h"

namespace zentra::convert {

// Each name gives the layout and then the row scheme, and its initialiser is what instantiates the
// kernel. Constants at namespace scope have internal linkage, so each source that includes this
// header gets its own without a clash at link time. In the 4:2:0 schemes two luma rows share a
// chroma row; in 4:2:2 each luma row has its own.
constexpr auto convert_bgr4_420_frame = mmx_import<bgr4, rows_420_frame>;
constexpr auto convert_bgr4_420_field = mmx_import<bgr4, rows_420_field>;
constexpr auto convert_bgr4_422 = mmx_import<bgr4, rows_422>;

// Pixels are as wide as in bgr4 and only the levels differ, so a mix-up of the two still runs and
// shows only as wrong contrast.
constexpr auto convert_r32c_420_frame = mmx_import<r32c, rows_420_frame>;
constexpr auto convert_r32c_420_field = mmx_import<r32c, rows_420_field>;
constexpr auto convert_r32c_422 = mmx_import<r32c, rows_422>;

// A pixel is three bytes: 16 pixels take 48 bytes of a row, against 64 for bgr4.
constexpr auto convert_bgr3_420_frame = mmx_import<bgr3, rows_420_frame>;
constexpr auto convert_bgr3_420_field = mmx_import<bgr3, rows_420_field>;
constexpr auto convert_bgr3_422 = mmx_import<bgr3, rows_422>;

// pixel_bytes() has to name this layout beside bgr3, or it would fall through to two bytes a
// pixel.
constexpr auto convert_r24c_420_frame = mmx_import<r24c, rows_420_frame>;
constexpr auto convert_r24c_420_field = mmx_import<r24c, rows_420_field>;
constexpr auto convert_r24c_422 = mmx_import<r24c, rows_422>;

// The source has a Cb and a Cr for each pixel but the planes have one for each pair, so two must
// become one. The alpha has no plane to go to and is dropped.
constexpr auto convert_vuya_420_frame = mmx_import<vuya, rows_420_frame>;
constexpr auto convert_vuya_420_field = mmx_import<vuya, rows_420_field>;
constexpr auto convert_vuya_422 = mmx_import<vuya, rows_422>;

// A pixel pair already shares its chroma, as in the planes, so only 4:2:0 has chroma to reduce,
// from two source rows to one.
constexpr auto convert_yuy2_420_frame = mmx_import<yuy2, rows_420_frame>;
constexpr auto convert_yuy2_420_field = mmx_import<yuy2, rows_420_field>;
constexpr auto convert_yuy2_422 = mmx_import<yuy2, rows_422>;

// A luma byte of 255 is kept here, where yuy2 limits it to studio white.
constexpr auto convert_yuyv_raw_420_frame = mmx_import<yuyv_raw, rows_420_frame>;
constexpr auto convert_yuyv_raw_420_field = mmx_import<yuyv_raw, rows_420_field>;
constexpr auto convert_yuyv_raw_422 = mmx_import<yuyv_raw, rows_422>;

// Luma is in the odd bytes, the reverse of yuy2, so the two are not interchangeable although both
// take two bytes a pixel.
constexpr auto convert_uyvy_420_frame = mmx_import<uyvy, rows_420_frame>;
constexpr auto convert_uyvy_420_field = mmx_import<uyvy, rows_420_field>;
constexpr auto convert_uyvy_422 = mmx_import<uyvy, rows_422>;

// The last layout that can be imported: unpacker_table ends at uyvy_raw. It has no export set
// below, because its entry in the packer table is empty.
constexpr auto convert_uyvy_raw_420_frame = mmx_import<uyvy_raw, rows_420_frame>;
constexpr auto convert_uyvy_raw_420_field = mmx_import<uyvy_raw, rows_420_field>;
constexpr auto convert_uyvy_raw_422 = mmx_import<uyvy_raw, rows_422>;

// The planes hold no alpha, so the packer writes 255 as the fourth byte of each pixel. An export
// block of 16 pixels is 64 bytes of a row here.
constexpr auto export_bgr4_420_frame = mmx_export<bgr4, rows_420_frame>;
constexpr auto export_bgr4_420_field = mmx_export<bgr4, rows_420_field>;
constexpr auto export_bgr4_420_interp = mmx_export<bgr4, rows_420_interp>;
// A second name for the same kernel, not a second kernel: a change to the interp scheme reaches
// both.
constexpr auto export_bgr4_420_interp2 = export_bgr4_420_interp;
constexpr auto export_bgr4_422 = mmx_export<bgr4, rows_422>;
constexpr auto export_bgr4_420_half = mmx_export<bgr4, rows_420_half>;
constexpr auto export_bgr4_420_half_field = mmx_export<bgr4, rows_420_half_field>;
constexpr auto export_bgr4_422_half = mmx_export<bgr4, rows_422_half>;
// The mb kernels come from a template of their own. For every layout they cover the frame, field
// and 4:2:2 schemes, with no interp or half form.
constexpr auto export_bgr4_mb_420_frame = mmx_export_mb<bgr4, rows_420_frame>;
constexpr auto export_bgr4_mb_420_field = mmx_export_mb<bgr4, rows_420_field>;
constexpr auto export_bgr4_mb_422 = mmx_export_mb<bgr4, rows_422>;

// The packer takes the studio coefficients where bgr4 takes the full-range ones; the pixel width
// and the fourth byte of 255 are the same.
constexpr auto export_r32c_420_frame = mmx_export<r32c, rows_420_frame>;
constexpr auto export_r32c_420_field = mmx_export<r32c, rows_420_field>;
constexpr auto export_r32c_420_interp = mmx_export<r32c, rows_420_interp>;
constexpr auto export_r32c_420_interp2 = export_r32c_420_interp;
constexpr auto export_r32c_422 = mmx_export<r32c, rows_422>;
constexpr auto export_r32c_420_half = mmx_export<r32c, rows_420_half>;
constexpr auto export_r32c_420_half_field = mmx_export<r32c, rows_420_half_field>;
constexpr auto export_r32c_422_half = mmx_export<r32c, rows_422_half>;
constexpr auto export_r32c_mb_420_frame = mmx_export_mb<r32c, rows_420_frame>;
constexpr auto export_r32c_mb_420_field = mmx_export_mb<r32c, rows_420_field>;
constexpr auto export_r32c_mb_422 = mmx_export_mb<r32c, rows_422>;

// No spare byte is written: a pixel pair takes 6 bytes, and the second pixel begins at byte 3.
constexpr auto export_bgr3_420_frame = mmx_export<bgr3, rows_420_frame>;
constexpr auto export_bgr3_420_field = mmx_export<bgr3, rows_420_field>;
constexpr auto export_bgr3_420_interp = mmx_export<bgr3, rows_420_interp>;
constexpr auto export_bgr3_420_interp2 = export_bgr3_420_interp;
constexpr auto export_bgr3_422 = mmx_export<bgr3, rows_422>;
constexpr auto export_bgr3_420_half = mmx_export<bgr3, rows_420_half>;
constexpr auto export_bgr3_420_half_field = mmx_export<bgr3, rows_420_half_field>;
constexpr auto export_bgr3_422_half = mmx_export<bgr3, rows_422_half>;
constexpr auto export_bgr3_mb_420_frame = mmx_export_mb<bgr3, rows_420_frame>;
constexpr auto export_bgr3_mb_420_field = mmx_export_mb<bgr3, rows_420_field>;
constexpr auto export_bgr3_mb_422 = mmx_export_mb<bgr3, rows_422>;

constexpr auto export_r24c_420_frame = mmx_export<r24c, rows_420_frame>;
constexpr auto export_r24c_420_field = mmx_export<r24c, rows_420_field>;
// This set has no interp2 name, so code that selects by name cannot count on one for each layout.
constexpr auto export_r24c_420_interp = mmx_export<r24c, rows_420_interp>;
constexpr auto export_r24c_422 = mmx_export<r24c, rows_422>;
constexpr auto export_r24c_420_half = mmx_export<r24c, rows_420_half>;
constexpr auto export_r24c_420_half_field = mmx_export<r24c, rows_420_half_field>;
constexpr auto export_r24c_422_half = mmx_export<r24c, rows_422_half>;
constexpr auto export_r24c_mb_420_frame = mmx_export_mb<r24c, rows_420_frame>;
constexpr auto export_r24c_mb_420_field = mmx_export_mb<r24c, rows_420_field>;
constexpr auto export_r24c_mb_422 = mmx_export_mb<r24c, rows_422>;

// These pixels are summed from lookup tables, two at a time, instead of through the coefficients
// that the wider RGB layouts use.
constexpr auto export_r565_420_frame = mmx_export<r565, rows_420_frame>;
constexpr auto export_r565_420_field = mmx_export<r565, rows_420_field>;
constexpr auto export_r565_420_interp = mmx_export<r565, rows_420_interp>;
// A 4:2:2 group has one luma row, which the packer takes as row 0, so each row dithers its odd
// columns. In a group of two rows the dithered columns alternate.
constexpr auto export_r565_422 = mmx_export<r565, rows_422>;
constexpr auto export_r565_420_half = mmx_export<r565, rows_420_half>;
constexpr auto export_r565_420_half_field = mmx_export<r565, rows_420_half_field>;
constexpr auto export_r565_422_half = mmx_export<r565, rows_422_half>;
constexpr auto export_r565_mb_420_frame = mmx_export_mb<r565, rows_420_frame>;
constexpr auto export_r565_mb_420_field = mmx_export_mb<r565, rows_420_field>;
constexpr auto export_r565_mb_422 = mmx_export_mb<r565, rows_422>;

// The path is that of r565 with other constants: green has five bits instead of six, so red begins
// at bit 10 and not at bit 11.
constexpr auto export_r555_420_frame = mmx_export<r555, rows_420_frame>;
constexpr auto export_r555_420_field = mmx_export<r555, rows_420_field>;
constexpr auto export_r555_420_interp = mmx_export<r555, rows_420_interp>;
constexpr auto export_r555_422 = mmx_export<r555, rows_422>;
constexpr auto export_r555_420_half = mmx_export<r555, rows_420_half>;
constexpr auto export_r555_420_half_field = mmx_export<r555, rows_420_half_field>;
constexpr auto export_r555_422_half = mmx_export<r555, rows_422_half>;
constexpr auto export_r555_mb_420_frame = mmx_export_mb<r555, rows_420_frame>;
constexpr auto export_r555_mb_420_field = mmx_export_mb<r555, rows_420_field>;
constexpr auto export_r555_mb_422 = mmx_export_mb<r555, rows_422>;

// No colour matrix and no clamp apply here. The packer writes the chroma of a pair into both of
// its pixels and sets alpha to 255.
constexpr auto export_vuya_420_frame = mmx_export<vuya, rows_420_frame>;
constexpr auto export_vuya_420_field = mmx_export<vuya, rows_420_field>;
constexpr auto export_vuya_420_interp = mmx_export<vuya, rows_420_interp>;
constexpr auto export_vuya_422 = mmx_export<vuya, rows_422>;
constexpr auto export_vuya_420_half = mmx_export<vuya, rows_420_half>;
constexpr auto export_vuya_420_half_field = mmx_export<vuya, rows_420_half_field>;
constexpr auto export_vuya_422_half = mmx_export<vuya, rows_422_half>;
constexpr auto export_vuya_mb_420_frame = mmx_export_mb<vuya, rows_420_frame>;
constexpr auto export_vuya_mb_420_field = mmx_export_mb<vuya, rows_420_field>;
constexpr auto export_vuya_mb_422 = mmx_export_mb<vuya, rows_422>;

// The clamp comes last, on the packed bytes, so samples outside studio levels in the planes do not
// reach the output.
constexpr auto export_yuy2_420_frame = mmx_export<yuy2, rows_420_frame>;
constexpr auto export_yuy2_420_field = mmx_export<yuy2, rows_420_field>;
constexpr auto export_yuy2_420_interp = mmx_export<yuy2, rows_420_interp>;
constexpr auto export_yuy2_422 = mmx_export<yuy2, rows_422>;
constexpr auto export_yuy2_420_half = mmx_export<yuy2, rows_420_half>;
constexpr auto export_yuy2_420_half_field = mmx_export<yuy2, rows_420_half_field>;
constexpr auto export_yuy2_422_half = mmx_export<yuy2, rows_422_half>;
constexpr auto export_yuy2_mb_420_frame = mmx_export_mb<yuy2, rows_420_frame>;
constexpr auto export_yuy2_mb_420_field = mmx_export_mb<yuy2, rows_420_field>;
constexpr auto export_yuy2_mb_422 = mmx_export_mb<yuy2, rows_422>;

// The packer only reorders bytes here: limit_pixels returns raw levels untouched, so a sample of 0
// or 255 that reaches it is written as it is.
constexpr auto export_yuyv_raw_420_frame = mmx_export<yuyv_raw, rows_420_frame>;
constexpr auto export_yuyv_raw_420_field = mmx_export<yuyv_raw, rows_420_field>;
constexpr auto export_yuyv_raw_420_interp = mmx_export<yuyv_raw, rows_420_interp>;
// What the bgr4, r32c and bgr3 sets call interp2 is called interp_alt here and for uyvy.
constexpr auto export_yuyv_raw_420_interp_alt = export_yuyv_raw_420_interp;
constexpr auto export_yuyv_raw_422 = mmx_export<yuyv_raw, rows_422>;
constexpr auto export_yuyv_raw_420_half = mmx_export<yuyv_raw, rows_420_half>;
// The words are swapped against the other sets: field_half here is the scheme that they name
// half_field.
constexpr auto export_yuyv_raw_420_field_half = mmx_export<yuyv_raw, rows_420_half_field>;
constexpr auto export_yuyv_raw_422_half = mmx_export<yuyv_raw, rows_422_half>;
constexpr auto export_yuyv_raw_mb_420_frame = mmx_export_mb<yuyv_raw, rows_420_frame>;
constexpr auto export_yuyv_raw_mb_420_field = mmx_export_mb<yuyv_raw, rows_420_field>;
constexpr auto export_yuyv_raw_mb_422 = mmx_export_mb<yuyv_raw, rows_422>;

// Luma and chroma have different upper limits, so the clamp constants are built for this byte
// order; those of yuy2 would limit each sample by the other's range.
constexpr auto export_uyvy_420_frame = mmx_export<uyvy, rows_420_frame>;
constexpr auto export_uyvy_420_field = mmx_export<uyvy, rows_420_field>;
constexpr auto export_uyvy_420_interp = mmx_export<uyvy, rows_420_interp>;
constexpr auto export_uyvy_420_interp_alt = export_uyvy_420_interp;
constexpr auto export_uyvy_422 = mmx_export<uyvy, rows_422>;
constexpr auto export_uyvy_420_half = mmx_export<uyvy, rows_420_half>;
constexpr auto export_uyvy_420_field_half = mmx_export<uyvy, rows_420_half_field>;
constexpr auto export_uyvy_422_half = mmx_export<uyvy, rows_422_half>;
constexpr auto export_uyvy_mb_420_frame = mmx_export_mb<uyvy, rows_420_frame>;
constexpr auto export_uyvy_mb_420_field = mmx_export_mb<uyvy, rows_420_field>;
constexpr auto export_uyvy_mb_422 = mmx_export_mb<uyvy, rows_422>;

} // namespace zentra::convert
