// The export arithmetic. A packer is made from the chroma of `pixels` pixels, and then writes those
// pixels of each row that the chroma serves.
#include "convert/layouts.h"
#include "convert/packed_422.h"

#include <bit>
#include <mmintrin.h>

namespace zentra::convert {
namespace {

using namespace ZENTRA_ISA;

// A word for each pixel, like the other channels that store_pixels takes.
i16_lanes opaque() {
    return i16_lanes::all(255);
}

// The chroma terms are worked out once in the constructor and reused for both pixels of a pair and
// for each luma row of the group. The luma given to write() must therefore belong to the columns
// of that chroma.
template <int PixelBytes, const yuv_to_rgb_coeffs& Coeffs>
class rgb_packer {
public:
    static constexpr int bytes = PixelBytes;
    static constexpr int pixels = step_pixels;

    rgb_packer(const uint8_t* cb, const uint8_t* cr)
        : terms_(chroma_terms(load_widened(cb), load_widened(cr), Coeffs)) {}

    void write(uint8_t* to, const uint8_t* luma, int /*row*/) const {
        const u8_lanes samples = u8_lanes::load(luma);
        pair_bytes<bytes> pair;
        // Each pass takes one pixel of every pair, so that a luma lane lines up with the chroma
        // lane that serves it.
        for (int side = 0; side < 2; ++side) {
            const auto levels =
                rgb_levels(luma_term(alternate_bytes(samples, side), Coeffs), terms_);
            pair[side * bytes] = levels.blue;
            pair[side * bytes + 1] = levels.green;
            pair[side * bytes + 2] = levels.red;
            // With three bytes a pixel, entry 3 already belongs to the blue of the right pixel.
            if constexpr (bytes == 4)
                pair[side * bytes + 3] = opaque();
        }
        store_pixels<bytes>(to, pair);
    }

private:
    bgr<i16_lanes> terms_;
};

class vuya_packer {
public:
    static constexpr int bytes = 4;
    static constexpr int pixels = step_pixels;

    vuya_packer(const uint8_t* cb, const uint8_t* cr)
        : cb_(load_widened(cb)), cr_(load_widened(cr)) {}

    void write(uint8_t* to, const uint8_t* luma, int /*row*/) const {
        const i16_lanes left = alternate_bytes(u8_lanes::load(luma), 0);
        const i16_lanes right = alternate_bytes(u8_lanes::load(luma), 1);
        // Chroma goes in twice because both pixels of a pair share it; nothing is interpolated
        // between pairs.
        store_pixels<bytes>(to, {cr_, cb_, left, opaque(), cr_, cb_, right, opaque()});
    }

private:
    i16_lanes cb_, cr_;
};

template <packed_order Order, sample_levels Levels>
class packed_422_packer {
public:
    static constexpr int bytes = 2;
    static constexpr int pixels = step_pixels;

    packed_422_packer(const uint8_t* cb, const uint8_t* cr)
        : cb_cr_(merge_bytes(load_widened(cb), load_widened(cr))) {}

    void write(uint8_t* to, const uint8_t* luma, int /*row*/) const {
        byte_run<2> sorted;
        // Order is used as an index: yuyv_order puts luma at 0 and chroma at 1, uyvy_order the
        // reverse, and riffle then alternates the two.
        sorted[Order] = u8_lanes::load(luma);
        sorted[1 - Order] = cb_cr_;
        const auto [left, right] = riffle(sorted);
        // The clamp needs the bytes in their final order, since its constants hold one limit for
        // each byte of a pixel.
        store_run<bytes>(to,
                         {limit_pixels<Order, Levels>(left), limit_pixels<Order, Levels>(right)});
    }

private:
    u8_lanes cb_cr_;
};

// A table entry holds the channels of one pixel, so this packer uses 64-bit vectors in both builds.
// The first row of a group dithers its odd columns, the second row its even columns.
template <const rgb16_dither_consts& Consts>
class rgb16_packer {
public:
    static constexpr int bytes = 2;
    // Two pixels use one Cb and one Cr, so the constructor reads a single byte of each.
    static constexpr int pixels = 2;

    rgb16_packer(const uint8_t* cb, const uint8_t* cr)
        : plain_(_mm_add_pi16(entry(rgb16_cb_table[*cb]), entry(rgb16_cr_table[*cr]))),
          dithered_(_mm_add_pi16(plain_, entry(Consts.dither))) {}

    void write(uint8_t* to, const uint8_t* luma, int row) const {
        // The right pixel takes the other of the two chroma sums, which gives the checkerboard.
        // Packing limits the levels to 0 to 255 and leaves the left pixel in the low 32 bits, the
        // right one in the high 32.
        const __m64 levels = _mm_packs_pu16(levels_of(luma[0], row == 0 ? plain_ : dithered_),
                                            levels_of(luma[1], row == 0 ? dithered_ : plain_));
        const __m64 words = _mm_or_si64(
            _mm_or_si64(field<Consts.b_mask>(levels, 0), field<Consts.g_mask>(levels, 5)),
            field<Consts.r_mask>(levels, 5 + Consts.green_bits));
        // Each pixel is now a 16-bit word at the bottom of its 32-bit half. The shift brings the
        // second next to the first: 0x0000BBBB0000AAAA yields 0xBBBBAAAA in the low 32 bits, which
        // are all that is stored.
        store_unaligned(to, _mm_cvtsi64_si32(_mm_or_si64(words, _mm_srli_si64(words, 16))));
    }

private:
    static __m64 entry(const rgb16_entry& channels) { return load_unaligned<__m64>(&channels); }

    // The tables carry fraction bits, so the sum is made at full precision and shifted down only
    // afterwards. The addition saturates, so an extreme sum cannot wrap round.
    static __m64 levels_of(uint8_t luma, __m64 chroma) {
        return _mm_srai_pi16(_mm_adds_pi16(chroma, entry(rgb16_y_table[luma])),
                             rgb16_fraction_bits);
    }

    // Keeps the bits of `Mask` in both pixels and moves them down to bit `position` of the pixel.
    template <uint64_t Mask>
    static __m64 field(__m64 levels, int position) {
        static constexpr uint64_t mask = Mask;
        const __m64 kept = _mm_and_si64(levels, load_unaligned<__m64>(&mask));
        // The shift runs from the lowest kept bit to `position`: a mask that begins at bit 10 and
        // a position of 5 give 5. A mask must not begin below its position, and it must be the
        // same in both halves.
        return _mm_srli_pi32(kept, std::countr_zero(Mask) - position);
    }

    // plain_ has to be declared first: members are initialised in this order, and dithered_ is
    // computed from plain_.
    __m64 plain_, dithered_;
};

template <typename Packer, int LumaRows>
[[gnu::flatten]] void pack_blocks(export_group rows, int width) {
    // Widths are whole export blocks, so a step that divides the block ends exactly at the width
    // and needs no tail.
    static_assert(export_block % Packer::pixels == 0);
    for (ptrdiff_t x = 0; x < width; x += Packer::pixels) {
        // Chroma has half the columns of luma, hence x / 2; the packer is rebuilt at each step and
        // shared by the rows of the group.
        const Packer packer(rows.cb + x / 2, rows.cr + x / 2);
        for (int row = 0; row < LumaRows; ++row)
            packer.write(rows.pixels[row] + x * Packer::bytes, rows.luma[row] + x, row);
    }
}

using pack_routines = std::array<pack_fn, 2>;

template <typename Packer>
constexpr pack_routines routines{pack_blocks<Packer, 1>, pack_blocks<Packer, 2>};

// Indexed by packed_layout.
constexpr std::array packers{
    routines<rgb_packer<4, yuv_to_rgb_full_coeffs>>,        // bgr4
    routines<rgb_packer<4, yuv_to_rgb_studio_coeffs>>,      // r32c
    routines<rgb_packer<3, yuv_to_rgb_full_coeffs>>,        // bgr3
    routines<rgb_packer<3, yuv_to_rgb_studio_coeffs>>,      // r24c
    routines<vuya_packer>,                                  // vuya
    routines<packed_422_packer<yuyv_order, studio_levels>>, // yuy2
    routines<packed_422_packer<yuyv_order, raw_levels>>,    // yuyv_raw
    routines<packed_422_packer<uyvy_order, studio_levels>>, // uyvy
    pack_routines{},                                        // uyvy_raw, import only
    routines<rgb16_packer<rgb565_consts>>,                  // r565
    routines<rgb16_packer<rgb555_consts>>,                  // r555
};

} // namespace

// For uyvy_raw the result is a null pointer, because its entry is empty. Nothing here depends on
// the processor.
pack_fn packer_for(packed_layout layout, int luma_rows) {
    return packers[layout][luma_rows - 1];
}

} // namespace zentra::convert
