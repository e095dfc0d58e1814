#include "engine/picture_analysis.h"

#include "engine/encoder_context.h"
#include "engine/prefilters.h"
#include "motion/activity.h"

#include <algorithm>

namespace zentra {
namespace {

void fill_from_previous(encoder_context& encoder, int ring_index) {
    framebuffer& fb = *source_queue_record(encoder.queue, ring_index);
    // Walks back through the ring until a picture with pixels turns up or source_queue_record has
    // no more to give.
    while (const framebuffer* previous = source_queue_record(encoder.queue, --ring_index)) {
        if (previous->is(fb_has_pixels)) {
            repeat_picture(fb.frame, previous->frame, encoder.sequence,
                           encoder.picture.progressive_frame);
            // With fb_has_pixels set, the copy can itself be repeated, so a run of empty pictures
            // needs no walk back to the first.
            fb.state |= fb_has_pixels | fb_repeated;
            return;
        }
    }
    encoder.print.err_printf(no_picture_to_repeat);
}

void map_anchor(encoder_context& encoder, const framebuffer& fb) {
    if (is_anchor(encoder.picture.picture_coding_type))
        prepare_reference(encoder.stages->motion, encoder.sequence.geometry,
                          fb.frame.planes[plane_y].origin, encoder.stages->workers,
                          encoder.stages->band_count);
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
    // A search made ahead may have used the unknown references. Dropping it keeps
    // take_search_ahead from bringing its results in over the intra decisions made below.
    stages.ahead.search.reset();
    const int mb_width = encoder.sequence.geometry.mb_width;
    int index = 0;
    for (mb_record& mb : stages.mb_info.span()) {
        mb = {.flags = mb_decided, .mb_type = mb_intra, .dmvector = {}};
        // The index runs row by row. In a picture 45 macroblocks wide, index 47 is column 2 of row
        // 1, so the activity is measured at pixel (32, 16).
        mb_activity(stages.kernels, encoder.sequence, picture, fb.frame.view(),
                    {index % mb_width * mb_size, index / mb_width * mb_size}, mb);
        ++index;
    }
}

} // namespace

// An anchor's block-mean map is made before the filters run. They see the previous picture's
// progressive_frame, which differs from this one's only at the start of a stream with pulldown.
void preprocess_picture(encoder_context& encoder, int ring_index) {
    const framebuffer& fb = *source_queue_record(encoder.queue, ring_index);
    const picture_params& picture = encoder.picture;
    const bool anchor = is_anchor(picture.picture_coding_type);
    // A skipped picture that is no anchor and is not kept needs no pixels, so the copy is saved.
    if (fb.is(fb_no_data) && (anchor || picture.skip_mode == not_skipped || fb.is(fb_kept)))
        fill_from_previous(encoder, ring_index);
    map_anchor(encoder, fb);
    // fill_from_previous adds state bits but leaves fb_no_data set, so a repeated picture stops
    // here too and is not filtered.
    if (fb.is(fb_no_data))
        return;
    filter_noise(fb.frame, encoder.sequence, picture.progressive_frame);
    if (fb.cargo.put_flags & ZENTRA_PUT_LOW_PASS)
        std::ranges::for_each(fb.frame.planes, low_pass);
}

bool decide_macroblocks(encoder_context& encoder, framebuffer& fb) {
    if (fb.is(fb_precoded)) {
        if (!decode_precoded(encoder, fb))
            return false;
        // preprocess_picture mapped this anchor while its frame was still black, so the map is
        // made again from the decoded pixels.
        map_anchor(encoder, fb);
    }
    if (passes_undecoded(encoder, fb))
        return true;
    avoid_unknown_references(encoder, fb);
    return estimate_motion(encoder, fb);
}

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

bool check_scene(encoder_context& encoder, const framebuffer& fb) {
    coding_stages& stages = *encoder.stages;
    picture_params& picture = encoder.picture;
    if (picture.skip_mode != not_skipped)
        return true;
    // The put's flag reverses the sequence's setting for this one picture: a recode is allowed if
    // exactly one of the two is set.
    const bool inverted = (fb.cargo.put_flags & ZENTRA_PUT_SCENE_CHECK) != 0;
    const bool may_recode = picture.picture_coding_type == p_picture && !fb.is(fb_precoded) &&
                            encoder.sequence.has_flag(ZENTRA_VIDEO_SCENE_CHECK) != inverted;
    // Called even if may_recode is false, so that the planner gets the statistics of each picture
    // that is not skipped.
    if (!plan_check_picture(*stages.planner, picture, stages.motion_stats, may_recode))
        return true;

    picture.picture_coding_type = i_picture;
    // The parameters depend on the coding type, and the search on both, so the order of type,
    // parameters and search has to stay.
    set_motion_params(picture, encoder.progress, encoder.sequence);
    if (!estimate_motion(encoder, fb))
        return false;
    // Gives the planner the statistics of the new search in place of the P picture's. With
    // recoding ruled out, the result has no use.
    plan_check_picture(*stages.planner, picture, stages.motion_stats, false);
    return true;
}

} // namespace zentra
