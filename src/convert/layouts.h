// The packed pixel layouts and the routines that convert whole blocks of a row from and to them.
// All the arithmetic of the kernels is in these routines. They leave the MMX state in use.
#pragma once

#include <array>
#include <cstdint>

namespace zentra::convert {

// The tables of routines and of kernels are in this order.
enum packed_layout {
    bgr4,     // B, G, R and a spare byte, full range
    r32c,     // the same at studio levels
    bgr3,     // B, G, R, full range
    r24c,     // the same at studio levels
    vuya,     // Cr, Cb, Y, alpha
    yuy2,     // Y, Cb, Y, Cr for a pixel pair, clamped to studio levels
    yuyv_raw, // the same, unclamped
    uyvy,     // Cb, Y, Cr, Y for a pixel pair, clamped to studio levels
    uyvy_raw, // the same, unclamped; import only
    r565,     // 16-bit words, dithered; export only
    r555,     // the same with the top bit clear
};

inline constexpr int max_pixel_bytes = 4;

constexpr int pixel_bytes(packed_layout layout) {
    if (layout == bgr3 || layout == r24c)
        return 3;
    return layout == bgr4 || layout == r32c || layout == vuya ? 4 : 2;
}

// A chroma row with the one luma row (4:2:2) or two luma rows (4:2:0) that it serves, in both
// forms. Exactly one of the two forms is const.
template <typename Packed, typename Planar>
struct row_group {
    std::array<Packed*, 2> pixels;
    std::array<Planar*, 2> luma;
    Planar* cb;
    Planar* cr;
};

using import_group = row_group<const uint8_t, uint8_t>;
using export_group = row_group<uint8_t, const uint8_t>;

// Pixels to a block. Import fills the widest vector with the chroma of a block.
inline constexpr int import_block = sizeof(void*) == 8 ? 64 : 16;
inline constexpr int export_block = 16;

// The width is in pixels, and a whole number of blocks.
using unpack_fn = void (*)(import_group rows, int width);
using pack_fn = void (*)(export_group rows, int width);

// The routine for groups of one or of two luma rows.
unpack_fn unpacker_for(packed_layout layout, int luma_rows);
pack_fn packer_for(packed_layout layout, int luma_rows);

// Indexed by packed_layout and by the luma rows less one.
using unpacker_table = std::array<std::array<unpack_fn, 2>, uyvy_raw + 1>;

} // namespace zentra::convert

// The 32-bit build has the first table, the 64-bit build the other two.
namespace zentra::mmx {
extern const convert::unpacker_table unpackers;
}
namespace zentra::sse2 {
extern const convert::unpacker_table unpackers;
}
namespace zentra::avx2 {
extern const convert::unpacker_table unpackers;
}
