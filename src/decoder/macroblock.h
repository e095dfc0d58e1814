// Reads what precedes a macroblock's coefficients: its address, modes, vectors and pattern. A bad
// code sets the state's bitstream_error and gives a harmless value.
#pragma once

#include "decoder/context.h"

#include <cstdint>

namespace zentra {

// Results of decoder_mb_address_increment that are no increment.
inline constexpr int increment_invalid = -1;    // a bad code, or the budget ran out after an escape
inline constexpr int increment_needs_data = -2; // the budget ran out within stuffing

inline int64_t bits_left(const decoder_bit_reader& reader) {
    return int64_t{8} * reader.bytes_left();
}

// `budget` bounds the bits of the escapes and the stuffing.
int decoder_mb_address_increment(decoder_context& context, decoder_state& state, int64_t budget);
// Without a budget, and with 1 for a bad code.
int decoder_mb_address_increment_unbounded(decoder_context& context, decoder_state& state);

// Fills in all of `mb` that the stream says before the blocks, and updates the state's quantiser
// and vector predictors. False after a bad code.
[[nodiscard]] bool decoder_macroblock_header(decoder_context& context, decoder_state& state,
                                             decoded_macroblock& mb);

} // namespace zentra
