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
#include <memory>
#include <span>

namespace zentra {

struct alignas(cache_line) slice_context {
    row_range rows;
    rc_part rc;
    bit_writer* writer = nullptr; // the output or own_writer; see picture_writer.h
    stream_ptr slice_stream;
    bit_writer own_writer;
    // Where the latest coding into own_writer began each slice's start code, in bytes from the
    // part's first: slice_count of them, in a record with room for one at each macroblock of the
    // picture.
    std::unique_ptr<uint32_t[]> slice_starts;
    uint32_t slice_count = 0;
};

inline std::span<const uint32_t> held_slice_starts(const slice_context& slice) {
    return {slice.slice_starts.get(), slice.slice_count};
}

// The most bytes that one macroblock can take, with a slice header before it.
uint32_t max_macroblock_bytes(const sequence_params& sequence);

// Leaves the part's writer on a byte boundary. Stops early if the writer fails. Coding into
// own_writer, it records the slices' starts afresh.
void code_slice_range(const picture_job& job, slice_context& slice);

} // namespace zentra
