// Small legal streams, written bit by bit, whose macroblocks take modes, vectors and coefficients
// at random. They reach the syntax that neither our encoder nor ffmpeg's ever writes.
#pragma once

#include "support/clips.h"
#include "support/host_streams.h"

#include <string>

namespace zentra::test {

struct random_stream_options {
    picture_format format = {96, 128}; // the height is a multiple of 32
    bool mpeg2 = true;                 // and then interlaced, with every motion type
    bool field_pairs = false;
    bool concealment_vectors = false;
    bool matrix_extension = false; // in the second picture; in 4:2:2 and 4:4:4 also for chroma
    bool full_pel = false;         // MPEG-1
    std::string coding_order = "IPPBBPB";
    uint32_t seed = 1;
};

// One closed GOP at 25 Hz, between a sequence header and an end code.
byte_string random_stream(const random_stream_options& options);

} // namespace zentra::test
