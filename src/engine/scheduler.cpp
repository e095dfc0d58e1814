/*
 * Feeds each new picture to the planner and codes the groups that it declares due.
 * schedule_pictures pushes the newest picture, then code_due_groups keeps asking for decisions;
 * code_group codes the anchor and after it the B pictures that precede it in display order,
 * because these may predict from both anchors. A group's B pictures and the previous anchor go
 * back to the queue when the group is done, while the new anchor stays for the next one.
 */
#include "engine/scheduler.h"

#include "engine/encoder_context.h"
#include "engine/host_reports.h"
#include "engine/picture_driver.h"

#include <algorithm>

namespace zentra {
namespace {

// A stream must open with an I picture in a closed GOP, or decoders would leave pictures out.
// Unless it passes through, a first pre-coded anchor is coded as one.
uint32_t planned_raw_info(const encoder_context& encoder, const raw_picture& raw) {
    if (encoder.raw_pass_through || encoder.stages->planner->has_anchor || !is_anchor(raw.type()))
        return raw.raw_info;
    return (raw.raw_info & ~raw_type_mask) | i_picture | raw_closed_gop;
}

bool push_to_planner(const encoder_context& encoder, const framebuffer& fb) {
    v_content& planner = *encoder.stages->planner;
    const picture_cargo& cargo = fb.cargo;
    // A picture without values of its own leaves the planner's as they are, so a target or floor
    // holds until a later picture changes it.
    planner.vbv_target = cargo.vbv.target.value_or(planner.vbv_target);
    planner.vbv_floor = cargo.vbv.floor.value_or(planner.vbv_floor);
    const analysis_verdict& verdict = cargo.analysis_results;
    return plan_push(planner, {.frame_number = fb.frame_number,
                               .precoded = fb.is(fb_precoded),
                               .raw_bytes = static_cast<int>(cargo.raw.raw_remaining),
                               .raw_info = planned_raw_info(encoder, cargo.raw),
                               .raw_word = cargo.raw.raw_host_word,
                               .forced_type = static_cast<int>(verdict.forced_type),
                               .scene_flags = verdict.scene_flags,
                               .user_flags = verdict.user_flags});
}

// `request` is the skip field of an anchor's put flags.
void set_skip_policy(rc_state& rc, int request) {
    // The policy is set anew for each anchor. A request above skip_all_but_i that is none of the
    // named ones counts as no skipping.
    rc.abort_on_vbv_error = request == ZENTRA_PUT_NEVER_SKIP_ABORT_ON_VBV;
    if (request == ZENTRA_PUT_NEVER_SKIP || rc.abort_on_vbv_error)
        rc.skip_level = skip_never;
    else if (request == ZENTRA_PUT_ABORT_RATHER_THAN_SKIP)
        rc.skip_level = skip_aborts;
    else
        rc.skip_level = request <= skip_all_but_i ? request : 0;
}

bool code_anchor(encoder_context& encoder, int ring_index, int picture_type) {
    framebuffer& anchor = *source_queue_record(encoder.queue, ring_index);
    const bool skipped = encoder.rc.skip_level == skip_all_but_i && picture_type != i_picture;
    encoder.picture.picture_coding_type = picture_type;
    encoder.picture.skip_mode = skipped ? repeat_forward : not_skipped;
    encoder.picture.b_index = 0;
    // Must come before code_picture: it makes the previous anchor the forward reference, and the
    // oldest reconstruction the place where this anchor is rebuilt.
    encoder.stages->references.rotate(anchor.frame);
    if (!code_picture(encoder, ring_index))
        return false;
    anchor.state |= fb_coded;
    if (!finish_unit(encoder))
        return false;
    // An intra-only stream needs nothing more of the picture, unless the next one repeats it.
    if (encoder.sequence.N == 1)
        anchor.cargo = {};
    return true;
}

bool code_b_run(encoder_context& encoder, int first, int b_count, int skip_level) {
    source_queue& queue = encoder.queue;
    for (int b_index = 0; b_index < b_count; ++b_index) {
        const int ring_index = first + b_index;
        framebuffer& fb = *source_queue_record(queue, ring_index);
        // After the last B picture the next entry is the anchor. A picture without data continues
        // the one before it, so that one must outlast its own coding; code_group releases it after
        // the run.
        if (source_queue_record(queue, ring_index + 1)->is(fb_no_data))
            fb.state |= fb_kept;
        encoder.picture.picture_coding_type = b_picture;
        encoder.picture.skip_mode = b_skip_mode(skip_level, b_index, b_count, fb.is(fb_no_data));
        encoder.picture.b_index = b_index;
        if (!code_picture(encoder, ring_index))
            return false;
        fb.state |= fb_coded;
        if (!fb.is(fb_kept))
            source_queue_release(queue, ring_index);
        if (!finish_unit(encoder))
            return false;
    }
    return true;
}

// Codes an anchor and the B pictures before it, and lets go of all but the anchor.
bool code_group(encoder_context& encoder, int anchor_index, const plan_decision& decision) {
    source_queue& queue = encoder.queue;
    v_content& planner = *encoder.stages->planner;
    // The old index is still needed to find the B pictures, which lie between the two anchors. The
    // encoder must already name the new one, because the search ahead counts its distances from
    // there.
    const int previous_index = std::exchange(encoder.last_anchor_index, ring_wrap(anchor_index));
    if (!source_queue_record(queue, previous_index) && planner.gop_anchor_count != 0) {
        encoder.print.inf_printf("ERR: last_ref_frame_pointer for P frame = NULL\n");
        planner.gop_anchor_count = 0;
    }

    // Read before code_anchor, which clears the anchor's cargo in an intra-only stream.
    const int skip_request =
        source_queue_record(queue, anchor_index)->cargo.put_flags & ZENTRA_PUT_SKIP_MASK;
    set_skip_policy(encoder.rc, skip_request);
    encoder.picture.pending_b_count = decision.b_count;
    if (!code_anchor(encoder, anchor_index, decision.picture_type))
        return false;
    // The anchor's bit target may have raised the level.
    const int skip_level = std::max(skip_request, encoder.rc.skip_level);
    if (!code_b_run(encoder, previous_index + 1, decision.b_count, skip_level))
        return false;

    // Offset 0 is the previous anchor, the run's forward reference until now. With two B pictures,
    // offsets 0 to 2 are released and the new anchor, at 3, remains. Entries that code_b_run has
    // released are empty, and releasing them again does nothing.
    for (int offset = 0; offset <= decision.b_count; ++offset)
        source_queue_release(queue, previous_index + offset);
    plan_release(planner, decision.entry_index);
    return true;
}

// Returns true once nothing more is due, and false if coding fails or the planner's verdict is
// neither an anchor nor the lack of one.
bool code_due_groups(encoder_context& encoder, int newest, bool flush) {
    while (true) {
        const plan_decision decision = plan_decide(*encoder.stages->planner, flush);
        if (flush && decision.verdict == plan_verdict::no_anchor && decision.b_count > 0)
            encoder.print.err_printf("Dropped %d pre-coded B pictures that no anchor follows",
                                     decision.b_count);
        if (decision.verdict != plan_verdict::anchor)
            return decision.verdict == plan_verdict::no_anchor;
        // The planner counts back from the newest picture: with that at 8 and a distance of 2, the
        // anchor is at 6.
        if (!code_group(encoder, newest - decision.distance, decision))
            return false;
        // The newest picture was itself the anchor, so none is left to ask about.
        if (decision.distance == 0)
            return true;
    }
}

int end_stream(encoder_context& encoder, int newest) {
    // If the newest picture is the latest anchor, no picture waits and only the end of the
    // sequence has to be written.
    if (newest != encoder.last_anchor_index) {
        if (!source_queue_record(encoder.queue, newest)) {
            encoder.print.inf_printf("ERR:last_frame_buffer = NULL");
            return ZENTRA_FAILED;
        }
        if (!code_due_groups(encoder, newest, true))
            return ZENTRA_FAILED;
        // code_group keeps the anchor it has coded, and B pictures without an anchor are never
        // coded, so the newest entry is still held here.
        source_queue_release(encoder.queue, newest);
    }
    put_sequence_end(encoder.output.writer, encoder.sequence);
    return check_output(encoder.output, encoder.print) ? ZENTRA_OK : ZENTRA_FAILED;
}

} // namespace

int b_skip_mode(int skip_level, int b_index, int b_count, bool has_no_data) {
    const int level = skip_level <= skip_all_but_i ? skip_level : 0;
    // The first B picture follows the previous anchor and the last one precedes the next, so each
    // repeats its direct neighbour. A single B picture counts as the first.
    if (b_index == 0 && (level >= skip_first_b || has_no_data))
        return repeat_forward;
    if (b_index == b_count - 1 && (level == skip_outer_b || has_no_data))
        return repeat_backward;
    // With 3 B pictures b_count / 2 is 1, so the first repeats the earlier anchor and the other
    // two the later one. Missing data alone does not skip a picture in mid-run, whose neighbours
    // are B pictures.
    if (level >= skip_all_b)
        return b_index < b_count / 2 ? repeat_forward : repeat_backward;
    return not_skipped;
}

int schedule_pictures(encoder_context& encoder, int newest, bool flush) {
    if (encoder.abort != 0)
        return ZENTRA_FAILED;
    // A flush pushes nothing, since the queue sends it after handing over each waiting picture.
    if (flush)
        return end_stream(encoder, newest);
    const bool coded = push_to_planner(encoder, *source_queue_record(encoder.queue, newest)) &&
                       code_due_groups(encoder, newest, false);
    return coded ? ZENTRA_OK : ZENTRA_FAILED;
}

} // namespace zentra
