// What the picture driver does with a pre-coded picture: decode it, and then either keep its bytes
// or leave it to be coded again from its samples. Runs on the encoding thread.
//
// Kept bytes mean the same as they did in their own stream only under the same matrices and on the
// same references. Where they would not, the picture is coded again, however small it is. Only in
// pass-through mode is every picture kept; the stream then follows the matrices, and the encoder's
// own pictures avoid the references that it does not know.
#pragma once

#include "decoder/context.h"
#include "engine/precoded_records.h"
#include "runtime/memory.h"

namespace zentra {

struct encoder_context;
struct framebuffer;

// Made for an instance's first pre-coded picture. The decoder's matrices are those in force in the
// source; they start as the stream's.
struct precoded_source {
    decoder_context decoder;
    decoder_state state;
    quantiser_matrices announced;  // by the source's last sequence header
    bool has_stream_layout = true; // likewise: its pictures have the stream's macroblocks
    bool closed_gop = true;        // of its last anchor

    // The current picture
    decoder_matrices initial_matrices; // before its own extensions
    macroblock_survey survey;
};

// Whether the picture is passed through without being decoded.
bool passes_undecoded(const encoder_context& encoder, const framebuffer& fb);

// Decodes the picture into its framebuffer, which is black, and into the macroblock records, and
// warns if it is damaged. Fails, with a message, if the decoder cannot be set up.
[[nodiscard]] bool decode_precoded(encoder_context& encoder, framebuffer& fb);

// At any I picture, before its headers: takes over the source's matrices as far as the stream may.
// Returns whether a sequence header is to be written, which it always is after a change.
bool adopt_source_matrices(encoder_context& encoder, const framebuffer& fb, bool header_due);

bool keeps_precoded(const encoder_context& encoder, const framebuffer& fb, int target_bits);

// Writes the picture's bytes, and makes its samples the reconstruction if it was decoded. Fails
// with a message.
[[nodiscard]] bool put_precoded(encoder_context& encoder, framebuffer& fb);

// Drops the bytes from their FIFO, whichever way the picture went.
void release_precoded(encoder_context& encoder, const framebuffer& fb);

} // namespace zentra
