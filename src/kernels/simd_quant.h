// The SIMD forms of the quantisers. Both directions work on magnitudes, as unsigned 16-bit lanes,
// and put the signs back last.
#pragma once

#include "kernels/kernel_table.h"
#include "kernels/lanes.h"
#include "kernels/plain.h"

#include <bit>

namespace zentra::ZENTRA_ISA {

// Quantises one vector in place and returns the levels without their signs. The product's high
// word is the division: magnitude 100 with reciprocal 4096 gives 409600 >> 16 = 6. Only the low
// half of the reciprocals is read, so the caller must have checked fits_16_bits.
template <bool IsMpeg2, bool Intra>
ZENTRA_INLINE i16_lanes quantise_lanes(block& values, const scale_tables& tables, int index) {
    const recip_table& reciprocals =
        Intra ? tables.intra_recip_table : tables.non_intra_recip_table;
    i16_lanes biased = i16_lanes::load(&values[index]), for_sign = biased;
    // The bias is zero from coefficient 16 on, so later vectors skip it.
    if (index < biased_coefficients) {
        const i16_lanes bias = i16_lanes::load(&quant_bias_table[index]);
        // The saturated sum keeps the true sign where the plain one wraps: 32767 + 4 wraps to
        // -32765, but its sign is still taken as positive, and the same bits read as unsigned are
        // 32771.
        for_sign = add_saturated(biased, bias);
        biased = biased + bias; // may wrap, and still gives the right magnitude
    }
    i16_lanes magnitude = with_sign(biased, for_sign);
    if constexpr (Intra)
        magnitude = magnitude + i16_lanes::load(&tables.intra_round_table[index]);
    // The comparison is unsigned because a high word can pass 32767. After the clamp a level fits
    // a signed lane, so its sign can be put back.
    const i16_lanes level =
        min_unsigned(multiply_high_unsigned(magnitude, i16_lanes::load(&reciprocals.low[index])),
                     i16_lanes::all(max_level(IsMpeg2)));
    with_sign(level, for_sign).store(&values[index]);
    return level;
}

// Returns the mask of the nonzero levels in raster order.
template <bool IsMpeg2, bool Intra>
ZENTRA_INLINE uint64_t quantise_block(block& values, const scale_tables& tables) {
    uint64_t zeros = 0;
#pragma GCC unroll 4
    for (int index = 0; index < block_values; index += u8_lanes::count) {
        const i16_lanes low = quantise_lanes<IsMpeg2, Intra>(values, tables, index);
        const i16_lanes high =
            quantise_lanes<IsMpeg2, Intra>(values, tables, index + i16_lanes::count);
        // This needs a pack that saturates: a level of 256 cut to its low byte would count as
        // zero.
        zeros |= uint64_t{zero_bytes(in_pack_order(pack(low, high)))} << index;
    }
    return ~zeros;
}

// Looks up each row's byte and joins the results. In zigzag order raster bit 8, the first of row
// 1, becomes bit 2.
ZENTRA_INLINE uint64_t in_scan_order(uint64_t raster_mask, const scan_mask_table& scan) {
    uint64_t mask = 0;
    for (int row = 0; row < block_size; ++row)
        mask |= scan.of_row[row][raster_mask >> row * block_size & 0xFF];
    return mask;
}

// Calls visit(index) for each block in the pattern, without a branch on each bit.
template <typename Visit>
ZENTRA_INLINE void for_each_coded_block(unsigned pattern, int block_count, Visit visit) {
    // The first block has the highest of block_count bits, so the blocks are visited from last to
    // first. With six blocks, pattern 100000 has 5 trailing zeros and gives index 0.
    for (; pattern != 0; pattern &= pattern - 1)
        visit(block_count - 1 - std::countr_zero(pattern));
}

// Leaves signed levels in the blocks and their scan-order masks in nonzero. The returned pattern
// has a bit for each non-intra block with a level; for intra blocks it is 0.
template <bool IsMpeg2>
unsigned quantise(const quant_params& params, block* blocks, bool intra, int mquant,
                  level_masks& nonzero) {
    const scale_tables& tables = params.tables->of(mquant);
    if (!tables.fits_16_bits) [[unlikely]]
        return plain::quantise<IsMpeg2>(params, blocks, intra, mquant, nonzero);

    const scan_mask_table& scan = params.alternate_scan ? alternate_scan_masks : zigzag_scan_masks;
    const int block_count = params.block_count;
    unsigned pattern = 0;
    for (int index = 0; index < block_count; ++index) {
        block& values = blocks[index];
        if (intra) {
            // Taken before quantise_block overwrites values[0], and written back after it. Bit 0
            // is cleared so that the mask speaks of the AC levels alone.
            const int16_t dc_level = intra_dc_level(values[0], params.intra_dc_precision);
            const uint64_t ac_levels = quantise_block<IsMpeg2, true>(values, tables) & ~uint64_t{1};
            nonzero[index] = in_scan_order(ac_levels, scan);
            values[0] = dc_level;
        } else {
            nonzero[index] = quantise_block<IsMpeg2, false>(values, tables);
            pattern = pattern << 1 | (nonzero[index] != 0);
        }
    }
    // Blocks outside the pattern have an empty mask, which is the same in either order.
    for_each_coded_block(pattern, block_count,
                         [&](int index) { nonzero[index] = in_scan_order(nonzero[index], scan); });
    return pattern;
}

// Rebuilds coefficients as (2 * level + k) * step / 32, where k is 1 for nonzero non-intra levels
// and otherwise 0. Level 3 with step 128 gives 24 for intra and 28 for non-intra. The high
// multiplication is signed, so steps must stay below 32768; weight 255 at scale 112 gives 28560.
template <bool IsMpeg2, bool Intra>
ZENTRA_INLINE i16_lanes coefficients_of(i16_lanes levels, i16_lanes steps) {
    const i16_lanes one = i16_lanes::all(1);
    const i16_lanes level = with_sign(levels, levels);
    // The min adds nothing to a zero level, so zero stays zero.
    const i16_lanes half_steps = Intra ? level + level : level + level + min(level, one);
    // The product over 32. Of its high word only enough is kept to lie beyond the clamp.
    const i16_lanes high = min(multiply_high(half_steps, steps), i16_lanes::all(2));
    i16_lanes magnitude = high << 11 | shift_right_unsigned(half_steps * steps, 5);
    if constexpr (!IsMpeg2) {
        // MPEG-1 makes even nonzero magnitudes odd by moving them towards zero: 28 becomes 27 | 1
        // = 27, while 27 becomes 26 | 1 = 27.
        const i16_lanes is_nonzero = min(magnitude, one);
        magnitude = (magnitude - is_nonzero) | is_nonzero;
    }
    // Magnitudes stop at 2048, which suits the negative side; the last min brings +2048 down to
    // 2047.
    const i16_lanes value = with_sign(min(magnitude, i16_lanes::all(-min_coefficient)), levels);
    return min(value, i16_lanes::all(max_coefficient));
}

template <bool IsMpeg2, bool Intra>
ZENTRA_INLINE void iquant_block(block& values, const quantiser_matrix& matrix, int mquant,
                                int dc_shift = 0) {
    static constexpr block dc_only = {{-1}};
    static constexpr block last_bit = [] {
        block bit{};
        bit.back() = 1;
        return bit;
    }();
    constexpr int last = block_values - i16_lanes::count;

    i16_lanes coefficients{}, parities{};
#pragma GCC unroll 8
    for (int index = 0; index < block_values; index += i16_lanes::count) {
        const i16_lanes levels = i16_lanes::load(&values[index]);
        const i16_lanes steps = i16_lanes::load(&matrix[index]) * i16_lanes::all(mquant);
        coefficients = coefficients_of<IsMpeg2, Intra>(levels, steps);
        // The DC level is only shifted, never weighted. It goes in before the parity is taken,
        // since it counts towards the sum.
        if (Intra && index == 0) {
            const i16_lanes dc = i16_lanes::load(dc_only.data());
            coefficients = without(coefficients, dc) | (levels << dc_shift & dc);
        }
        coefficients.store(&values[index]);
        // Bit 0 of the XOR of all lanes is the parity of their sum.
        parities = parities ^ coefficients;
    }
    if constexpr (IsMpeg2) {
        // A lane holding 1 has one zero byte and a lane holding 0 has two, so the count of zero
        // bytes is odd exactly when the sum is. MPEG-2 wants an odd sum, so an even one flips the
        // lowest bit of the last coefficient.
        const int sum_is_odd = __builtin_parity(zero_bytes(parities & i16_lanes::all(1)));
        const i16_lanes toggle =
            without(i16_lanes::load(&last_bit[last]), i16_lanes::all(sum_is_odd));
        (coefficients ^ toggle).store(&values[last]);
    }
}

template <bool IsMpeg2>
void iquant_intra(block* blocks, int block_count, int intra_dc_precision,
                  const quantiser_matrix& matrix, int mquant) {
    // At precision 0 the DC level is shifted by 3, a factor of 8; at precision 3 it stays as it
    // is.
    for (int index = 0; index < block_count; ++index)
        iquant_block<IsMpeg2, true>(blocks[index], matrix, mquant, 3 - intra_dc_precision);
}

template <bool IsMpeg2>
void iquant_non_intra(block* blocks, int block_count, unsigned pattern,
                      const quantiser_matrix& matrix, int mquant) {
    // Skipping empty blocks matters for the result too: the even sum of an all-zero MPEG-2 block
    // would set its last coefficient to 1.
    for_each_coded_block(pattern, block_count, [&](int index) {
        iquant_block<IsMpeg2, false>(blocks[index], matrix, mquant);
    });
}

} // namespace zentra::ZENTRA_ISA
