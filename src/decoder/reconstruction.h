// Turns a decoded macroblock into samples: its prediction is formed in a macroblock_buffer, the
// blocks are added there, and the result goes into the current frame.
#pragma once

#include "decoder/context.h"

namespace zentra {

// The lines of a frame that a picture covers: all of them, or those of its field.
mb_target lines_of_picture(const mb_target& frame, const picture_header& picture);

// True if a vector pointed above or below its reference, and zero stood in for it. A macroblock
// without a direction, outside a P picture, leaves the buffer as it is.
bool decoder_form_predictions(const decoder_context& context, const decoded_macroblock& mb,
                              macroblock_buffer& buffer);

// Transforms the coded blocks, in place, and adds them to the prediction in `buffer`, or for an
// intra macroblock stores them there. Then hands the buffer to the current frame and to the sink.
void decoder_reconstruct(const decoder_context& context, const decoded_macroblock& mb,
                         block* coefficient_blocks, macroblock_buffer& buffer);

// The same for one block whose coefficients are transformed already. The samples go to `to` and
// also to `second`, or back over the prediction.
void decoder_put_block_8x8(const kernel_table& kernels, block_view<uint8_t> to,
                           block_view<uint8_t> second, const block& residual);
void decoder_add_block_8x8(const kernel_table& kernels, block_view<uint8_t> to,
                           block_view<uint8_t> prediction, const block& residual);

// Hands the sink the macroblock at `at` of a 4:2:0 picture.
void decoder_gather_macroblock(const mb_target& sink_planes, mb_position at,
                               const mb_source& picture, mb_sink_fn sink);

inline void decoder_null_sink(const mb_target&, mb_position, const macroblock_buffer&) {}
inline void decoder_null_output(const mb_target&, mb_position, const mb_source&, mb_sink_fn) {}

} // namespace zentra
