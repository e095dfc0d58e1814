// The SIMD forms of the transforms. They take group_count consecutive blocks at a time, and keep
// them in registers from the samples to the coefficients and back.
#pragma once

#include "kernels/dct.h"
#include "kernels/kernel_table.h"
#include "kernels/lanes.h"

#include <cstring>
#include <type_traits>

namespace zentra::ZENTRA_ISA {

// Vector r holds row r of each block.
using block_rows = dct_line<i16_lanes>;

ZENTRA_INLINE block_rows load_blocks(const block* blocks) {
    block_rows rows;
    for (int row = 0; row < block_size; ++row)
        rows[row] = join_groups<int16_t>(
            [&](int group) { return load_16_bytes(&blocks[group][row * block_size]); });
    return rows;
}

ZENTRA_INLINE void store_blocks(block* blocks, block_rows rows) {
    for (int row = 0; row < block_size; row += group_count) {
        transpose_groups(&rows[row]);
        for (int group = 0; group < group_count; ++group)
            rows[row + group].store(&blocks[group][row * block_size]);
    }
}

// Interleaves each row of the upper half with its fellow in the lower half. Three rounds of this
// are a transposition.
ZENTRA_INLINE block_rows riffle(const block_rows& rows) {
    block_rows riffled;
    for (int row = 0; row < block_size / 2; ++row) {
        riffled[2 * row] = interleave_low<2>(rows[row], rows[row + block_size / 2]);
        riffled[2 * row + 1] = interleave_high<2>(rows[row], rows[row + block_size / 2]);
    }
    return riffled;
}

ZENTRA_INLINE block_rows transpose(const block_rows& rows) {
    return riffle(riffle(riffle(rows)));
}

ZENTRA_INLINE block_rows forward_dct(const block_rows& samples) {
    return fdct_butterfly(transpose(fdct_row_pass(transpose(samples))));
}

// idct_row_table for multiply_add_pairs: [row][u] weighs frequencies u and u + 4 for four samples.
alignas(group_bytes) inline constexpr auto idct_pair_weights = [] {
    std::array<std::array<dct_line<int16_t>, block_size / 2>, block_size> table{};
    for (int row = 0; row < block_size; ++row)
        for (int u = 0; u < block_size; ++u)
            for (int x = 0; x < block_size / 2; ++x)
                table[row][u % 4][2 * x + u / 4] = idct_row_table[row][x][u];
    return table;
}();

template <int U>
ZENTRA_INLINE i32_lanes weigh_pair(i16_lanes pairs, int row) {
    return multiply_add_pairs(pick_quarters<U, U, U, U>(pairs),
                              repeat_group(idct_pair_weights[row][U].data()));
}

ZENTRA_INLINE i16_lanes idct_row_pass(i16_lanes frequencies, int row) {
    const i16_lanes pairs = interleave_low<2>(frequencies, pick_quarters<2, 3, 2, 3>(frequencies));
    const i32_lanes even = weigh_pair<0>(pairs, row) + weigh_pair<2>(pairs, row) +
                           i32_lanes::all(idct_row_rounder[row]);
    const i32_lanes odd = weigh_pair<1>(pairs, row) + weigh_pair<3>(pairs, row);
    return pack((even + odd) >> idct_row_shift,
                pick_quarters<3, 2, 1, 0>((even - odd) >> idct_row_shift));
}

ZENTRA_INLINE block_rows inverse_dct(block_rows rows) {
#pragma GCC unroll 8
    for (int row = 0; row < block_size; ++row)
        rows[row] = idct_row_pass(rows[row], row);
    return idct_column_pass(rows);
}

// The samples of a group of blocks. Luma blocks lie side by side, so one load takes a row of all.
template <typename Sample, bool SideBySide>
struct sample_blocks {
    per_group<Sample*> samples;
    ptrdiff_t stride;

    ZENTRA_INLINE i16_lanes operator[](int row) const {
        if constexpr (SideBySide)
            return load_widened(samples[0] + row * stride);
        per_group<const uint8_t*> starts;
        for (int group = 0; group < group_count; ++group)
            starts[group] = samples[group] + row * stride;
        return load_widened(starts);
    }
};

template <bool IsLuma, typename Sample>
ZENTRA_INLINE auto locate_blocks(const mb_view<Sample>& mb, mb_layout layout, int first) {
    sample_blocks<Sample, IsLuma> blocks;
    for (int group = 0; group < group_count; ++group) {
        const block_view<Sample> at = locate_block(mb, layout, first + group);
        blocks.samples[group] = at.samples;
        blocks.stride = at.stride;
    }
    return blocks;
}

// Stands for the prediction of an intra macroblock and of its blocks.
struct grey {
    ZENTRA_INLINE i16_lanes operator[](int) const { return i16_lanes::all(intra_offset); }
};

template <bool IsLuma>
ZENTRA_INLINE grey locate_blocks(grey, mb_layout, int) {
    return {};
}

template <typename Prediction, typename Current>
ZENTRA_INLINE block_rows residual_of(const Prediction& prediction, const Current& current) {
    block_rows residual;
    for (int row = 0; row < block_size; ++row)
        residual[row] = current[row] - prediction[row];
    return residual;
}

template <typename Prediction, typename Target>
ZENTRA_INLINE void reconstruct(const Prediction& prediction, const Target& target,
                               const block_rows& residual) {
#pragma GCC unroll 4
    for (int row = 0; row < block_size; row += 2) {
        const u8_lanes two_rows =
            pack(prediction[row] + residual[row], prediction[row + 1] + residual[row + 1]);
        for (int group = 0; group < group_count; ++group) {
            uint8_t* upper = target.samples[group] + row * target.stride;
            store_half_rows(upper, upper + target.stride, two_rows, group);
        }
    }
}

template <bool SideBySide>
ZENTRA_INLINE void copy_blocks(const sample_blocks<const uint8_t, SideBySide>& from,
                               const sample_blocks<uint8_t, SideBySide>& to) {
    constexpr int runs = SideBySide ? 1 : group_count;
    for (int row = 0; row < block_size; ++row)
        for (int run = 0; run < runs; ++run)
            std::memmove(to.samples[run] + row * to.stride, from.samples[run] + row * from.stride,
                         group_count / runs * block_size);
}

template <bool IsLuma, typename Prediction>
void fdct_blocks(const Prediction& prediction, const mb_source& current, mb_layout layout,
                 block* out) {
    const int end = IsLuma ? luma_blocks : layout.block_count;
    for (int first = IsLuma ? 0 : luma_blocks; first < end; first += group_count)
        store_blocks(out + first,
                     forward_dct(residual_of(locate_blocks<IsLuma>(prediction, layout, first),
                                             locate_blocks<IsLuma>(current, layout, first))));
}

// An uncoded block in a group with a coded one is transformed too: zeros stay zeros.
template <bool IsLuma, typename Prediction>
void idct_blocks(const Prediction& prediction, const mb_target& target, mb_layout layout,
                 const block* coefficients, unsigned pattern) {
    const int end = IsLuma ? luma_blocks : layout.block_count;
    for (int first = IsLuma ? 0 : luma_blocks; first < end; first += group_count) {
        const auto from = locate_blocks<IsLuma>(prediction, layout, first);
        const auto to = locate_blocks<IsLuma>(target, layout, first);
        if (pattern >> (layout.block_count - first - group_count) & full_pattern(group_count))
            reconstruct(from, to, inverse_dct(load_blocks(coefficients + first)));
        else if constexpr (!std::is_same_v<Prediction, grey>)
            copy_blocks(from, to);
    }
}

template <typename Prediction>
void fdct_residual_mb(const Prediction& prediction, const mb_source& current, mb_layout layout,
                      block* out) {
    fdct_blocks<true>(prediction, current, layout, out);
    fdct_blocks<false>(prediction, current, layout, out);
}

template <typename Prediction>
void idct_add_mb(const Prediction& prediction, const mb_target& target, mb_layout layout,
                 const block* coefficients, unsigned pattern) {
    idct_blocks<true>(prediction, target, layout, coefficients, pattern);
    idct_blocks<false>(prediction, target, layout, coefficients, pattern);
}

inline void fdct_intra_mb(const mb_source& current, mb_layout layout, block* out) {
    fdct_residual_mb(grey{}, current, layout, out);
}

inline void idct_put_mb(const mb_target& target, mb_layout layout, const block* coefficients) {
    idct_add_mb(grey{}, target, layout, coefficients, full_pattern(layout.block_count));
}

} // namespace zentra::ZENTRA_ISA
