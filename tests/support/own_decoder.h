// The library's own decoder, run over a whole stream. It is no judge of our streams, but once the
// judges have vouched for it, it stands in where they cannot run.
#pragma once

#include "support/clips.h"

#include <span>

namespace zentra::test {

struct own_decoding {
    clip pictures;   // in display order; those that were not decoded are left out
    int damaged = 0; // pictures with errors, or without their last macroblock
};

struct own_decoder_options {
    size_t piece = 1 << 20; // the bytes that are added whenever the decoder asks for more
    bool simd = true;
    int skip_level = 0;
};

own_decoding own_decode(std::span<const uint8_t> stream, const own_decoder_options& options = {});

} // namespace zentra::test
