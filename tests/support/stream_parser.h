// Reads the headers of an MPEG-1 or MPEG-2 video stream. It shares no code with the library, so
// that it can judge it. Members carry the names of ISO/IEC 13818-2; extensions are already merged
// in.
#pragma once

#include "support/clips.h"
#include "support/host_streams.h"

#include <optional>
#include <span>
#include <string>

namespace zentra::test {

struct parsed_sequence {
    bool mpeg2 = false;
    picture_format format;
    int aspect_ratio = 0, frame_rate_code = 0;
    double frame_rate = 0;
    int64_t bit_rate = 0;        // bit/s
    int64_t vbv_buffer_size = 0; // bits
    int profile_and_level = 0;
    bool constrained_parameters = false, progressive_sequence = true, low_delay = false;
};

struct parsed_gop {
    bool drop_frame = false;
    int hours = 0, minutes = 0, seconds = 0, pictures = 0;
    bool closed_gop = false, broken_link = false;
};

struct parsed_picture {
    // The unit runs from the first header before the picture to the last stuffing byte after it,
    // and takes in a sequence end code.
    size_t offset = 0, size = 0;
    size_t start_code_offset = 0; // of the picture's own, in the stream

    bool has_sequence_header = false;
    std::optional<parsed_gop> gop;
    std::vector<byte_string> user_data; // of any level, with the stuffing that may follow

    int temporal_reference = 0;
    int display_number = 0; // that, plus the pictures before the GOP
    char type = '?';        // 'I', 'P' or 'B'
    int vbv_delay = 0;
    int intra_dc_precision = 0, picture_structure = 3;
    bool top_field_first = false, repeat_first_field = false, progressive_frame = true;
    int slices = 0;
};

struct parsed_stream {
    parsed_sequence sequence;             // the first header
    std::vector<parsed_picture> pictures; // in coding order
    bool has_end_code = false;            // as the last start code

    std::string coding_order() const;  // "IPBB"
    std::string display_order() const; // "IBBP", with a '?' for a display number that is missing
    // The type of the picture shown as `display_number`. An I picture, and a B picture shown before
    // it, add 'c' or 'o' for whether their GOP is closed: "Bo" may refer to the GOP before. Empty
    // for a picture that is missing.
    std::string type_in_gop(int display_number) const;
    // Bytes over the time that the pictures are shown for, in bit/s.
    double mean_bit_rate() const;
    // How long the picture is shown, in seconds.
    double duration(const parsed_picture& picture) const;
};

// Throws if the next start code, or the end of the stream, cuts a header short.
parsed_stream parse_stream(std::span<const uint8_t> bytes);
// Reads a header that the next start code cuts short on into it, as decoders do, for the judges
// that play streams from elsewhere; throws only if the end of the stream cuts one short.
parsed_stream parse_stream_as_decoders(std::span<const uint8_t> bytes);

} // namespace zentra::test
