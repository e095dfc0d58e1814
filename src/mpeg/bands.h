// A picture is searched and coded in the same horizontal bands, one for each processor. The split
// shapes the stream: vector predictors and bit budgets do not cross a band's edge.
#pragma once

#include <array>
#include <cstdint>

namespace zentra {

inline constexpr int max_bands = 8;

// Macroblock rows first_row up to, not including, end_row. May be empty.
struct row_range {
    int first_row = 0, end_row = 0;

    constexpr int rows() const { return end_row - first_row; }
};

// The last band takes all the rows that the division leaves.
constexpr row_range band_rows(int mb_rows, int band_count, int band) {
    const int step = mb_rows / band_count;
    return {band * step, band == band_count - 1 ? mb_rows : (band + 1) * step};
}

// What motion estimation found in a picture, for the planner and rate control. A measure is the sum
// of mb_record::cost over a class; "single" is every predicted macroblock that is not
// bidirectional.
struct me_pass_stats {
    int me_intra_count = 0, me_single_count = 0, me_bidir_count = 0;
    uint64_t me_activity_sum = 0;
    uint64_t me_intra_measure = 0, me_single_measure = 0, me_bidir_measure = 0;
    std::array<uint64_t, max_bands> band_activity{}; // each band's part of me_activity_sum
};

} // namespace zentra
