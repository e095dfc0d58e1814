// What import and export share of the layouts that pack a pixel pair into four bytes.
#pragma once

#include "convert/colour.h"
#include "convert/pixel_lanes.h"

namespace zentra::ZENTRA_ISA {

// The value is the parity of the luma bytes.
enum packed_order { yuyv_order = 0, uyvy_order = 1 };

enum sample_levels { raw_levels, studio_levels };

// The clamp to studio levels, for the two bytes of a pixel: adding `headroom` with saturation
// limits a byte at the top, subtracting `margins` limits it at the bottom, and `floor` puts it
// back.
struct yuv_clamp_consts {
    int headroom;
    int margins;
    int floor;

    explicit constexpr yuv_clamp_consts(packed_order order)
        : headroom(pixel(order, 255 - studio_white, 255 - studio_chroma_max)),
          margins(headroom + pixel(order, studio_black, studio_black)), floor(margins - headroom) {}

private:
    static constexpr int pixel(packed_order order, int luma, int chroma) {
        return order == yuyv_order ? luma | chroma << 8 : chroma | luma << 8;
    }
};

template <packed_order Order, sample_levels Levels>
ZENTRA_INLINE u8_lanes limit_pixels(u8_lanes pixels) {
    if constexpr (Levels == raw_levels)
        return pixels;
    constexpr yuv_clamp_consts clamp(Order);
    const auto each_pixel = [](int bytes) { return view_as<uint8_t>(i16_lanes::all(bytes)); };
    const u8_lanes topped = add_saturated(pixels, each_pixel(clamp.headroom));
    return add_saturated(subtract_saturated(topped, each_pixel(clamp.margins)),
                         each_pixel(clamp.floor));
}

} // namespace zentra::ZENTRA_ISA
