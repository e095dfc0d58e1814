// The planner's operations that differ by pass, in their one-pass and two-pass forms.
#pragma once

#include "ratecontrol/planner.h"

#include <cstdint>
#include <optional>

namespace zentra {

struct plan_operations {
    bool (*push)(v_content& planner, const pushed_picture& picture);
    plan_decision (*decide)(v_content& planner, bool flush);
    bool (*check_picture)(v_content& planner, const picture_params& picture,
                          const me_pass_stats& motion, bool may_recode);
    int64_t (*target_bits)(v_content& planner, const picture_params& picture);
    int64_t (*minimum_bits)(int mb_count);
    bool (*picture_done)(v_content& planner, const picture_params& picture);
    // The frame number of the first picture, in display order, of the next GOP whose I picture the
    // decoder is yet to take after the picture `frame_number`; none where no I picture follows.
    // The GOP begins after the anchor before its I picture: the B pictures between, which lead it,
    // are decoded after the I picture.
    std::optional<int> (*next_gop_start)(const v_content& planner, int frame_number);
};

bool plan_push_one_pass(v_content& planner, const pushed_picture& picture);
plan_decision plan_decide_one_pass(v_content& planner, bool flush);
bool plan_check_picture_one_pass(v_content& planner, const picture_params& picture,
                                 const me_pass_stats& motion, bool may_recode);
bool plan_picture_done_one_pass(v_content& planner, const picture_params& picture);
// By the types that the plan foresees, with a picture that the host forces taken as an I picture.
// Where the plan reaches no I picture, one is taken to follow the last anchor that it foresees.
std::optional<int> plan_next_gop_start_one_pass(const v_content& planner, int frame_number);

// Also writes the picture's record.
bool plan_picture_done_pass1(v_content& planner, const picture_params& picture);

// These replay the types, GOPs and numbers of the first pass, and hand out its allotments.
bool plan_push_pass2(v_content& planner, const pushed_picture& picture);
plan_decision plan_decide_pass2(v_content& planner, bool flush);
bool plan_check_picture_pass2(v_content& planner, const picture_params& picture,
                              const me_pass_stats& motion, bool may_recode);
int64_t plan_target_bits_pass2(v_content& planner, const picture_params& picture);
// By the GOPs of the first pass.
std::optional<int> plan_next_gop_start_pass2(const v_content& planner, int frame_number);

constexpr int64_t pass2_minimum(int mb_count) {
    return int64_t{7} * mb_count;
}

// Steps that the passes share.

// Plans the types of the GOP that begins at gop_start_frame, and of all that follow. Returns
// whether it is closed.
bool plan_gop_pattern(v_content& planner, int leading_b_count);

// The verdict that the newest picture waits, unless too many do.
plan_decision keep_waiting(v_content& planner);

// The verdict that the picture `distance` before the newest is an anchor, of its entry's type.
plan_decision take_anchor(v_content& planner, int distance);

// The distance of the last waiting picture that is made of pixels, if there is one.
std::optional<int> last_waiting_pixels(const v_content& planner);

inline constexpr int renumber_shift = 8; // of the number in user_flags

// Gives the entry's picture the output number that its user_flags ask for, if they do.
void renumber_from(v_content& planner, const plan_entry& entry);

} // namespace zentra
