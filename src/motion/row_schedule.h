// Shares the macroblock rows of a picture between the threads that search it. A thread works down
// its own band and then helps with the band that has most left. A macroblock looks only at its left
// and upper neighbours, so a helper can follow a few macroblocks behind the row above, and the
// result does not depend on who searched what.
#pragma once

#include "mpeg/bands.h"
#include "runtime/memory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>

namespace zentra {

class row_schedule {
public:
    struct claim {
        int band, row;
        bool has_above; // false in a band's first row
    };

    row_schedule(int mb_width, int mb_rows, int band_count);

    // The next row for the thread whose band is `home`, or nothing once all are taken.
    std::optional<claim> claim_row(int home);

    // Calls visit(first column, end column) along the row, never ahead of the row above.
    template <typename Visit>
    void walk(const claim& taken, const Visit& visit) {
        for (int first = 0; first < mb_width_; first += stretch) {
            const int end = std::min(first + stretch, mb_width_);
            if (taken.has_above && !has_reached(taken.band, taken.row - 1, end)) [[unlikely]]
                await(taken.band, taken.row - 1, end);
            visit(first, end);
            progress_of(taken.band, taken.row)
                .store(position(taken.row, end), std::memory_order_release);
        }
    }

private:
    // Macroblocks between two reports: fewer would pass cache lines to and fro.
    static constexpr int stretch = 5;

    struct alignas(cache_line) counter : std::atomic<int> {};

    // The rows of a band end in order, and no more are under way than there are threads. So rows
    // that far apart can share a counter, which only ever grows.
    struct band_state {
        counter next_row;
        int first_row = 0, end_row = 0;
        std::array<counter, max_bands> progress;
    };

    int position(int row, int column) const { return row * mb_width_ + column; }
    counter& progress_of(int band, int row) { return bands_[band].progress[row % max_bands]; }
    bool has_reached(int band, int row, int column) {
        return progress_of(band, row).load(std::memory_order_acquire) >= position(row, column);
    }

    int rows_left(int band) const;
    void await(int band, int row, int column);

    int mb_width_, band_count_;
    std::array<band_state, max_bands> bands_;
};

} // namespace zentra
