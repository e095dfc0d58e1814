/*
 * Converts a row by stepping along it: the source format reads a step as even and odd pixels,
 * recoloured turns each into the destination's colours, and the destination format writes them.
 * The colour arithmetic comes from one of two interchangeable back ends, tables filled at compile
 * time or MMX multiplication. Each public constant is an instance of plain_row or mmx_row, which
 * hands a stepper free of template parameters to walk_row. That converts the whole steps directly
 * and sends the remainder through convert_tail. Calls share nothing but constant tables.
 */
#include "blockio/row_converters.h"

#include "blockio/pair_colour.h"

#include <algorithm>

namespace zentra::blockio {
namespace {

// The tables of the plain converters

constexpr double red_weight = 0.299, green_weight = 0.587, blue_weight = 0.114;
constexpr double cr_span = 2 * (1 - red_weight), cb_span = 2 * (1 - blue_weight);
// The share of 0..255 that studio levels span.
constexpr double luma_range = double{studio_white - studio_black} / 255;
constexpr double chroma_range = double{studio_chroma_max - studio_black} / 255;

// Rounds to the nearest integer, negative values included. Where the cast drops the fraction
// towards zero, -2.7 becomes -2.2 and then -2; as that is above -2.2, one is taken off to give -3.
constexpr int64_t nearest(double value) {
    const int64_t whole = to_int<int64_t>(value + 0.5);
    return static_cast<double>(whole) > value + 0.5 ? whole - 1 : whole;
}

// Fills the two tables below at compile time, so an entry function may call only constexpr code.
template <typename Entry>
constexpr std::array<Entry, 256> tabulate(Entry (*entry)(int level)) {
    std::array<Entry, 256> table{};
    for (int level = 0; level < 256; ++level)
        table[level] = entry(level);
    return table;
}

// What a level adds as red, green or blue. The offsets of Y, Cb and Cr and their rounding halves
// are spread over the terms so that none is negative.
struct rgb_terms {
    // Adding three such words sums luma and Cr at once. The Cr half must stay below 65536 or it
    // would carry into luma; its largest sum is 28672 + 27520 + 5376 = 61568.
    uint32_t red, green, blue; // luma in the high half and Cr in the low half, both in 1/256
    // The three fields fill one 32-bit word. The largest terms are 1391, 1360 and 896, so twice as
    // fine a unit would overflow any of them.
    uint32_t red_cb : 11;      // in 1/32
    uint32_t green_cb : 11;    // in 1/16
    uint32_t blue_cb : 10;     // in 1/8
};

// The offsets add up to 16.5 for luma (4224 / 256) and 128.5 for Cr ((27520 + 5376) / 256), so the
// later shifts round to nearest. At level 255 the Cr term of green is still 27520 - 24009 = 3511
// and that of blue 5376 - 4663 = 713.
constexpr rgb_terms rgb_terms_of(int level) {
    const auto luma_and_cr = [&](double weight, int luma_offset, double cr_weight, int cr_offset) {
        const int64_t luma = luma_offset + nearest(level * weight * luma_range * 256);
        const int64_t cr = cr_offset + nearest(level * cr_weight * chroma_range * 256);
        return static_cast<uint32_t>(luma << 16 | cr);
    };
    // These terms are truncated, which the fractional offsets allow for. Black gives 1391 + 2 *
    // 1360 = 4111 and white 182 + 2 * 173 + 4 * 896 = 4112, and both become a Cb of 128 in
    // chroma_of.
    const auto cb = [&](double weight, int scale, double offset) {
        return to_int<uint32_t>(offset + level * weight * chroma_range * scale);
    };
    return {luma_and_cr(red_weight, 0, 0.5, 0),
            luma_and_cr(green_weight, 4224, -green_weight / cr_span, 27520),
            luma_and_cr(blue_weight, 0, -blue_weight / cr_span, 5376),
            cb(-red_weight / cb_span, 32, 1391.86),
            cb(-green_weight / cb_span, 16, 1360.63),
            cb(0.5, 8, 0.49)};
}

constexpr int rgb_fraction_bits = 23;

// What a level adds as Y, Cb or Cr. Luma carries the rounding half; green's terms are subtracted.
struct yuv_terms {
    // The terms need 64 bits: from luma 236 on the level passes 256, and 256 << 23 does not fit a
    // signed 32-bit integer.
    int64_t luma, cb_green, cb_blue, cr_green, cr_red;
};

// Luma below studio_black is raised to it before scaling, so its term is never less than the
// rounding half. Chroma terms are negative below neutral_chroma and zero at it.
constexpr yuv_terms yuv_terms_of(int level) {
    const auto fixed = [](double value) { return nearest(value * (1 << rgb_fraction_bits)); };
    const double chroma = (level - neutral_chroma) / chroma_range;
    return {fixed(std::max(level - studio_black, 0) / luma_range + 0.5),
            fixed(cb_span * blue_weight / green_weight * chroma), fixed(cb_span * chroma),
            fixed(cr_span * red_weight / green_weight * chroma), fixed(cr_span * chroma)};
}

constexpr auto rgb_to_yuv_lut = tabulate(rgb_terms_of);
constexpr auto yuv_to_rgb_lut = tabulate(yuv_terms_of);

// A back end gives the final luma of an RGB pixel with chroma terms, the chroma of the sum of two
// such terms, and the RGB of a Y, Cb, Cr pixel.

struct table_arithmetic {
    using lane = int;

    // The channels index the table unchecked and must lie in 0..255. The factors 2 and 4 bring the
    // Cb terms of green and blue to red's unit of 1/32. White has a luma half of 4224 + 56064 =
    // 60288, which the shift turns into 235.
    static ycbcr<int> terms_of(const bgr<int>& colour) {
        const rgb_terms& red = rgb_to_yuv_lut[colour.red];
        const rgb_terms& green = rgb_to_yuv_lut[colour.green];
        const rgb_terms& blue = rgb_to_yuv_lut[colour.blue];
        const uint32_t luma_and_cr = red.red + green.green + blue.blue;
        return {static_cast<int>(luma_and_cr >> 24),
                red.red_cb + 2 * green.green_cb + 4 * blue.blue_cb,
                static_cast<int>(luma_and_cr & 0xFFFF)};
    }

    // The sum covers two pixels, so one bit of each shift takes the mean and the other 5 or 8 drop
    // the fraction.
    static cb_cr<int> chroma_of(const cb_cr<int>& sum) { return {sum.cb >> 6, sum.cr >> 9}; }

    static bgr<int> to_rgb(const ycbcr<int>& colour) {
        const yuv_terms& cb = yuv_to_rgb_lut[colour.cb];
        const yuv_terms& cr = yuv_to_rgb_lut[colour.cr];
        // Nothing is clamped here, so a result can leave 0..255: luma 235 with a Cr of 240 gives a
        // red of 434.
        const auto level = [luma = yuv_to_rgb_lut[colour.luma].luma](int64_t chroma) {
            return static_cast<int>((luma + chroma) >> rgb_fraction_bits);
        };
        return {level(cb.cb_blue), level(-cb.cb_green - cr.cr_green), level(cr.cr_red)};
    }
};

struct mmx_arithmetic {
    using lane = i16_lanes;

    // terms_of and chroma_of must use the same coefficients, since the second turns the
    // differences left by the first into chroma.
    static constexpr const rgb_to_yuv_coeffs& row_rgb_to_yuv_coeffs = rgb_full_coeffs;
    static constexpr const yuv_to_rgb_coeffs& row_yuv_to_rgb_coeffs = yuv_to_rgb_full_coeffs;

    static ycbcr<i16_lanes> terms_of(const bgr<i16_lanes>& colour) {
        return luma_and_differences(colour, row_rgb_to_yuv_coeffs);
    }

    static cb_cr<i16_lanes> chroma_of(const cb_cr<i16_lanes>& sum) {
        return rgb_chroma_pair(sum, row_rgb_to_yuv_coeffs);
    }

    static bgr<i16_lanes> to_rgb(const ycbcr<i16_lanes>& colour) {
        return rgb_of(without_footroom(colour), row_yuv_to_rgb_coeffs);
    }
};

// One pixel in the colours of `To`. Where it shares its chroma, `partner` has a part in that.
template <typename From, typename To, typename Arithmetic, typename Colour>
auto recoloured(const Colour& pixel, const Colour& partner) {
    using lane = typename Arithmetic::lane;
    if constexpr (is_rgb<From> && is_rgb<To>) {
        return pixel;
    } else if constexpr (is_rgb<To>) {
        return Arithmetic::to_rgb(pixel);
    } else if constexpr (is_rgb<From>) {
        // A pixel passed as its own partner counts twice, and the halving in chroma_of then gives
        // back its own chroma.
        const ycbcr<lane> terms = Arithmetic::terms_of(pixel);
        const auto [cb, cr] =
            Arithmetic::chroma_of(chroma_sum<lane>({terms, Arithmetic::terms_of(partner)}));
        return ycbcr<lane>{terms.luma, cb, cr};
    } else {
        // The mean of 100 and 103 is 203 >> 1 = 101, while a pixel paired with itself keeps its
        // value exactly.
        const auto [cb, cr] = chroma_sum<lane>({pixel, partner});
        return ycbcr<lane>{pixel.luma, cb >> 1, cr >> 1};
    }
}

// For a row shorter than one step, `steps` is zero and nothing is read or written. The flatten
// attribute asks for the format and arithmetic calls to be inlined into the loop.
template <typename From, typename To, typename Arithmetic>
[[gnu::flatten]] void convert_steps(uint8_t* dst, const uint8_t* src, int32_t steps) {
    using lane = typename Arithmetic::lane;
    for (; steps > 0; --steps) {
        const auto [even, odd, even_alpha, odd_alpha] = From::template read<lane>(src);
        // Where the destination shares chroma, the even pixel carries the mean of the pair, while
        // the odd one is paired with itself and carries only its own chroma.
        To::template write<lane>(
            dst, {recoloured<From, To, Arithmetic>(even, To::shares_chroma ? odd : even),
                  recoloured<From, To, Arithmetic>(odd, odd), even_alpha, odd_alpha});
        src += pixels_per_step<lane> * From::bytes;
        dst += pixels_per_step<lane> * To::bytes;
    }
}

// A conversion, as the walk sees it.
struct row_stepper {
    // Holding these as plain values lets walk_row and convert_tail exist once for all conversions.
    void (*convert)(uint8_t* dst, const uint8_t* src, int32_t steps);
    size_t step_pixels, src_bytes, dst_bytes;
    bool src_shares_chroma;
};

template <typename From, typename To, typename Arithmetic>
constexpr row_stepper stepper_of{convert_steps<From, To, Arithmetic>,
                                 pixels_per_step<typename Arithmetic::lane>, From::bytes, To::bytes,
                                 From::shares_chroma};

// Less than a step is made up to a whole one in scratch memory.
void convert_tail(const row_stepper& stepper, uint8_t* dst, const uint8_t* src, size_t count) {
    // Each array holds an MMX step at 4 bytes a pixel; a format with wider pixels would overrun
    // them. Working here keeps a whole step from touching the caller's memory beyond `count`
    // pixels.
    std::array<uint8_t, pixels_per_step<i16_lanes> * bgr32_format::bytes> in, out;
    // An odd last pixel of yuy2 brings only its Y and Cb, so the Cr read for it is this fill
    // value.
    in.fill(neutral_chroma);
    // The last pixel is repeated behind itself, which makes it its own partner when the count is
    // odd; there is room because `count` is less than a step. A 4:2:2 source is left out, as
    // repeating its Y, Cb would put Cb where Cr belongs.
    uint8_t* const end = std::copy_n(src, count * stepper.src_bytes, in.data());
    if (!stepper.src_shares_chroma)
        std::copy(end - stepper.src_bytes, end, end);
    stepper.convert(out.data(), in.data(), 1);
    std::copy_n(out.data(), count * stepper.dst_bytes, dst);
}

void walk_row(const row_stepper& stepper, uint8_t* dst, const uint8_t* src, int32_t count) {
    // This has to precede the size_t arithmetic, in which a negative count would wrap to a huge
    // one.
    if (count <= 0)
        return;
    // With a step of 2 pixels, a count of 7 gives 3 steps and a tail of 1. A tail of 0 must not
    // reach convert_tail, which would look for a last pixel in front of its array.
    const size_t tail = count % stepper.step_pixels;
    const size_t whole = count - tail;
    stepper.convert(dst, src, static_cast<int32_t>(whole / stepper.step_pixels));
    if (tail != 0)
        convert_tail(stepper, dst + whole * stepper.dst_bytes, src + whole * stepper.src_bytes,
                     tail);
}

template <typename From, typename To>
void plain_row(uint32_t /*context*/, uint8_t* dst, const uint8_t* src, int32_t count) {
    walk_row(stepper_of<From, To, table_arithmetic>, dst, src, count);
}

template <typename From, typename To>
void mmx_row(uint32_t /*context*/, uint8_t* dst, const uint8_t* src, int32_t count) {
    // The scope has to outlive the tail as well, since that runs an MMX step too.
    const mmx_scope scope;
    walk_row(stepper_of<From, To, mmx_arithmetic>, dst, src, count);
}

} // namespace

// The extern declarations in the header give these constexpr constants external linkage, which
// they would otherwise lack.
constexpr row_convert_fn row_bgr32_to_vuya = plain_row<bgr32_format, vuya_format>;
constexpr row_convert_fn row_argb32_to_vuya = plain_row<argb32_format, vuya_format>;
constexpr row_convert_fn row_bgr32_to_yuy2 = plain_row<bgr32_format, yuy2_format>;
constexpr row_convert_fn row_argb32_to_yuy2 = plain_row<argb32_format, yuy2_format>;
constexpr row_convert_fn row_bgr32_to_uyvy = plain_row<bgr32_format, uyvy_format>;
constexpr row_convert_fn row_argb32_to_uyvy = plain_row<argb32_format, uyvy_format>;
constexpr row_convert_fn row_bgr24_to_yuy2 = plain_row<bgr24_format, yuy2_format>;
constexpr row_convert_fn row_bgr24_to_uyvy = plain_row<bgr24_format, uyvy_format>;
constexpr row_convert_fn row_bgr32_to_rgb565 = plain_row<bgr32_format, rgb565_format>;
constexpr row_convert_fn row_argb32_to_rgb565 = plain_row<argb32_format, rgb565_format>;
constexpr row_convert_fn row_bgr32_to_rgb555 = plain_row<bgr32_format, rgb555_format>;
constexpr row_convert_fn row_argb32_to_rgb555 = plain_row<argb32_format, rgb555_format>;
constexpr row_convert_fn row_vuya_to_bgr32 = plain_row<vuya_format, bgr32_format>;
constexpr row_convert_fn row_vuya_to_argb32 = plain_row<vuya_format, argb32_format>;
constexpr row_convert_fn row_yuy2_to_bgr32 = plain_row<yuy2_format, bgr32_format>;
constexpr row_convert_fn row_yuy2_to_argb32 = plain_row<yuy2_format, argb32_format>;
constexpr row_convert_fn row_uyvy_to_bgr32 = plain_row<uyvy_format, bgr32_format>;
constexpr row_convert_fn row_uyvy_to_argb32 = plain_row<uyvy_format, argb32_format>;
constexpr row_convert_fn row_yuy2_to_bgr24 = plain_row<yuy2_format, bgr24_format>;
constexpr row_convert_fn row_uyvy_to_bgr24 = plain_row<uyvy_format, bgr24_format>;
constexpr row_convert_fn row_vuya_to_bgr24 = plain_row<vuya_format, bgr24_format>;
constexpr row_convert_fn row_vuya_to_rgb565 = plain_row<vuya_format, rgb565_format>;
constexpr row_convert_fn row_vuya_to_rgb555 = plain_row<vuya_format, rgb555_format>;
constexpr row_convert_fn row_vuya_to_uyvy = plain_row<vuya_format, uyvy_format>;
constexpr row_convert_fn row_vuya_to_yuy2 = plain_row<vuya_format, yuy2_format>;
constexpr row_convert_fn row_uyvy_to_vuya = plain_row<uyvy_format, vuya_format>;
constexpr row_convert_fn row_yuy2_to_vuya = plain_row<yuy2_format, vuya_format>;

// Each plain conversion has a twin here, except those from or to argb32.
constexpr row_convert_fn row_bgr32_to_vuya_mmx = mmx_row<bgr32_format, vuya_format>;
constexpr row_convert_fn row_bgr32_to_yuy2_mmx = mmx_row<bgr32_format, yuy2_format>;
constexpr row_convert_fn row_bgr32_to_uyvy_mmx = mmx_row<bgr32_format, uyvy_format>;
constexpr row_convert_fn row_bgr24_to_yuy2_mmx = mmx_row<bgr24_format, yuy2_format>;
constexpr row_convert_fn row_bgr24_to_uyvy_mmx = mmx_row<bgr24_format, uyvy_format>;
constexpr row_convert_fn row_bgr32_to_rgb565_mmx = mmx_row<bgr32_format, rgb565_format>;
constexpr row_convert_fn row_bgr32_to_rgb555_mmx = mmx_row<bgr32_format, rgb555_format>;
constexpr row_convert_fn row_vuya_to_bgr32_mmx = mmx_row<vuya_format, bgr32_format>;
constexpr row_convert_fn row_yuy2_to_bgr32_mmx = mmx_row<yuy2_format, bgr32_format>;
constexpr row_convert_fn row_uyvy_to_bgr32_mmx = mmx_row<uyvy_format, bgr32_format>;
constexpr row_convert_fn row_yuy2_to_bgr24_mmx = mmx_row<yuy2_format, bgr24_format>;
constexpr row_convert_fn row_uyvy_to_bgr24_mmx = mmx_row<uyvy_format, bgr24_format>;
constexpr row_convert_fn row_vuya_to_bgr24_mmx = mmx_row<vuya_format, bgr24_format>;
constexpr row_convert_fn row_vuya_to_rgb565_mmx = mmx_row<vuya_format, rgb565_format>;
constexpr row_convert_fn row_vuya_to_rgb555_mmx = mmx_row<vuya_format, rgb555_format>;
constexpr row_convert_fn row_vuya_to_uyvy_mmx = mmx_row<vuya_format, uyvy_format>;
constexpr row_convert_fn row_vuya_to_yuy2_mmx = mmx_row<vuya_format, yuy2_format>;
constexpr row_convert_fn row_uyvy_to_vuya_mmx = mmx_row<uyvy_format, vuya_format>;
constexpr row_convert_fn row_yuy2_to_vuya_mmx = mmx_row<yuy2_format, vuya_format>;

} // namespace zentra::blockio
