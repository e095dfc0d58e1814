#include "engine/picture_driver.h"

#include "engine/encoder_context.h"
#include "engine/host_reports.h"
#include "engine/prefilters.h"
#include "motion/activity.h"
#include "runtime/numeric.h"

#include <algorithm>

namespace zentra {
namespace {

constexpr int time_code_block_bits = 96;
constexpr int start_code_bits = 32;

using axis_pair = std::array<int, 2>;

// ---- The picture's parameters -------------------------------------------------------------------

// A run of B pictures that is longer than M allows reaches entries that no rule has checked.
void set_search(picture_params& picture, int direction, axis_pair f_code, axis_pair range,
                bool is_mpeg2) {
    for (int& code : f_code)
        code = std::clamp(code, 1, is_mpeg2 ? max_f_code : max_mpeg1_f_code);
    if (!is_mpeg2) // one f_code serves both axes
        f_code.fill(std::max(f_code[horizontal], f_code[vertical]));
    picture.f_code[direction] = f_code;
    for (int axis : {horizontal, vertical}) {
        const int limit = (4 << f_code[axis]) - 1;
        picture.vector_limit[direction][axis] = limit;
        picture.search_range[direction][axis] = std::clamp(range[axis], 0, limit);
    }
}

void set_searches(picture_params& picture, const sequence_params& sequence) {
    const int type = picture.picture_coding_type;
    const mpeg_motion_data entry =
        sequence.motion_data[type == b_picture ? picture.b_index + 1 : 0];
    picture.f_code.fill({f_code_unused, f_code_unused});
    picture.search_range.fill({1, 1});
    if (type != i_picture)
        set_search(picture, forward, {entry.forw_hor_f_code, entry.forw_vert_f_code},
                   {entry.sxf, entry.syf}, sequence.is_mpeg2);
    if (type == b_picture)
        set_search(picture, backward, {entry.back_hor_f_code, entry.back_vert_f_code},
                   {entry.sxb, entry.syb}, sequence.is_mpeg2);
}

int prediction_mode_of(const picture_params& picture, const stream_progress& progress) {
    if (picture.picture_coding_type == i_picture)
        return predict_intra;
    if (picture.picture_coding_type == p_picture)
        return predict_forward;
    const bool leads_the_gop = picture.display_number < progress.last_i_display_number;
    return leads_the_gop && progress.closed_gop ? predict_backward_only : predict_both;
}

// A closed GOP must not show a picture of the one before.
void set_skip_mode(picture_params& picture, int skip_mode) {
    const bool backward_only = picture.prediction_mode == predict_backward_only;
    picture.skip_mode = skip_mode == repeat_forward && backward_only ? repeat_backward : skip_mode;
}

// A reference that is itself a doubled field can be repeated as a whole frame.
bool repeats_a_repeated_picture(const encoder_context& encoder) {
    const picture_params& picture = encoder.picture;
    if (picture.picture_coding_type != b_picture || picture.skip_mode == not_skipped)
        return false;
    const int distance = picture.skip_mode == repeat_forward ? picture.pending_b_count + 1 : 0;
    const framebuffer* reference =
        source_queue_record(encoder.queue, encoder.last_anchor_index - distance);
    return reference && reference->is(fb_repeated);
}

// ---- Pre-processing -----------------------------------------------------------------------------

void fill_from_previous(encoder_context& encoder, int ring_index) {
    framebuffer& fb = *source_queue_record(encoder.queue, ring_index);
    while (const framebuffer* previous = source_queue_record(encoder.queue, --ring_index)) {
        if (previous->is(fb_has_pixels)) {
            repeat_picture(fb.frame, previous->frame, encoder.sequence,
                           encoder.picture.progressive_frame);
            fb.state |= fb_has_pixels | fb_repeated;
            return;
        }
    }
    encoder.print.err_printf("can't insert! previous framebuffer does not exists!\n");
}

void map_anchor(encoder_context& encoder, const framebuffer& fb) {
    if (is_anchor(encoder.picture.picture_coding_type))
        prepare_reference(encoder.stages->motion, encoder.sequence.geometry,
                          fb.frame.planes[plane_y].origin, encoder.stages->workers,
                          encoder.stages->band_count);
}

// An anchor's block-mean map is made before the filters run. They see the previous picture's
// progressive_frame, which differs from this one's only at the start of a stream with pulldown.
void preprocess_picture(encoder_context& encoder, int ring_index) {
    const framebuffer& fb = *source_queue_record(encoder.queue, ring_index);
    const picture_params& picture = encoder.picture;
    const bool anchor = is_anchor(picture.picture_coding_type);
    if (fb.is(fb_no_data) && (anchor || picture.skip_mode == not_skipped || fb.is(fb_kept)))
        fill_from_previous(encoder, ring_index);
    map_anchor(encoder, fb);
    if (fb.is(fb_no_data))
        return;
    filter_noise(fb.frame, encoder.sequence, picture.progressive_frame);
    if (fb.cargo.put_flags & ZENTRA_PUT_LOW_PASS)
        std::ranges::for_each(fb.frame.planes, low_pass);
}

// ---- One pass -----------------------------------------------------------------------------------

bool estimate_motion(encoder_context& encoder, const framebuffer& fb) {
    if (take_search_ahead(encoder))
        return true;
    coding_stages& stages = *encoder.stages;
    const motion_job job{encoder.sequence,
                         encoder.picture,
                         fb.frame.view(),
                         stages.references.forward_reference(),
                         stages.references.backward_reference(),
                         stages.mb_info.data(),
                         stages.mb_p_info.data(),
                         stages.prediction_buffer,
                         stages.band_count};
    return estimate_picture_motion(stages.motion, job, stages.workers, encoder.print,
                                   stages.motion_stats);
}

// Nothing may be predicted from a picture that decoders hold and the encoder does not. A B picture
// makes do with its later reference if it can; otherwise every macroblock is intra.
void avoid_unknown_references(encoder_context& encoder, const framebuffer& fb) {
    coding_stages& stages = *encoder.stages;
    picture_params& picture = encoder.picture;
    if (picture.picture_coding_type == i_picture || picture.skip_mode != not_skipped ||
        (stages.references.is_known(forward) && stages.references.is_known(backward)))
        return;
    if (picture.picture_coding_type == b_picture && stages.references.is_known(backward)) {
        picture.prediction_mode = predict_backward_only;
        return;
    }
    stages.ahead.search.reset();
    const int mb_width = encoder.sequence.geometry.mb_width;
    for (int index = 0; mb_record & mb : stages.mb_info.span()) {
        mb = {.flags = mb_decided, .mb_type = mb_intra, .dmvector = {}};
        mb_activity(stages.kernels, encoder.sequence, picture, fb.frame.view(),
                    {index % mb_width * mb_size, index / mb_width * mb_size}, mb);
        ++index;
    }
}

bool decide_macroblocks(encoder_context& encoder, framebuffer& fb) {
    if (fb.is(fb_precoded)) {
        if (!decode_precoded(encoder, fb))
            return false;
        map_anchor(encoder, fb);
    }
    if (passes_undecoded(encoder, fb))
        return true;
    avoid_unknown_references(encoder, fb);
    return estimate_motion(encoder, fb);
}

// Shows the planner what motion estimation found. At a scene cut a P picture may become an I.
bool check_scene(encoder_context& encoder, const framebuffer& fb) {
    coding_stages& stages = *encoder.stages;
    picture_params& picture = encoder.picture;
    if (picture.skip_mode != not_skipped)
        return true;
    const bool inverted = (fb.cargo.put_flags & ZENTRA_PUT_SCENE_CHECK) != 0;
    const bool may_recode = picture.picture_coding_type == p_picture && !fb.is(fb_precoded) &&
                            encoder.sequence.has_flag(ZENTRA_VIDEO_SCENE_CHECK) != inverted;
    if (!plan_check_picture(*stages.planner, picture, stages.motion_stats, may_recode))
        return true;

    picture.picture_coding_type = i_picture;
    set_motion_params(picture, encoder.progress, encoder.sequence);
    if (!estimate_motion(encoder, fb))
        return false;
    plan_check_picture(*stages.planner, picture, stages.motion_stats, false);
    return true;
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
    if (adopt_source_matrices(encoder, fb, sequence_header_due(encoder)))
        put_sequence_header(output.writer, output.unit, encoder.sequence, encoder.rc.rc_bit_rate,
                            output.user_data);
    progress.closed_gop = plan_closed_gop(planner);
    put_gop_header(output.writer, output.unit, encoder.sequence, first_picture,
                   progress.closed_gop);
    plan_gop_start(planner);
}

int64_t user_data_bits(const sequence_params& sequence, const user_data_record* user_data) {
    return (sequence.has_flag(ZENTRA_VIDEO_TIME_CODES) ? time_code_block_bits : 0) +
           (user_data ? start_code_bits + int64_t{8} * std::max(user_data->length, 0) : 0);
}

void account_for_picture(encoder_context& encoder) {
    rc_update_pict(encoder.rc, encoder.picture, encoder.output.writer);
    rc_update_stats(encoder.rc, encoder.picture, encoder.output.writer.bit_count);
}

reference_kind kind_of_coded_anchor(const encoder_context& encoder, const framebuffer& fb) {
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
    if (!put_picture_threaded(stages.writer, job,
                              {output.writer, output.unit, encoder.rc, encoder.print},
                              stages.workers, start_search_ahead(encoder))) {
        output.error_reported = output.writer.error;
        return false;
    }
    account_for_picture(encoder);
    rc_update_model(encoder.rc, picture, stages.motion_stats);
    if (is_anchor(picture.picture_coding_type))
        stages.references.settle(kind_of_coded_anchor(encoder, fb));
    return true;
}

bool code_from_pixels(encoder_context& encoder, const framebuffer& fb) {
    picture_params& picture = encoder.picture;
    plan_target_bits(*encoder.stages->planner, picture,
                     user_data_bits(encoder.sequence, fb.cargo.user_data.get()));
    if (encoder.rc.skip_level == skip_all_but_i && picture.picture_coding_type != i_picture &&
        picture.skip_mode == not_skipped) {
        set_skip_mode(picture, repeat_forward);
        if (!estimate_motion(encoder, fb))
            return false;
    }
    return write_picture(encoder, fb);
}

bool code_from_bytes(encoder_context& encoder, framebuffer& fb) {
    if (!keeps_precoded(encoder, fb, plan_target_bits(*encoder.stages->planner, encoder.picture)))
        return write_picture(encoder, fb);
    if (!put_precoded(encoder, fb))
        return false;
    account_for_picture(encoder);
    return true;
}

bool code_picture_layer(encoder_context& encoder, framebuffer& fb) {
    if (!(fb.is(fb_precoded) ? code_from_bytes(encoder, fb) : code_from_pixels(encoder, fb)))
        return false;
    if (encoder.rc.abort_requested)
        encoder.abort = 1;
    return encoder.abort == 0;
}

// Gives an output record back, with the frame in it if that is `valid`.
void serve_output(const encoder_context& encoder, lent<host_picture_buffer> record,
                  const ref_frame& frame, bool valid) {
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

    if (repeats_a_repeated_picture(encoder))
        picture.frame_pred_frame_dct = true;
    if (!decide_macroblocks(encoder, fb) || !check_scene(encoder, fb))
        return false;
    serve_output(encoder, std::move(fb.cargo.source_output), fb.frame, fb.is(fb_has_pixels));

    encoder.progress.times = picture_timestamps(encoder.sequence, picture, encoder.time_code_offset,
                                                encoder.progress.coded_count);
    announce_picture(encoder);
    if (picture.picture_coding_type == i_picture)
        open_gop(encoder, fb);
    if (fb.cargo.recon_output)
        picture.reconstruct = true;
    rc_check_vbv(encoder.rc, picture, writer.bit_count);
    rc_vbv_level_start(encoder.rc, picture, writer.bit_count);
    if (!code_picture_layer(encoder, fb))
        return false;

    const ref_frame& recon = stages.references.recon_target(picture.picture_coding_type);
    report_vbv_fullness(encoder);
    serve_output(encoder, std::move(fb.cargo.recon_output), recon,
                 fb.is(fb_has_pixels) && picture.reconstruct);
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

void set_motion_params(picture_params& picture, stream_progress& progress,
                       const sequence_params& sequence) {
    if (picture.picture_coding_type == i_picture) {
        progress.gop_base = progress.coded_count;
        progress.last_i_display_number = picture.display_number;
    }
    set_searches(picture, sequence);
    picture.temporal_reference = wrapping_sub(picture.display_number, progress.gop_base);
    picture.prediction_mode = prediction_mode_of(picture, progress);
    picture.reconstruct =
        sequence.statistics || (is_anchor(picture.picture_coding_type) && sequence.N != 1);

    const int type = picture.type_index();
    picture.frame_pred_frame_dct = sequence.frame_pred_frame_dct_tab[type];
    picture.q_scale_type = sequence.q_scale_type_tab[type];
    picture.intra_vlc_format = sequence.intra_vlc_format_tab[type];
    picture.alternate_scan = sequence.alternate_scan_tab[type];
}

bool code_picture(encoder_context& encoder, int ring_index) {
    framebuffer& fb = *source_queue_record(encoder.queue, ring_index);
    picture_params& picture = encoder.picture;
    picture.display_number = fb.frame_number;
    picture.cadence_number =
        wrapping_add(encoder.stages->planner->frame_number_base, fb.frame_number);
    set_motion_params(picture, encoder.progress, encoder.sequence);
    if (fb.is(fb_precoded)) {
        // Its source may go on with P pictures even where this stream would not.
        picture.reconstruct |= is_anchor(picture.picture_coding_type);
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
    ++encoder.progress.coded_count;
    if (encoder.sequence.statistics)
        report_statistics(encoder);
    return true;
}

} // namespace zentra
