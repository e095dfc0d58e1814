/*
 * Builds the table in layers, from plain to widest, so a slot that a wider set does not fill keeps
 * the narrower kernel.
 */
#include "kernels/kernel_table.h"

#include "kernels/plain.h"
#include "kernels/simd.h"
#include "runtime/cpu.h"

namespace zentra {

kernel_set select_kernel_set(bool simd) {
    // SSE2 is not probed for, as every x86-64 processor has it.
    return !simd ? kernel_set::plain : cpu_has_avx2() ? kernel_set::avx2 : kernel_set::sse2;
}

kernel_table make_kernel_table(kernel_set set, bool is_mpeg2) {
    kernel_table table{};
    table.set = set;
    plain::install_analysis(table);
    plain::install_transforms(table);
    plain::install_quantisers(table, is_mpeg2);
    plain::install_search(table);
    // These comparisons rely on kernel_set's order.
    if (set >= kernel_set::sse2) {
        sse2::install_kernels(table, is_mpeg2);
        sse2::install_single_block_kernels(table);
    }
    if (set >= kernel_set::avx2)
        avx2::install_kernels(table, is_mpeg2);
    return table;
}

} // namespace zentra
