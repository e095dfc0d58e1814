// The prediction of one set of a macroblock's lines, in luma and chroma, from one vector.
#include "motion/prediction.h"

namespace zentra {
namespace {

// Where a block lies in the planes whose macroblocks have Width x Height samples.
template <int Width, int Height>
class plane_motion {
public:
    // The shape index stands for 4 << shape lines: 16 luma lines give 2, and their 8 chroma lines
    // in 4:2:0 give 1. With a step of 1, first is a luma line and is halved along with the chroma
    // height, so 8 becomes 4. With a larger step it selects the interleaved line to start on, and
    // must not be halved.
    plane_motion(const block_predictor& predictor, const block_motion& block)
        : table_(predictor.primitives), shape_(block.to.rows >> (3 + down)),
          target_pitch_(block.to.step * Width),
          target_((block.to.step == 1 ? block.to.first >> down : block.to.first) * Width) {
        // The halvings truncate: 7.6.3.7.
        const int dx = block.vector.x / (1 << across), dy = block.vector.y / (1 << down);
        const ptrdiff_t line = predictor.coded_width >> across;
        // The low bit asks for half-sample interpolation and the shift by 1 below rounds down,
        // which agree for negative vectors too: a luma -3 is halved to a chroma -1, which reads
        // from sample -1 with interpolation, hence at -0.5.
        primitive_ = (dx & 1) * mc_copy_x + (dy & 1) * mc_copy_y + block.average * mc_avg;
        pitch_ = line * block.from.step;
        source_ = block.from.first * line + ((block.at.y >> down) + (dy >> 1)) * pitch_ +
                  (block.at.x >> across) + (dx >> 1);
    }

    // Covers 16 samples across as two halves of 8 that lie next to each other in the same plane.
    void predict(const uint8_t* plane, uint8_t* area) const {
        table_.adjacent[shape_][primitive_](plane + source_, plane + source_ + 8, pitch_,
                                            area + target_, area + target_ + 8, target_pitch_);
    }

    void predict_both(const const_plane_set& planes, uint8_t* area) const {
        if constexpr (Width == mb_size) {
            predict(planes[plane_cb], area);
            predict(planes[plane_cr], area + Width * Height);
        } else {
            // Chroma 8 samples wide needs no second half, so the pair of pointers serves Cb and Cr
            // in one call. Cr follows Cb in the area after Width * Height samples, 64 in 4:2:0.
            table_.apart[shape_][primitive_](planes[plane_cb] + source_, planes[plane_cr] + source_,
                                             pitch_, area + target_,
                                             area + Width * Height + target_, target_pitch_);
        }
    }

private:
    // Both are 0 for luma and 4:4:4 chroma, both 1 for 4:2:0, and in 4:2:2 only across is 1.
    static constexpr int across = Width < mb_size, down = Height < mb_size; // as shifts

    const mc_primitive_table& table_;
    const int shape_;
    const ptrdiff_t target_pitch_, target_;
    int primitive_;
    ptrdiff_t pitch_, source_;
};

// Chroma starts 256 samples into the area, right after the luma. The result is false because no
// vector is ever replaced here.
template <int ChromaWidth, int ChromaHeight>
bool pred_comp(const block_predictor& predictor, uint8_t* area, const block_motion& block) {
    plane_motion<mb_size, mb_size>(predictor, block).predict(block.from.planes[plane_y], area);
    plane_motion<ChromaWidth, ChromaHeight>(predictor, block)
        .predict_both(block.from.planes, area + mb_size * mb_size);
    return false;
}

template <pred_comp_fn Unclamped>
bool pred_comp_clamped(const block_predictor& predictor, uint8_t* area, const block_motion& block) {
    const int last_x = predictor.coded_width - mb_size;
    // The last position counts lines of the source's step: at a height of 480, a block of 16 frame
    // lines may start at 464 at most, and one of 8 field lines at 232.
    const int last_y = predictor.coded_height / block.from.step - block.to.rows;
    block_motion inside = block;
    if (points_outside(block.at.x, block.vector.x, last_x))
        inside.vector.x = 0;
    // Leaving the picture vertically drops the whole vector and is reported to the caller; leaving
    // it sideways zeroes x alone and is not.
    const bool replaced = points_outside(block.at.y, block.vector.y, last_y);
    if (replaced)
        inside.vector = {};
    Unclamped(predictor, area, inside);
    return replaced;
}

constexpr pred_comp_fn pred_comp_420 = pred_comp<8, 8>;
constexpr pred_comp_fn pred_comp_422 = pred_comp<8, 16>;
constexpr pred_comp_fn pred_comp_444 = pred_comp<16, 16>;
constexpr pred_comp_fn pred_comp_420_clamped = pred_comp_clamped<pred_comp_420>;
constexpr pred_comp_fn pred_comp_422_clamped = pred_comp_clamped<pred_comp_422>;
constexpr pred_comp_fn pred_comp_444_clamped = pred_comp_clamped<pred_comp_444>;

using predictor_family = std::array<pred_comp_fn, 3>;
constexpr predictor_family unclamped = {pred_comp_420, pred_comp_422, pred_comp_444};
constexpr predictor_family clamped = {pred_comp_420_clamped, pred_comp_422_clamped,
                                      pred_comp_444_clamped};

// The families are ordered by chroma format from 4:2:0 on, so the difference is the index. Other
// formats give null, which callers must test for.
pred_comp_fn member_for(const predictor_family& family, int chroma_format) {
    return chroma_format >= chroma_420 && chroma_format <= chroma_444
               ? family[chroma_format - chroma_420]
               : nullptr;
}

void install(block_predictor& predictor, const picture_geometry& geometry,
             const predictor_family& family) {
    // For a format without a member the predictor keeps the function it had, but still takes the
    // new dimensions, which later predictions use for line lengths and limits.
    if (const pred_comp_fn member = member_for(family, geometry.chroma_format))
        predictor.pred_comp = member;
    predictor.coded_width = geometry.coded_width;
    predictor.coded_height = geometry.coded_height;
    mc_table_select(predictor.primitives);
}

} // namespace

void install_pred_comp(block_predictor& predictor, const picture_geometry& geometry) {
    install(predictor, geometry, unclamped);
}

void install_pred_comp_clamped(block_predictor& predictor, const picture_geometry& geometry) {
    install(predictor, geometry, clamped);
}

bool pred_comp_clamped_dispatch(const block_predictor& predictor, uint8_t* area,
                                const block_motion& block, int chroma_format) {
    // An unknown format yields true, the same answer as a replaced vector, and leaves the area
    // unwritten.
    const pred_comp_fn member = member_for(clamped, chroma_format);
    return !member || member(predictor, area, block);
}

} // namespace zentra
