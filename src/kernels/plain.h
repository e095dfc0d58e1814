// The plain set: scalar code that says what each kernel computes, and by which the SIMD sets are
// judged.
#pragma once

#include "kernels/kernel_table.h"

namespace zentra::plain {

void install_analysis(kernel_table& table);
void install_transforms(kernel_table& table);
void install_quantisers(kernel_table& table, bool is_mpeg2);
void install_search(kernel_table& table);

// The SIMD sets hand over the few weights and scales that do not fit their lanes.
template <bool IsMpeg2>
unsigned quantise(const quant_params& params, block* blocks, bool intra, int mquant,
                  level_masks& nonzero);

// These two have no slot. The first is block_mean_map with a window of 16 rows.
void block_mean_map_16x16(uint8_t* map, const uint8_t* source, ptrdiff_t stride, int width,
                          int rows);
// Times 256, rounded up.
uint32_t block_variance_16x16(const uint8_t* source, ptrdiff_t stride);

} // namespace zentra::plain
