// The raw-picture decoder: MPEG-1 and MPEG-2 video, one picture a call. It reports through results
// and flags, never through messages, and no data can make it touch memory beyond its frames. A
// damaged slice is abandoned, and its macroblocks keep what the frame held. Anything but zero bits
// between a slice's last macroblock and the next start code is damage too.
#pragma once

#include "decoder/context.h"

#include <cstdint>
#include <span>

namespace zentra {

// The kinds of start code, as bits of stop_mask, skip_mask and result_flags.
inline constexpr uint32_t kind_sequence_header = 0x100;
inline constexpr uint32_t kind_extension = 0x200;
inline constexpr uint32_t kind_gop = 0x400;
inline constexpr uint32_t kind_picture = 0x800;
inline constexpr uint32_t kind_user_data = 0x1000;
inline constexpr uint32_t kind_sequence_end = 0x2000;
inline constexpr uint32_t kind_slice = 0x4000;
inline constexpr uint32_t kind_other = 0x8000;
inline constexpr uint32_t kinds_within_picture = kind_extension | kind_user_data | kind_slice;

uint32_t start_code_kind(uint32_t code);

// The other bits of result_flags, beside frame_complete and frame_decoded. All gather until the
// next decoder_reset.
inline constexpr uint32_t result_event = 0x1;
inline constexpr uint32_t result_code_pending = 0x10000;  // a start code is found but not consumed
inline constexpr uint32_t result_picture_done = 0x100000; // a frame, or a second field
inline constexpr int result_errors_shift = 24;            // the current frame's errors

// The first two are also the number of bytes that must be left for the decoder to go on.
enum decode_result : int {
    decode_needs_header = 262, // behind a start code; or there is none
    decode_needs_slice = 768,  // beyond this many, before a macroblock
    decode_ok = 0,
    decode_end = -1 // of a sequence; also of a first field that was whole
};

// So many zeros behind a picture let it be decoded to its end.
inline constexpr int decoder_padding = 1024;

// Decodes until a picture is complete, a start code of stop_mask comes, a sequence ends or the data
// runs out. `data` becomes what is left of it, with which the next call must begin. Its last
// `limit` bytes are padding: a picture that reaches into them is over.
decode_result decoder_decode(decoder_context& context, decoder_state& state,
                             std::span<const uint8_t>& data, int limit);

} // namespace zentra
