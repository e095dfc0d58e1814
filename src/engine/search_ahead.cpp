/*
 * Guesses the next picture in coding order, searches it in advance and swaps the results in if the
 * guess was right. start_search_ahead copies the current parameters, forecast advances the copy,
 * and the search fills twin arrays, so the current picture's records stay untouched. Once the next
 * picture's parameters are set, take_search_ahead compares them with the forecast and either
 * exchanges the arrays or drops the work. Both calls discard a search that is left over.
 */
#include "engine/search_ahead.h"

#include "engine/encoder_context.h"
#include "runtime/numeric.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace zentra {
namespace {

// Turns `picture` into the one that follows it in coding order, if the GOP runs its regular course.
// Returns that picture's distance in display order from the latest anchor.
int forecast(picture_params& picture, stream_progress progress, const sequence_params& sequence) {
    const bool in_run = picture.picture_coding_type == b_picture;
    const int b_index = in_run ? picture.b_index + 1 : 0;
    // B pictures are displayed before their anchor: with two pending, index 0 and number 4, the
    // anchor is 4 + 2 - 0 = 6.
    const int anchor_number = wrapping_add(picture.display_number,
                                           in_run ? picture.pending_b_count - picture.b_index : 0);
    // Negative while B pictures remain: with two pending it is -2, then -1, and 0 means that a new
    // group begins.
    int distance = b_index - picture.pending_b_count;
    if (distance < 0) {
        picture.picture_coding_type = b_picture;
        picture.b_index = b_index;
    } else {
        const int usual = std::min(sequence.M, sequence.N);
        const int64_t to_last_p =
            int64_t{progress.last_i_display_number} + sequence.N - usual - anchor_number;
        const int to_next_i = sequence.has_flag(ZENTRA_VIDEO_CLOSED_GOPS) ? 1 : usual;
        distance =
            to_last_p > 0 ? static_cast<int>(std::min<int64_t>(usual, to_last_p)) : to_next_i;
        picture.picture_coding_type = to_last_p > 0 ? p_picture : i_picture;
        picture.pending_b_count = distance - 1;
        picture.b_index = 0;
    }
    picture.display_number = wrapping_add(anchor_number, distance);
    set_motion_params(picture, progress, sequence);
    return distance;
}

// Null unless the picture is queued and its planes are final.
const framebuffer* searchable(const encoder_context& encoder, int distance) {
    const sequence_params& sequence = encoder.sequence;
    // `scheduled` is one past the newest picture handed over. With the anchor at 6 and `scheduled`
    // at 9, distance 3 is not there yet. The negative distances of B pictures pass, as those were
    // queued before their anchor.
    if (distance >= ring_wrap(encoder.queue.scheduled - encoder.last_anchor_index) ||
        sequence.prefilter > 0 || sequence.prefilter_strength > 0)
        return nullptr;
    const framebuffer* fb =
        source_queue_record(encoder.queue, encoder.last_anchor_index + distance);
    // A low-pass still to come would change the samples after the search had read them, as the
    // noise filters ruled out above would.
    const bool is_final =
        !fb->is(fb_precoded | fb_no_data) && !(fb->cargo.put_flags & ZENTRA_PUT_LOW_PASS);
    return is_final ? fb : nullptr;
}

// The references and the search's limits follow from these.
auto identity_of(const picture_params& picture) {
    // f_code is left out, because take_search_ahead copies it along with the results.
    return std::tie(picture.display_number, picture.picture_coding_type, picture.prediction_mode,
                    picture.skip_mode, picture.pending_b_count, picture.b_index);
}

} // namespace

bool search_ahead_allocate(search_ahead& ahead, const allocator& heap,
                           const picture_geometry& geometry) {
    return ahead.mb_info.allocate(heap, geometry.mb_count) &&
           ahead.mb_p_info.allocate(heap, geometry.mb_count);
}

picture_search* start_search_ahead(encoder_context& encoder) {
    coding_stages& stages = *encoder.stages;
    search_ahead& ahead = stages.ahead;
    const picture_params& current = encoder.picture;
    ahead.search.reset();
    if (stages.band_count == 1 || current.skip_mode != not_skipped || encoder.rc.skip_level > 0)
        return nullptr;

    ahead.picture = current;
    const framebuffer* fb =
        searchable(encoder, forecast(ahead.picture, encoder.progress, encoder.sequence));
    const int type = ahead.picture.picture_coding_type;
    // The next anchor is searched before the references rotate, so its forward reference is still
    // the backward one. After a current anchor, a P or B picture needs the reconstruction that is
    // only now being made.
    const search_lead lead{.before_rotation = is_anchor(type),
                           .reference_pending =
                               is_anchor(current.picture_coding_type) && type != i_picture};
    // The last part of a constant-size picture may be reconstructed twice.
    if (!fb || (lead.reference_pending && encoder.sequence.constant_picture_size()))
        return nullptr;

    const reference_set& references = stages.references;
    // An anchor gets the twin of mb_p_info, because the stages' array still belongs to the current
    // group. A B picture is part of that group and shares it, which is why take_search_ahead swaps
    // this array for anchors only.
    const motion_job job{encoder.sequence,
                         ahead.picture,
                         fb->frame.view(),
                         lead.before_rotation ? references.backward_reference()
                                              : references.forward_reference(),
                         references.backward_reference(),
                         ahead.mb_info.data(),
                         (lead.before_rotation ? ahead.mb_p_info : stages.mb_p_info).data(),
                         ahead.prediction_buffer,
                         stages.band_count};
    return &ahead.search.emplace(stages.motion, job, lead);
}

bool take_search_ahead(encoder_context& encoder) {
    coding_stages& stages = *encoder.stages;
    search_ahead& ahead = stages.ahead;
    const bool foreseen =
        ahead.search && identity_of(ahead.picture) == identity_of(encoder.picture);
    if (foreseen) {
        // Must come before the swaps, since the search works through pointers into the arrays that
        // change hands.
        ahead.search->finish(encoder.print, stages.motion_stats);
        encoder.picture.f_code = ahead.picture.f_code;
        stages.mb_info.swap(ahead.mb_info);
        std::swap(stages.prediction_buffer, ahead.prediction_buffer);
        if (is_anchor(encoder.picture.picture_coding_type))
            stages.mb_p_info.swap(ahead.mb_p_info);
    }
    ahead.search.reset();
    return foreseen;
}

} // namespace zentra
