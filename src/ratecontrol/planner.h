// The planner decides each picture's type and bit target, from a look-ahead over one GOP or from
// the records of a first pass. plan_init runs on the host's thread before the first picture; the
// rest runs on the encoding thread:
//
//     plan_push, plan_decide    as each picture reaches the scheduler
//     plan_check_picture        after a picture's motion estimation, unless it is skipped
//     plan_gop_start            at an I picture's GOP header
//     plan_target_bits          after rc_check_vbv
//     plan_picture_done         after the picture
//     plan_release              after an anchor and the B pictures before it
//
// An operation that fails has printed why; the engine then stops with ZENTRA_FAILED.
#pragma once

#include "ratecontrol/plan_ring.h"
#include "ratecontrol/rate_control.h"
#include "ratecontrol/vobu.h"
#include "runtime/memory.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zentra {

enum pass_number : int { single_pass = 0, first_pass = 1, second_pass = 2 };

// The host's wish for the buffer, `count` pictures from now. No wish while the count is 0.
struct vbv_request {
    uint32_t count = 0;
    int level = 0; // bits
};

struct plan_operations;

struct v_content {
    explicit v_content(rc_state& state) : rc(state), seq(*state.seq) {}

    rc_state& rc;
    const sequence_params& seq;

    // The engine sets these before plan_init.
    int pass = single_pass;             // plan_init makes it second_pass if it finds records
    buffstream* stats_stream = nullptr; // needed unless the pass is single
    const forced_type_entry* forced_type_list = nullptr; // moves on as the pictures pass
    int frame_number_base = 0; // the output's number of frame 0; plan_push and plan_decide renumber

    // The engine replaces these when it pushes a picture that brings a new one.
    vbv_request vbv_target, vbv_floor;

    // The GOP
    int gop_start_frame = 0;  // its first picture in display order
    int gop_anchor_count = 0; // its anchors so far; at 0 the next anchor is an I picture
    int gops_to_closed = 0;   // at 0 the next one is closed
    bool closed_gop = false;
    bool first_gop = false;
    bool no_leading_b = false; // the next I picture does not wait for B pictures to lead it
    bool last_anchor_scene_cut = false;
    bool reserve_falls_short = false; // for the last P or B picture: see plan_intra_reserve
    vobu_verifier vobu;

    // The pictures
    int head = 0;            // the newest one's entry
    int undecided = 0;       // pushed since the last anchor
    bool has_anchor = false; // one has been decided, or a start picture was given
    int history_count = 0;   // coded entries that averages look back over
    int lookahead_count = 0; // entries that share the bits
    plan_ring entries;

    // Where the first pass's GOPs begin, in frame numbers of display order, for the second pass:
    // see plan_operations::next_gop_start.
    host_array<int> gop_starts;

    // The rate
    int64_t bit_reserve = 0; // a constant rate's balance at the start of the GOP
    double running_average = 0, running_weight = 0; // of a variable rate's model values

    const plan_operations* operations = nullptr; // those of the pass
};

// M, but no more than a GOP is long.
constexpr int anchor_distance(const sequence_params& seq) {
    return std::min(seq.M, seq.N);
}

// Null if memory is short, without a message. `rc` is started, and outlives the planner.
host_ptr<v_content> plan_create(const allocator& heap, rc_state& rc);

inline void plan_destroy(host_ptr<v_content>& planner) {
    planner.reset();
}

// Resets the plan and opens the side files. For a stream that continues from a start picture, set
// rc.vbv.vbv_fullness and then call it a second time, with that picture's gop_offset.
[[nodiscard]] bool plan_init(v_content& planner, std::optional<int> gop_offset = std::nullopt);

// At the end of the stream. Fails if the first pass's last records could not be stored.
[[nodiscard]] bool plan_close_side_files(v_content& planner);

// Fails in a second pass that has no usable record for the picture.
[[nodiscard]] bool plan_push(v_content& planner, const pushed_picture& picture);

enum class plan_verdict { no_anchor, anchor, failed };

struct plan_decision {
    plan_verdict verdict = plan_verdict::no_anchor;
    int b_count = 0;      // the pictures that wait: before the anchor, or all if there is none
    int distance = 0;     // the anchor lies this many pictures before the newest
    int picture_type = 0; // the anchor's, I or P
    int entry_index = 0;  // for plan_release
};

// Call it after each plan_push, and with `flush` after the last picture, whether or not any waits.
// The planner counts the waiting pictures itself. The scheduler acts on the verdict:
//
//   anchor     Code the anchor, then the b_count pictures before it as B pictures, then call
//              plan_release. If `distance` is above 0, call plan_decide again with the same
//              `flush`.
//   no_anchor  Without `flush`, wait for the next picture. With it the stream is over, since the
//              last waiting picture made of pixels has been an anchor. The b_count pictures left,
//              if any, are pre-coded B pictures that lack their later reference: drop them with an
//              error message.
//   failed     More B pictures wait than the queue and the motion settings allow.
[[nodiscard]] plan_decision plan_decide(v_content& planner, bool flush);

// Learns from the picture's motion estimation. True, only with `may_recode`, if the picture is a
// scene cut and now opens a GOP: the engine makes it an I picture, estimates it again and calls
// this once more without `may_recode`.
bool plan_check_picture(v_content& planner, const picture_params& picture,
                        const me_pass_stats& motion, bool may_recode);

// Carries a constant rate's balance into the GOP that begins.
void plan_gop_start(v_content& planner);

// The closed_gop of the I picture being coded, once plan_check_picture has seen it.
inline bool plan_closed_gop(const v_content& planner) {
    return planner.closed_gop;
}

// Sets and returns rc.picture.target_bits: the planned bits less `user_data_bits`, but no less than
// the planner's minimum. It may raise rc.skip_level and set rc.abort_requested. It also sets what
// the picture would take at the coarsest quantiser, what it leaves for an I picture, its room,
// which leaves out `header_bits`: what its unit's headers and user data take at most, and in a
// second pass its budget.
int plan_target_bits(v_content& planner, const picture_params& picture, int64_t user_data_bits = 0,
                     int64_t header_bits = 0);

// Fails if a first pass cannot write the picture's record.
[[nodiscard]] bool plan_picture_done(v_content& planner, const picture_params& picture);

// Forgets the pictures that have left the history behind an anchor.
void plan_release(v_content& planner, int entry_index);

// The entry of a frame, or the newest one if the ring does not hold that frame.
int plan_find_entry(const v_content& planner, int frame_number);

// A frame's forced_type and scene_flags.
int plan_entry_type(const v_content& planner, int frame_number);
uint32_t plan_entry_flags(const v_content& planner, int frame_number);

} // namespace zentra
