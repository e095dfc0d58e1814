/*
 * Points the slots of a kernel table at the functions that the four included headers define for
 * one instruction set. Those functions and install_kernels share the namespace ZENTRA_ISA, so
 * builds for different sets keep distinct symbols. A slot that is not assigned here keeps its
 * earlier value, so the table has to be filled before this runs.
 */
#include "kernels/simd.h"

#include "kernels/simd_analysis.h"
#include "kernels/simd_quant.h"
#include "kernels/simd_search.h"
#include "kernels/simd_transform.h"

namespace zentra::ZENTRA_ISA {

void install_kernels(kernel_table& table, bool is_mpeg2) {
    table.block_mean_map = map_window_means<mean_strip>;
    table.block_energy = block_energy;
    table.block_variance_8x8 = block_variance_8x8;
    table.mb_variances = mb_variances;
    table.abs_deviation_16xn = abs_deviation_16xn;

    table.fdct_intra_mb = fdct_intra_mb;
    table.fdct_residual_mb = fdct_residual_mb<mb_source>;
    table.idct_put_mb = idct_put_mb;
    table.idct_add_mb = idct_add_mb<mb_source>;

    // The standard is settled here and not on each call, so a change of is_mpeg2 needs a new
    // install.
    table.quantise = is_mpeg2 ? quantise<true> : quantise<false>;
    table.iquant_intra = is_mpeg2 ? iquant_intra<true> : iquant_intra<false>;
    table.iquant_non_intra = is_mpeg2 ? iquant_non_intra<true> : iquant_non_intra<false>;

    table.sad_limit_8 = sad_limit<8>;
    table.sad_limit_16 = sad_limit<16>;
    table.sad_limit_8_sampled = sad_limit_sampled<8>;
    table.sad_limit_16_sampled = sad_limit_sampled<16>;
    table.sad_halfpel = sad_halfpel;
    table.sad_halfpel_square = sad_halfpel_square;
    table.sse_halfpel = halfpel_error<squared>;
    table.sad_bidir_halfpel = bidir_error<absolute>;
    table.sse_bidir_halfpel = bidir_error<squared>;
    table.build_halfpel_planes = build_halfpel_planes;
    table.sad_16xn_buffered = sad_16xn_buffered;
    table.sad_16xn_quad = sad_16xn_quad;
}

} // namespace zentra::ZENTRA_ISA
