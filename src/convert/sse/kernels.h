// The integer-SSE conversion kernels by name. They give the bytes of the MMX kernels; nothing
// selects them.
#pragma once

#include "convert/export_kernel.h"
#include "convert/import_kernel.h"
#include "convert/sse/memory.h"

#include <type_traits>

namespace zentra::convert {

// The declared type gives all imports one signature. They stream whatever the walk, 4:2:2
// included, so their stores are weakly ordered until the _mm_sfence in streaming_memory::leave().
template <packed_layout Layout, row_walk Walk>
constexpr source_convert_fn sse_import = import_kernel<Layout, Walk, streaming_memory>;

// Export streams its stores from 4:2:0 only.
template <row_walk Walk>
using sse_export_memory =
    std::conditional_t<luma_rows_per_chroma_row(Walk) == 2, streaming_memory, sse_memory>;

// The walk alone picks the memory policy; the layout never changes it. The interpolating walk and
// both half-size 4:2:0 walks count two luma rows per chroma row and so stream too, while rows_422
// and rows_422_half use plain stores.
template <packed_layout Layout, row_walk Walk>
constexpr auto sse_export = export_kernel<Layout, Walk, sse_export_memory<Walk>>;

// The three walks differ in the rows they cover. Of 1082 rows the frame walk takes all, the field
// walk takes 1082 & ~3 = 1080 and leaves the last two alone, and 4:2:2 takes every row even if the
// height is odd.
constexpr auto convert_bgr4_420_frame_sse = sse_import<bgr4, rows_420_frame>;
// Here chroma row 0 comes from pixel rows 0 and 2, and chroma row 1 from rows 1 and 3. The frame
// walk would pair row 0 with row 1 and so mix the fields of an interlaced picture.
constexpr auto convert_bgr4_420_field_sse = sse_import<bgr4, rows_420_field>;
constexpr auto convert_bgr4_422_sse = sse_import<bgr4, rows_422>;

// Pixels are four bytes long as in bgr4, but the import arithmetic takes rgb_studio_coeffs where
// bgr4 takes rgb_full_coeffs. Exchanging the two layouts would still compile and give other
// levels.
constexpr auto convert_r32c_420_frame_sse = sse_import<r32c, rows_420_frame>;
constexpr auto convert_r32c_420_field_sse = sse_import<r32c, rows_420_field>;
constexpr auto convert_r32c_422_sse = sse_import<r32c, rows_422>;

// Three-byte pixels share the arithmetic and the coefficients of bgr4; only the loading differs,
// in the number of vectors that the riffles sort.
constexpr auto convert_bgr3_420_frame_sse = sse_import<bgr3, rows_420_frame>;
constexpr auto convert_bgr3_420_field_sse = sse_import<bgr3, rows_420_field>;
constexpr auto convert_bgr3_422_sse = sse_import<bgr3, rows_422>;

// The three-byte pixels of bgr3 with the coefficients of r32c.
constexpr auto convert_r24c_420_frame_sse = sse_import<r24c, rows_420_frame>;
constexpr auto convert_r24c_420_field_sse = sse_import<r24c, rows_420_field>;
constexpr auto convert_r24c_422_sse = sse_import<r24c, rows_422>;

// The samples need no colour conversion, only chroma averaging. Cb values of 10 and 11 in a pair
// give 21 >> 1 = 10 for 4:2:2; 10, 11, 11 and 11 over two rows give (43 + 2) >> 2 = 11 for 4:2:0.
// The fourth byte of a pixel is not used.
constexpr auto convert_vuya_420_frame_sse = sse_import<vuya, rows_420_frame>;
constexpr auto convert_vuya_420_field_sse = sse_import<vuya, rows_420_field>;
constexpr auto convert_vuya_422_sse = sse_import<vuya, rows_422>;

// A pixel pair already shares one Cb and one Cr, so 4:2:2 averages nothing. 4:2:0 takes the mean
// of two rows and rounds down: 10 and 11 give 10. The limits apply before that mean, not after it.
constexpr auto convert_yuy2_420_frame_sse = sse_import<yuy2, rows_420_frame>;
constexpr auto convert_yuy2_420_field_sse = sse_import<yuy2, rows_420_field>;
constexpr auto convert_yuy2_422_sse = sse_import<yuy2, rows_422>;

// The byte order is that of yuy2; only the limits differ, raw_levels in place of studio_levels.
constexpr auto convert_yuyv_raw_420_frame_sse = sse_import<yuyv_raw, rows_420_frame>;
constexpr auto convert_yuyv_raw_420_field_sse = sse_import<yuyv_raw, rows_420_field>;
constexpr auto convert_yuyv_raw_422_sse = sse_import<yuyv_raw, rows_422>;

// The order parameter merely swaps which half of the sorted bytes is luma, so the arithmetic and
// the limits are those of yuy2.
constexpr auto convert_uyvy_420_frame_sse = sse_import<uyvy, rows_420_frame>;
constexpr auto convert_uyvy_420_field_sse = sse_import<uyvy, rows_420_field>;
constexpr auto convert_uyvy_422_sse = sse_import<uyvy, rows_422>;

// This layout has import names only; the export names below end with uyvy.
constexpr auto convert_uyvy_raw_420_frame_sse = sse_import<uyvy_raw, rows_420_frame>;
constexpr auto convert_uyvy_raw_420_field_sse = sse_import<uyvy_raw, rows_420_field>;
constexpr auto convert_uyvy_raw_422_sse = sse_import<uyvy_raw, rows_422>;

// The frame, field and 4:2:2 kernels of this layout are also entries 0, 1 and 2 of
// export_kernels_sse. The interpolating and half-size kernels have no entry there.
constexpr auto export_bgr4_420_frame_sse = sse_export<bgr4, rows_420_frame>;
constexpr auto export_bgr4_420_field_sse = sse_export<bgr4, rows_420_field>;
// Works in groups of four rows, so a height of 6 yields 4 rows.
constexpr auto export_bgr4_420_interp_sse = sse_export<bgr4, rows_420_interp>;
// Both names hold the same function pointer, so comparing pointers cannot tell them apart.
constexpr auto export_bgr4_420_interp_twin_sse = export_bgr4_420_interp_sse;
constexpr auto export_bgr4_422_sse = sse_export<bgr4, rows_422>;
// A call for 360 by 288 pixels reads 720 luma samples from each row it takes, over a height of
// 576. Passing the size of the source instead would read past its planes.
constexpr auto export_bgr4_420_half_sse = sse_export<bgr4, rows_420_half>;
// Rounds the output height down to a multiple of four, where the half-size frame walk rounds to a
// multiple of two.
constexpr auto export_bgr4_420_half_field_sse = sse_export<bgr4, rows_420_half_field>;
constexpr auto export_bgr4_422_half_sse = sse_export<bgr4, rows_422_half>;

// Table entries 3 to 5.
constexpr auto export_r32c_420_frame_sse = sse_export<r32c, rows_420_frame>;
constexpr auto export_r32c_420_field_sse = sse_export<r32c, rows_420_field>;
constexpr auto export_r32c_420_interp_sse = sse_export<r32c, rows_420_interp>;
constexpr auto export_r32c_420_interp_twin_sse = export_r32c_420_interp_sse;
constexpr auto export_r32c_422_sse = sse_export<r32c, rows_422>;
constexpr auto export_r32c_420_half_sse = sse_export<r32c, rows_420_half>;
constexpr auto export_r32c_420_half_field_sse = sse_export<r32c, rows_420_half_field>;
constexpr auto export_r32c_422_half_sse = sse_export<r32c, rows_422_half>;

// Table entries 6 to 8.
constexpr auto export_bgr3_420_frame_sse = sse_export<bgr3, rows_420_frame>;
constexpr auto export_bgr3_420_field_sse = sse_export<bgr3, rows_420_field>;
constexpr auto export_bgr3_420_interp_sse = sse_export<bgr3, rows_420_interp>;
constexpr auto export_bgr3_420_interp_twin_sse = export_bgr3_420_interp_sse;
constexpr auto export_bgr3_422_sse = sse_export<bgr3, rows_422>;
constexpr auto export_bgr3_420_half_sse = sse_export<bgr3, rows_420_half>;
constexpr auto export_bgr3_420_half_field_sse = sse_export<bgr3, rows_420_half_field>;
constexpr auto export_bgr3_422_half_sse = sse_export<bgr3, rows_422_half>;

// Table entries 9 to 11: the 4:2:2 kernel is 3 * 3 + 2 = 11.
constexpr auto export_r24c_420_frame_sse = sse_export<r24c, rows_420_frame>;
constexpr auto export_r24c_420_field_sse = sse_export<r24c, rows_420_field>;
constexpr auto export_r24c_420_interp_sse = sse_export<r24c, rows_420_interp>;
constexpr auto export_r24c_420_interp_twin_sse = export_r24c_420_interp_sse;
constexpr auto export_r24c_422_sse = sse_export<r24c, rows_422>;
constexpr auto export_r24c_420_half_sse = sse_export<r24c, rows_420_half>;
constexpr auto export_r24c_420_half_field_sse = sse_export<r24c, rows_420_half_field>;
constexpr auto export_r24c_422_half_sse = sse_export<r24c, rows_422_half>;

// Neither this layout nor r555 has an import name above or an entry in the export tables.
constexpr auto export_r565_420_frame_sse = sse_export<r565, rows_420_frame>;
constexpr auto export_r565_420_field_sse = sse_export<r565, rows_420_field>;
constexpr auto export_r565_420_interp_sse = sse_export<r565, rows_420_interp>;
constexpr auto export_r565_420_interp_twin_sse = export_r565_420_interp_sse;
constexpr auto export_r565_422_sse = sse_export<r565, rows_422>;
constexpr auto export_r565_420_half_sse = sse_export<r565, rows_420_half>;
constexpr auto export_r565_420_half_field_sse = sse_export<r565, rows_420_half_field>;
constexpr auto export_r565_422_half_sse = sse_export<r565, rows_422_half>;

// Eight names stand for seven functions, since the twin is an alias.
constexpr auto export_r555_420_frame_sse = sse_export<r555, rows_420_frame>;
constexpr auto export_r555_420_field_sse = sse_export<r555, rows_420_field>;
constexpr auto export_r555_420_interp_sse = sse_export<r555, rows_420_interp>;
constexpr auto export_r555_420_interp_twin_sse = export_r555_420_interp_sse;
constexpr auto export_r555_422_sse = sse_export<r555, rows_422>;
constexpr auto export_r555_420_half_sse = sse_export<r555, rows_420_half>;
constexpr auto export_r555_420_half_field_sse = sse_export<r555, rows_420_half_field>;
constexpr auto export_r555_422_half_sse = sse_export<r555, rows_422_half>;

// Table entries 12 to 14, directly after r24c: the order of packed_layout sets the index, not the
// order of this list.
constexpr auto export_vuya_420_frame_sse = sse_export<vuya, rows_420_frame>;
constexpr auto export_vuya_420_field_sse = sse_export<vuya, rows_420_field>;
constexpr auto export_vuya_420_interp_sse = sse_export<vuya, rows_420_interp>;
// Despite its name this is no second instantiation but the same pointer again.
constexpr auto export_vuya_420_interp_copy_sse = export_vuya_420_interp_sse;
constexpr auto export_vuya_422_sse = sse_export<vuya, rows_422>;
constexpr auto export_vuya_420_half_sse = sse_export<vuya, rows_420_half>;
constexpr auto export_vuya_420_half_field_sse = sse_export<vuya, rows_420_half_field>;
constexpr auto export_vuya_422_half_sse = sse_export<vuya, rows_422_half>;

// Table entries 15 to 17.
constexpr auto export_yuy2_420_frame_sse = sse_export<yuy2, rows_420_frame>;
constexpr auto export_yuy2_420_field_sse = sse_export<yuy2, rows_420_field>;
constexpr auto export_yuy2_420_interp_sse = sse_export<yuy2, rows_420_interp>;
constexpr auto export_yuy2_420_interp_copy_sse = export_yuy2_420_interp_sse;
constexpr auto export_yuy2_422_sse = sse_export<yuy2, rows_422>;
constexpr auto export_yuy2_420_half_sse = sse_export<yuy2, rows_420_half>;
constexpr auto export_yuy2_420_half_field_sse = sse_export<yuy2, rows_420_half_field>;
constexpr auto export_yuy2_422_half_sse = sse_export<yuy2, rows_422_half>;

// Table entries 18 to 20.
constexpr auto export_yuyv_raw_420_frame_sse = sse_export<yuyv_raw, rows_420_frame>;
constexpr auto export_yuyv_raw_420_field_sse = sse_export<yuyv_raw, rows_420_field>;
constexpr auto export_yuyv_raw_420_interp_sse = sse_export<yuyv_raw, rows_420_interp>;
constexpr auto export_yuyv_raw_420_interp_copy_sse = export_yuyv_raw_420_interp_sse;
constexpr auto export_yuyv_raw_422_sse = sse_export<yuyv_raw, rows_422>;
constexpr auto export_yuyv_raw_420_half_sse = sse_export<yuyv_raw, rows_420_half>;
constexpr auto export_yuyv_raw_420_half_field_sse = sse_export<yuyv_raw, rows_420_half_field>;
constexpr auto export_yuyv_raw_422_half_sse = sse_export<yuyv_raw, rows_422_half>;

// Table entries 21 to 23, the last ones.
constexpr auto export_uyvy_420_frame_sse = sse_export<uyvy, rows_420_frame>;
constexpr auto export_uyvy_420_field_sse = sse_export<uyvy, rows_420_field>;
constexpr auto export_uyvy_420_interp_sse = sse_export<uyvy, rows_420_interp>;
constexpr auto export_uyvy_420_interp_copy_sse = export_uyvy_420_interp_sse;
constexpr auto export_uyvy_422_sse = sse_export<uyvy, rows_422>;
constexpr auto export_uyvy_420_half_sse = sse_export<uyvy, rows_420_half>;
constexpr auto export_uyvy_420_half_field_sse = sse_export<uyvy, rows_420_half_field>;
constexpr auto export_uyvy_422_half_sse = sse_export<uyvy, rows_422_half>;

} // namespace zentra::convert
