// What happens to a picture before any of it is written: pre-processing, the choice of every
// macroblock's prediction, and the scene check. Runs on the encoding thread, for encoder.picture.
#pragma once

namespace zentra {

struct encoder_context;
struct framebuffer;

// Makes the planes of a picture that is not pre-coded final: filled, if it has no data, or
// filtered.
void preprocess_picture(encoder_context& encoder, int ring_index);

// Fills the macroblock records and the prediction buffer, unless the picture passes undecoded.
[[nodiscard]] bool decide_macroblocks(encoder_context& encoder, framebuffer& fb);

// The search alone, which must be repeated when the picture's type or skip_mode has changed.
[[nodiscard]] bool estimate_motion(encoder_context& encoder, const framebuffer& fb);

// Shows the planner what motion estimation found. At a scene cut a P picture may become an I.
[[nodiscard]] bool check_scene(encoder_context& encoder, const framebuffer& fb);

} // namespace zentra
