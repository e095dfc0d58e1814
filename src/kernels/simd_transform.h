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

// idct_row_table for multiply_add_pairs: [row][u] weighs frequencies u and u + 4 for the first four
// samples, in every group.
alignas(i16_lanes) inline constexpr auto idct_pair_weights = [] {
    std::array<std::array<std::array<int16_t, i16_lanes::count>, 4>, block_size> table{};
    for (int row = 0; row < block_size; ++row)
        for (int u = 0; u < 4; ++u)
            for (int lane = 0; lane < i16_lanes::count; ++lane)
                table[row][u][lane] = idct_row_table[row][lane / 2 % 4][u + lane % 2 * 4];
    return table;
}();

template <int U>
ZENTRA_INLINE i32_lanes weigh_pair(i16_lanes pairs, int row) {
    return multiply_add_pairs(pick_quarters<U, U, U, U>(pairs),
                              i16_lanes::load(idct_pair_weights[row][U].data()));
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

template <int First, typename Sample>
ZENTRA_INLINE auto locate_group(const mb_view<Sample>& mb, mb_layout layout) {
    sample_blocks<Sample, (First < luma_blocks)> blocks;
    for (int group = 0; group < group_count; ++group) {
        const block_view<Sample> at = locate_block(mb, layout, First + group);
        blocks.samples[group] = at.samples;
        blocks.stride = at.stride;
    }
    return blocks;
}

// Stands for the prediction of an intra macroblock and of its blocks.
struct grey {
    ZENTRA_INLINE i16_lanes operator[](int) const { return i16_lanes::all(intra_offset); }
};

template <int First>
ZENTRA_INLINE grey locate_group(grey, mb_layout) {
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
ZENTRA_INLINE void reconstruct(Prediction prediction, Target target, const block_rows& residual) {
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

// These two stay out of line, so that a macroblock's groups share one copy of each transform.

template <typename Prediction, typename Current>
[[gnu::noinline]] void fdct_group(const Prediction& prediction, const Current& current,
                                  block* out) {
    store_blocks(out, forward_dct(residual_of(prediction, current)));
}

template <typename Prediction, typename Target>
[[gnu::noinline]] void idct_group(const Prediction& prediction, const Target& target,
                                  const block* coefficients) {
    reconstruct(prediction, target, inverse_dct(load_blocks(coefficients)));
}

// Calls visit.operator()<first>() with the first block of each group. As that is a constant, so is
// the group's place in the macroblock.
template <int First = 0, typename Visit>
ZENTRA_INLINE void for_each_group(int block_count, Visit visit) {
    if constexpr (First < max_blocks)
        if (First < luma_blocks || First < block_count) {
            visit.template operator()<First>();
            for_each_group<First + group_count>(block_count, visit);
        }
}

template <typename Prediction>
void fdct_residual_mb(const Prediction& prediction, const mb_source& current, mb_layout layout,
                      block* out) {
    for_each_group(layout.block_count, [&]<int First>() {
        fdct_group(locate_group<First>(prediction, layout), locate_group<First>(current, layout),
                   out + First);
    });
}

// An uncoded block in a group with a coded one is transformed too: zeros stay zeros.
template <typename Prediction>
void idct_add_mb(const Prediction& prediction, const mb_target& target, mb_layout layout,
                 const block* coefficients, unsigned pattern) {
    for_each_group(layout.block_count, [&]<int First>() {
        const auto from = locate_group<First>(prediction, layout);
        const auto to = locate_group<First>(target, layout);
        if (pattern >> (layout.block_count - First - group_count) & full_pattern(group_count))
            idct_group(from, to, coefficients + First);
        else if constexpr (!std::is_same_v<Prediction, grey>)
            copy_blocks(from, to);
    });
}

inline void fdct_intra_mb(const mb_source& current, mb_layout layout, block* out) {
    fdct_residual_mb(grey{}, current, layout, out);
}

inline void idct_put_mb(const mb_target& target, mb_layout layout, const block* coefficients) {
    idct_add_mb(grey{}, target, layout, coefficients, full_pattern(layout.block_count));
}

} // namespace zentra::ZENTRA_ISA
