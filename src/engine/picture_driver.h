// Takes one picture through pre-processing, motion estimation, the headers, rate control and the
// picture writer, and reports on it to the host. Runs on the encoding thread.
#pragma once

namespace zentra {

struct encoder_context;

// Codes the queue's picture with the type, skip_mode and place in its run that the scheduler has
// put into encoder.picture. Returns false, after a message or an abort, if coding must stop.
[[nodiscard]] bool code_picture(encoder_context& encoder, int ring_index);

} // namespace zentra
