#include "convert/import_planar.h"

#include <algorithm>

namespace zentra::convert {
namespace {

// Each row of `extent` lies a quarter of a source row from its nearest one. The edge rows of the
// source stand in for those beyond them.
void interpolate_rows(target_rows dst, plane_extent extent, source_rows src, int src_height) {
    const auto clamped = [&](int row) { return src[std::clamp(row, 0, src_height - 1)]; };
    for (int y = 0; y < extent.height; ++y)
        row_blend(dst[y], clamped(y / 2), clamped(y % 2 ? y / 2 + 1 : y / 2 - 1), extent.width);
}

void double_frame_rows(target_rows dst, source_rows src, plane_extent source) {
    interpolate_rows(dst, {source.width, 2 * source.height}, src, source.height);
}

void double_field_rows(target_rows dst, source_rows src, plane_extent source) {
    if (source.height < 2) // the bottom field has no row of its own
        return double_frame_rows(dst, src, source);
    interpolate_rows(dst.field(0), source, src.field(0), (source.height + 1) / 2);
    interpolate_rows(dst.field(1), source, src.field(1), source.height / 2);
}

void import_planes(const target_planes& dst, const source_planes& src, plane_extent size,
                   void (*import_chroma)(target_rows, source_rows, plane_extent)) {
    const plane_extent chroma{size.width / 2, size.height / 2};
    plane_copy(dst.luma, src.luma, size);
    import_chroma(dst.cb, src.cb, chroma);
    import_chroma(dst.cr, src.cr, chroma);
}

} // namespace

void import_planar_420(const target_planes& dst, const source_planes& src, plane_extent size) {
    import_planes(dst, src, size, plane_copy);
}

void import_planar_422_frame(const target_planes& dst, const source_planes& src,
                             plane_extent size) {
    import_planes(dst, src, size, double_frame_rows);
}

void import_planar_422_field(const target_planes& dst, const source_planes& src,
                             plane_extent size) {
    import_planes(dst, src, size, double_field_rows);
}

} // namespace zentra::convert
