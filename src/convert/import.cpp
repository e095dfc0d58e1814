/*
 * Looks up the layout of a host picture by FourCC and fills the encoder's planes from it. Packed
 * layouts go through a table of kernels, one for each row walk; planar ones are copied, with their
 * chroma rows doubled for 4:2:2. Both paths crop to the size that source and target share and
 * report the extents they cover, which then bound the rebuilding of odd rows for a single field.
 * Refusals come before any sample is read or written.
 */
#include "convert/import.h"

#include "convert/import_kernel.h"
#include "convert/import_planar.h"
#include "zentra_video.h"

#include <algorithm>
#include <utility>

namespace zentra {
namespace {

using namespace convert;

struct packed_import {
    uint32_t fourcc;
    packed_layout layout;
    std::array<source_convert_fn, 3> kernels; // indexed by row_walk
};

// The kernels must stand in the order of the row_walk values, because import_packed uses the walk
// itself as the index. A swapped pair would still compile.
template <packed_layout Layout>
constexpr packed_import importing(uint32_t fourcc) {
    return {fourcc,
            Layout,
            {mmx_import<Layout, rows_420_frame>, mmx_import<Layout, rows_420_field>,
             mmx_import<Layout, rows_422>}};
}

// "ARGB" is known, but has no kernels.
constexpr std::array packed_imports{
    importing<bgr4>(ZENTRA_FOURCC_BGR4),
    importing<bgr4>(ZENTRA_FOURCC_BGRA),
    importing<r32c>(ZENTRA_FOURCC_R32C),
    importing<bgr3>(ZENTRA_FOURCC_BGR3),
    importing<r24c>(ZENTRA_FOURCC_R24C),
    importing<vuya>(ZENTRA_FOURCC_VUYA),
    importing<yuy2>(ZENTRA_FOURCC_YUY2),
    importing<yuy2>(ZENTRA_FOURCC_YUYV),
    importing<yuyv_raw>(ZENTRA_FOURCC_YUYV_RAW),
    importing<uyvy>(ZENTRA_FOURCC_UYVY),
    importing<uyvy_raw>(ZENTRA_FOURCC_UYVY_RAW),
    packed_import{ZENTRA_FOURCC('A', 'R', 'G', 'B'), bgr4, {}},
};

constexpr import_result refusal{import_refused, {}, {}};

bool is_planar(uint32_t fourcc) {
    return fourcc == ZENTRA_FOURCC_I420 || fourcc == ZENTRA_FOURCC_YV12;
}

// A packed pitch only steps from row to row, so it may be negative. A planar pitch also locates
// the chroma planes and must be positive. Zero sizes pass.
bool is_readable(const import_source& source) {
    return source.pixels && source.width >= 0 && source.height >= 0 &&
           (source.pitch > 0 || !is_planar(source.fourcc));
}

plane_extent common_size(const import_target& target, const import_source& source) {
    return {std::min(target.width, source.width), std::min(target.height, source.height)};
}

// Plane positions depend on the full source height, not on the cropped size. For 720 x 480 at
// pitch 720, chroma starts at byte 345600 and the second chroma plane 360 * 240 = 86400 bytes
// later. The column offset is halved for chroma.
source_planes locate_planes(const import_source& source, int x_offset) {
    const uint8_t* chroma = source.pixels + source.pitch * source.height + x_offset / 2;
    const_plane_set planes{source.pixels + x_offset, chroma,
                           chroma + (source.pitch / 2) * (source.height / 2)};
    // YV12 stores Cr before Cb, while the planes are handed on as Y, Cb, Cr.
    if (source.fourcc == ZENTRA_FOURCC_YV12)
        std::swap(planes[plane_cb], planes[plane_cr]);
    return source_planes::of(planes.data(), source.pitch);
}

import_result import_planar(const import_target& target, const import_source& source,
                            const import_options& options, int x_offset) {
    const bool to_422 = options.chroma_mode == import_chroma_mode::to_422;
    const auto import = !to_422               ? import_planar_420
                        : options.progressive ? import_planar_422_frame
                                              : import_planar_422_field;
    const plane_extent size = common_size(target, source);
    import(target_planes::of(target.planes.data(), target.pitch), locate_planes(source, x_offset),
           size);
    // Doubling the chroma gives 2 * (height / 2) rows, so 5 luma rows yield 4 chroma rows in 4:2:2
    // and 2 in 4:2:0.
    return {import_done, size, {size.width / 2, to_422 ? size.height & ~1 : size.height / 2}};
}

import_result import_packed(const packed_import& format, const import_target& target,
                            const import_source& source, const import_options& options,
                            int x_offset) {
    const bool to_422 = options.chroma_mode == import_chroma_mode::to_422;
    // In 4:2:2 every row has its own chroma, so fields need no walk of their own. A single field
    // counts as a frame because the doubled pitch below already skips the other field.
    const row_walk walk = to_422                                        ? rows_422
                          : options.progressive || options.single_field ? rows_420_frame
                                                                        : rows_420_field;
    const source_convert_fn kernel = format.kernels[walk];
    if (!kernel)
        return refusal;

    // A single field of 4:2:0 is converted as a frame of its own, into the even rows.
    const int row_step = options.single_field && !to_422 ? 2 : 1;
    // Starting in the middle of a packed pair would exchange Cb and Cr.
    const int bytes = pixel_bytes(format.layout);
    const ptrdiff_t first_column = bytes == 2 ? x_offset & ~1 : x_offset;

    const plane_extent size = common_size(target, source);
    // For a single field in 4:2:0, 480 rows become 240 at twice the pitch, on both the source and
    // the target side.
    const int rows = covered_rows(walk, size.height / row_step);
    kernel(source.pixels + first_column * bytes, source.pitch * row_step, target.pitch * row_step,
           target.planes.data(), size.width, rows, 0);
    // Scaling back by row_step counts the skipped odd rows as well, though they hold nothing new
    // until rebuild_odd_rows fills them.
    const plane_extent luma{size.width & ~1, rows * row_step};
    return {import_done, luma, {luma.width / 2, luma.height / luma_rows_per_chroma_row(walk)}};
}

// An odd last row keeps what the conversion gave it, and feeds no other row.
void rebuild_odd_rows(target_rows plane, plane_extent written) {
    interpolate_odd_rows(plane, {plane.first, plane.stride}, {written.width, written.height & ~1});
}

} // namespace

import_result import_source_picture(const import_target& target, const import_source& source,
                                    const import_options& options, int x_offset) {
    const bool planar = is_planar(source.fourcc);
    const auto packed = std::ranges::find(packed_imports, source.fourcc, &packed_import::fourcc);
    if (!planar && packed == packed_imports.end())
        return refusal;
    if (!is_readable(source) || options.chroma_mode == import_chroma_mode::to_444)
        return refusal;
    // The default result means done with empty extents, so this mode succeeds without touching the
    // planes, but only once the FourCC and the source have been accepted.
    if (options.chroma_mode == import_chroma_mode::none)
        return {};

    // For a planar source, packed is the end iterator, so it may be dereferenced only in the other
    // branch.
    const import_result result = planar ? import_planar(target, source, options, x_offset)
                                        : import_packed(*packed, target, source, options, x_offset);
    // This must follow the conversion, since it reads the even rows just written. Where the
    // conversion also filled the odd rows, as for planar sources and 4:2:2, they are overwritten
    // here.
    if (options.single_field) {
        const auto planes = target_planes::of(target.planes.data(), target.pitch);
        rebuild_odd_rows(planes.luma, result.luma);
        rebuild_odd_rows(planes.cb, result.chroma);
        rebuild_odd_rows(planes.cr, result.chroma);
    }
    return result;
}

int64_t import_span(const import_source& source) {
    // Widened before any multiplication, since int and ptrdiff_t have 32 bits in the 32-bit build.
    const int64_t width = std::max(source.width, 0), rows = std::max(source.height, 0);
    const int64_t pitch = source.pitch;
    if (is_planar(source.fourcc)) {
        // Both chroma planes follow the luma plane, at half its pitch; the second ends last.
        const int64_t second_chroma = pitch * rows + pitch / 2 * (rows / 2);
        // For 16 x 4 at pitch 16, the second chroma plane starts at 64 + 8 * 2 = 80 and ends at
        // 96, beyond the luma's 64.
        return std::max(rows_reach(rows, pitch, width),
                        second_chroma + rows_reach(rows / 2, pitch / 2, width / 2));
    }
    const auto packed = std::ranges::find(packed_imports, source.fourcc, &packed_import::fourcc);
    if (packed == packed_imports.end())
        return 0;
    return rows_reach(rows, pitch, width * pixel_bytes(packed->layout));
}

import_result import_source_centred(const import_target& target, const import_source& source,
                                    const import_options& options) {
    // Cropping 720 columns to 704 starts at column 8. The offset plus the target width never
    // exceeds the source width, as import_source_picture requires; a narrower source starts at 0.
    const int x_offset = source.width > target.width ? (source.width - target.width) / 2 : 0;
    return import_source_picture(target, source, options, x_offset);
}

} // namespace zentra
