/*
 * Packs one 16 x 16 macroblock from a contiguous sample block straight into the host's picture,
 * using the same row groups and packers as the whole-picture kernels. The field walk packs each
 * field by itself.
 */
#include "convert/export_macroblock.h"

namespace zentra::convert {

void export_macroblock(packed_layout layout, row_walk walk, target_rows dst,
                       mb_sample_block block) {
    constexpr int size = 16;
    const int luma_rows = luma_rows_per_chroma_row(walk);
    const uint8_t* cb = block + size * size;
    // The Cr plane follows 128 / 2 = 64 Cb samples for 4:2:0, or 128 / 1 = 128 for 4:2:2.
    const const_plane_set planes{block, cb, cb + size / 2 * size / luma_rows};
    const export_view macroblock{dst, planar_rows<const uint8_t>::of(planes.data(), size), size,
                                 size};

    const pack_fn pack = packer_for(layout, luma_rows);
    const auto convert = [&](const export_view& view) {
        for (int index = 0; index < view.height / luma_rows; ++index)
            pack(view.group(index, luma_rows), size);
    };
    if (walk == rows_420_field) {
        convert(macroblock.field(0));
        convert(macroblock.field(1));
    } else {
        convert(macroblock);
    }
}

} // namespace zentra::convert
