/*
 * Fills a kernel table with functions that handle one or two 8x8 blocks per call, built from the
 * shared transform templates. The DCT entries hold the whole block in registers before they store
 * it, so they can work in place. Sample pointers go through block_at, which lets them be read row
 * by row just like the grey prediction.
 */
#include "kernels/simd.h"
#include "kernels/simd_transform.h"

namespace zentra::sse2 {
namespace {

// With one block to a group the side-by-side form is enough: a row is a single load from
// samples[0] + row * stride.
template <typename Sample>
sample_blocks<Sample, true> block_at(Sample* samples, ptrdiff_t stride) {
    return {{samples}, stride};
}

} // namespace

void install_single_block_kernels(kernel_table& table) {
    table.frame_to_field_blocks = [](block& upper, block& lower) {
        // Both blocks are read before either is written, since each result takes four rows from
        // each of them.
        const block_rows a = load_blocks(&upper), b = load_blocks(&lower);
        store_blocks(&upper, {a[0], a[2], a[4], a[6], b[0], b[2], b[4], b[6]});
        store_blocks(&lower, {a[1], a[3], a[5], a[7], b[1], b[3], b[5], b[7]});
    };
    table.intra_input_8x8 = [](const uint8_t* source, ptrdiff_t stride, block& out) {
        store_blocks(&out, residual_of(grey{}, block_at(source, stride)));
    };
    table.residual_8x8 = [](const uint8_t* prediction, ptrdiff_t prediction_stride,
                            const uint8_t* current, ptrdiff_t current_stride, block& out) {
        store_blocks(&out, residual_of(block_at(prediction, prediction_stride),
                                       block_at(current, current_stride)));
    };
    table.fdct = [](block& values) { store_blocks(&values, forward_dct(load_blocks(&values))); };
    table.idct = [](block& values) { store_blocks(&values, inverse_dct(load_blocks(&values))); };
    table.recon_put_block = [](uint8_t* target, ptrdiff_t stride, const block& residual) {
        reconstruct(grey{}, block_at(target, stride), load_blocks(&residual));
    };
    table.recon_add_block = [](const uint8_t* prediction, ptrdiff_t prediction_stride,
                               uint8_t* target, ptrdiff_t target_stride, const block& residual) {
        reconstruct(block_at(prediction, prediction_stride), block_at(target, target_stride),
                    load_blocks(&residual));
    };
}

} // namespace zentra::sse2
