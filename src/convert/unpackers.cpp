// The import arithmetic. An unpacker reads a step's pixels of one row; it gives their
// luma, and terms from which it then forms the chroma of that row alone or of two rows.
#include "convert/layouts.h"
#include "convert/packed_422.h"

namespace zentra::ZENTRA_ISA {
namespace {

using convert::import_group;
using convert::unpack_fn;

// One word for each pixel pair.
struct chroma_words {
    i16_lanes cb, cr;
};

struct unpacked {
    u8_lanes luma;
    chroma_words terms;
};

// The terms are the colour differences of a pair, in 1/128 of a level.
template <int PixelBytes, const rgb_to_yuv_coeffs& Coeffs>
struct rgb_unpacker {
    static constexpr int bytes = PixelBytes;

    static unpacked read(const uint8_t* from) {
        const auto pair = load_pixels<bytes>(from);
        const bgr<i16_lanes> left{pair[0], pair[1], pair[2]};
        const bgr<i16_lanes> right{pair[bytes], pair[bytes + 1], pair[bytes + 2]};
        const i16_lanes left_sum = luma_sum(left, Coeffs);
        const i16_lanes right_sum = luma_sum(right, Coeffs);
        const i16_lanes pair_sum = left_sum + right_sum;
        return {merge_bytes(luma_level(left_sum, Coeffs), luma_level(right_sum, Coeffs)),
                {(left.blue << 6) + (right.blue << 6) - pair_sum,
                 (left.red << 6) + (right.red << 6) - pair_sum}};
    }

    static chroma_words chroma(chroma_words row) {
        return {chroma_level(row.cb, Coeffs.cb_gain, Coeffs),
                chroma_level(row.cr, Coeffs.cr_gain, Coeffs)};
    }

    static chroma_words chroma(chroma_words upper, chroma_words lower) {
        return chroma({mean_of_rows(upper.cb, lower.cb), mean_of_rows(upper.cr, lower.cr)});
    }
};

// The terms are the sums of a pair. The mean of two samples rounds down, that of four to nearest.
struct vuya_unpacker {
    static constexpr int bytes = 4;

    static unpacked read(const uint8_t* from) {
        enum { cr, cb, luma };
        const auto pair = load_pixels<bytes>(from);
        return {merge_bytes(pair[luma], pair[bytes + luma]),
                {pair[cb] + pair[bytes + cb], pair[cr] + pair[bytes + cr]}};
    }

    static chroma_words chroma(chroma_words row) { return {row.cb >> 1, row.cr >> 1}; }

    static chroma_words chroma(chroma_words upper, chroma_words lower) {
        return {(upper.cb + lower.cb + 2) >> 2, (upper.cr + lower.cr + 2) >> 2};
    }
};

// The terms are the samples themselves, clamped before they are averaged. The mean rounds down.
template <packed_order Order, sample_levels Levels>
struct packed_422_unpacker {
    static constexpr int bytes = 2;

    static unpacked read(const uint8_t* from) {
        const auto [left, right] = load_run<bytes>(from);
        const byte_run<2> sorted =
            unriffle<2>({limit_pixels<Order, Levels>(left), limit_pixels<Order, Levels>(right)});
        const u8_lanes cb_cr = sorted[1 - Order];
        return {sorted[Order], {alternate_bytes(cb_cr, 0), alternate_bytes(cb_cr, 1)}};
    }

    static chroma_words chroma(chroma_words row) { return row; }

    static chroma_words chroma(chroma_words upper, chroma_words lower) {
        return {(upper.cb + lower.cb) >> 1, (upper.cr + lower.cr) >> 1};
    }
};

// Stores the luma of one step and returns its chroma.
template <typename Unpacker, int LumaRows>
chroma_words unpack_step(const import_group& rows, ptrdiff_t x) {
    const auto unpack_row = [&](int row) {
        const unpacked samples = Unpacker::read(rows.pixels[row] + x * Unpacker::bytes);
        samples.luma.store(rows.luma[row] + x);
        return samples.terms;
    };
    const chroma_words upper = unpack_row(0);
    if constexpr (LumaRows == 1)
        return Unpacker::chroma(upper);
    else
        return Unpacker::chroma(upper, unpack_row(1));
}

template <typename Unpacker, int LumaRows>
[[gnu::flatten]] void unpack_blocks(import_group rows, int width) {
    static_assert(convert::import_block % (2 * step_pixels) == 0);
    for (ptrdiff_t x = 0; x < width; x += 2 * step_pixels) {
        const auto left = unpack_step<Unpacker, LumaRows>(rows, x);
        const auto right = unpack_step<Unpacker, LumaRows>(rows, x + step_pixels);
        in_pack_order(pack(left.cb, right.cb)).store(rows.cb + x / 2);
        in_pack_order(pack(left.cr, right.cr)).store(rows.cr + x / 2);
    }
}

template <typename Unpacker>
constexpr std::array<unpack_fn, 2> routines{unpack_blocks<Unpacker, 1>, unpack_blocks<Unpacker, 2>};

} // namespace

constexpr convert::unpacker_table unpackers{
    routines<rgb_unpacker<4, rgb_full_coeffs>>,               // bgr4
    routines<rgb_unpacker<4, rgb_studio_coeffs>>,             // r32c
    routines<rgb_unpacker<3, rgb_full_coeffs>>,               // bgr3
    routines<rgb_unpacker<3, rgb_studio_coeffs>>,             // r24c
    routines<vuya_unpacker>,                                  // vuya
    routines<packed_422_unpacker<yuyv_order, studio_levels>>, // yuy2
    routines<packed_422_unpacker<yuyv_order, raw_levels>>,    // yuyv_raw
    routines<packed_422_unpacker<uyvy_order, studio_levels>>, // uyvy
    routines<packed_422_unpacker<uyvy_order, raw_levels>>,    // uyvy_raw
};

} // namespace zentra::ZENTRA_ISA
