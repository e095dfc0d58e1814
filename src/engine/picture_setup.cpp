#include "engine/picture_setup.h"

#include "runtime/numeric.h"

#include <algorithm>
#include <array>

namespace zentra {
namespace {

using axis_pair = std::array<int, 2>;

// A run of B pictures that is longer than M allows reaches entries that no rule has checked.
void set_search(picture_params& picture, int direction, axis_pair f_code, axis_pair range,
                bool is_mpeg2) {
    for (int& code : f_code)
        code = std::clamp(code, 1, is_mpeg2 ? max_f_code : max_mpeg1_f_code);
    if (!is_mpeg2) // one f_code serves both axes
        f_code.fill(std::max(f_code[horizontal], f_code[vertical]));
    picture.f_code[direction] = f_code;
    for (int axis : {horizontal, vertical}) {
        // f_code 1 gives a limit of 7, and 3 gives 31. In MPEG-1, codes 2 and 3 have both become 3
        // by now, so both axes get 31.
        const int limit = (4 << f_code[axis]) - 1;
        picture.vector_limit[direction][axis] = limit;
        picture.search_range[direction][axis] = std::clamp(range[axis], 0, limit);
    }
}

int prediction_mode_of(const picture_params& picture, const stream_progress& progress) {
    if (picture.picture_coding_type == i_picture)
        return predict_intra;
    if (picture.picture_coding_type == p_picture)
        return predict_forward;
    const bool leads_the_gop = picture.display_number < progress.last_i_display_number;
    return leads_the_gop && progress.closed_gop ? predict_backward_only : predict_both;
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
    // Statistics measure the reconstruction against the source, so they need one of B pictures
    // too.
    picture.reconstruct =
        sequence.statistics || (is_anchor(picture.picture_coding_type) && sequence.N != 1);

    const int type = picture.type_index();
    picture.frame_pred_frame_dct = sequence.frame_pred_frame_dct_tab[type];
    picture.q_scale_type = sequence.q_scale_type_tab[type];
    picture.intra_vlc_format = sequence.intra_vlc_format_tab[type];
    picture.alternate_scan = sequence.alternate_scan_tab[type];
}

void set_searches(picture_params& picture, const sequence_params& sequence) {
    const int type = picture.picture_coding_type;
    const mpeg_motion_data entry =
        sequence.motion_data[type == b_picture ? picture.b_index + 1 : 0];
    // Reset first, because set_search writes only the directions that the type uses.
    picture.f_code.fill({f_code_unused, f_code_unused});
    picture.search_range.fill({1, 1});
    if (type != i_picture)
        set_search(picture, forward, {entry.forw_hor_f_code, entry.forw_vert_f_code},
                   {entry.sxf, entry.syf}, sequence.is_mpeg2);
    if (type == b_picture)
        set_search(picture, backward, {entry.back_hor_f_code, entry.back_vert_f_code},
                   {entry.sxb, entry.syb}, sequence.is_mpeg2);
}

// A closed GOP must not show a picture of the one before.
void set_skip_mode(picture_params& picture, int skip_mode) {
    const bool backward_only = picture.prediction_mode == predict_backward_only;
    picture.skip_mode = skip_mode == repeat_forward && backward_only ? repeat_backward : skip_mode;
}

} // namespace zentra
