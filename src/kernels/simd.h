// The entries to the SIMD sets. Each overwrites slots of a table that the set before has filled.
#pragma once

#include "kernels/kernel_table.h"

namespace zentra::sse2 {

void install_kernels(kernel_table& table, bool is_mpeg2);

// A single block fills only half an AVX2 vector, so that set keeps these.
void install_single_block_kernels(kernel_table& table);

} // namespace zentra::sse2

namespace zentra::avx2 {

void install_kernels(kernel_table& table, bool is_mpeg2);

} // namespace zentra::avx2
