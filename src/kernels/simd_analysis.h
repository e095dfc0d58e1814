// The SIMD forms of the kernels that measure a picture's own samples.
#pragma once

#include "kernels/kernel_table.h"
#include "kernels/lanes.h"
#include "kernels/mean_map.h"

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

// The four lines that one field has in the upper or the lower half of a macroblock.
ZENTRA_INLINE half_row_sums sum_field_quarter(const uint8_t* first, ptrdiff_t stride) {
    half_row_sums sums;
    for (int y = 0; y < block_size; y += 2 * group_count)
        sums = sums + half_row_sums::of(load_rows(first + y * stride, 2 * stride));
    return sums;
}

ZENTRA_INLINE void finish_moments(const half_row_sums& first, const half_row_sums& second,
                                  std::array<block_moments, luma_blocks>& out) {
    const auto left = [](i32_lanes sums) { return interleave_low<8>(sums, i32_lanes{}); };
    const auto right = [](i32_lanes sums) { return interleave_high<8>(sums, i32_lanes{}); };
    const auto sums = sums_of_lanes(left(first.samples), right(first.samples), left(second.samples),
                                    right(second.samples));
    const auto squares = sums_of_lanes(first.left_squares, first.right_squares, second.left_squares,
                                       second.right_squares);
    for (int index = 0; index < luma_blocks; ++index)
        out[index] = moments_of(sums[index], squares[index]);
}

// Frame and field blocks are the same four quarters, paired in two ways.
inline void mb_variances(const uint8_t* source, ptrdiff_t stride, mb_moments& out) {
    const uint8_t* lower = source + block_size * stride;
    const half_row_sums upper_top = sum_field_quarter(source, stride);
    const half_row_sums upper_bottom = sum_field_quarter(source + stride, stride);
    const half_row_sums lower_top = sum_field_quarter(lower, stride);
    const half_row_sums lower_bottom = sum_field_quarter(lower + stride, stride);
    finish_moments(upper_top + upper_bottom, lower_top + lower_bottom, out.frame);
    finish_moments(upper_top + lower_top, upper_bottom + lower_bottom, out.field);
}

inline block_deviation abs_deviation_16xn(const uint8_t* source, ptrdiff_t stride, int rows,
                                          int value) {
    u8_lanes largest{};
    i32_lanes sums{};
    for (int y = 0; y < rows; y += group_count) {
        const u8_lanes deviation =
            abs_difference(load_rows(source + y * stride, stride), u8_lanes::all(value));
        largest = max(largest, deviation);
        sums = sums + sum_abs_differences(deviation, u8_lanes{});
    }
    return {largest_lane(largest), sum_of_even_lanes(sums)};
}

} // namespace zentra::ZENTRA_ISA
