/*
 * Changes the length of a row of samples by one of four fixed ratios, using filters of 20 or 21
 * taps. At compile time, a ratio with its phases and window starts is turned into a table whose
 * taps lie in the order in which they are read. At run time, resample_row mirrors the edges, then
 * walks the row in periods of four cycles and sums a window of 24 samples for each output. The
 * table builder and the summing loop find taps through the same taps_at, so the two have to change
 * together.
 */
#include "blockio/resampler.h"

#include "blockio/pixel_pairs.h"

#include <algorithm>
#include <mmintrin.h>

namespace zentra::blockio {
namespace {

// Q15 taps that add up to 32768. The filter of 20 taps leaves the last place unused.
struct phase_filter {
    int length;
    std::array<int16_t, 21> taps;

    // Reverses only the taps in use, so the spare place of a filter of 20 stays at the end. With
    // it, an output on the far side of a cycle can share the taps of its counterpart.
    constexpr phase_filter mirrored() const {
        phase_filter image = *this;
        std::reverse(image.taps.begin(), image.taps.begin() + length);
        return image;
    }
};

constexpr phase_filter filter_3to2{20,
                                   {13,    -16,  -139,  69,    655, -75, -2152, -532, 7631, 14824,
                                    12093, 2966, -2185, -1167, 571, 389, -116,  -79,  12,   6}};
constexpr phase_filter third_offset{21, {-18,  69,    -56,  -233,  797,   -1066, 123,
                                         2212, -4338, 2656, 20066, 15433, -2245, -2230,
                                         2595, -1118, -199, 578,   -352,  82,    12}};
// Reads the same in both directions, so it needs no mirrored partner.
constexpr phase_filter centred{21, {-16,  113,   -246, 133,   537,  -1516, 1653,
                                    378,  -4611, 9079, 21760, 9079, -4611, 378,
                                    1653, -1516, 537,  133,   -246, 113,   -16}};
constexpr phase_filter three_eighths{21, {-7,    47,   -150,  326,   -541,  713,   -690,
                                          222,   1117, -4556, 24021, 16156, -5738, 2719,
                                          -1221, 440,  -76,   -47,   51,    -23,   5}};
constexpr phase_filter one_eighth{21, {-16,   81,    -227, 477,   -831, 1257,  -1651,
                                       1841,  -1551, -61,  28663, 7360, -4296, 2884,
                                       -1909, 1190,  -680, 354,   -166, 65,    -16}};

// The taps add up to 1 << 15, so this shift brings a sum back to sample levels.
constexpr int tap_bits = 15;

// Every output is summed over a window of 24 samples, in six steps of four, with zero taps around
// its filter. Four outputs are stored at a time.
constexpr int step_taps = 4;
// The 24 places leave a filter of 21 taps three to spare, and one of 20 four. That slack lets
// neighbouring outputs read the same window although their filters start at different samples.
constexpr int window_steps = 6;
constexpr int outputs_per_store = 4;

struct phase {
    phase_filter filter;
    int first_tap; // counted from the first of the `from` samples that its cycle stands for
};

// `from` samples become `to`, one for each phase. A period is four such cycles.
struct ratio {
    // With four cycles, the number of outputs in a period is a multiple of outputs_per_store for
    // any `to`: 3 to 2 turns 12 samples into 8 outputs, and 4 to 3 turns 16 into 12.
    static constexpr int cycles = 4;

    int from, to;
    std::array<phase, 4> phases;
    std::array<int, 16> window_starts; // for each output of a period
    bool window_per_phase = false;     // all cycles read the same windows of the table

    constexpr int samples() const { return cycles * from; }
    constexpr int outputs() const { return cycles * to; }

    // Where the table has the taps of one step: the windows lie interleaved, in groups.
    constexpr int taps_at(int output, int step) const {
        // For 3 to 2, output 5 at step 2 is in group 1, place 1: ((1 * 6 + 2) * 4 + 1) * 4 = 132.
        // For 4 to 3 there is one group of three windows, so output 4 at step 2 uses phase 1: (2 *
        // 3 + 1) * 4 = 28.
        const int group_size = window_per_phase ? to : outputs_per_store;
        const int group = window_per_phase ? 0 : output / group_size;
        return ((group * window_steps + step) * group_size + output % group_size) * step_taps;
    }
};

constexpr ratio ratio_3to2{
    3, 2, {{{filter_3to2, -9}, {filter_3to2.mirrored(), -8}}}, {-10, -10, -10, -6, -6, -2, -2, -2}};
// The window starts rise by 4 with each cycle, just as the samples do. The taps therefore sit at
// the same places in every cycle, and three windows are enough for the table.
constexpr ratio ratio_4to3{4,
                           3,
                           {{{third_offset, -10}, {third_offset.mirrored(), -8}, {centred, -7}}},
                           {-10, -10, -10, -6, -6, -6, -2, -2, -2, 2, 2, 2},
                           true};
constexpr ratio ratio_2to3{2,
                           3,
                           {{{third_offset, -10}, {centred, -9}, {third_offset.mirrored(), -8}}},
                           {-10, -10, -10, -10, -10, -6, -6, -6, -6, -6, -6, -2}};
constexpr ratio ratio_3to4{3,
                           4,
                           {{{three_eighths, -10},
                             {one_eighth, -9},
                             {one_eighth.mirrored(), -8},
                             {three_eighths.mirrored(), -7}}},
                           {-10, -10, -10, -10, -10, -6, -6, -6, -6, -6, -2, -2, -2, -2, -2, 2}};

template <const ratio& Ratio>
constexpr auto arrange_taps() {
    constexpr int windows = Ratio.window_per_phase ? Ratio.to : Ratio.outputs();
    std::array<int16_t, windows * window_steps * step_taps> table{};
    for (int output = 0; output < windows; ++output) {
        const auto& [filter, first_tap] = Ratio.phases[output % Ratio.to];
        // The place of the first tap in its window. For 3 to 2, output 2 gives 3 - 9 + 10 = 4, so
        // its 20 taps end exactly at place 23. Window starts must keep this between 0 and 24 less
        // the filter length, or taps would land outside their window.
        const int start = output / Ratio.to * Ratio.from + first_tap - Ratio.window_starts[output];
        for (int tap = 0; tap < filter.length; ++tap) {
            const int place = start + tap;
            table[Ratio.taps_at(output, place / step_taps) + place % step_taps] = filter.taps[tap];
        }
    }
    return table;
}

// The mirror stands half a sample beyond the edge, so the edge sample is repeated.
void extend_edges(uint8_t* first, uint8_t* end) {
    // first[-1] gets first[0], first[-2] gets first[1], and so on. The caller's buffer needs
    // resample_margin writable bytes at both ends.
    std::reverse_copy(first, first + resample_margin, first - resample_margin);
    std::reverse_copy(end - resample_margin, end, end);
}

// The sum of an output, in two halves.
template <const ratio& Ratio>
__m64 window_sum(const uint8_t* period, const int16_t* table, int output) {
    // Across the four ratios, windows begin up to 10 samples before a period and end up to 14
    // behind it. All 24 samples are loaded, even those under zero taps, so the margin has to cover
    // that reach.
    const uint8_t* window = period + Ratio.window_starts[output];
    __m64 sum = _mm_setzero_si64();
    for (int step = 0; step < window_steps; ++step) {
        const __m64 bytes = _mm_cvtsi32_si64(load_unaligned<int>(window + step * step_taps));
        const __m64 taps = load_unaligned<__m64>(table + Ratio.taps_at(output, step));
        // The bytes are widened with zeros, and the multiply-add leaves products 0 + 1 in the low
        // half and 2 + 3 in the high half.
        sum = _mm_add_pi32(sum, _mm_madd_pi16(_mm_unpacklo_pi8(bytes, _mm_setzero_si64()), taps));
    }
    return sum;
}

// An output and the next one, rounded down.
template <const ratio& Ratio>
__m64 two_outputs(const uint8_t* period, const int16_t* table, int output) {
    const __m64 first = window_sum<Ratio>(period, table, output);
    const __m64 second = window_sum<Ratio>(period, table, output + 1);
    // The unpacking pairs low halves with low and high with high, so one addition completes both
    // sums. A flat row keeps its level: 200 * 32768 >> 15 is 200.
    return _mm_srai_pi32(
        _mm_add_pi32(_mm_unpacklo_pi32(first, second), _mm_unpackhi_pi32(first, second)), tap_bits);
}

template <const ratio& Ratio>
[[gnu::flatten]] void resample_row(uint8_t* row, const int16_t* table, uint32_t length,
                                   uint8_t* dst) {
    // The mirror takes resample_margin samples from inside the row, so a shorter row is left alone
    // and nothing is written to dst.
    if (length < resample_margin)
        return;
    extend_edges(row, row + length);

    const mmx_scope scope;
    // Only whole periods are converted. For 4 to 3, 1280 samples make 80 periods and 960 outputs;
    // a remainder of fewer than 16 samples would add none.
    for (; length >= Ratio.samples(); length -= Ratio.samples()) {
        for (int output = 0; output < Ratio.outputs(); output += outputs_per_store) {
            // Negative taps can push a result below 0 or above 255. The first pack saturates to
            // signed words and the second to 0..255, so such results are clipped instead of
            // wrapping.
            const __m64 words = _mm_packs_pi32(two_outputs<Ratio>(row, table, output),
                                               two_outputs<Ratio>(row, table, output + 2));
            store_unaligned(dst + output, _mm_cvtsi64_si32(_mm_packs_pu16(words, words)));
        }
        row += Ratio.samples();
        dst += Ratio.outputs();
    }
}

} // namespace

// The sizes are windows times 24 taps: 8 windows here, 3 for 4 to 3, 12 for 2 to 3 and 16 for 3 to
// 4.
constexpr std::array<int16_t, 192> downscale_filter_3to2 = arrange_taps<ratio_3to2>();
constexpr std::array<int16_t, 72> downscale_filter_4to3 = arrange_taps<ratio_4to3>();
constexpr std::array<int16_t, 288> upscale_filter_2to3 = arrange_taps<ratio_2to3>();
constexpr std::array<int16_t, 384> upscale_filter_3to4 = arrange_taps<ratio_3to4>();

// `table` must be arranged for the same ratio as the routine, because the places of the taps
// depend on it. The same holds for the three routines below.
void resample_row_3to2(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst) {
    resample_row<ratio_3to2>(row, table, length, dst);
}

void resample_row_4to3(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst) {
    resample_row<ratio_4to3>(row, table, length, dst);
}

void resample_row_2to3(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst) {
    resample_row<ratio_2to3>(row, table, length, dst);
}

void resample_row_3to4(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst) {
    resample_row<ratio_3to4>(row, table, length, dst);
}

} // namespace zentra::blockio
