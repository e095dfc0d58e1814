#include "convert/export.h"

#include "convert/export_kernel.h"

#include <algorithm>

namespace zentra {
namespace {

using namespace convert;

struct packed_export {
    uint32_t fourcc;
    packed_layout layout;
    std::array<export_convert_fn, 4> kernels; // indexed by row_walk
};

template <packed_layout Layout>
constexpr packed_export exporting(uint32_t fourcc) {
    return {fourcc,
            Layout,
            {mmx_export<Layout, rows_420_frame>, mmx_export<Layout, rows_420_field>,
             mmx_export<Layout, rows_422>, mmx_export<Layout, rows_420_interp>}};
}

// "R24C" and "VUYA" have kernels, but are not offered to the host.
constexpr std::array packed_exports{
    exporting<bgr4>(ZENTRA_FOURCC_BGR4),         exporting<bgr4>(ZENTRA_FOURCC_BGRA),
    exporting<r32c>(ZENTRA_FOURCC_R32C),         exporting<bgr3>(ZENTRA_FOURCC_BGR3),
    exporting<r565>(ZENTRA_FOURCC_R565),         exporting<r555>(ZENTRA_FOURCC_R555),
    exporting<yuy2>(ZENTRA_FOURCC_YUY2),         exporting<yuy2>(ZENTRA_FOURCC_YUYV),
    exporting<yuyv_raw>(ZENTRA_FOURCC_YUYV_RAW), exporting<uyvy>(ZENTRA_FOURCC_UYVY),
};

bool is_subsampled(chroma_format_code format) {
    return format == chroma_420 || format == chroma_422;
}

row_walk walk_for(chroma_format_code format, export_field_mode field_mode) {
    if (format == chroma_422)
        return rows_422;
    if (field_mode == export_field_mode::interpolated)
        return rows_420_interp;
    return field_mode == export_field_mode::field ? rows_420_field : rows_420_frame;
}

// The kernels of a 4:2:0 walk leave the rows at the bottom that fill no whole group. Each field
// (or the frame) converts what it has left: a pair of its rows as a frame does, a lone row as a row
// of 4:2:2 is, both with the chroma row of their pair. A source of 4:2:0 holds (height + 1) / 2
// chroma rows; a bottom field whose chroma row lies beyond them takes the one above it.
void export_last_rows(const packed_export& format, const host_picture_buffer& target,
                      const export_source& source, row_walk walk) {
    const int fields = walk == rows_420_field ? 2 : 1;
    const int done = covered_rows(walk, target.height);
    const int chroma_rows = (source.height + 1) / 2;
    const auto planes = planar_rows<const uint8_t>::of(source.planes.data(), source.luma_stride);
    const target_rows pixels{target.plane[0], target.stride[0]};
    for (int parity = 0; parity < fields; ++parity) {
        const int first = done + parity;
        const int rows = (target.height - first + fields - 1) / fields;
        if (rows <= 0)
            continue;
        int chroma_row = done / 2 + parity;
        if (chroma_row >= chroma_rows)
            chroma_row = std::max(chroma_row - fields, 0);
        const uint8_t* const rows_from[] = {planes.luma[first], planes.cb[chroma_row],
                                            planes.cr[chroma_row]};
        format.kernels[rows == 2 ? rows_420_frame : rows_422](pixels[first], fields * pixels.stride,
                                                              fields * source.luma_stride,
                                                              rows_from, target.width, rows, 0);
    }
}

// Whether the first `rows` rows of a plane of the record lie within reach of its first byte.
bool reaches(const host_picture_buffer& target, int plane, int rows, int64_t row_bytes) {
    return rows_reach(rows, target.stride[plane], row_bytes) <= largest_reach;
}

bool export_packed(const host_picture_buffer& target, const export_source& source,
                   export_field_mode field_mode) {
    const auto format = std::ranges::find(packed_exports, target.fourcc, &packed_export::fourcc);
    if (format == packed_exports.end() || !is_subsampled(source.chroma_format) ||
        !reaches(target, 0, target.height, int64_t{target.width} * pixel_bytes(format->layout)))
        return false;
    const row_walk walk = walk_for(source.chroma_format, field_mode);
    format->kernels[walk](target.plane[0], target.stride[0], source.luma_stride,
                          source.planes.data(), target.width, target.height, 0);
    // The interpolated walk, which no caller asks for, keeps to its groups of four rows.
    if (walk == rows_420_interp)
        return covered_rows(walk, target.height) > 0;
    export_last_rows(*format, target, source, walk);
    return true;
}

void export_plane(target_rows dst, source_rows src, plane_extent extent,
                  export_field_mode field_mode) {
    if (field_mode != export_field_mode::interpolated)
        return plane_copy(dst, src, extent);
    // An odd last row stays unwritten, except in a plane of one or three rows.
    if (extent.height >= 4)
        extent.height &= ~1;
    plane_copy(dst.field(0), src.field(0), {extent.width, (extent.height + 1) / 2});
    interpolate_odd_rows(dst, src, extent);
}

// Keeps every second row of the frame, or of each field, unfiltered.
void export_decimated_plane(target_rows dst, source_rows src, plane_extent extent,
                            export_field_mode field_mode) {
    if (field_mode != export_field_mode::field)
        return plane_copy(dst, src.field(0), extent);
    for (int parity = 0; parity < 2; ++parity)
        plane_copy(dst.field(parity), src.field(parity).field(0),
                   {extent.width, extent.height / 2});
}

bool export_planar(const host_picture_buffer& target, const export_source& source,
                   export_field_mode field_mode) {
    const int chroma_rows = target.height / 2, chroma_width = target.width / 2;
    if (!target.plane[1] || !target.plane[2] || !reaches(target, 0, target.height, target.width) ||
        !reaches(target, 1, chroma_rows, chroma_width) ||
        !reaches(target, 2, chroma_rows, chroma_width))
        return false;
    const auto host_plane = [&](int index) {
        return target_rows{target.plane[index], target.stride[index]};
    };
    const auto planes = planar_rows<const uint8_t>::of(source.planes.data(), source.luma_stride);
    export_plane(host_plane(0), planes.luma, {target.width, target.height}, field_mode);
    if (is_subsampled(source.chroma_format)) {
        const auto export_chroma =
            source.chroma_format == chroma_420 ? export_plane : export_decimated_plane;
        const plane_extent chroma{chroma_width, chroma_rows};
        const bool cb_first = target.fourcc == ZENTRA_FOURCC_I420;
        export_chroma(host_plane(1), cb_first ? planes.cb : planes.cr, chroma, field_mode);
        export_chroma(host_plane(2), cb_first ? planes.cr : planes.cb, chroma, field_mode);
    }
    return true;
}

} // namespace

bool export_host_picture(const host_picture_buffer& target, const export_source& source,
                         export_field_mode field_mode) {
    const bool fits = target.width > 0 && target.width <= source.width && target.height > 0 &&
                      target.height <= source.height;
    if (!fits || !target.plane[0])
        return false;
    const bool planar = target.fourcc == ZENTRA_FOURCC_I420 || target.fourcc == ZENTRA_FOURCC_YV12;
    return planar ? export_planar(target, source, field_mode)
                  : export_packed(target, source, field_mode);
}

} // namespace zentra
