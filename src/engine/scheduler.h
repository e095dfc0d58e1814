// Turns the queue's pictures from display order into coding order: as soon as the planner names an
// anchor, that is coded, and then the B pictures before it. Runs on the encoding thread.
#pragma once

namespace zentra {

struct encoder_context;

// Takes the picture at ring index `newest` into the plan and codes whatever has become due. With
// `flush` it codes the pictures that still wait, up to that one, and ends the stream. Returns the
// engine's status.
int schedule_pictures(encoder_context& encoder, int newest, bool flush);

// The skip_mode of B picture `b_index` in a run of `b_count`.
int b_skip_mode(int skip_level, int b_index, int b_count, bool has_no_data);

} // namespace zentra
