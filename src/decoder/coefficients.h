// Reads a macroblock's blocks and dequantises them on the way (ISO/IEC 13818-2, 7.2 to 7.4).
#pragma once

#include "decoder/context.h"

namespace zentra {

void decoder_clear_blocks(block* blocks, int count);

// Fills geometry.block_count blocks, of which those outside the macroblock's pattern are zero, and
// updates the DC predictors. False, with the state's bitstream_error set, after a bad code.
[[nodiscard]] bool decoder_read_blocks(decoder_context& context, decoder_state& state,
                                       const decoded_macroblock& mb, block* coefficient_blocks);

} // namespace zentra
