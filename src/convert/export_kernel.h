// The frame of the export kernels: a walk over the rows, a layout's packer and a memory policy.
// A kernel runs on its caller's thread, keeps no state and leaves the MMX state clear.
#pragma once

#include "convert/colour.h"
#include "convert/memory.h"
#include "convert/walk.h"

#include <algorithm>

namespace zentra::convert {

// Writes `width` pixels of each row that the kernel's walk covers, and touches no other byte.
// `src_planes` are Y, Cb and Cr; chroma rows lie src_luma_stride >> 1 apart and hold one sample for
// each whole pixel pair, so an odd last pixel repeats the chroma of the pair before it. `reserved`
// is not read.
using export_convert_fn = void (*)(uint8_t* dst, ptrdiff_t dst_stride, ptrdiff_t src_luma_stride,
                                   const uint8_t* const* src_planes, int width, int height,
                                   int reserved);

// The `field_flags` that the kernels of rows_420_half_field take as an eighth argument. Without
// them each output field comes from the same field of the source.
enum field_select : uint32_t { odd_rows_from_top = 0x10, even_rows_from_bottom = 0x20 };

// The line buffers hold this many pixels; a wider picture is converted in strips.
inline constexpr int export_max_width = 1920;

// Packs a frame or one field, a chroma row at a time and in strips: stages the samples in line
// buffers, halved or interpolated if need be, packs them there and delivers the pixels.
template <typename Memory>
class row_exporter {
public:
    row_exporter(packed_layout layout, int luma_rows, bool halving)
        : pack_(packer_for(layout, luma_rows)), pixel_bytes_(pixel_bytes(layout)),
          luma_rows_(luma_rows), halving_(halving) {}

    [[gnu::noinline]] void convert(const export_view& picture) {
        for (int index = 0; index < picture.height / luma_rows_; ++index) {
            const export_group rows = picture.group(index, luma_rows_);
            for_each_strip(picture.width, [&](strip columns) {
                for (int row = 0; row < luma_rows_; ++row)
                    stage(luma_[row], rows.luma[row], columns);
                stage_chroma(cr_, rows.cr, columns);
                stage_chroma(cb_, rows.cb, columns);
                deliver(rows, columns);
            });
        }
    }

    // Only even source rows are read. The last of them has no row below, and stands in for it.
    // Row pairs 0, 2, 4 and so on keep their own chroma row, as the mean of that row with itself.
    void interpolate(const export_view& picture) {
        const planar_rows<const uint8_t>& source = picture.planes;
        const int pairs = picture.height / 2;
        for (int pair = 0; pair < pairs; ++pair) {
            const int luma_below = 2 * std::min(pair + 1, pairs - 1);
            const int chroma_above = pair & ~1;
            const int chroma_below = std::min((pair + 1) & ~1, pairs - 2);
            for_each_strip(picture.width, [&](strip columns) {
                stage(luma_[0], source.luma[2 * pair], columns);
                stage(operands_[1], source.luma[luma_below], columns);
                row_average(luma_[1], luma_[0], operands_[1], columns.count);
                stage_mean_chroma(cr_, source.cr[chroma_above], source.cr[chroma_below], columns);
                stage_mean_chroma(cb_, source.cb[chroma_above], source.cb[chroma_below], columns);
                deliver(picture.group(pair, 2), columns);
            });
        }
    }

private:
    // A range of output columns.
    struct strip {
        ptrdiff_t first;
        int count;
    };

    void for_each_strip(int width, auto convert_strip) const {
        const int most = halving_ ? export_max_width / 2 : export_max_width;
        for (int x = 0; x < width; x += most)
            convert_strip(strip{x, std::min(most, width - x)});
    }

    void stage(uint8_t* line, const uint8_t* row, strip columns) {
        if (halving_) {
            fetch_row<Memory>(operands_[0], row + 2 * columns.first, 2 * columns.count);
            row_halve(line, operands_[0], columns.count);
        } else {
            fetch_row<Memory>(line, row + columns.first, columns.count);
        }
    }

    // An odd last pixel repeats the pair before it, or is grey if it is the row's only pixel.
    void stage_chroma(uint8_t* line, const uint8_t* row, strip columns) {
        const strip pairs{columns.first / 2, columns.count / 2};
        stage(line, row, pairs);
        if (columns.count % 2 == 0)
            return;
        if (const ptrdiff_t last_pair = pairs.first + pairs.count - 1; last_pair >= 0)
            stage(line + pairs.count, row, {last_pair, 1});
        else
            line[0] = neutral_chroma;
    }

    void stage_mean_chroma(uint8_t* line, const uint8_t* above, const uint8_t* below,
                           strip columns) {
        stage_chroma(operands_[0], above, columns);
        stage_chroma(operands_[1], below, columns);
        row_average(line, operands_[0], operands_[1], (columns.count + 1) / 2);
    }

    void deliver(const export_group& rows, strip columns) {
        pack_({{pixels_[0], pixels_[1]}, {luma_[0], luma_[1]}, cb_, cr_},
              round_up(columns.count, export_block));
        for (int row = 0; row < luma_rows_; ++row)
            deliver_row<Memory>(rows.pixels[row] + columns.first * pixel_bytes_, pixels_[row],
                                columns.count * pixel_bytes_, store_block * pixel_bytes_);
    }

    pack_fn pack_;
    int pixel_bytes_;
    int luma_rows_;
    bool halving_;

    // A tail is converted as a whole block, with whatever follows it here.
    uint8_t luma_[2][export_max_width] = {};
    uint8_t cb_[export_max_width / 2] = {};
    uint8_t cr_[export_max_width / 2] = {};
    uint8_t operands_[2][export_max_width]; // source rows on their way to being averaged
    uint8_t pixels_[2][export_max_width * max_pixel_bytes];
};

// One copy serves all layouts.
template <row_walk Walk, typename Memory>
[[gnu::noinline]] void export_picture(packed_layout layout, export_view picture,
                                      uint32_t field_flags) {
    const kernel_scope<Memory> scope;
    picture.height = covered_rows(Walk, picture.height);
    if (picture.width <= 0 || picture.height <= 0)
        return;

    constexpr bool halving =
        Walk == rows_420_half || Walk == rows_420_half_field || Walk == rows_422_half;
    row_exporter<Memory> exporter(layout, luma_rows_per_chroma_row(Walk), halving);
    const auto convert = [&](export_view view, const planar_rows<const uint8_t>& source) {
        view.planes = halving ? source.field(0) : source; // half size skips the odd rows
        exporter.convert(view);
    };
    if constexpr (Walk == rows_420_interp) {
        exporter.interpolate(picture);
    } else if constexpr (Walk == rows_420_field || Walk == rows_420_half_field) {
        const auto top = picture.planes.field(0);
        const auto bottom = picture.planes.field(1);
        convert(picture.field(0), field_flags & even_rows_from_bottom ? bottom : top);
        convert(picture.field(1), field_flags & odd_rows_from_top ? top : bottom);
    } else {
        convert(picture, picture.planes);
    }
}

// `FieldFlags` is one uint32_t for rows_420_half_field and empty otherwise. Marked as used, so that
// a kernel which has a name is in the library even if nothing selects it.
template <packed_layout Layout, row_walk Walk, typename Memory, typename... FieldFlags>
[[gnu::used]] void export_entry(uint8_t* dst, ptrdiff_t dst_stride, ptrdiff_t src_luma_stride,
                                const uint8_t* const* src_planes, int width, int height,
                                int /*reserved*/, FieldFlags... field_flags) {
    const auto planes = planar_rows<const uint8_t>::of(src_planes, src_luma_stride);
    export_picture<Walk, Memory>(Layout, {{dst, dst_stride}, planes, width, height},
                                 (0u | ... | field_flags));
}

template <packed_layout Layout, row_walk Walk, typename Memory>
constexpr export_convert_fn export_kernel = export_entry<Layout, Walk, Memory>;

template <packed_layout Layout, typename Memory>
constexpr auto export_kernel<Layout, rows_420_half_field, Memory> =
    &export_entry<Layout, rows_420_half_field, Memory, uint32_t>;

template <packed_layout Layout, row_walk Walk>
constexpr auto mmx_export = export_kernel<Layout, Walk, mmx_memory>;

} // namespace zentra::convert
