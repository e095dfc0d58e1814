// The prediction of one set of a macroblock's lines, in luma and chroma, from one vector.
#include "motion/prediction.h"

namespace zentra {
namespace {

// A plane whose macroblocks have Width x Height samples.
template <int Width, int Height>
inline void predict_plane(const block_predictor& predictor, uint8_t* area,
                          const block_motion& block, plane_index plane) {
    constexpr int across = mb_size / Width, down = mb_size / Height;    // subsampling
    const int dx = block.vector.x / across, dy = block.vector.y / down; // truncated: 7.6.3.7
    const ptrdiff_t line = predictor.coded_width / across;
    const ptrdiff_t pitch = line * block.from.step;
    const uint8_t* source = block.from.planes[plane] + block.from.first * line +
                            (block.at.y / down + (dy >> 1)) * pitch + block.at.x / across +
                            (dx >> 1);
    const int first_line = block.to.step == 1 ? block.to.first / down : block.to.first;
    const auto& primitives =
        Width == mb_size ? predictor.primitives.width_16 : predictor.primitives.width_8;
    primitives[(dx & 1) * mc_copy_x + (dy & 1) * mc_copy_y + block.average * mc_avg](
        source, area + first_line * Width, block.to.rows / down, pitch, block.to.step * Width);
}

template <int ChromaWidth, int ChromaHeight>
bool pred_comp(const block_predictor& predictor, uint8_t* area, const block_motion& block) {
    uint8_t* chroma = area + mb_size * mb_size;
    predict_plane<mb_size, mb_size>(predictor, area, block, plane_y);
    predict_plane<ChromaWidth, ChromaHeight>(predictor, chroma, block, plane_cb);
    predict_plane<ChromaWidth, ChromaHeight>(predictor, chroma + ChromaWidth * ChromaHeight, block,
                                             plane_cr);
    return false;
}

template <pred_comp_fn Unclamped>
bool pred_comp_clamped(const block_predictor& predictor, uint8_t* area, const block_motion& block) {
    const int last_x = predictor.coded_width - mb_size;
    const int last_y = predictor.coded_height / block.from.step - block.to.rows;
    block_motion inside = block;
    if (points_outside(block.at.x, block.vector.x, last_x))
        inside.vector.x = 0;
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

pred_comp_fn member_for(const predictor_family& family, int chroma_format) {
    return chroma_format >= chroma_420 && chroma_format <= chroma_444
               ? family[chroma_format - chroma_420]
               : nullptr;
}

void install(block_predictor& predictor, const picture_geometry& geometry,
             const predictor_family& family) {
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
    const pred_comp_fn member = member_for(clamped, chroma_format);
    return !member || member(predictor, area, block);
}

} // namespace zentra
