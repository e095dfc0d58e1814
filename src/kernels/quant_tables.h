// The reciprocals that let the quantiser divide by multiplying; they also undo the gains of fdct.
// An instance builds its own whenever its matrices change, while no slice is being coded.
#pragma once

#include "kernels/blocks.h"
#include "mpeg/tables.h"

#include <array>
#include <cstdint>

namespace zentra {

// Every quantiser_scale of the linear and of the non-linear scale.
inline constexpr std::array<uint8_t, 42> qscale_values = {
    1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32,  34,
    36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 72, 80, 88, 96, 104, 112};

// The position in qscale_values of a quantiser_scale.
inline constexpr std::array<uint8_t, max_non_linear_scale + 1> qscale_index = [] {
    std::array<uint8_t, max_non_linear_scale + 1> table{};
    for (uint8_t index = 0; index < qscale_values.size(); ++index)
        for (int scale = qscale_values[index]; scale <= max_non_linear_scale; ++scale)
            table[scale] = index;
    return table;
}();

// Added to the coefficients before they are quantised.
inline constexpr block quant_bias_table = {{0, 4, 0, 0, 0, -4, -4, 4, 1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr int biased_coefficients = 16;

struct alignas(32) quant_factors : std::array<uint16_t, block_values> {};

// Reciprocals in units of 1 / 65536. The smallest weights and scales take 19 bits.
struct recip_table {
    quant_factors low, high;

    constexpr uint32_t operator[](int index) const { return high[index] << 16 | low[index]; }
};

struct scale_tables {
    recip_table intra_recip_table, non_intra_recip_table;
    quant_factors intra_round_table;
    bool fits_16_bits; // every reciprocal does, and so does any magnitude plus its rounding
};

struct quant_tables {
    std::array<scale_tables, qscale_values.size()> by_scale;

    constexpr const scale_tables& of(int mquant) const { return by_scale[qscale_index[mquant]]; }
};

void build_quant_tables(quant_tables& tables, const quantiser_matrices& matrices);

// What quantise needs to know of the picture.
struct quant_params {
    const quant_tables* tables = nullptr;
    int block_count = 6;
    int intra_dc_precision = 0;
    bool alternate_scan = false;
};

constexpr int max_level(bool is_mpeg2) {
    return is_mpeg2 ? 2047 : 255;
}

inline constexpr int min_coefficient = -2048, max_coefficient = 2047;

// The block mean, less 128, in steps of 2^-p and to the nearest step at every precision p; a tie
// rounds down, as it always has at precision 3. The mean lies within -128 .. 127, so no level
// passes the largest that its precision can code.
constexpr int16_t intra_dc_level(int coefficient, int intra_dc_precision) {
    constexpr int dc_multiplier = 4096;
    const int shift = 19 - intra_dc_precision;
    const int below_half_step = (1 << (shift - 1)) - 1;
    return static_cast<int16_t>((coefficient * dc_multiplier + below_half_step) >> shift);
}

// Puts a mask with a bit for each value of a block into scan order, a row at a time.
struct scan_mask_table {
    std::array<std::array<uint64_t, 256>, block_size> of_row;
};

extern const scan_mask_table zigzag_scan_masks, alternate_scan_masks;

} // namespace zentra
