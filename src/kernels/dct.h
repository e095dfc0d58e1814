// The butterflies of the forward and the inverse DCT, over any type of signed 16-bit lanes, and
// their tables. The plain set runs them on one value and the SIMD sets on whole rows.
#pragma once

#include "kernels/blocks.h"

#include <array>
#include <cstdint>

namespace zentra {

// The eight inputs or outputs of a one-dimensional transform.
template <typename Lane>
using dct_line = std::array<Lane, block_size>;

// 65536 divided by the gain of fdct at each position.
// clang-format off
inline constexpr std::array<double, block_values> fdct_norm_table = {
     4096.000, 2728.256,  3134.943,  3218.191,  4095.999, 2408.171,  3784.208,  6857.886,
     2728.245, 1817.220,  2088.109,  2143.557,  2728.248, 1604.032,  2520.567,  4567.900,
     3134.941, 2088.110,  2399.378,  2463.093,  3134.942, 1843.142,  2896.309,  5248.830,
     3218.189, 2143.560,  2463.095,  2528.502,  3218.186, 1892.085,  2973.217,  5388.184,
     4096.000, 2728.249,  3134.944,  3218.189,  4096.000, 2408.179,  3784.210,  6857.915,
     4816.356, 3208.063,  3686.282,  3784.162,  4816.358, 2831.704,  4449.734,  8064.048,
     7568.417, 5041.145,  5792.620,  5946.437,  7568.401, 4449.736,  6992.313, 12671.756,
    13715.845, 9135.762, 10497.616, 10776.408, 13715.830, 8064.018, 12671.751, 22964.383};
// clang-format on

// Factors in units of 1 / 65536. One of a half or more does not fit, and is stored less one.
namespace dct_factor {
inline constexpr int tan_1 = 13036;                   // tan(pi / 16)
inline constexpr int tan_2 = 27146;                   // tan(2 pi / 16)
inline constexpr int tan_3_less_one = -21746;         // tan(3 pi / 16)
inline constexpr int cos_6 = 25080;                   // cos(6 pi / 16)
inline constexpr int scaled_cos_6_less_one = 5400;    // 2 sqrt(2) cos(6 pi / 16)
inline constexpr int forward_cos_4_less_one = -19195; // cos(4 pi / 16)
inline constexpr int inverse_cos_4_less_one = -19196; // the same, as twice 23170
} // namespace dct_factor

template <typename Lane>
[[gnu::always_inline]] inline Lane times(Lane value, int factor) {
    return multiply_high(value, Lane::all(factor));
}

// Every sum saturates: the largest residuals do not fit.
template <typename Lane>
[[gnu::always_inline]] inline dct_line<Lane> fdct_butterfly(const dct_line<Lane>& x) {
    using namespace dct_factor;
    const auto add = [](Lane a, Lane b) { return add_saturated(a, b); };
    const auto sub = [](Lane a, Lane b) { return subtract_saturated(a, b); };

    const Lane sum07 = add(x[0], x[7]), diff07 = sub(x[0], x[7]);
    const Lane sum16 = add(x[1], x[6]), diff16 = sub(x[1], x[6]);
    const Lane sum25 = add(x[2], x[5]), diff25 = sub(x[2], x[5]);
    const Lane sum34 = add(x[3], x[4]), diff34 = sub(x[3], x[4]);

    const Lane outer_sum = add(sum07, sum34), outer_diff = sub(sum07, sum34);
    const Lane inner_sum = add(sum16, sum25), inner_diff = sub(sum16, sum25);
    const Lane diffs = add(inner_diff, outer_diff);
    const Lane even_turn = add(times(diffs, forward_cos_4_less_one), diffs);

    const Lane inner = add(diff34, diff25), middle = add(diff25, diff16);
    const Lane outer = add(diff16, diff07);
    const Lane centre = times(add(middle, middle), cos_6);
    const Lane edge = add(times(diff07, scaled_cos_6_less_one), diff07);
    const Lane base17 = add(centre, edge), turn17 = add(outer, times(inner, tan_2));
    const Lane base35 = sub(edge, centre), turn35 = sub(inner, times(outer, tan_2));

    return {add(outer_sum, inner_sum),  add(base17, turn17),       add(outer_diff, even_turn),
            sub(base35, turn35),        sub(outer_sum, inner_sum), add(base35, turn35),
            sub(outer_diff, even_turn), sub(base17, turn17)};
}

// The first pass of fdct: along a row, with two more bits of precision, one of which the
// frequencies 0 to 4 give back. The second pass is the bare butterfly down each column.
template <typename Lane>
[[gnu::always_inline]] inline dct_line<Lane> fdct_row_pass(dct_line<Lane> samples) {
    for (Lane& sample : samples)
        sample = sample << 2;
    dct_line<Lane> frequencies = fdct_butterfly(samples);
    for (int u = 0; u <= 4; ++u)
        frequencies[u] = add_saturated(frequencies[u], Lane::all(1)) >> 1;
    return frequencies;
}

// The row pass of idct is a product with a matrix, in 32 bits. Its weights are scaled for each row
// so that the column pass needs only tangents.
inline constexpr int idct_row_shift = 12;

// These stand in for the rounding of both passes.
inline constexpr std::array<int32_t, block_size> idct_row_rounder = {65537, 5795, 4512, 3383,
                                                                     2048,  896,  1024, 752};

// [row][x][u] is the weight of frequency u in sample x of 0 to 3. Sample 7 - x has the same weights
// with the odd ones negated.
inline constexpr auto idct_row_table = [] {
    // cos(n pi / 16) for n of 1 to 7, in the scale of rows 0 and 4, 1 and 7, 2 and 6, 3 and 5
    constexpr int16_t cosines[4][7] = {{22725, 21407, 19266, 16384, 12873, 8867, 4520},
                                       {31521, 29692, 26722, 22725, 17855, 12299, 6270},
                                       {29692, 27969, 25172, 21407, 16819, 11585, 5906},
                                       {26722, 25172, 22654, 19266, 15137, 10426, 5315}};
    const auto cosine = [&](int row, int n) {
        const int16_t* of_row = cosines[(row < 4 ? row : 8 - row) % 4];
        n = n % 32 > 16 ? 32 - n % 32 : n % 32;
        return static_cast<int16_t>(n < 8 ? of_row[n - 1] : -of_row[16 - n - 1]);
    };
    std::array<std::array<dct_line<int16_t>, block_size / 2>, block_size> table{};
    for (int row = 0; row < block_size; ++row)
        for (int x = 0; x < block_size / 2; ++x)
            for (int u = 0; u < block_size; ++u)
                table[row][x][u] = cosine(row, u == 0 ? 4 : (2 * x + 1) * u);
    return table;
}();

// Every sum wraps.
template <typename Lane>
[[gnu::always_inline]] inline dct_line<Lane> idct_column_pass(const dct_line<Lane>& x) {
    using namespace dct_factor;
    const Lane plus35 = times(x[5], tan_3_less_one) + x[5] + x[3];
    const Lane minus35 = times(x[3], tan_3_less_one) + x[3] - x[5];
    const Lane plus17 = times(x[7], tan_1) + x[1], minus17 = times(x[1], tan_1) - x[7];
    const Lane pluses = plus17 - plus35, minuses = minus17 + minus35;
    // Doubling the value to multiply it by 23170 would wrap on legal input.
    const auto times_cos_4 = [](Lane value) {
        return times(value, inverse_cos_4_less_one) + value;
    };
    const Lane odd[] = {plus17 + plus35, times_cos_4(pluses + minuses),
                        times_cos_4(pluses - minuses), minus17 - minus35};

    const Lane plus26 = times(x[6], tan_2) + x[2], minus26 = times(x[2], tan_2) - x[6];
    const Lane plus04 = x[0] + x[4], minus04 = x[0] - x[4];
    const Lane even[] = {plus04 + plus26, minus04 + minus26, minus04 - minus26, plus04 - plus26};

    constexpr int shift = 5;
    dct_line<Lane> samples;
    for (int y = 0; y < block_size / 2; ++y) {
        samples[y] = (even[y] + odd[y]) >> shift;
        samples[block_size - 1 - y] = (even[y] - odd[y]) >> shift;
    }
    return samples;
}

} // namespace zentra
