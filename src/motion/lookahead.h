// While a row of macroblocks is searched, brings into the cache what the row below will be the
// first to read, and what the next macroblocks will write. Any thread may call it.
#pragma once

#include "motion/motion_pass.h"
#include "runtime/prefetch.h"

#include <algorithm>

namespace zentra {

// One macroblock's share of that.
[[gnu::always_inline]] inline void prefetch_next_row(const motion_pass& pass, const motion_job& job,
                                                     mb_position at) {
    constexpr int luma_bytes = mb_size * mb_size;
    const picture_geometry& geometry = job.sequence.geometry;
    const int column = at.x / mb_size;
    const auto start_of_row = [&](int y) {
        return ptrdiff_t{std::min(y, geometry.coded_height - mb_size)} * geometry.coded_width;
    };
    const ptrdiff_t below = start_of_row(at.y + mb_size);
    prefetch_piece(job.current[plane_y] + below, column, luma_bytes);

    const int chroma_shift = chroma_444 - geometry.chroma_format; // of a plane's size
    for (const direction_index direction : both_directions) {
        if (!(usable_directions(job.picture) & direction_bit(direction)))
            continue;
        const auto& [source, recon] =
            direction == forward ? job.forward_reference : job.backward_reference;
        prefetch_piece(recon[plane_y] + below, column, luma_bytes);
        for (const plane_index plane : {plane_cb, plane_cr})
            prefetch_piece(recon[plane] + (below >> chroma_shift), column,
                           luma_bytes >> chroma_shift);

        const search_direction& search = pass.directions[direction];
        const ptrdiff_t range_edge = start_of_row(at.y + mb_size + search.range.y);
        prefetch_piece(source[plane_y] + range_edge, column, luma_bytes);
        if (search.reference.mean_map)
            prefetch_piece(search.reference.mean_map + range_edge, column, luma_bytes);
    }
}

// A store that misses the cache holds up all those behind it, the stack's too.
[[gnu::always_inline]] inline void prefetch_outputs(const motion_job& job, int index) {
    constexpr int lead = 4; // macroblocks
    const picture_geometry& geometry = job.sequence.geometry;
    const int ahead = std::min(index + lead, geometry.mb_count - 1);
    prefetch_piece(job.prediction_buffer, ahead, geometry.block_count * block_values);
    __builtin_prefetch(job.records + ahead + 1);
    __builtin_prefetch(job.p_motion_field + ahead);
}

} // namespace zentra
