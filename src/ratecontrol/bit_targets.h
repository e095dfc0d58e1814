// Bit targets in one pass: the bits of a GOP's worth of pictures are shared so that their
// quantisers stay in balance and the buffer neither empties nor overflows.
#pragma once

#include "ratecontrol/planner.h"

#include <array>
#include <cstdint>
#include <span>

namespace zentra {

// Pictures in coding order, the current one first.
using plan_span = std::span<plan_entry* const>;
using plan_list = std::array<plan_entry*, plan_ring::size>;

// Lists in `list` the look-ahead that begins with an entry.
plan_span plan_coding_order(v_content& planner, plan_list& list, int entry_index);

// The average rate, or for a constant quantiser, which has none, the peak rate. Never 0.
double planning_rate(const sequence_params& seq);

// Sets the weights of the three type models for the current rate.
void plan_model_weights(rc_state& rc);

// How hard a picture with these distortions is to code; at least 1.
double model_value_of(const type_model& model, const std::array<double, 3>& complexity);

// The rate that pictures of this mean model value deserve, in bit/s.
double plan_vbr_rate(v_content& planner, double model_value);

// Shares `bits` between the pictures. Returns the first one's target.
int64_t plan_allocate(const rc_state& rc, plan_span window, double bits,
                      per_picture_type<double> weights);

// What even the coarsest picture needs.
constexpr int64_t one_pass_minimum(int mb_count) {
    return mb_count / 2 + int64_t{8} * mb_count;
}

// What a picture of this type (its type_index), model value and intra macroblocks would take at the
// coarsest quantiser, in bits: the prior, as the type's records of video of its kind correct it,
// with a margin, and no more than at the rate of noise. The records carry no size, so that the
// estimate follows the picture's own measures and falls as soon as the video is easy again.
double plan_coarsest_bits(const rc_state& rc, int type_index, double model_value,
                          int intra_macroblocks);

// Whether plan_must_skip skips a P or B picture that does not fit: where pictures have a room
// (rc_has_room), in frame pictures, where the host lets pictures be skipped. At a constant rate the
// inflow that a skipped picture leaves fills the buffer, and what overflows it is stuffed.
bool skips_to_fit(const v_content& planner);

// Whether a P or B picture is skipped, once plan_target_bits has seen it, in either pass. The
// anchor's planning may skip all but I pictures. Where skips_to_fit, it compares what the picture
// would take at the coarsest quantiser, by its own measures, with its room (rc_picture_room), in
// which its parts are then coded: the picture is skipped if it would not fit. In a second pass it
// is skipped too where that would exceed its budget, by what pictures of its kind took at the
// coarsest quantiser. The pictures after it repay what it overspends, so that a second of noise
// coded there would leave the footage after it worse for seconds. The scheduler has already skipped
// the B pictures that the anchor's skip level names.
bool plan_must_skip(const v_content& planner, const picture_params& picture);

struct intra_reserve {
    double bits = 0;
    bool falls_short = false; // even a full buffer would not hold the I picture
};

// What a P or B picture leaves in the decoder's buffer, so that the next I picture of the same
// video fits at the coarsest quantiser when it is due: an I picture cannot be skipped. Each picture
// that the decoder takes in between brings a picture's inflow, at the peak rate or the constant
// one, and, skipped at worst, takes `skipped_bits`; the I picture fits if the buffer reaches it, so
// that delivery stopping while the buffer is full costs nothing. Where pictures cannot be skipped,
// the I picture is taken to come next. It is judged by the intra measure that the picture's
// activity stands for, and by what I pictures of such video took at the coarsest quantiser. Where
// even a full buffer would not hold it, the pictures before it leave what they can. Nothing for I
// pictures, where pictures have no room (rc_has_room), and where no I picture follows.
intra_reserve plan_intra_reserve(const v_content& planner, const picture_params& picture,
                                 double skipped_bits);

// Whether an I picture of the video that this P picture shows would fit the decoder's buffer at
// the coarsest quantiser when it is due. Where it would not, a scene cut leaves the picture a P
// picture, which can be skipped. True at other rates than a variable one.
bool plan_buffer_holds_intra(const v_content& planner, const picture_params& picture);

int64_t plan_target_bits_one_pass(v_content& planner, const picture_params& picture);
int64_t plan_target_bits_constant(v_content& planner, const picture_params& picture);

} // namespace zentra
