// The loop over the macroblocks of one slice, coded and skipped.
#pragma once

#include "decoder/decoder.h"

namespace zentra {

// Goes on at the state's mb_address, which lies below mb_count. Returns decode_ok at the slice's
// end or, with bitstream_error set, at a bad code; decode_end after the picture's last macroblock;
// and decode_needs_slice when the data is short, after which another call resumes the slice.
decode_result decoder_decode_slice(decoder_context& context, decoder_state& state);

} // namespace zentra
