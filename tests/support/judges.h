// Two independent decoders that judge our streams, and an independent encoder and real footage to
// compare with. All are other programs, so this is for Linux only. A missing one fails the test.
#pragma once

#include "support/clips.h"
#include "support/host_streams.h"

#include <string>

namespace zentra::test {

struct command_result {
    int status; // the exit status, or -1 after a signal
    byte_string output;
    std::string errors;
};

// Runs a line of shell, with no input.
command_result run_command(const std::string& command);

struct decoded {
    clip pictures;          // in display order, each once, even under pulldown
    std::string complaints; // empty if the decoder found nothing wrong

    bool ok() const { return complaints.empty(); }
};

// Stops at the first thing that it takes for an error.
decoded ffmpeg_decode(std::span<const uint8_t> stream);
// Conceals errors in silence, so compare its pictures. An end code is added if the stream lacks
// one.
decoded mpeg2dec_decode(std::span<const uint8_t> stream);

// What ffprobe lists of the stream under -show_entries, such as "stream=color_space", as lines of
// comma-separated values.
std::string ffprobe_entries(std::span<const uint8_t> stream, const std::string& entries);

// How long ffmpeg plays the stream for, in seconds: the durations that it gives the pictures, with
// their repeated fields.
double ffmpeg_duration(std::span<const uint8_t> stream);
// mpeg2dec's account of the first sequence header: "SEQUENCE MPEG2 MP@HL NTSC SMPTE170M 720x480
// ... display 720x480 pixel 8x9 ...".
std::string mpeg2dec_sequence(std::span<const uint8_t> stream);
// How long mpeg2dec shows the stream for, in seconds: the fields that it counts, at the rate that
// the sequence header gives.
double mpeg2dec_duration(std::span<const uint8_t> stream);

// `options` name the codec and the rest, as in "-c:v mpeg2video -b:v 4M -bf 2". Throws on failure.
byte_string ffmpeg_encode(const clip& source, const std::string& options,
                          const std::string& frame_rate = "25");

// A hand-held shot of a cockatoo, scaled to the format; it starts over after 280 pictures. ffmpeg's
// `filters`, if any, follow the scaling.
clip footage(const picture_format& format, int count, const std::string& filters = "");
// What one of ffmpeg's lavfi sources makes, with its `filters`, which leave pictures of the format.
clip generated(const picture_format& format, int count, const std::string& source,
               const std::string& filters = "");
// ffmpeg's moving test pattern of flat colours, gradients and text (testsrc2), with its `filters`.
clip test_pattern(const picture_format& format, int count, const std::string& filters = "");

} // namespace zentra::test
