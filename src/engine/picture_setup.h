// The parameters that follow from a picture's type and its place in the stream. They are set on the
// encoding thread.
#pragma once

#include "engine/timing.h"
#include "mpeg/picture.h"
#include "mpeg/sequence.h"

namespace zentra {

struct stream_progress {
    int coded_count = 0; // frames before the current one
    int gop_base = 0;    // display number of the GOP's first picture
    int last_i_display_number = 0;
    bool closed_gop = false;
    bool continues_a_stream = false; // from a start picture
    picture_times times;             // of the current picture
};

// Sets everything in `picture` that follows from its type and display number. An I picture opens a
// GOP in `progress`.
void set_motion_params(picture_params& picture, stream_progress& progress,
                       const sequence_params& sequence);

// The part of that which limits the search: f_codes, vector limits and ranges.
void set_searches(picture_params& picture, const sequence_params& sequence);

// Call it once the prediction mode is set.
void set_skip_mode(picture_params& picture, int skip_mode);

} // namespace zentra
