// The frame of the import kernels: a walk over the rows, a layout's unpacker and a memory policy.
// A kernel runs on its caller's thread, keeps no state and leaves the MMX state clear.
#pragma once

#include "convert/memory.h"
#include "convert/walk.h"
#include "runtime/numeric.h"

#include <algorithm>

namespace zentra::convert {

// Converts the whole pixel pairs of the rows that the kernel's walk covers, and touches no other
// byte. `planes` are Y, Cb and Cr; chroma rows lie dst_pitch >> 1 apart. `reserved` is not read.
using source_convert_fn = void (*)(const uint8_t* src, ptrdiff_t src_pitch, ptrdiff_t dst_pitch,
                                   uint8_t* const* planes, int width, int height, int reserved);

// Unpacks a frame or one field, a chroma row at a time. Whole blocks go straight from the host's
// rows to the planes, unless the policy stages them; the rest goes through line buffers, in strips.
template <typename Memory>
class row_importer {
public:
    row_importer(packed_layout layout, int luma_rows)
        : unpack_(unpacker_for(layout, luma_rows)), pixel_bytes_(pixel_bytes(layout)),
          luma_rows_(luma_rows) {}

    void convert(const import_view& picture) {
        const int width = picture.width;
        const int direct = Memory::stages_import ? 0 : width - width % import_block;
        for (int index = 0; index < picture.height / luma_rows_; ++index) {
            const import_group rows = picture.group(index, luma_rows_);
            unpack_(rows, direct);
            for (int x = direct; x < width; x += strip)
                convert_staged(rows, x, std::min(strip, width - x));
        }
    }

private:
    static constexpr int strip = Memory::stages_import ? 1024 : import_block;

    // The source rows of a strip, and the samples converted from them on their way to the planes.
    // A tail is converted as a whole block, with whatever follows it here.
    struct line_buffer {
        uint8_t pixels[2][strip * max_pixel_bytes] = {};
        uint8_t luma[2][strip];
        uint8_t cb[strip / 2];
        uint8_t cr[strip / 2];
    };

    void convert_staged(const import_group& rows, ptrdiff_t x, int width) {
        for (int row = 0; row < luma_rows_; ++row)
            stage(line_.pixels[row], rows.pixels[row] + x * pixel_bytes_, width * pixel_bytes_);
        unpack_({{line_.pixels[0], line_.pixels[1]},
                 {line_.luma[0], line_.luma[1]},
                 line_.cb,
                 line_.cr},
                round_up(width, import_block));
        for (int row = 0; row < luma_rows_; ++row)
            deliver_row<Memory>(rows.luma[row] + x, line_.luma[row], width, store_block);
        deliver_row<Memory>(rows.cb + x / 2, line_.cb, width / 2, store_block / 2);
        deliver_row<Memory>(rows.cr + x / 2, line_.cr, width / 2, store_block / 2);
    }

    void stage(uint8_t* line, const uint8_t* row, int bytes) const {
        if constexpr (Memory::stages_import) {
            touch(row);
            if (luma_rows_ == 2)
                touch(row + bytes - 1);
            read_ahead_lines<Memory>(row, bytes);
        }
        row_copy(line, row, bytes);
    }

    unpack_fn unpack_;
    int pixel_bytes_;
    int luma_rows_;
    line_buffer line_;
};

// One copy serves all layouts.
template <row_walk Walk, typename Memory>
[[gnu::noinline]] void import_picture(packed_layout layout, import_view picture) {
    const kernel_scope<Memory> scope;
    picture.width &= ~1;
    picture.height = covered_rows(Walk, picture.height);
    if (picture.width <= 0 || picture.height <= 0)
        return;
    row_importer<Memory> importer(layout, luma_rows_per_chroma_row(Walk));
    if constexpr (Walk == rows_420_field) {
        importer.convert(picture.field(0));
        importer.convert(picture.field(1));
    } else {
        importer.convert(picture);
    }
}

// Marked as used, so that a kernel which has a name is in the library even if nothing selects it.
template <packed_layout Layout, row_walk Walk, typename Memory>
[[gnu::used]] void import_kernel(const uint8_t* src, ptrdiff_t src_pitch, ptrdiff_t dst_pitch,
                                 uint8_t* const* planes, int width, int height, int /*reserved*/) {
    import_picture<Walk, Memory>(
        Layout, {{src, src_pitch}, planar_rows<uint8_t>::of(planes, dst_pitch), width, height});
}

template <packed_layout Layout, row_walk Walk>
constexpr source_convert_fn mmx_import = import_kernel<Layout, Walk, mmx_memory>;

} // namespace zentra::convert
