// Codes the macroblock rows of one part of a picture, from samples to bits and back to the
// reconstruction. Each part has a thread of its own, which calls nothing of the host's but, for the
// first part, the output stream.
#pragma once

#include "coding/picture_job.h"
#include "ratecontrol/part_control.h"
#include "runtime/bit_writer.h"
#include "runtime/buffstream.h"
#include "runtime/memory.h"

#include <cstdint>

namespace zentra {

struct alignas(cache_line) slice_context {
    row_range rows;
    rc_part rc;
    bit_writer* writer = nullptr; // the output or own_writer; see picture_writer.h
    stream_ptr slice_stream;
    bit_writer own_writer;
};

// The most bytes that one macroblock can take, with a slice header before it.
uint32_t max_macroblock_bytes(const sequence_params& sequence);

// Leaves the part's writer on a byte boundary. Stops early if the writer fails.
void code_slice_range(const picture_job& job, slice_context& slice);

} // namespace zentra
