/*
 * Builds the reciprocals of both matrices and the intra rounding terms for each quantiser scale,
 * and works out at compile time the masks that turn raster order into scan order. Rounding terms
 * and reciprocals both come from reciprocal(), so they agree on the size of a step. Each scale
 * ends with a flag that decides between the SIMD quantiser and the plain one.
 */
#include "kernels/quant_tables.h"

#include "kernels/dct.h"
#include "runtime/numeric.h"

#include <algorithm>

namespace zentra {
namespace {

constexpr uint32_t largest_magnitude = 32768 + 4; // of a coefficient with its bias

double reciprocal(const quantiser_matrix& matrix, int scale, int index) {
    return 16 * fdct_norm_table[index] / (matrix[index] * scale);
}

recip_table reciprocals(const quantiser_matrix& matrix, int scale) {
    recip_table table;
    for (int index = 0; index < block_values; ++index) {
        const auto value = to_int<uint32_t>(reciprocal(matrix, scale, index) + 0.5);
        table.low[index] = static_cast<uint16_t>(value);
        table.high[index] = static_cast<uint16_t>(value >> 16);
    }
    return table;
}

// From a quarter of a step at scale 1 to nearly half a step at the coarsest.
quant_factors intra_rounding(const quantiser_matrix& matrix, int scale) {
    // At scale 1 this is 16384, which becomes 0.25 of a level once the product is shifted right by
    // 16.
    const double offset = (1 - 4.0 / (scale + 7)) * 32768;
    quant_factors table;
    for (int index = 0; index < block_values; ++index)
        table[index] = to_int<uint16_t>(offset / reciprocal(matrix, scale, index) + 0.5);
    return table;
}

bool fits_16_bits(const scale_tables& tables) {
    return std::ranges::max(tables.intra_recip_table.high) == 0 &&
           std::ranges::max(tables.non_intra_recip_table.high) == 0 &&
           std::ranges::max(tables.intra_round_table) + largest_magnitude <= UINT16_MAX;
}

// Each scan position lies in one row, so the entries for the eight rows can be looked up apart and
// joined with OR.
constexpr scan_mask_table scan_masks_of(const scan_order& scan) {
    scan_mask_table table{};
    for (int position = 0; position < block_values; ++position) {
        const int row = scan[position] / block_size, column = scan[position] % block_size;
        for (int columns = 0; columns < 256; ++columns)
            if (columns >> column & 1)
                table.of_row[row][columns] |= uint64_t{1} << position;
    }
    return table;
}

} // namespace

// The extern declaration in the header gives both tables external linkage; constexpr alone would
// not.
constexpr scan_mask_table zigzag_scan_masks = scan_masks_of(zigzag_scan_order);
constexpr scan_mask_table alternate_scan_masks = scan_masks_of(alternate_scan_order);

void build_quant_tables(quant_tables& tables, const quantiser_matrices& matrices) {
    for (const int scale : qscale_values) {
        scale_tables& of_scale = tables.by_scale[qscale_index[scale]];
        of_scale.intra_recip_table = reciprocals(matrices.intra_quantiser_matrix, scale);
        of_scale.non_intra_recip_table = reciprocals(matrices.non_intra_quantiser_matrix, scale);
        of_scale.intra_round_table = intra_rounding(matrices.intra_quantiser_matrix, scale);
        // Must come last, as it reads the three tables filled above.
        of_scale.fits_16_bits = fits_16_bits(of_scale);
    }
}

} // namespace zentra
