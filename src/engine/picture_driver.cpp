/*
 * Codes one picture from its parameters to its reports. code_picture fills encoder.picture,
 * readies the planes unless the picture is pre-coded, then runs code_picture_pass once for a frame
 * or twice for a field pair. A pass decides the macroblocks, lets the scene check change the type,
 * writes the headers that open a GOP, and passes control to code_from_pixels or code_from_bytes.
 * The steps share encoder.picture, the writer's bit count and the rate control state, so each
 * relies on what earlier ones have set. A failure in a pass goes straight up to the caller as
 * false.
 */
#include "engine/picture_driver.h"

#include "coding/headers.h"
#include "engine/encoder_context.h"
#include "engine/host_reports.h"
#include "engine/picture_analysis.h"
#include "engine/picture_setup.h"
#include "mpeg/start_codes.h"
#include "ratecontrol/bit_targets.h"
#include "runtime/numeric.h"

#include <algorithm>

namespace zentra {
namespace {

constexpr int time_code_block_bits = 96;
constexpr int start_code_bits = 8 * start_code_bytes;

// A reference that is itself a doubled field can be repeated as a whole frame.
bool repeats_a_repeated_picture(const encoder_context& encoder) {
    const picture_params& picture = encoder.picture;
    if (picture.picture_coding_type != b_picture || picture.skip_mode == not_skipped)
        return false;
    // The earlier anchor lies pending_b_count + 1 places before the later one. With
    // last_anchor_index 6 and two B pictures, a forward repeat looks at record 3 and a backward
    // repeat at record 6. A null record counts as not repeated.
    const int distance = picture.skip_mode == repeat_forward ? picture.pending_b_count + 1 : 0;
    const framebuffer* reference =
        source_queue_record(encoder.queue, encoder.last_anchor_index - distance);
    return reference && reference->is(fb_repeated);
}

// A stream that starts at a frame offset may be meant to continue another, and so gets no sequence
// header of its own unless every GOP has one.
bool sequence_header_due(const encoder_context& encoder) {
    const bool starts_afresh = encoder.progress.coded_count == 0 &&
                               !encoder.progress.continues_a_stream &&
                               encoder.stages->planner->frame_number_base == 0;
    return encoder.sequence.write_sequence_header || encoder.picture.cadence_number == 0 ||
           starts_afresh;
}

void open_gop(encoder_context& encoder, const framebuffer& fb) {
    v_content& planner = *encoder.stages->planner;
    stream_output& output = encoder.output;
    stream_progress& progress = encoder.progress;
    const int first_picture = wrapping_add(progress.gop_base, planner.frame_number_base);
    announce_gop(encoder, first_picture);
    // The call's result decides, not sequence_header_due alone. The sequence header has to precede
    // the GOP header, as MPEG video orders them.
    if (adopt_source_matrices(encoder, fb, sequence_header_due(encoder)))
        put_sequence_header(output.writer, output.unit, encoder.sequence, encoder.rc.rc_bit_rate,
                            output.user_data);
    progress.closed_gop = plan_closed_gop(planner);
    put_gop_header(output.writer, output.unit, encoder.sequence, first_picture,
                   progress.closed_gop);
    plan_gop_start(planner);
}

// Time codes cost their block even when `user_data` is null. A negative length counts as zero, and
// the 64-bit factor keeps a long one from overflowing: 100 bytes take start_code_bits + 800.
int64_t user_data_bits(const sequence_params& sequence, const user_data_record* user_data) {
    return (sequence.has_flag(ZENTRA_VIDEO_TIME_CODES) ? time_code_block_bits : 0) +
           (user_data ? start_code_bits + int64_t{8} * std::max(user_data->length, 0) : 0);
}

// What the headers and user data of the picture's unit take in the decoder's buffer, at most: those
// written since the last picture, and the picture header and what follows it.
int64_t unit_header_bits(const encoder_context& encoder, const framebuffer& fb) {
    const picture_params& picture = encoder.picture;
    const uint64_t written = encoder.output.writer.bit_count - encoder.rc.vbv.last_update_bits;
    const int64_t scan_bits =
        needs_scan_information(encoder.sequence, picture)
            ? 8 * static_cast<int64_t>(start_code_bytes + scan_information.size())
            : 0;
    return static_cast<int64_t>(written) + 8 * int64_t{picture_header_room} + scan_bits +
           user_data_bits(encoder.sequence, fb.cargo.user_data.get());
}

// Reads the writer's bit count, so it must follow the last bit of the picture, whether that was
// coded or copied.
void account_for_picture(encoder_context& encoder) {
    rc_update_pict(encoder.rc, encoder.picture, encoder.output.writer);
    rc_update_stats(encoder.rc, encoder.picture, encoder.output.writer.bit_count);
}

reference_kind kind_of_coded_anchor(const encoder_context& encoder, const framebuffer& fb) {
    // A skipped anchor shows the forward reference again, so it is known only if that one is. Any
    // other is known if it was reconstructed. A pre-coded picture gets here only when
    // code_from_bytes has chosen to code it anew, hence `recoded`.
    const bool known = encoder.picture.skip_mode == not_skipped
                           ? encoder.picture.reconstruct
                           : encoder.stages->references.is_known(forward);
    return !known               ? reference_kind::unknown
           : fb.is(fb_precoded) ? reference_kind::recoded
                                : reference_kind::exact;
}

bool write_picture(encoder_context& encoder, const framebuffer& fb) {
    coding_stages& stages = *encoder.stages;
    stream_output& output = encoder.output;
    picture_params& picture = encoder.picture;
    const picture_job job{encoder.sequence,
                          picture,
                          stages.kernels,
                          stages.quant,
                          stages.motion_stats,
                          stages.mb_info.data(),
                          stages.prediction_buffer,
                          fb.frame.view(),
                          stages.references.recon_target(picture.picture_coding_type).origins(),
                          stages.band_count,
                          wrapping_add(picture.display_number, encoder.time_code_offset),
                          fb.cargo.user_data.get()};
    // start_search_ahead is an argument, so it has returned before the writer begins. If writing
    // fails, the error is noted and neither rate control nor the reference set is updated.
    if (!put_picture_threaded(stages.writer, job,
                              {output.writer, output.unit, encoder.rc, encoder.print},
                              stages.workers, start_search_ahead(encoder))) {
        output.error_reported = output.writer.error;
        return false;
    }
    account_for_picture(encoder);
    rc_update_model(encoder.rc, picture, stages.motion_stats);
    // Settled only now that the picture is written. A B picture is no reference and leaves the set
    // as it was.
    if (is_anchor(picture.picture_coding_type))
        stages.references.settle(kind_of_coded_anchor(encoder, fb));
    return true;
}

// An anchor repeats the one before it; a B picture the nearer of its two.
int nearer_reference(const picture_params& picture) {
    // With three B pictures the integer half is 1, so index 0 repeats forward and indices 1 and 2
    // backward. A lone B picture has half 0 and repeats backward.
    const bool later_half =
        picture.picture_coding_type == b_picture && picture.b_index >= picture.pending_b_count / 2;
    return later_half ? repeat_backward : repeat_forward;
}

bool code_from_pixels(encoder_context& encoder, const framebuffer& fb) {
    picture_params& picture = encoder.picture;
    // Planned after the pass has written its headers, so that their bits are part of the sum.
    plan_target_bits(*encoder.stages->planner, picture,
                     user_data_bits(encoder.sequence, fb.cargo.user_data.get()),
                     unit_header_bits(encoder, fb));
    if (picture.skip_mode == not_skipped && plan_must_skip(*encoder.stages->planner, picture)) {
        // For a B picture that leads a closed GOP, set_skip_mode turns a forward choice into a
        // backward one. The macroblock records still describe an unskipped picture, so they must
        // be made again before writing.
        set_skip_mode(picture, nearer_reference(picture));
        if (!estimate_motion(encoder, fb))
            return false;
    }
    return write_picture(encoder, fb);
}

bool code_from_bytes(encoder_context& encoder, framebuffer& fb) {
    const int target = plan_target_bits(*encoder.stages->planner, encoder.picture, 0,
                                        unit_header_bits(encoder, fb));
    // The source's bytes are either kept whole or given up, in which case the picture is coded
    // like any other and write_picture does the accounting.
    if (!keeps_precoded(encoder, fb, target))
        return write_picture(encoder, fb);
    if (!put_precoded(encoder, fb))
        return false;
    // Copied bytes do not pass through write_picture, so rate control has to be told of them here.
    // The rate model is not updated on this path.
    account_for_picture(encoder);
    return true;
}

bool code_picture_layer(encoder_context& encoder, framebuffer& fb) {
    if (!(fb.is(fb_precoded) ? code_from_bytes(encoder, fb) : code_from_pixels(encoder, fb)))
        return false;
    // Rate control can only ask for a stop; the request becomes the encoder's own abort here. An
    // abort that was already set also ends coding, even if the picture was written.
    if (encoder.rc.abort_requested)
        encoder.abort = 1;
    return encoder.abort == 0;
}

// A picture that passes through undecoded has black planes, and no reconstruction.
bool holds_picture(const encoder_context& encoder, const framebuffer& fb) {
    return fb.is(fb_has_pixels) && !passes_undecoded(encoder, fb);
}

// Gives an output record back, with the frame in it if that is `valid`.
void serve_output(const encoder_context& encoder, lent<host_picture_buffer> record,
                  const ref_frame& frame, bool valid) {
    // When there is no valid frame nothing is delivered, and the record ends with this call's
    // parameter.
    if (valid)
        deliver_picture(std::move(record), frame, encoder.sequence,
                        encoder.picture.progressive_frame);
}

// A skipped B picture is not reconstructed: it looks like the reference that it repeats.
void measure_picture(encoder_context& encoder, const framebuffer& fb) {
    coding_stages& stages = *encoder.stages;
    const reference_set& references = stages.references;
    const picture_params& picture = encoder.picture;
    const_plane_set shown = references.recon_target(picture.picture_coding_type).view();
    if (picture.picture_coding_type == b_picture && picture.skip_mode != not_skipped)
        shown = picture.skip_mode == repeat_forward ? references.forward_reference().recon
                                                    : references.backward_reference().recon;
    print_snr(stages.statistics, encoder.sequence, picture, fb.frame.view(), shown);
    print_picture_stats(stages.statistics, encoder.sequence.geometry, stages.mb_info.span());
}

// Codes a frame, or one field.
bool code_picture_pass(encoder_context& encoder, framebuffer& fb) {
    coding_stages& stages = *encoder.stages;
    picture_params& picture = encoder.picture;
    const bit_writer& writer = encoder.output.writer;

    // When both fields of the reference are alike, whole-frame prediction loses nothing. The flag
    // limits macroblocks to frame prediction and frame DCT, so it must be set before they are
    // decided.
    if (repeats_a_repeated_picture(encoder))
        picture.frame_pred_frame_dct = true;
    // check_scene may turn a P picture into an I. What depends on the type, open_gop above all,
    // therefore comes after it.
    if (!decide_macroblocks(encoder, fb) || !check_scene(encoder, fb))
        return false;
    serve_output(encoder, std::move(fb.cargo.source_output), fb.frame, holds_picture(encoder, fb));

    encoder.progress.times = picture_timestamps(encoder.sequence, picture, encoder.time_code_offset,
                                                encoder.progress.coded_count);
    announce_picture(encoder);
    if (picture.picture_coding_type == i_picture)
        open_gop(encoder, fb);
    // set_motion_params asks for a reconstruction of a B picture only for statistics, so a host
    // that wants one needs the flag raised here, before coding.
    if (fb.cargo.recon_output)
        picture.reconstruct = true;
    // `writer` is a reference, so the count already holds what open_gop wrote. Placed earlier, the
    // check would miss those header bits.
    rc_check_vbv(encoder.rc, picture, writer.bit_count);
    rc_vbv_level_start(encoder.rc, picture, writer.bit_count);
    if (!code_picture_layer(encoder, fb))
        return false;

    const ref_frame& recon = stages.references.recon_target(picture.picture_coding_type);
    report_vbv_fullness(encoder);
    serve_output(encoder, std::move(fb.cargo.recon_output), recon,
                 holds_picture(encoder, fb) && picture.reconstruct);
    // Released only after the picture layer, which may still copy the source's bytes.
    if (fb.is(fb_precoded))
        release_precoded(encoder, fb);
    report_frame(encoder, fb.cargo.callback);
    if (!plan_picture_done(*stages.planner, picture))
        return false;

    if (encoder.sequence.statistics || stages.statistics.text_output)
        measure_picture(encoder, fb);
    return true;
}

// The second field of an I frame is predicted from the first.
bool code_field_pair(encoder_context& encoder, framebuffer& fb) {
    picture_params& picture = encoder.picture;
    picture.picture_structure = picture.top_field_first ? top_field : bottom_field;
    if (!code_picture_pass(encoder, fb))
        return false;
    picture.picture_structure = picture.top_field_first ? bottom_field : top_field;
    if (picture.picture_coding_type == i_picture) {
        picture.picture_coding_type = p_picture;
        set_searches(picture, encoder.sequence);
    }
    return code_picture_pass(encoder, fb);
}

} // namespace

bool code_picture(encoder_context& encoder, int ring_index) {
    // `ring_index` must refer to a picture that the queue still holds.
    framebuffer& fb = *source_queue_record(encoder.queue, ring_index);
    picture_params& picture = encoder.picture;
    picture.display_number = fb.frame_number;
    picture.cadence_number =
        wrapping_add(encoder.stages->planner->frame_number_base, fb.frame_number);
    set_motion_params(picture, encoder.progress, encoder.sequence);
    if (fb.is(fb_precoded)) {
        // Its source may go on with P pictures even where this stream would not.
        picture.reconstruct |= is_anchor(picture.picture_coding_type);
        // A pre-coded picture carries its own content, so a repeat that was asked for is dropped.
        picture.skip_mode = not_skipped;
    } else {
        set_skip_mode(picture, picture.skip_mode);
        preprocess_picture(encoder, ring_index);
    }

    if (encoder.sequence.fieldpic) {
        if (!code_field_pair(encoder, fb))
            return false;
    } else {
        apply_pulldown(picture, encoder.sequence);
        if (!code_picture_pass(encoder, fb))
            return false;
    }
    // Counted once per frame, also for a field pair, so that temporal references advance by
    // frames. A picture that failed is not counted.
    ++encoder.progress.coded_count;
    if (encoder.sequence.statistics)
        report_statistics(encoder);
    return true;
}

} // namespace zentra
