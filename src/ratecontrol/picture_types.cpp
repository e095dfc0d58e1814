// Where GOPs begin and which pictures become anchors, in one pass.
#include "ratecontrol/bit_targets.h"
#include "ratecontrol/plan_history.h"
#include "ratecontrol/plan_operations.h"

#include <algorithm>

namespace zentra {
namespace {

// The queue holds 2 M + 1 pictures, two of them anchors, and motion_data has an entry for each B.
int longest_b_run(const sequence_params& seq) {
    return std::min(2 * seq.M - 1, static_cast<int>(seq.motion_data.size()) - 1);
}

int frames_into_gop(const v_content& planner, int frame_number) {
    return frame_distance(planner.gop_start_frame, frame_number);
}

void move_gop_start(v_content& planner, int frame_number) {
    vobu_add(planner.vobu, frames_into_gop(planner, frame_number));
    planner.gop_start_frame = frame_number;
}

void open_gop(v_content& planner, int i_frame_number, int leading_b_count) {
    move_gop_start(planner, frame_after(i_frame_number, -leading_b_count));
    planner.closed_gop = plan_gop_pattern(planner, leading_b_count);
}

// Closes the next GOP, or keeps it open even if the countdown has run out.
void set_next_gop_closed(v_content& planner, bool closed) {
    if (closed)
        planner.gops_to_closed = 0;
    else if (planner.gops_to_closed == 0)
        planner.gops_to_closed = 1;
}

// Gives the picture `distance` before the newest its type as an anchor.
plan_decision make_anchor(v_content& planner, int distance) {
    plan_entry& anchor = planner.entries[planner.head - distance];
    const bool gop_is_due = planner.gop_anchor_count == 0;
    if (gop_is_due)
        planner.no_leading_b = planner.seq.has_flag(ZENTRA_VIDEO_CLOSED_GOPS);
    anchor.picture_type = anchor.precoded ? anchor.raw_type() : gop_is_due ? i_picture : p_picture;

    const plan_decision decision = take_anchor(planner, distance);
    if (anchor.picture_type == i_picture) {
        planner.gop_anchor_count = 0;
        planner.first_gop = false;
        open_gop(planner, anchor.frame_number, decision.b_count);
        if (anchor.precoded) {
            planner.closed_gop = (anchor.raw_info & raw_closed_gop) != 0;
            set_next_gop_closed(planner, planner.closed_gop);
        }
    }
    return decision;
}

// A pre-coded picture keeps its type, and its stream's GOPs.
bool precoded_is_anchor(v_content& planner, const plan_entry& newest) {
    if ((newest.raw_info & raw_temporal_reference_mask) == 0) {
        move_gop_start(planner, newest.frame_number);
        planner.gop_anchor_count = 0;
    }
    return is_anchor(newest.raw_type());
}

// A scene cut gets its I picture only where the GOP before it is long enough.
bool requests_i_picture(const v_content& planner, const plan_entry& newest) {
    if (newest.forced_type != ZENTRA_FORCE_SCENE_CUT)
        return newest.is_forced();
    const int length = frames_into_gop(planner, newest.frame_number);
    return vobu_check(planner.vobu, length) != vobu_error &&
           length >= planner.seq.min_gop_length + planner.undecided - 1;
}

// Makes the next anchor an I picture. Unless it is asked for at once, the newest picture may still
// wait, and become a leading B picture of the new GOP, where the GOP is closed.
void grant_request(v_content& planner, const plan_entry& newest) {
    planner.gop_anchor_count = 0;
    if (!(newest.user_flags & ZENTRA_GOP_KEEP_COUNTDOWN) || newest.user_flags & ZENTRA_GOP_AT_ONCE)
        set_next_gop_closed(planner, true);
    renumber_from(planner, newest);
}

bool anchor_is_due(const v_content& planner, const plan_entry& newest) {
    const int distance = anchor_distance(planner.seq);
    const int held = planner.undecided + planner.has_anchor; // from the last anchor on
    if (held > distance || planner.seq.N == 1 || newest.picture_type == p_picture)
        return true;
    return planner.gop_anchor_count == 0 &&
           (planner.no_leading_b || (planner.first_gop && held == distance));
}

// The distance of a waiting picture of pixels that is forced to I, if there is one. It waits to
// lead the GOP of the next anchor, which must then be closed.
std::optional<int> waiting_forced_i(const v_content& planner) {
    for (int distance = 1; distance < planner.undecided; ++distance) {
        const plan_entry& entry = planner.entries[planner.head - distance];
        if (entry.forced_type == ZENTRA_FORCE_I && !entry.precoded)
            return distance;
    }
    return std::nullopt;
}

bool opens_closed_gop(const plan_entry& precoded) {
    return precoded.raw_type() == i_picture && (precoded.raw_info & raw_closed_gop) != 0;
}

// The distance of the next anchor from the newest picture, if there is one yet. Where that anchor
// would not give a waiting forced picture a closed GOP to lead, the forced picture becomes the I
// picture itself first.
std::optional<int> find_anchor(v_content& planner) {
    const plan_entry& newest = planner.entries[planner.head];
    const auto newest_if = [](bool chosen) { return chosen ? std::optional(0) : std::nullopt; };
    if (newest.precoded) {
        const std::optional<int> forced = waiting_forced_i(planner);
        if (forced && is_anchor(newest.raw_type()) && !opens_closed_gop(newest))
            return forced;
        return newest_if(precoded_is_anchor(planner, newest));
    }
    if (!requests_i_picture(planner, newest))
        return newest_if(anchor_is_due(planner, newest));

    // A waiting picture ends the old GOP first. A pre-coded B picture cannot; it leads the new one,
    // and refers to the old if there is one. A forced picture that waits before it does not: it
    // becomes the I picture of its own GOP first.
    const bool follows_b = planner.undecided > 1;
    if (follows_b && !planner.entries[planner.head - 1].precoded)
        return 1;
    if (const std::optional<int> forced = waiting_forced_i(planner); forced && planner.has_anchor)
        return forced;
    grant_request(planner, newest);
    if (follows_b && planner.has_anchor)
        set_next_gop_closed(planner, false);
    // As a leading B picture of an open GOP it would refer to the GOP before.
    const bool would_lead_open_gop = planner.gops_to_closed != 0;
    return newest_if(follows_b || newest.user_flags & ZENTRA_GOP_AT_ONCE || would_lead_open_gop ||
                     anchor_is_due(planner, newest));
}

} // namespace

bool plan_gop_pattern(v_content& planner, int leading_b_count) {
    const int distance = anchor_distance(planner.seq);
    const int length = planner.seq.N - distance + 1 + leading_b_count;
    planner.history_count = leading_b_count + planner.lookahead_count;
    planner.lookahead_count = length;

    // The pattern runs all the way round the ring, and so also retypes the history behind the GOP.
    const int first = plan_find_entry(planner, planner.gop_start_frame);
    const auto plan = [&](int from, int to, int step, int picture_type) {
        for (int position = from; position < to; position += step)
            planner.entries[first + position].picture_type = picture_type;
    };
    const int next_i_position = length + distance - 1;
    plan(0, plan_ring::size, 1, b_picture);
    plan(leading_b_count, length, distance, p_picture);
    plan(length - 1, plan_ring::size, distance, p_picture);
    for (const int position : {leading_b_count, next_i_position})
        planner.entries[first + position].picture_type = i_picture;
    return planner.gops_to_closed == 0 || leading_b_count == 0;
}

plan_decision keep_waiting(v_content& planner) {
    if (planner.undecided <= longest_b_run(planner.seq))
        return {plan_verdict::no_anchor, planner.undecided};
    planner.rc.print.err_printf("Too many B pictures in a row at frame %d, the limit is %d",
                                planner.entries[planner.head].frame_number,
                                longest_b_run(planner.seq));
    return {plan_verdict::failed};
}

plan_decision take_anchor(v_content& planner, int distance) {
    const int index = plan_ring::wrap(planner.head - distance);
    const int b_count = planner.undecided - distance - 1;
    planner.undecided = distance;
    planner.has_anchor = true;
    return {plan_verdict::anchor, b_count, distance, planner.entries[index].picture_type, index};
}

std::optional<int> last_waiting_pixels(const v_content& planner) {
    for (int distance = 0; distance < planner.undecided; ++distance)
        if (!planner.entries[planner.head - distance].precoded)
            return distance;
    return std::nullopt;
}

void renumber_from(v_content& planner, const plan_entry& entry) {
    if (entry.user_flags & ZENTRA_GOP_RENUMBER)
        planner.frame_number_base = frame_distance(
            entry.frame_number, static_cast<int>(entry.user_flags >> renumber_shift));
}

plan_decision plan_decide_one_pass(v_content& planner, bool flush) {
    const std::optional<int> distance = flush ? last_waiting_pixels(planner) : find_anchor(planner);
    if (flush && !distance)
        return keep_waiting(planner);
    plan_entry& examined = planner.entries[planner.head - distance.value_or(0)];
    if (!distance)
        examined.picture_type = b_picture;
    const plan_decision decision =
        distance ? make_anchor(planner, *distance) : keep_waiting(planner);
    if (examined.forced_type == ZENTRA_FORCE_I)
        vobu_reset(planner.vobu);
    return decision;
}

bool plan_check_picture_one_pass(v_content& planner, const picture_params& picture,
                                 const me_pass_stats& motion, bool may_recode) {
    int picture_class = plan_measure_picture(planner, picture, motion);
    if (planner.last_anchor_scene_cut) // poor prediction is to be expected from such a reference
        picture_class &= ~class_strong_change;
    if (!may_recode || picture_class == 0)
        return false;

    const int leading_b_count = picture.pending_b_count;
    const int length =
        frames_into_gop(planner, frame_after(picture.display_number, -leading_b_count));
    if (length < planner.seq.min_gop_length || vobu_check(planner.vobu, length) == vobu_error ||
        !plan_buffer_holds_intra(planner, picture))
        return false;
    set_next_gop_closed(planner, leading_b_count == 0);
    open_gop(planner, picture.display_number, leading_b_count);
    return true;
}

std::optional<int> plan_next_gop_start_one_pass(const v_content& planner, int frame_number) {
    const plan_ring& entries = planner.entries;
    const forced_type_entry* forced = planner.forced_type_list;
    const int index = plan_find_entry(planner, frame_number);
    int after_anchor = frame_after(frame_number, 1);
    for (int ahead = 1; ahead < plan_ring::size; ++ahead) {
        const plan_entry& entry = entries[index + ahead];
        if (!entry.in_use())
            return after_anchor;
        const bool pushed =
            frame_distance(entry.frame_number, entries[planner.head].frame_number) >= 0;
        const bool is_forced =
            pushed ? entry.is_forced()
                   : forced && forced->frame_number == static_cast<uint32_t>(entry.frame_number);
        if ((entry.picture_type == i_picture || is_forced) && !entry.is(entry_coded))
            return after_anchor;
        if (is_anchor(entry.picture_type))
            after_anchor = frame_after(entry.frame_number, 1);
    }
    return after_anchor;
}

bool plan_picture_done_one_pass(v_content& planner, const picture_params& picture) {
    plan_entry& entry = planner.entries[plan_find_entry(planner, picture.display_number)];
    entry.state |= entry_coded;
    if (picture.picture_coding_type == i_picture) {
        const int gops =
            planner.gops_to_closed > 0 ? planner.gops_to_closed : planner.seq.gop_countdown;
        planner.gops_to_closed = std::max(gops, 0) - 1;
        planner.gop_anchor_count = 0;
    }
    if (is_anchor(picture.picture_coding_type)) {
        planner.last_anchor_scene_cut = entry.is_scene_cut();
        const bool ends_gop = planner.gop_anchor_count >= planner.seq.anchors_per_gop - 1;
        planner.gop_anchor_count = ends_gop ? 0 : planner.gop_anchor_count + 1;
    }
    return true;
}

} // namespace zentra
