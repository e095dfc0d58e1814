// The way from a macroblock's samples to its coefficients, and from its levels back to samples. Any
// thread may call it.
#pragma once

#include "coding/picture_job.h"
#include "kernels/kernel_table.h"
#include "runtime/prefetch.h"

#include <cstddef>

namespace zentra {

struct block_predictor;
struct me_band;
struct motion_job;
struct motion_pass;

// Where a macroblock lies in the source, in the prediction buffer and in the reconstruction.
struct mb_samples {
    mb_source current, prediction;
    mb_target recon;
};

// In a field picture, rows count the macroblocks of the field.
class mb_locator {
public:
    explicit mb_locator(const picture_job& job);

    mb_samples operator()(int column, int row) const {
        const ptrdiff_t luma = mb_size * (row * origin_.current.luma_stride + column);
        const ptrdiff_t chroma =
            row * chroma_rows_ * origin_.current.chroma_stride + column * chroma_columns_;
        const ptrdiff_t area = (ptrdiff_t{row} * mb_width_ + column) * area_size_;
        return {moved(origin_.current, luma, chroma), moved(origin_.prediction, area, area),
                moved(origin_.recon, luma, chroma)};
    }

    // Called for every column, this brings a whole row into the cache.
    [[gnu::always_inline]] void prefetch(int column, int row, bool with_recon) const {
        const mb_samples first = (*this)(0, row);
        prefetch_planes(first.current, column);
        if (with_recon)
            prefetch_planes(first.recon, column);
        prefetch_piece(first.prediction.planes[plane_y], column, area_size_);
    }

private:
    template <typename Sample>
    [[gnu::always_inline]] void prefetch_planes(const mb_view<Sample>& first, int column) const {
        prefetch_piece(first.planes[plane_y], column, mb_size * mb_size);
        for (const plane_index plane : {plane_cb, plane_cr})
            prefetch_piece(first.planes[plane], column, chroma_columns_ * chroma_rows_);
    }

    template <typename Sample>
    static mb_view<Sample> moved(mb_view<Sample> view, ptrdiff_t luma, ptrdiff_t chroma) {
        view.planes = {view.planes[plane_y] + luma, view.planes[plane_cb] + chroma,
                       view.planes[plane_cr] + chroma};
        return view;
    }

    int mb_width_;
    int chroma_columns_, chroma_rows_; // samples in a macroblock
    int area_size_;                    // of a macroblock in the prediction buffer
    mb_samples origin_;
};

// Transforms the samples of an intra macroblock, or the error of any other's prediction.
inline void transform_macroblock(const kernel_table& kernels, const mb_samples& samples,
                                 const mb_record& mb, mb_layout layout, mb_blocks& blocks) {
    if (mb.mb_type & mb_intra)
        kernels.fdct_intra_mb(samples.current, layout, blocks.data());
    else
        kernels.fdct_residual_mb(samples.prediction, samples.current, layout, blocks.data());
}

// Motion estimation for a picture that has had no pass of its own.
struct deferred_search {
    const motion_pass& pass;
    const motion_job& job;
    const block_predictor& predictor;
    me_band& found;
};

// transform_macroblock for a picture that one thread codes in raster order. A pass ahead of the
// coding serves only the scene check, so without scene_detect the macroblock is searched here.
void transform_macroblock_st(const picture_job& job, const deferred_search& search, mb_position at,
                             mb_blocks& blocks);

// Does what a decoder will do with the levels, which it uses up. Without a pattern it reads none.
inline void reconstruct_macroblock(const picture_job& job, const mb_samples& samples,
                                   const mb_record& mb, mb_layout layout, block* levels) {
    const kernel_table& kernels = job.kernels;
    const quantiser_matrices& matrices = job.sequence.matrices;
    if (mb.mb_type & mb_intra) {
        kernels.iquant_intra(levels, layout.block_count, job.picture.intra_dc_precision,
                             matrices.intra_quantiser_matrix, mb.quant);
        kernels.idct_put_mb(samples.recon, layout, levels);
        return;
    }
    if (mb.cbp != 0)
        kernels.iquant_non_intra(levels, layout.block_count, mb.cbp,
                                 matrices.non_intra_quantiser_matrix, mb.quant);
    kernels.idct_add_mb(samples.prediction, samples.recon, layout, levels, mb.cbp);
}

} // namespace zentra
