// The 3DNow! conversion kernels by name. They give the bytes of the MMX kernels; nothing selects
// them.
#pragma once

#include "convert/3dnow/memory.h"
#include "convert/export_kernel.h"
#include "convert/import_kernel.h"

namespace zentra::convert {

// Binds the import template to the 3DNow! memory policy. The policy is a type, not an object: its
// static members hide those of mmx_memory at compile time, and whatever it does not declare comes
// from that base. The explicit source_convert_fn holds every import to one signature.
template <packed_layout Layout, row_walk Walk>
constexpr source_convert_fn import_kernel_3dnow = import_kernel<Layout, Walk, memory_3dnow>;

template <packed_layout Layout, row_walk Walk>
constexpr auto export_kernel_3dnow = export_kernel<Layout, Walk, memory_3dnow>;

// Frame and field walks both take 4:2:0 chroma but pair the rows differently: rows 0 and 1 share a
// chroma row in a frame, rows 0 and 2 in a field. Swapping the two would mix the chroma of the
// fields. With 4:2:2, each row has its own.
constexpr auto convert_bgr4_420_frame_3dnow = import_kernel_3dnow<bgr4, rows_420_frame>;
constexpr auto convert_bgr4_420_field_3dnow = import_kernel_3dnow<bgr4, rows_420_field>;
constexpr auto convert_bgr4_422_3dnow = import_kernel_3dnow<bgr4, rows_422>;

// All the imports have the same type, so the compiler cannot catch a kernel of the wrong layout or
// walk. The name and the template arguments of each line have to agree.
constexpr auto convert_r32c_420_frame_3dnow = import_kernel_3dnow<r32c, rows_420_frame>;
constexpr auto convert_r32c_420_field_3dnow = import_kernel_3dnow<r32c, rows_420_field>;
constexpr auto convert_r32c_422_3dnow = import_kernel_3dnow<r32c, rows_422>;

constexpr auto convert_bgr3_420_frame_3dnow = import_kernel_3dnow<bgr3, rows_420_frame>;
constexpr auto convert_bgr3_420_field_3dnow = import_kernel_3dnow<bgr3, rows_420_field>;
constexpr auto convert_bgr3_422_3dnow = import_kernel_3dnow<bgr3, rows_422>;

constexpr auto convert_r24c_420_frame_3dnow = import_kernel_3dnow<r24c, rows_420_frame>;
constexpr auto convert_r24c_420_field_3dnow = import_kernel_3dnow<r24c, rows_420_field>;
constexpr auto convert_r24c_422_3dnow = import_kernel_3dnow<r24c, rows_422>;

constexpr auto convert_vuya_420_frame_3dnow = import_kernel_3dnow<vuya, rows_420_frame>;
constexpr auto convert_vuya_420_field_3dnow = import_kernel_3dnow<vuya, rows_420_field>;
constexpr auto convert_vuya_422_3dnow = import_kernel_3dnow<vuya, rows_422>;

constexpr auto convert_yuy2_420_frame_3dnow = import_kernel_3dnow<yuy2, rows_420_frame>;
constexpr auto convert_yuy2_420_field_3dnow = import_kernel_3dnow<yuy2, rows_420_field>;
constexpr auto convert_yuy2_422_3dnow = import_kernel_3dnow<yuy2, rows_422>;

// A layout separate from yuy2. In the export table yuy2 serves the codes YUY2 and YUYV, while
// yuyv_raw has a code to itself.
constexpr auto convert_yuyv_raw_420_frame_3dnow = import_kernel_3dnow<yuyv_raw, rows_420_frame>;
constexpr auto convert_yuyv_raw_420_field_3dnow = import_kernel_3dnow<yuyv_raw, rows_420_field>;
constexpr auto convert_yuyv_raw_422_3dnow = import_kernel_3dnow<yuyv_raw, rows_422>;

constexpr auto convert_uyvy_420_frame_3dnow = import_kernel_3dnow<uyvy, rows_420_frame>;
constexpr auto convert_uyvy_420_field_3dnow = import_kernel_3dnow<uyvy, rows_420_field>;
constexpr auto convert_uyvy_422_3dnow = import_kernel_3dnow<uyvy, rows_422>;

// This layout has imports only; the exports below end with uyvy. The 16-bit layouts r565 and r555
// are the reverse, with exports and no imports.
constexpr auto convert_uyvy_raw_420_frame_3dnow = import_kernel_3dnow<uyvy_raw, rows_420_frame>;
constexpr auto convert_uyvy_raw_420_field_3dnow = import_kernel_3dnow<uyvy_raw, rows_420_field>;
constexpr auto convert_uyvy_raw_422_3dnow = import_kernel_3dnow<uyvy_raw, rows_422>;

// Each export layout has eight names for seven walks. A 4:2:0 walk leaves the bottom rows that
// fill no whole group, so its caller has to finish them, as export_last_rows does for the MMX
// kernels.
constexpr auto export_bgr4_420_frame_3dnow = export_kernel_3dnow<bgr4, rows_420_frame>;
constexpr auto export_bgr4_420_field_3dnow = export_kernel_3dnow<bgr4, rows_420_field>;
// This walk works in groups of four rows: of 10 rows it converts 8, and of 3 none. For the MMX
// kernels, export_packed leaves that remainder alone and reports failure when no group fits.
constexpr auto export_bgr4_420_interp_3dnow = export_kernel_3dnow<bgr4, rows_420_interp>;
// A second name for the same pointer, not another kernel, so a change to the interpolated walk
// reaches both.
constexpr auto export_bgr4_420_interp_twin_3dnow = export_bgr4_420_interp_3dnow;
// Also fits a lone last row of 4:2:0, given the chroma row of its pair. For 5 rows in frame order,
// export_last_rows has row 4 left and hands the 4:2:2 kernel chroma row 4 / 2 = 2.
constexpr auto export_bgr4_422_3dnow = export_kernel_3dnow<bgr4, rows_422>;
// The table in export.cpp holds four kernels per format, for the frame, field, 4:2:2 and
// interpolated walks. A half walk must not be used as an index into it.
constexpr auto export_bgr4_420_half_3dnow = export_kernel_3dnow<bgr4, rows_420_half>;
constexpr auto export_bgr4_420_half_field_3dnow = export_kernel_3dnow<bgr4, rows_420_half_field>;
constexpr auto export_bgr4_422_half_3dnow = export_kernel_3dnow<bgr4, rows_422_half>;

constexpr auto export_r32c_420_frame_3dnow = export_kernel_3dnow<r32c, rows_420_frame>;
constexpr auto export_r32c_420_field_3dnow = export_kernel_3dnow<r32c, rows_420_field>;
constexpr auto export_r32c_420_interp_3dnow = export_kernel_3dnow<r32c, rows_420_interp>;
constexpr auto export_r32c_420_interp_twin_3dnow = export_r32c_420_interp_3dnow;
constexpr auto export_r32c_422_3dnow = export_kernel_3dnow<r32c, rows_422>;
constexpr auto export_r32c_420_half_3dnow = export_kernel_3dnow<r32c, rows_420_half>;
constexpr auto export_r32c_420_half_field_3dnow = export_kernel_3dnow<r32c, rows_420_half_field>;
constexpr auto export_r32c_422_half_3dnow = export_kernel_3dnow<r32c, rows_422_half>;

constexpr auto export_bgr3_420_frame_3dnow = export_kernel_3dnow<bgr3, rows_420_frame>;
constexpr auto export_bgr3_420_field_3dnow = export_kernel_3dnow<bgr3, rows_420_field>;
constexpr auto export_bgr3_420_interp_3dnow = export_kernel_3dnow<bgr3, rows_420_interp>;
constexpr auto export_bgr3_420_interp_twin_3dnow = export_bgr3_420_interp_3dnow;
constexpr auto export_bgr3_422_3dnow = export_kernel_3dnow<bgr3, rows_422>;
constexpr auto export_bgr3_420_half_3dnow = export_kernel_3dnow<bgr3, rows_420_half>;
constexpr auto export_bgr3_420_half_field_3dnow = export_kernel_3dnow<bgr3, rows_420_half_field>;
constexpr auto export_bgr3_422_half_3dnow = export_kernel_3dnow<bgr3, rows_422_half>;

constexpr auto export_r24c_420_frame_3dnow = export_kernel_3dnow<r24c, rows_420_frame>;
constexpr auto export_r24c_420_field_3dnow = export_kernel_3dnow<r24c, rows_420_field>;
constexpr auto export_r24c_420_interp_3dnow = export_kernel_3dnow<r24c, rows_420_interp>;
constexpr auto export_r24c_420_interp_twin_3dnow = export_r24c_420_interp_3dnow;
constexpr auto export_r24c_422_3dnow = export_kernel_3dnow<r24c, rows_422>;
constexpr auto export_r24c_420_half_3dnow = export_kernel_3dnow<r24c, rows_420_half>;
constexpr auto export_r24c_420_half_field_3dnow = export_kernel_3dnow<r24c, rows_420_half_field>;
constexpr auto export_r24c_422_half_3dnow = export_kernel_3dnow<r24c, rows_422_half>;

// Green has six bits here, blue and red five. In colour.h a six-bit step is 4 levels, or 256 in
// 1/64 of a level, and its dither of 63 is just under a quarter of that. A five-bit step is 512,
// with a dither of 127.
constexpr auto export_r565_420_frame_3dnow = export_kernel_3dnow<r565, rows_420_frame>;
constexpr auto export_r565_420_field_3dnow = export_kernel_3dnow<r565, rows_420_field>;
constexpr auto export_r565_420_interp_3dnow = export_kernel_3dnow<r565, rows_420_interp>;
constexpr auto export_r565_420_interp_twin_3dnow = export_r565_420_interp_3dnow;
constexpr auto export_r565_422_3dnow = export_kernel_3dnow<r565, rows_422>;
constexpr auto export_r565_420_half_3dnow = export_kernel_3dnow<r565, rows_420_half>;
constexpr auto export_r565_420_half_field_3dnow = export_kernel_3dnow<r565, rows_420_half_field>;
constexpr auto export_r565_422_half_3dnow = export_kernel_3dnow<r565, rows_422_half>;

// Green has only five bits here, so colour.h gives it the same dither as blue and red.
constexpr auto export_r555_420_frame_3dnow = export_kernel_3dnow<r555, rows_420_frame>;
constexpr auto export_r555_420_field_3dnow = export_kernel_3dnow<r555, rows_420_field>;
constexpr auto export_r555_420_interp_3dnow = export_kernel_3dnow<r555, rows_420_interp>;
constexpr auto export_r555_420_interp_twin_3dnow = export_r555_420_interp_3dnow;
constexpr auto export_r555_422_3dnow = export_kernel_3dnow<r555, rows_422>;
constexpr auto export_r555_420_half_3dnow = export_kernel_3dnow<r555, rows_420_half>;
constexpr auto export_r555_420_half_field_3dnow = export_kernel_3dnow<r555, rows_420_half_field>;
constexpr auto export_r555_422_half_3dnow = export_kernel_3dnow<r555, rows_422_half>;

constexpr auto export_vuya_420_frame_3dnow = export_kernel_3dnow<vuya, rows_420_frame>;
constexpr auto export_vuya_420_field_3dnow = export_kernel_3dnow<vuya, rows_420_field>;
constexpr auto export_vuya_420_interp_3dnow = export_kernel_3dnow<vuya, rows_420_interp>;
// From this layout on, the second interpolated name ends in `_b` instead of `_twin`, but it is the
// same kind of alias. A search for these names has to allow for both endings.
constexpr auto export_vuya_420_interp_b_3dnow = export_vuya_420_interp_3dnow;
constexpr auto export_vuya_422_3dnow = export_kernel_3dnow<vuya, rows_422>;
constexpr auto export_vuya_420_half_3dnow = export_kernel_3dnow<vuya, rows_420_half>;
constexpr auto export_vuya_420_half_field_3dnow = export_kernel_3dnow<vuya, rows_420_half_field>;
constexpr auto export_vuya_422_half_3dnow = export_kernel_3dnow<vuya, rows_422_half>;

// In YUY2 two neighbouring pixels share one Cb and one Cr, as in a 4:2:2 source. A 4:2:0 source
// therefore lacks chroma only vertically, and the walk decides which chroma row each row of pixels
// takes.
constexpr auto export_yuy2_420_frame_3dnow = export_kernel_3dnow<yuy2, rows_420_frame>;
constexpr auto export_yuy2_420_field_3dnow = export_kernel_3dnow<yuy2, rows_420_field>;
constexpr auto export_yuy2_420_interp_3dnow = export_kernel_3dnow<yuy2, rows_420_interp>;
constexpr auto export_yuy2_420_interp_b_3dnow = export_yuy2_420_interp_3dnow;
constexpr auto export_yuy2_422_3dnow = export_kernel_3dnow<yuy2, rows_422>;
constexpr auto export_yuy2_420_half_3dnow = export_kernel_3dnow<yuy2, rows_420_half>;
constexpr auto export_yuy2_420_half_field_3dnow = export_kernel_3dnow<yuy2, rows_420_half_field>;
constexpr auto export_yuy2_422_half_3dnow = export_kernel_3dnow<yuy2, rows_422_half>;

constexpr auto export_yuyv_raw_420_frame_3dnow = export_kernel_3dnow<yuyv_raw, rows_420_frame>;
constexpr auto export_yuyv_raw_420_field_3dnow = export_kernel_3dnow<yuyv_raw, rows_420_field>;
constexpr auto export_yuyv_raw_420_interp_3dnow = export_kernel_3dnow<yuyv_raw, rows_420_interp>;
constexpr auto export_yuyv_raw_420_interp_b_3dnow = export_yuyv_raw_420_interp_3dnow;
constexpr auto export_yuyv_raw_422_3dnow = export_kernel_3dnow<yuyv_raw, rows_422>;
constexpr auto export_yuyv_raw_420_half_3dnow = export_kernel_3dnow<yuyv_raw, rows_420_half>;
constexpr auto export_yuyv_raw_420_half_field_3dnow =
    export_kernel_3dnow<yuyv_raw, rows_420_half_field>;
constexpr auto export_yuyv_raw_422_half_3dnow = export_kernel_3dnow<yuyv_raw, rows_422_half>;

// The samples of YUY2 with chroma first: U Y V Y in place of Y U Y V. Taking one layout for the
// other would exchange luma and chroma.
constexpr auto export_uyvy_420_frame_3dnow = export_kernel_3dnow<uyvy, rows_420_frame>;
constexpr auto export_uyvy_420_field_3dnow = export_kernel_3dnow<uyvy, rows_420_field>;
constexpr auto export_uyvy_420_interp_3dnow = export_kernel_3dnow<uyvy, rows_420_interp>;
constexpr auto export_uyvy_420_interp_b_3dnow = export_uyvy_420_interp_3dnow;
constexpr auto export_uyvy_422_3dnow = export_kernel_3dnow<uyvy, rows_422>;
constexpr auto export_uyvy_420_half_3dnow = export_kernel_3dnow<uyvy, rows_420_half>;
constexpr auto export_uyvy_420_half_field_3dnow = export_kernel_3dnow<uyvy, rows_420_half_field>;
constexpr auto export_uyvy_422_half_3dnow = export_kernel_3dnow<uyvy, rows_422_half>;

} // namespace zentra::convert
