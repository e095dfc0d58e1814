// What the walks of import and export share: their names, and the picture they walk over.
#pragma once

#include "convert/layouts.h"
#include "convert/rows.h"
#include "mpeg/planes.h"

namespace zentra::convert {

// Which rows go together. Rows at the bottom that fill no whole group are left alone. The tables of
// kernels are in this order.
enum row_walk {
    rows_420_frame, // chroma row j with luma rows 2j and 2j + 1
    rows_420_field, // the same within each field, so in groups of four rows
    rows_422,       // chroma row j with luma row j

    // Export only. A half-size walk takes every second row and averages neighbouring samples; its
    // width and height are those of the output.
    rows_420_interp,     // the even rows, and rows interpolated between them; in groups of four
    rows_420_half,       // rows_420_frame at half size
    rows_420_half_field, // rows_420_field at half size
    rows_422_half,       // rows_422 at half size
};

constexpr int luma_rows_per_chroma_row(row_walk walk) {
    return walk == rows_422 || walk == rows_422_half ? 1 : 2;
}

// How many of `height` rows a walk covers.
constexpr int covered_rows(row_walk walk, int height) {
    if (walk == rows_420_frame || walk == rows_420_half)
        return height & ~1;
    return luma_rows_per_chroma_row(walk) == 1 ? height : height & ~3;
}

template <typename Byte>
struct planar_rows {
    strided_rows<Byte> luma, cb, cr;

    // Halves the stride before anything scales it, so an odd one is rounded the same in all walks.
    static planar_rows of(Byte* const* planes, ptrdiff_t luma_stride) {
        return {{planes[plane_y], luma_stride},
                {planes[plane_cb], luma_stride >> 1},
                {planes[plane_cr], luma_stride >> 1}};
    }

    planar_rows field(int parity) const {
        return {luma.field(parity), cb.field(parity), cr.field(parity)};
    }
};

// A picture in its packed and its planar form. Exactly one of the two is const.
template <typename Packed, typename Planar>
struct picture_view {
    strided_rows<Packed> pixels;
    planar_rows<Planar> planes;
    int width;
    int height;

    picture_view field(int parity) const {
        return {pixels.field(parity), planes.field(parity), width, height / 2};
    }

    // Chroma row `index` with its one or two luma rows.
    row_group<Packed, Planar> group(int index, int luma_rows) const {
        const int first = index * luma_rows;
        const int last = first + luma_rows - 1;
        return {{pixels[first], pixels[last]},
                {planes.luma[first], planes.luma[last]},
                planes.cb[index],
                planes.cr[index]};
    }
};

using import_view = picture_view<const uint8_t, uint8_t>;
using export_view = picture_view<uint8_t, const uint8_t>;

} // namespace zentra::convert
