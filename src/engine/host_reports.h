// What the host hears about each picture, through its stream and its callback, in the order of
// these declarations. The encoding thread sends it.
#pragma once

#include "runtime/printers.h"
#include "zentra_video.h"

namespace zentra {

struct encoder_context;
struct stream_output;

// Before anything of the unit is written. `first_picture` is the count in the GOP's time code.
void announce_picture(const encoder_context& encoder);
void announce_gop(const encoder_context& encoder, int first_picture);

// After the picture
void report_vbv_fullness(const encoder_context& encoder);
void report_frame(const encoder_context& encoder, const frame_callback_record& request);
void report_statistics(const encoder_context& encoder);

// Hands the unit's last bytes to the host, with its picture_info. Returns check_output.
[[nodiscard]] bool finish_unit(encoder_context& encoder);

// Whether the host's stream has taken every byte so far. If not, says so, once for the stream.
bool check_output(stream_output& output, const printers& print);

} // namespace zentra
