// What the strategies know of the picture under search, and the four strategies.
// The encoding thread builds a pass; the band workers share it and only read it.
#pragma once

#include "kernels/kernel_table.h"
#include "motion/block_search.h"
#include "motion/estimator.h"

#include <array>
#include <cstdint>

namespace zentra {

inline constexpr std::array<direction_index, 2> both_directions = {forward, backward};

constexpr uint8_t direction_bit(direction_index direction) {
    return direction == forward ? mb_forward : mb_backward;
}

// The direction bits that the picture's macroblocks may have.
constexpr uint8_t usable_directions(const picture_params& picture) {
    switch (picture.prediction_mode) {
    case predict_forward:
        return mb_forward;
    case predict_backward_only:
        return mb_backward;
    case predict_both:
        return mb_directions;
    default:
        return 0;
    }
}

// Ratios, in 1 / 256, between a reference's distance in time as a frame and the distance from the
// current top or bottom field to the reference's field of the other parity.
struct field_distance_scale {
    static constexpr int unit = 256; // equal distances

    int top_to_frame = 0, bottom_to_frame = 0;
    int frame_to_top = 0, frame_to_bottom = 0;
};

struct search_direction {
    ref_search_desc reference;
    point limit; // of a vector, in samples
    point range; // of a search from its centre
    field_distance_scale scale;
};

struct motion_pass {
    const motion_slots& slots;
    search_context context;
    const sequence_params& sequence;
    const picture_params& picture;
    const uint8_t* current; // luma
    std::array<search_direction, 2> directions;
    const p_motion_entry* p_motion_field;
    int64_t skip_threshold;  // a macroblock with no more activity than this is not searched
    int64_t intra_threshold; // a prediction with less distortion than this is always taken
};

motion_pass make_motion_pass(const motion_estimator& estimator, const motion_job& job);

// Writes the macroblock's modes and vectors and replaces its cost by their distortion. `above` is
// null in a band's first row; the record before `mb` is its left neighbour unless at.x is 0.
void me_mb_zero(const motion_pass& pass, mb_position at, const mb_record* above, mb_record& mb);
void me_mb_frame(const motion_pass& pass, mb_position at, const mb_record* above, mb_record& mb);
void me_mb_frame_field(const motion_pass& pass, mb_position at, const mb_record* above,
                       mb_record& mb);
void me_mb_full(const motion_pass& pass, mb_position at, const mb_record* above, mb_record& mb);

} // namespace zentra
