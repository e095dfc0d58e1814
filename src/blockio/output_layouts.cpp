// A colour rule turns a Y, Cb, Cr pixel into the colours of a format.
#include "blockio/output_layouts.h"

#include "blockio/chroma411.h"
#include "blockio/pair_colour.h"

namespace zentra::blockio {
namespace {

struct unchanged {
    using lane = i16_lanes;

    // The Y, Cb, Cr formats store samples as they were loaded, so this rule only hands the pixel
    // on to the format's write.
    static ycbcr<i16_lanes> colour(const ycbcr<i16_lanes>& pixel, bool /*dithered*/) {
        return pixel;
    }
};

// The levels from rgb_of may lie outside 0..255; the format's write saturates them. The
// coefficients are a template argument, so each range gets its own instance of pack_line.
template <const yuv_to_rgb_coeffs& Coeffs>
struct by_arithmetic {
    using lane = i16_lanes;

    static bgr<i16_lanes> colour(const ycbcr<i16_lanes>& pixel, bool /*dithered*/) {
        return rgb_of(pixel, Coeffs);
    }
};

// Full range, with luma below 16 counted as 16.
struct by_floored_arithmetic {
    using lane = i16_lanes;

    // The floor comes from limited(), which takes 16 off with saturation and adds it back: luma 10
    // becomes 0 and then 16, while 200 becomes 184 and then 200 again.
    static bgr<i16_lanes> colour(const ycbcr<i16_lanes>& pixel, bool /*dithered*/) {
        return rgb_of(without_footroom(pixel), yuv_to_rgb_full_coeffs);
    }
};

// Here ycbcr merely groups three table pointers, one for each kind of sample.
constexpr ycbcr<const rgb16_table*> yuv_to_rgb_tables{&rgb16_y_table, &rgb16_cb_table,
                                                      &rgb16_cr_table};

// The lane is int because each sample indexes a table, so pack_line advances one pair at a time.
// The indexes are loaded bytes and stay within 0..255.
template <rgb16_entry Dither>
struct by_table {
    using lane = int;

    static bgr<int> colour(const ycbcr<int>& pixel, bool dithered) {
        const rgb16_entry& luma = (*yuv_to_rgb_tables.luma)[pixel.luma];
        const rgb16_entry& cb = (*yuv_to_rgb_tables.cb)[pixel.cb];
        const rgb16_entry& cr = (*yuv_to_rgb_tables.cr)[pixel.cr];
        // The dither is added while the sum still has its fraction bits, so it can carry into the
        // next level. As a factor, `dithered` is 0 or 1. Sums outside 0..255 are left for the
        // write to saturate.
        return {(luma.blue + cb.blue + dithered * Dither.blue) >> rgb16_fraction_bits,
                (luma.green + cb.green + cr.green + dithered * Dither.green) >> rgb16_fraction_bits,
                (luma.red + cr.red + dithered * Dither.red) >> rgb16_fraction_bits};
    }
};

template <typename Lane, chroma_rate Rate>
std::array<Lane, 2> load_chroma(const uint8_t* row, int x) {
    if constexpr (Rate == chroma_rate::full)
        return load_pair_bytes<1, Lane>(row + x);
    // One chroma sample serves two pixels, hence x / 2, which is exact because x advances in even
    // steps. Both sides get the same value.
    const Lane shared = load_pair_samples<Lane>(row + x / 2);
    return {shared, shared};
}

template <typename Format, typename Rule, chroma_rate Rate = chroma_rate::half,
          int FourthByte = 255>
[[gnu::flatten]] void pack_line(uint8_t* pixels, int width, planar_line<const uint8_t> from,
                                dither_pattern dither) {
    using lane = typename Rule::lane;
    // Adding to a zero lane puts the value into every word of a vector. Formats without a fourth
    // byte ignore it.
    const lane fourth = lane{} + FourthByte;
    for (int x = 0; x < width; x += pixels_per_step<lane>) {
        const auto luma = load_pair_bytes<1, lane>(from.luma + x);
        const auto cb = load_chroma<lane, Rate>(from.cb, x);
        const auto cr = load_chroma<lane, Rate>(from.cr, x);
        const auto colour = [&](int side) {
            // The shift is done before the &. In the int lane the count is the pixel's own bit:
            // with dither_inner, pixel 17 takes bit 1, which is set, and pixel 19 takes bit 3,
            // which is clear. The vector rules ignore the flag.
            return Rule::colour({luma[side], cb[side], cr[side]}, dither >> (x % 16 + side) & 1);
        };
        Format::template write<lane>(pixels + x * Format::bytes,
                                     {colour(0), colour(1), fourth, fourth});
    }
}

// The black of a border has luma 0, not 16. In RGB all its bytes are 0, even the fourth.
template <typename Format, int Width>
void fill_black_line(uint8_t* line) {
    if constexpr (is_rgb<Format>) {
        std::memset(line, 0, Width * Format::bytes);
    } else {
        // The alpha of the pair is left at its default of 255. The int lane keeps this path off
        // the MMX registers.
        constexpr ycbcr<int> black{0, neutral_chroma, neutral_chroma};
        for (int x = 0; x < Width; x += 2)
            Format::template write<int>(line + x * Format::bytes, {black, black});
    }
}

// The values follow the member order of output_layout. Without arguments, pack_444 is null and the
// half-size 720 path is the same routine as pack_422.
template <typename Format, typename Rule>
constexpr output_layout layout_of(pack_line_fn pack_444 = nullptr,
                                  pack_line_fn pack_720_half = pack_line<Format, Rule>) {
    return {
        Format::bytes, pack_line<Format, Rule>,           pack_444,
        pack_720_half, fill_black_line<Format, sd_width>, fill_black_line<Format, sd_half_width>};
}

// The B, G, R layouts have two paths with colours of their own. Buffered 4:1:1 floors the luma in
// full range. Half-size direct 960x720 takes full range from the tables, and its fourth byte is 0.
template <typename Format, typename Rule, typename Rule411, typename Rule720Half>
constexpr output_layout
    bgr_layout = layout_of<Format, Rule>(pack_line<Format, Rule411, chroma_rate::full>,
                                         pack_line<Format, Rule720Half, chroma_rate::half, 0>);

using full_range = by_arithmetic<yuv_to_rgb_full_coeffs>;
using studio_range = by_arithmetic<yuv_to_rgb_studio_coeffs>;

// The empty rgb16_entry is a dither of zero, so the table rule gives the same colours whatever
// pattern is passed.
template <typename Format>
constexpr output_layout full_range_layout =
    bgr_layout<Format, full_range, by_floored_arithmetic, by_table<rgb16_entry{}>>;

// One rule serves all three paths, but they still differ: pack_444 reads a chroma sample for each
// pixel, and the half-size path writes 0 as the fourth byte.
template <typename Format>
constexpr output_layout studio_layout =
    bgr_layout<Format, studio_range, studio_range, studio_range>;

} // namespace

namespace outputs {

// The extern declarations in the header give these constants external linkage, which constexpr
// alone would not.
constexpr output_layout ayuv = layout_of<vuya_format, unchanged>();
constexpr output_layout uyvy = layout_of<uyvy_format, unchanged>();
constexpr output_layout yuy2 = layout_of<yuy2_format, unchanged>();
constexpr output_layout bgr24 = full_range_layout<bgr24_format>;
constexpr output_layout bgr24_studio = studio_layout<bgr24_format>;
constexpr output_layout bgr32 = full_range_layout<bgr32_format>;
constexpr output_layout bgr32_studio = studio_layout<bgr32_format>;
// The dither of each 16-bit format is built into its rule; the pattern passed to pack_line only
// chooses the pixels that get it.
constexpr output_layout rgb555 = layout_of<rgb555_format, by_table<rgb555_consts.dither>>();
constexpr output_layout rgb565 = layout_of<rgb565_format, by_table<rgb565_consts.dither>>();

} // namespace outputs
} // namespace zentra::blockio
