// The byte orders of host pixels, for the frame readers, the frame writers and the row converters.
// All of them work on pairs of pixels. A `Lane` is an int, for one pair in plain code, or a vector
// of words with one pair in each; the vector leaves the MMX state in use. Nothing here holds state.
#pragma once

#include "convert/colour.h"
#include "convert/memory.h"
#include "convert/pixel_lanes.h"

#include <type_traits>

namespace zentra::blockio {

using ZENTRA_ISA::i16_lanes;
using ZENTRA_ISA::u8_lanes;
using mmx_scope = convert::kernel_scope<convert::mmx_memory>;

template <typename Lane>
inline constexpr bool is_plain = std::is_same_v<Lane, int>;

template <typename Lane>
inline constexpr int pixels_per_step = is_plain<Lane> ? 2 : u8_lanes::count;

template <typename Lane>
struct ycbcr {
    Lane luma, cb, cr;
};

template <template <typename> class Colour, typename Lane>
struct pixel_pair {
    Colour<Lane> even, odd;
    Lane even_alpha = Lane{} + 255;
    Lane odd_alpha = Lane{} + 255;
};

// Loads and stores of one step. Every store saturates to 0..255.

template <int PixelBytes, typename Lane>
std::array<Lane, 2 * PixelBytes> load_pair_bytes(const uint8_t* from) {
    if constexpr (is_plain<Lane>) {
        std::array<int, 2 * PixelBytes> bytes;
        for (int& byte : bytes)
            byte = *from++;
        return bytes;
    } else if constexpr (PixelBytes == 1) {
        const u8_lanes bytes = u8_lanes::load(from);
        return {alternate_bytes(bytes, 0), alternate_bytes(bytes, 1)};
    } else {
        return ZENTRA_ISA::load_pixels<PixelBytes>(from);
    }
}

template <int PixelBytes, typename Lane>
void store_pair_bytes(uint8_t* to, const std::array<Lane, 2 * PixelBytes>& bytes) {
    if constexpr (is_plain<Lane>) {
        for (const int byte : bytes)
            *to++ = clamp_u8(byte);
    } else {
        ZENTRA_ISA::store_pixels<PixelBytes>(to, bytes);
    }
}

// From a row that has one sample for each pair.
template <typename Lane>
Lane load_pair_samples(const uint8_t* from) {
    if constexpr (is_plain<Lane>)
        return *from;
    else
        return ZENTRA_ISA::load_widened(from);
}

inline void store_pair_samples(uint8_t* to, int sample) {
    *to = clamp_u8(sample);
}

inline void store_pair_samples(uint8_t* to, i16_lanes samples) {
    const u8_lanes bytes = pack(samples, samples);
    std::memcpy(to, &bytes, sizeof bytes / 2);
}

inline int saturated(int level) {
    return clamp_u8(level);
}

inline i16_lanes saturated(i16_lanes levels) {
    return widen_low(pack(levels, levels));
}

// A format has the `bytes` of a pixel, `read` and `write` for one step, and tells whether the two
// pixels of a pair share their chroma.

inline constexpr int no_alpha = -1;

// Each pixel has its own bytes; the numbers say where the members of its Colour and its alpha lie.
template <template <typename> class Colour, int First, int Second, int Third, int Alpha>
struct whole_pixel_format {
    template <typename Lane>
    using pair = pixel_pair<Colour, Lane>;

    static constexpr int bytes = Alpha == no_alpha ? 3 : 4;
    static constexpr bool shares_chroma = false;

    template <typename Lane>
    static pair<Lane> read(const uint8_t* from) {
        const auto stored = load_pair_bytes<bytes, Lane>(from);
        pair<Lane> pixels{{stored[First], stored[Second], stored[Third]},
                          {stored[bytes + First], stored[bytes + Second], stored[bytes + Third]}};
        if constexpr (Alpha != no_alpha) {
            pixels.even_alpha = stored[Alpha];
            pixels.odd_alpha = stored[bytes + Alpha];
        }
        return pixels;
    }

    template <typename Lane>
    static void write(uint8_t* to, const pair<Lane>& pixels) {
        std::array<Lane, 2 * bytes> stored;
        const auto place = [&](int at, const Colour<Lane>& colour, [[maybe_unused]] Lane alpha) {
            const auto& [first, second, third] = colour;
            stored[at + First] = first;
            stored[at + Second] = second;
            stored[at + Third] = third;
            if constexpr (Alpha != no_alpha)
                stored[at + Alpha] = alpha;
        };
        place(0, pixels.even, pixels.even_alpha);
        place(bytes, pixels.odd, pixels.odd_alpha);
        store_pair_bytes<bytes>(to, stored);
    }
};

// The numbers say where the samples of a pair lie. `write` takes the even pixel's chroma.
template <int EvenLuma, int OddLuma, int Cb, int Cr>
struct packed_422_format {
    template <typename Lane>
    using pair = pixel_pair<ycbcr, Lane>;

    static constexpr int bytes = 2;
    static constexpr bool shares_chroma = true;

    template <typename Lane>
    static pair<Lane> read(const uint8_t* from) {
        const auto stored = load_pair_bytes<bytes, Lane>(from);
        return {{stored[EvenLuma], stored[Cb], stored[Cr]},
                {stored[OddLuma], stored[Cb], stored[Cr]}};
    }

    template <typename Lane>
    static void write(uint8_t* to, const pair<Lane>& pixels) {
        std::array<Lane, 2 * bytes> stored;
        stored[EvenLuma] = pixels.even.luma;
        stored[OddLuma] = pixels.odd.luma;
        stored[Cb] = pixels.even.cb;
        stored[Cr] = pixels.even.cr;
        store_pair_bytes<bytes>(to, stored);
    }
};

// Little-endian words with five bits of blue at the bottom, then green, then five bits of red. The
// low bits of a channel are dropped. Nothing reads this format.
template <int GreenBits>
struct rgb16_format {
    template <typename Lane>
    using pair = pixel_pair<bgr, Lane>;

    static constexpr int bytes = 2;
    static constexpr bool shares_chroma = false;

    template <typename Lane>
    static void write(uint8_t* to, const pair<Lane>& pixels) {
        const Lane even = word(pixels.even);
        const Lane odd = word(pixels.odd);
        const Lane byte = Lane{} + 0xFF;
        store_pair_bytes<bytes, Lane>(to,
                                      {even & byte, even >> 8 & byte, odd & byte, odd >> 8 & byte});
    }

private:
    template <typename Lane>
    static Lane word(const bgr<Lane>& colour) {
        return (saturated(colour.blue) >> 3) + (saturated(colour.green) >> (8 - GreenBits) << 5) +
               (saturated(colour.red) >> 3 << (5 + GreenBits));
    }
};

using bgr24_format = whole_pixel_format<bgr, 0, 1, 2, no_alpha>;
using bgr32_format = whole_pixel_format<bgr, 0, 1, 2, 3>;
using argb32_format = whole_pixel_format<bgr, 3, 2, 1, 0>;
using vuya_format = whole_pixel_format<ycbcr, 2, 1, 0, 3>;
using yuy2_format = packed_422_format<0, 2, 1, 3>;
using uyvy_format = packed_422_format<1, 3, 0, 2>;
using rgb565_format = rgb16_format<6>;
using rgb555_format = rgb16_format<5>;

template <typename Format>
inline constexpr bool is_rgb =
    std::is_same_v<typename Format::template pair<int>, pixel_pair<bgr, int>>;

} // namespace zentra::blockio
