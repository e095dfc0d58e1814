// Encodes a mixture of pre-coded pictures and pictures made of pixels.
#pragma once

#include "support/encode.h"

namespace zentra::test {

struct splice_part {
    picture pixels;
    byte_string coded = {}; // put as a pre-coded picture, unless it is empty
    uint32_t raw_flags = 0;
};

using splice = std::vector<splice_part>;

splice as_pixels(const clip& pictures);
// The frames of a stream in display order, each with the headers before it, any end code after it
// and black pixels.
splice as_precoded(std::span<const uint8_t> stream, uint32_t raw_flags = 0);

splice operator+(splice first, const splice& second);

// No picture is skipped for want of bits, and all reconstructions are asked for.
encoded encode_splice(const mpeg_v_settings& settings, const splice& parts,
                      encode_options options = {});

// Each frame's bytes from its first slice to its last, in display order.
std::vector<byte_string> slice_bytes(std::span<const uint8_t> stream);

} // namespace zentra::test
