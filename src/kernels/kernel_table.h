// The slots through which every pixel-level operation is called. An instance fills its table once,
// at engine start. Kernels keep no state and check no argument, so any thread may call them.
#pragma once

#include "kernels/blocks.h"
#include "kernels/quant_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zentra {

// The sets give the same results, except in the sampled SADs and at or above a SAD's limit. None
// touches the MMX registers, so there is no MMX state to leave.
enum class kernel_set { plain, sse2, avx2 };

// For each block, bit k is set when the level at scan position k is not 0. An intra DC is left out.
using level_masks = std::array<uint64_t, max_blocks>;

struct block_moments {
    static constexpr uint32_t variance_unit = block_values * block_values; // a variance of 1

    uint32_t variance; // in variance_unit
    uint32_t sum;
};

constexpr block_moments moments_of(uint32_t sum, uint32_t sum_of_squares) {
    return {block_values * sum_of_squares - sum * sum, sum};
}

// The four luma blocks of a macroblock as frame DCT and as field DCT would take them.
struct mb_moments {
    std::array<block_moments, luma_blocks> frame, field;
};

struct block_deviation {
    uint32_t largest, sum;
};

inline constexpr int no_sad_limit = 65535; // above any SAD of 16 x 16 samples

// The block that a search tries to match: 16 samples wide and 8 or 16 rows high.
struct sad_limit_desc {
    const uint8_t* current = nullptr;
    ptrdiff_t stride = 0; // of the block and of the reference
    int rows = 0;
    int limit = no_sad_limit;
};

// A block of a reference, moved half a sample right if hx and half a line down if hy is not 0. It
// then covers one more column or row.
struct halfpel_ref {
    const uint8_t* samples;
    int hx, hy;
};

// Four planes of 17 columns: full samples, then those half a sample right, down, and both.
inline constexpr int halfpel_columns = 17;
inline constexpr int halfpel_pitch = 32;
inline constexpr int halfpel_plane_size = (mb_size + 1) * halfpel_pitch;
inline constexpr int halfpel_area_size = 4 * halfpel_plane_size;

using quad_sads = std::array<uint32_t, 4>;   // at (0, 0), (1, 0), (0, 1) and (1, 1)
using square_sads = std::array<uint32_t, 9>; // at 3 (dy + 1) + dx + 1, for offsets in half samples

using idct_fn = void (*)(block& coefficients);
using sad_limit_fn = uint32_t (*)(const uint8_t* reference, const sad_limit_desc& desc);
using bidir_error_fn = uint32_t (*)(halfpel_ref first, halfpel_ref second, const uint8_t* current,
                                    ptrdiff_t stride, int rows);

struct kernel_table {
    kernel_set set;

    // Analysis

    // Writes (sum + 63) >> 7 of the 16 x 8 window at every position that has one, into a map with
    // the source's stride. The width is a multiple of 16.
    void (*block_mean_map)(uint8_t* map, const uint8_t* source, ptrdiff_t stride, int width,
                           int rows);
    // Leaves the even of the 16 lines in the upper block and the odd ones in the lower.
    void (*frame_to_field_blocks)(block& upper, block& lower);
    uint32_t (*block_energy)(const block& coefficients);
    block_moments (*block_variance_8x8)(const uint8_t* source, ptrdiff_t stride);
    void (*mb_variances)(const uint8_t* source, ptrdiff_t stride, mb_moments& out);
    // Of |sample - value| over 8 or 16 rows.
    block_deviation (*abs_deviation_16xn)(const uint8_t* source, ptrdiff_t stride, int rows,
                                          int value);

    // One block from samples to coefficients and back. Intra blocks hold samples less 128.

    void (*intra_input_8x8)(const uint8_t* source, ptrdiff_t stride, block& out);
    void (*residual_8x8)(const uint8_t* prediction, ptrdiff_t prediction_stride,
                         const uint8_t* current, ptrdiff_t current_stride, block& out);
    void (*fdct)(block& samples); // with a gain for each position, 16 for the DC
    idct_fn idct;
    void (*recon_put_block)(uint8_t* target, ptrdiff_t stride, const block& residual);
    void (*recon_add_block)(const uint8_t* prediction, ptrdiff_t prediction_stride, uint8_t* target,
                            ptrdiff_t target_stride, const block& residual);

    // The same for a whole macroblock, in frame or field order: input and fdct in one step, and
    // idct and reconstruction in another.

    void (*fdct_intra_mb)(const mb_source& current, mb_layout layout, block* out);
    void (*fdct_residual_mb)(const mb_source& prediction, const mb_source& current,
                             mb_layout layout, block* out);
    void (*idct_put_mb)(const mb_target& target, mb_layout layout, const block* coefficients);
    // Blocks outside the pattern must be zero, as quantise leaves them. With a pattern of 0 no
    // block is read and the prediction is copied.
    void (*idct_add_mb)(const mb_source& prediction, const mb_target& target, mb_layout layout,
                        const block* coefficients, unsigned pattern);

    // Quantisation of a macroblock, in place, in the forms of MPEG-1 or of MPEG-2

    // Returns the coded_block_pattern of a non-intra macroblock, and 0 for an intra one.
    unsigned (*quantise)(const quant_params& params, block* blocks, bool intra, int mquant,
                         level_masks& nonzero);
    void (*iquant_intra)(block* blocks, int block_count, int intra_dc_precision,
                         const quantiser_matrix& matrix, int mquant);
    // Leaves the blocks outside the pattern alone.
    void (*iquant_non_intra)(block* blocks, int block_count, unsigned pattern,
                             const quantiser_matrix& matrix, int mquant);

    // Motion search, on blocks of 8 or 16 rows

    // The exact SAD if it is below the limit, otherwise some value that is not below the limit.
    // The slot, not the descriptor, gives the number of rows.
    sad_limit_fn sad_limit_8, sad_limit_16;
    // Four times the SAD of a quarter of the samples. The plain set holds the exact forms here.
    sad_limit_fn sad_limit_8_sampled, sad_limit_16_sampled;
    uint32_t (*sad_halfpel)(halfpel_ref reference, const sad_limit_desc& desc);
    // A position and its eight half-sample neighbours in one pass, without a limit. Reads one
    // sample beyond every edge of the reference block.
    void (*sad_halfpel_square)(const uint8_t* reference, const sad_limit_desc& desc,
                               square_sads& out);
    uint32_t (*sse_halfpel)(halfpel_ref reference, const uint8_t* current, ptrdiff_t stride,
                            int rows);
    bidir_error_fn sad_bidir_halfpel, sse_bidir_halfpel;

    // Writes rows + 1 rows of each plane, from 18 columns and rows + 2 rows of the reference.
    void (*build_halfpel_planes)(const uint8_t* origin, ptrdiff_t stride, uint8_t* area, int rows);
    // For these two the descriptor holds a copy of the block with 16 bytes to a row, and the stride
    // of the plane. They have no limit.
    sad_limit_fn sad_16xn_buffered;
    void (*sad_16xn_quad)(const uint8_t* plane, const sad_limit_desc& desc, quad_sads& out);
};

// The plain set, or with `simd` the widest one that this processor runs.
kernel_set select_kernel_set(bool simd);

// The line with which engine start announces the set.
constexpr const char* kernel_set_banner(kernel_set set) {
    return set == kernel_set::plain ? "NO SIMD" : "SIMD: MMX";
}

kernel_table make_kernel_table(kernel_set set, bool is_mpeg2);

} // namespace zentra
