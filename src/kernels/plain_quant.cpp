/*
 * Turns transform coefficients into levels and levels back into coefficients, in place in both
 * directions. On the way in, quantise handles an intra DC by itself, lets quantise_block do the
 * rest, and then records which levels are nonzero. On the way back, iquant_intra and
 * iquant_non_intra share iquant_block, which also applies the MPEG-2 mismatch control. The
 * standard is a template argument, settled when install_quantisers fills the table.
 */
#include "kernels/plain.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace zentra::plain {
namespace {

int sign(int value) {
    return (value > 0) - (value < 0);
}

void quantise_block(block& values, const scale_tables& tables, bool intra, int level_limit) {
    const recip_table& reciprocals =
        intra ? tables.intra_recip_table : tables.non_intra_recip_table;
    // An intra DC is skipped, as quantise has already made it a level.
    for (int index = intra ? 1 : 0; index < block_values; ++index) {
        const int biased = values[index] + quant_bias_table[index];
        const uint64_t magnitude = std::abs(biased) + (intra ? tables.intra_round_table[index] : 0);
        // Multiplies by a reciprocal scaled by 65536 instead of dividing. With a reciprocal of
        // 4096, a magnitude of 40 gives 163840 >> 16 = 2. The 64-bit magnitude keeps the product
        // from overflowing.
        const int level = static_cast<int>(magnitude * reciprocals[index] >> 16);
        // The sign is that of the biased value, so a biased 0 stays 0 whatever the rounding adds.
        values[index] = static_cast<int16_t>(sign(biased) * std::min(level, level_limit));
    }
}

// Bit n stands for the nth position in scan order, not for an index into the block. The highest
// bit set thus marks the last nonzero level of the scan. Bit 0 stays clear for intra blocks, even
// if their DC is not 0.
uint64_t nonzero_levels(const block& levels, const scan_order& scan, bool intra) {
    uint64_t mask = 0;
    for (int position = intra ? 1 : 0; position < block_values; ++position)
        mask |= uint64_t{levels[scan[position]] != 0} << position;
    return mask;
}

// ISO/IEC 13818-2, 7.4.2 and 7.4.3; ISO/IEC 11172-2 also makes the value odd.
template <bool IsMpeg2>
int16_t coefficient_of(int level, int step, bool intra) {
    // The division truncates towards 0. With a step of 32, a non-intra level of 3 gives 7 * 32 /
    // 32 = 7, and -3 gives -7.
    int value = (2 * level + (intra ? 0 : sign(level))) * step / 32;
    // Even values move one towards 0, so 8 becomes 7 and -8 becomes -7, while 0 stays 0.
    if (!IsMpeg2 && value % 2 == 0)
        value -= sign(value);
    return static_cast<int16_t>(std::clamp(value, min_coefficient, max_coefficient));
}

// Everything but an intra DC, which must be in place for the mismatch control of 7.4.4.
template <bool IsMpeg2>
void iquant_block(block& values, const quantiser_matrix& matrix, int mquant, bool intra) {
    for (int index = intra ? 1 : 0; index < block_values; ++index)
        values[index] = coefficient_of<IsMpeg2>(values[index], matrix[index] * mquant, intra);
    // Flipping the lowest bit of the last value makes an even sum odd. A block of zeros would come
    // out with a 1 there.
    if (IsMpeg2 && std::accumulate(values.begin(), values.end(), 0) % 2 == 0)
        values.back() ^= 1;
}

template <bool IsMpeg2>
void iquant_intra(block* blocks, int block_count, int intra_dc_precision,
                  const quantiser_matrix& matrix, int mquant) {
    for (int index = 0; index < block_count; ++index) {
        // Precision 0 scales the DC by 8 and precision 3 by 1. This must come first, as the DC
        // counts in the sum that iquant_block tests.
        blocks[index][0] <<= 3 - intra_dc_precision;
        iquant_block<IsMpeg2>(blocks[index], matrix, mquant, true);
    }
}

template <bool IsMpeg2>
void iquant_non_intra(block* blocks, int block_count, unsigned pattern,
                      const quantiser_matrix& matrix, int mquant) {
    // Blocks outside the pattern are left untouched, so they also escape the mismatch control.
    for (int index = 0; index < block_count; ++index)
        if (pattern & pattern_bit(index, block_count))
            iquant_block<IsMpeg2>(blocks[index], matrix, mquant, false);
}

} // namespace

template <bool IsMpeg2>
unsigned quantise(const quant_params& params, block* blocks, bool intra, int mquant,
                  level_masks& nonzero) {
    const scan_order& scan = params.alternate_scan ? alternate_scan_order : zigzag_scan_order;
    unsigned pattern = 0;
    for (int index = 0; index < params.block_count; ++index) {
        block& values = blocks[index];
        if (intra)
            values[0] = intra_dc_level(values[0], params.intra_dc_precision);
        quantise_block(values, params.tables->of(mquant), intra, max_level(IsMpeg2));
        nonzero[index] = nonzero_levels(values, scan, intra);
        // The pattern is gathered for non-intra blocks alone; an intra call returns 0.
        if (!intra && nonzero[index] != 0)
            pattern |= pattern_bit(index, params.block_count);
    }
    return pattern;
}

// The header only declares the template, so callers elsewhere link to these two instances.
template unsigned quantise<false>(const quant_params&, block*, bool, int, level_masks&);
template unsigned quantise<true>(const quant_params&, block*, bool, int, level_masks&);

void install_quantisers(kernel_table& table, bool is_mpeg2) {
    table.quantise = is_mpeg2 ? quantise<true> : quantise<false>;
    table.iquant_intra = is_mpeg2 ? iquant_intra<true> : iquant_intra<false>;
    table.iquant_non_intra = is_mpeg2 ? iquant_non_intra<true> : iquant_non_intra<false>;
}

} // namespace zentra::plain
