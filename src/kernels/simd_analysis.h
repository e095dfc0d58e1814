// The SIMD forms of the kernels that measure a picture's own samples.
#pragma once

#include "kernels/kernel_table.h"
#include "kernels/lanes.h"
#include "kernels/mean_map.h"
#include "kernels/simd_rows.h"

namespace zentra::ZENTRA_ISA {

// A Strip for map_window_means. It sums the columns four by four, and then four of those sums.
class mean_strip {
public:
    static constexpr int window_rows = block_size;

    void slide(const uint8_t* entering, const uint8_t* leaving, int columns) {
        for (int x = 0; x < columns; x += i16_lanes::count) {
            const i16_lanes change = load_widened(entering + x) - load_widened(leaving + x);
            (i16_lanes::load(&sums_[x]) + change).store(&sums_[x]);
        }
    }

    void write_means(uint8_t* means, int columns) {
        for (int x = 0; x < columns; x += i16_lanes::count)
            sum_of_four(&sums_[x], 1).store(&fours_[x]);
        const int last = columns - mean_window_width;
        for (int x = 0; x < last; x += i16_lanes::count)
            store_narrowed(means + x, means_from(x));
        means[last] = static_cast<uint8_t>(first_lane(means_from(last)));
    }

private:
    ZENTRA_INLINE static i16_lanes sum_of_four(const int16_t* first, int step) {
        return (i16_lanes::load(first) + i16_lanes::load(first + step)) +
               (i16_lanes::load(first + 2 * step) + i16_lanes::load(first + 3 * step));
    }

    ZENTRA_INLINE i16_lanes means_from(int x) const {
        return (sum_of_four(&fours_[x], 4) + i16_lanes::all(63)) >> 7;
    }

    // The loads for the last positions reach past the strip.
    alignas(i16_lanes) std::array<int16_t, max_strip_width + mean_window_width> sums_{}, fours_{};
};

ZENTRA_INLINE i32_lanes sum_of_squares(i16_lanes values) {
    return multiply_add_pairs(values, values);
}

inline uint32_t block_energy(const block& coefficients) {
    i32_lanes energy{};
    for (int index = 0; index < block_values; index += i16_lanes::count)
        energy = energy + sum_of_squares(i16_lanes::load(&coefficients[index]));
    return sum_of_lanes(energy);
}

// Sums over the left and over the right half of rows of 16 samples.
struct half_row_sums {
    i32_lanes samples{}; // the left in the low half of each group
    i32_lanes left_squares{}, right_squares{};

    ZENTRA_INLINE static half_row_sums of(u8_lanes rows) {
        return {sum_abs_differences(rows, u8_lanes{}), sum_of_squares(widen_low(rows)),
                sum_of_squares(widen_high(rows))};
    }

    ZENTRA_INLINE half_row_sums operator+(const half_row_sums& other) const {
        return {samples + other.samples, left_squares + other.left_squares,
                right_squares + other.right_squares};
    }
};

inline block_moments block_variance_8x8(const uint8_t* source, ptrdiff_t stride) {
    half_row_sums sums;
    for (int y = 0; y < block_size; y += 2 * group_count) {
        const uint8_t* row = source + y * stride;
        sums = sums + half_row_sums::of(load_half_rows(row, row + stride, 2 * stride));
    }
    return moments_of(sum_of_even_lanes(sums.samples),
                      sum_of_lanes(sums.left_squares + sums.right_squares));
}

// The four lines that one field has in the upper or the lower half of a macroblock, as the sums of
// the samples on the left and on the right, and then of their squares.
ZENTRA_INLINE __m128i sum_field_quarter(const row_addresses<mb_size>& rows, int first) {
    half_row_sums sums;
#pragma GCC unroll 4
    for (int y = first; y < first + block_size; y += 2 * group_count)
        sums = sums + half_row_sums::of(join_groups<uint8_t>([&](int group) ZENTRA_INLINE_LAMBDA {
                   return load_16_bytes(rows[y + 2 * group]);
               }));
    const i32_lanes squares = interleave_low<4>(sums.left_squares, sums.right_squares) +
                              interleave_high<4>(sums.left_squares, sums.right_squares);
    return sum_of_groups(interleave_low<8>(pick_quarters<0, 2, 0, 2>(sums.samples),
                                           squares + pick_quarters<2, 3, 2, 3>(squares)));
}

// The left and the right block that two quarters make up. No sum of samples exceeds 15 bits.
ZENTRA_INLINE void finish_moments(__m128i first, __m128i second, block_moments* out) {
    const __m128i sums = _mm_add_epi32(first, second);
    const __m128i variances = _mm_sub_epi32(_mm_slli_epi32(_mm_unpackhi_epi64(sums, sums), 6),
                                            _mm_madd_epi16(sums, sums));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(variances, sums));
}

// Frame and field blocks are the same four quarters, paired in two ways.
inline void mb_variances(const uint8_t* source, ptrdiff_t stride, mb_moments& out) {
    const row_addresses<mb_size> rows(source, stride);
    const __m128i upper_top = sum_field_quarter(rows, 0), upper_bottom = sum_field_quarter(rows, 1);
    const __m128i lower_top = sum_field_quarter(rows, 8), lower_bottom = sum_field_quarter(rows, 9);
    finish_moments(upper_top, upper_bottom, &out.frame[0]);
    finish_moments(lower_top, lower_bottom, &out.frame[2]);
    finish_moments(upper_top, lower_top, &out.field[0]);
    finish_moments(upper_bottom, lower_bottom, &out.field[2]);
}

inline block_deviation abs_deviation_16xn(const uint8_t* source, ptrdiff_t stride, int rows,
                                          int value) {
    u8_lanes largest{};
    i32_lanes sums{};
    with_rows(rows, [&](auto height) ZENTRA_INLINE_LAMBDA {
        for_each_row(block_at<height>(source, stride), [&](int, u8_lanes row) ZENTRA_INLINE_LAMBDA {
            const u8_lanes deviation = abs_difference(row, u8_lanes::all(value));
            largest = max(largest, deviation);
            sums = sums + sum_abs_differences(deviation, u8_lanes{});
        });
    });
    return {largest_lane(largest), sum_of_even_lanes(sums)};
}

} // namespace zentra::ZENTRA_ISA
