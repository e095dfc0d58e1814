// Takes one picture through pre-processing, motion estimation, the headers, rate control and the
// picture writer, and reports on it to the host. Runs on the encoding thread.
#pragma once

#include "engine/timing.h"
#include "mpeg/picture.h"
#include "mpeg/sequence.h"

namespace zentra {

struct encoder_context;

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

// Codes the queue's picture with the type, skip_mode and place in its run that the scheduler has
// put into encoder.picture. Returns false, after a message or an abort, if coding must stop.
[[nodiscard]] bool code_picture(encoder_context& encoder, int ring_index);

} // namespace zentra
