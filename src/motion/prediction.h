// Motion-compensated prediction (ISO/IEC 13818-2, 7.6) for the encoder and the decoder. It keeps no
// state, so any thread may call it.
//
// A prediction goes into a macroblock's area of 64 x block_count bytes: luma, Cb and Cr, one after
// another and each without padding between its rows.
#pragma once

#include "mpeg/macroblock.h"
#include "mpeg/picture.h"
#include "mpeg/planes.h"
#include "mpeg/sequence.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zentra {

// Stores a block, or averages it into the destination, from a whole position or from half a sample
// down (y), to the right (x) or both. Reads only the samples that the position needs.
enum mc_primitive : int {
    mc_copy,
    mc_avg,
    mc_copy_y,
    mc_avg_y,
    mc_copy_x,
    mc_avg_x,
    mc_copy_xy,
    mc_avg_xy,
    mc_primitive_count
};

// A primitive works on a left and a right block, each 8 samples wide: the halves of a block 16
// wide, or the same block of Cb and of Cr.
using mc_primitive_fn = void (*)(const uint8_t* left, const uint8_t* right, ptrdiff_t source_pitch,
                                 uint8_t* left_target, uint8_t* right_target,
                                 ptrdiff_t target_pitch);

using mc_primitives = std::array<mc_primitive_fn, mc_primitive_count>;

// Indexed by rows / 8, for 4, 8 and 16 rows.
struct mc_primitive_table {
    std::array<mc_primitives, 3> adjacent{}; // for which `right` must follow `left`
    std::array<mc_primitives, 3> apart{};
};

// All sets give the same bytes. The second is the widest that the processor runs.
void fill_mc_table_plain(mc_primitive_table& table);
void fill_mc_table_mmx(mc_primitive_table& table);

// Follows the processor's features, whatever mode the host asked for.
void mc_table_select(mc_primitive_table& table);

inline constexpr int top_parity = 0, bottom_parity = 1;

// Whether one component of a vector takes a block from `position` to outside 0 to `last`.
constexpr bool points_outside(int position, int half_samples, int last) {
    return 2 * position + half_samples < 0 || 2 * position + half_samples > 2 * last;
}

// From the record's half lines of the frame to half lines of a field.
constexpr motion_vector in_field_units(motion_vector vector) {
    return {vector.x, static_cast<int16_t>(vector.y >> 1)};
}

// The luma lines of a macroblock that one prediction fills.
struct mb_lines {
    int first, step, rows;
};

inline constexpr mb_lines all_lines{0, 1, 16};
inline constexpr mb_lines upper_lines{0, 1, 8}, lower_lines{8, 1, 8};

constexpr mb_lines field_lines(int parity) {
    return {parity, 2, 8};
}

// The lines of a reference picture that a prediction reads.
struct reference_lines {
    const const_plane_set& planes;
    int first, step;
};

constexpr reference_lines frame_of(const const_plane_set& planes) {
    return {planes, 0, 1};
}

constexpr reference_lines field_of(const const_plane_set& planes, int parity) {
    return {planes, parity, 2};
}

// When `from` is a field, at.y and vector.y count the lines and half lines of that field.
struct block_motion {
    mb_lines to;
    reference_lines from;
    mb_position at;
    motion_vector vector;
    bool average; // with what the area holds
};

struct block_predictor;

// Predicts luma and both chroma planes. The clamped forms accept any vector, provided that `at`
// itself lies in the picture: they drop a horizontal component that leaves it, and answer a
// vertical one that does with the zero vector and the result true.
using pred_comp_fn = bool (*)(const block_predictor& predictor, uint8_t* area,
                              const block_motion& block);

struct block_predictor {
    pred_comp_fn pred_comp = nullptr;
    int coded_width = 0, coded_height = 0; // of the references' frames
    mc_primitive_table primitives;

    bool operator()(uint8_t* area, const block_motion& block) const {
        return pred_comp(*this, area, block);
    }
};

// An unknown chroma format leaves pred_comp as it was.
void install_pred_comp(block_predictor& predictor, const picture_geometry& geometry);
void install_pred_comp_clamped(block_predictor& predictor, const picture_geometry& geometry);

// The clamped form of any chroma format; true for an unknown one.
bool pred_comp_clamped_dispatch(const block_predictor& predictor, uint8_t* area,
                                const block_motion& block, int chroma_format);

// The opposite-parity vectors of dual prime (7.6.3.6); all vertical components count half lines of
// a field. A frame picture has one for each of its fields, top first; a field picture only [0].
std::array<motion_vector, 2> dual_prime_vectors(motion_vector same_parity, motion_vector dmvector,
                                                int picture_structure, bool top_field_first);

// Predicts a macroblock of a frame picture from its record, whose vectors must stay inside the
// references. False when the forward prediction was left out for an invalid motion_type.
bool predict_macroblock(const block_predictor& predictor, const picture_params& picture,
                        const const_plane_set& forward_recon, const const_plane_set& backward_recon,
                        mb_position at, const mb_record& mb, uint8_t* area);

// Zeroes the vector components of a decoded record that would take predict_macroblock outside the
// picture. Dual prime that points outside even then becomes frame prediction with the zero vector.
void clip_motion_vectors(mb_record& mb, mb_position at, const picture_geometry& geometry,
                         const picture_params& picture);

} // namespace zentra
