/*
 * Hands out rows through an atomic counter for each band, so that no row is given twice. Waiting
 * for the row above is separate and goes through the progress counters.
 */
#include "motion/row_schedule.h"

#include "runtime/threads.h"

namespace zentra {

row_schedule::row_schedule(int mb_width, int mb_rows, int band_count)
    : mb_width_(mb_width), band_count_(band_count) {
    for (int band = 0; band < band_count; ++band) {
        const row_range rows = band_rows(mb_rows, band_count, band);
        bands_[band].first_row = rows.first_row;
        bands_[band].end_row = rows.end_row;
        bands_[band].next_row.store(rows.first_row, std::memory_order_relaxed);
    }
}

int row_schedule::rows_left(int band) const {
    return bands_[band].end_row - bands_[band].next_row.load(std::memory_order_relaxed);
}

std::optional<row_schedule::claim> row_schedule::claim_row(int home) {
    while (true) {
        int band = home, most = rows_left(home);
        // A counter can run past its band's end, so the rows left may be negative.
        if (most <= 0) {
            for (int other = 0; other < band_count_; ++other) {
                if (const int left = rows_left(other); left > most) {
                    band = other;
                    most = left;
                }
            }
        }
        if (most <= 0)
            return std::nullopt;
        band_state& state = bands_[band];
        // Another thread may take the last row between the look and this increment. The loser gets
        // a row at or beyond end_row and looks again.
        const int row = state.next_row.fetch_add(1, std::memory_order_relaxed);
        if (row < state.end_row)
            return claim{band, row, row > state.first_row};
    }
}

void row_schedule::await(int band, int row, int column) {
    spin_until([&] { return has_reached(band, row, column); });
}

} // namespace zentra
