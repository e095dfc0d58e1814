// A pixel rule reads one step of a line. It gives the final luma, and chroma terms from which it
// then forms the chroma of a pixel, of a pair, or of two pairs in one field.
#include "blockio/source_layouts.h"

#include "blockio/pair_colour.h"

namespace zentra::blockio {
namespace {

// Both choices are template arguments, so the loops over a line hold no test for them.
enum alpha_use { alpha_ignored, alpha_composited };
enum level_use { levels_raw, levels_clamped };

// The terms are the samples themselves.
template <typename Format, typename Lane, int PairRounding, int QuadRounding>
struct ycbcr_rule {
    using lane = Lane;
    static constexpr int bytes = Format::bytes;

    static pixel_pair<ycbcr, Lane> read(const uint8_t* from) {
        return Format::template read<Lane>(from);
    }

    static cb_cr<Lane> pixel_chroma(const ycbcr<Lane>& pixel) { return {pixel.cb, pixel.cr}; }

    // With a PairRounding of 0, samples 100 and 103 give 101; with 1 they give 102.
    static cb_cr<Lane> pair_chroma(const cb_cr<Lane>& sum) {
        return {(sum.cb + PairRounding) >> 1, (sum.cr + PairRounding) >> 1};
    }

    // Takes sums and not means, so that four samples are rounded only once. With a QuadRounding of
    // 2, the pairs 100, 101 and 100, 100 give (401 + 2) >> 2 = 100, where rounding each mean up
    // first would end at 101.
    static cb_cr<Lane> field_chroma(const cb_cr<Lane>& upper, const cb_cr<Lane>& lower) {
        return {(upper.cb + lower.cb + QuadRounding) >> 2,
                (upper.cr + lower.cr + QuadRounding) >> 2};
    }
};

using plain_vuya_rule = ycbcr_rule<vuya_format, int, 1, 2>;

template <alpha_use Alpha>
struct vuya_rule : ycbcr_rule<vuya_format, i16_lanes, 0, 2> {
    // Hides the base's read, so callers have to name the derived rule. Compositing comes before
    // luma is stored and chroma is summed, so the means are those of composited colours.
    static pixel_pair<ycbcr, i16_lanes> read(const uint8_t* from) {
        const auto pixels = vuya_format::read<i16_lanes>(from);
        if constexpr (Alpha == alpha_ignored)
            return pixels;
        return {composite_over_black(pixels.even, pixels.even_alpha),
                composite_over_black(pixels.odd, pixels.odd_alpha)};
    }
};

// A pair sum needs no rounding here: both pixels hold the same chroma, so it is twice the sample
// and halves exactly. Over two lines the mean rounds down, with 100 and 103 giving 406 >> 2 = 101.
template <typename Format, level_use Levels>
struct packed_422_rule : ycbcr_rule<Format, i16_lanes, 0, 0> {
    static pixel_pair<ycbcr, i16_lanes> read(const uint8_t* from) {
        const auto pixels = Format::template read<i16_lanes>(from);
        if constexpr (Levels == levels_raw)
            return pixels;
        // The pair has one chroma sample, so it is limited once, from the even pixel, and given to
        // both.
        const i16_lanes cb = limited(pixels.even.cb, studio_chroma_max);
        const i16_lanes cr = limited(pixels.even.cr, studio_chroma_max);
        return {{limited(pixels.even.luma, studio_white), cb, cr},
                {limited(pixels.odd.luma, studio_white), cb, cr}};
    }
};

// The terms are colour differences.
template <typename Format, const rgb_to_yuv_coeffs& Coeffs, alpha_use Alpha = alpha_ignored>
struct bgr_rule {
    using lane = i16_lanes;
    static constexpr int bytes = Format::bytes;

    static pixel_pair<ycbcr, i16_lanes> read(const uint8_t* from) {
        auto pixels = Format::template read<i16_lanes>(from);
        // This has to precede luma_and_differences, so that luma and chroma terms both come from
        // the composited colours.
        if constexpr (Alpha == alpha_composited) {
            pixels.even = rgb_composite(pixels.even, pixels.even_alpha, Coeffs);
            pixels.odd = rgb_composite(pixels.odd, pixels.odd_alpha, Coeffs);
        }
        return {luma_and_differences(pixels.even, Coeffs),
                luma_and_differences(pixels.odd, Coeffs)};
    }

    // The three chroma functions take terms that cover one, two or four pixels, and need the
    // coefficients those terms were made with. Passing a sum to the wrong one would scale the
    // chroma wrongly.
    static cb_cr<i16_lanes> pixel_chroma(const ycbcr<i16_lanes>& pixel) {
        return rgb_chroma_single(pixel, Coeffs);
    }

    static cb_cr<i16_lanes> pair_chroma(const cb_cr<i16_lanes>& sum) {
        return rgb_chroma_pair(sum, Coeffs);
    }

    static cb_cr<i16_lanes> field_chroma(const cb_cr<i16_lanes>& upper,
                                         const cb_cr<i16_lanes>& lower) {
        return rgb_chroma_field_quad(upper, lower, Coeffs);
    }
};

// Stores the luma of the step at column x, and returns its pixels.
template <typename Rule>
auto take_luma(const uint8_t* pixels, int x, uint8_t* luma) {
    // The step is read once for both purposes: its luma is stored here, and the returned pixels
    // supply the chroma.
    const auto pair = Rule::read(pixels + x * Rule::bytes);
    store_pair_bytes<1, typename Rule::lane>(luma + x, {pair.even.luma, pair.odd.luma});
    return pair;
}

template <typename Lane>
void store_pair_chroma(planar_line<uint8_t> to, int x, const cb_cr<Lane>& chroma) {
    // Two columns share one chroma sample, so column 16 is stored at sample 8.
    store_pair_samples(to.cb + x / 2, chroma.cb);
    store_pair_samples(to.cr + x / 2, chroma.cr);
}

template <typename Rule, chroma_rate Rate>
[[gnu::flatten]] void split_line(const uint8_t* pixels, int width, planar_line<uint8_t> to) {
    using lane = typename Rule::lane;
    // There is no tail handling, so a width that is not a multiple of the step would be read and
    // written past its end.
    for (int x = 0; x < width; x += pixels_per_step<lane>) {
        const auto pair = take_luma<Rule>(pixels, x, to.luma);
        // Half rate writes width / 2 samples to each chroma row, full rate writes `width`.
        if constexpr (Rate == chroma_rate::half) {
            store_pair_chroma(to, x, Rule::pair_chroma(chroma_sum(pair)));
        } else {
            const cb_cr<lane> even = Rule::pixel_chroma(pair.even);
            const cb_cr<lane> odd = Rule::pixel_chroma(pair.odd);
            store_pair_bytes<1, lane>(to.cb + x, {even.cb, odd.cb});
            store_pair_bytes<1, lane>(to.cr + x, {even.cr, odd.cr});
        }
    }
}

template <typename Rule>
[[gnu::flatten]] void split_field_lines(const uint8_t* upper, const uint8_t* lower, int width,
                                        planar_line<uint8_t> to, uint8_t* lower_luma) {
    for (int x = 0; x < width; x += pixels_per_step<typename Rule::lane>) {
        // Each line keeps its own luma, but the chroma of both goes to the single row in `to`, as
        // a mean over two columns and two lines.
        const auto upper_sum = chroma_sum(take_luma<Rule>(upper, x, to.luma));
        const auto lower_sum = chroma_sum(take_luma<Rule>(lower, x, lower_luma));
        store_pair_chroma(to, x, Rule::field_chroma(upper_sum, lower_sum));
    }
}

// RateFor411 both selects the splitter and is stored beside it, so that the later decimation knows
// the rate of the chroma it gets.
template <typename Rule, chroma_rate RateFor411 = chroma_rate::full>
constexpr source_layout layout_of{Rule::bytes, split_line<Rule, chroma_rate::half>,
                                  split_field_lines<Rule>, split_line<Rule, RateFor411>,
                                  RateFor411};

// The source has one chroma sample for two pixels, so a full-rate split would only write each one
// twice.
template <typename Format, level_use Levels>
constexpr source_layout packed_422 = layout_of<packed_422_rule<Format, Levels>, chroma_rate::half>;

} // namespace

namespace sources {

constexpr source_layout ayuv = layout_of<vuya_rule<alpha_ignored>>;
// Differs from ayuv in using int lanes, in rounding the half of a pair mean up, and in halving the
// chroma ahead of 4:1:1.
constexpr source_layout ayuv_c = layout_of<plain_vuya_rule, chroma_rate::half>;
constexpr source_layout ayuv_alpha = layout_of<vuya_rule<alpha_composited>>;

constexpr source_layout uyvy = packed_422<uyvy_format, levels_clamped>;
constexpr source_layout uyvy_raw = packed_422<uyvy_format, levels_raw>;
constexpr source_layout yuy2 = packed_422<yuy2_format, levels_clamped>;
constexpr source_layout yuy2_raw = packed_422<yuy2_format, levels_raw>;

constexpr source_layout bgr24 = layout_of<bgr_rule<bgr24_format, rgb_full_coeffs>>;
constexpr source_layout bgr24_studio = layout_of<bgr_rule<bgr24_format, rgb_studio_coeffs>>;
constexpr source_layout bgr32 = layout_of<bgr_rule<bgr32_format, rgb_full_coeffs>>;
constexpr source_layout bgr32_studio = layout_of<bgr_rule<bgr32_format, rgb_studio_coeffs>>;
// Coefficients and alpha are independent choices, so bgr32 has four layouts, while bgr24, which
// has no alpha byte, has two.
constexpr source_layout bgr32_alpha =
    layout_of<bgr_rule<bgr32_format, rgb_full_coeffs, alpha_composited>>;
constexpr source_layout bgr32_studio_alpha =
    layout_of<bgr_rule<bgr32_format, rgb_studio_coeffs, alpha_composited>>;

} // namespace sources
} // namespace zentra::blockio
