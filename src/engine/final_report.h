// The statistics that end an encode. The host's thread prints them, within Done.
#pragma once

#include "mpeg/sequence.h"
#include "ratecontrol/rate_control.h"
#include "zentra_video.h"

#include <cstdint>

namespace zentra {

struct stream_totals {
    uint64_t bits = 0;
    int frames = 0; // at least 1
    int skipped_pictures = 0;
    uint32_t seconds = 0; // of the wall clock
};

// Gives a stream too short to complete a rate window its average as its smallest and largest rate.
void settle_window_rates(rc_statistics& stats, const sequence_params& sequence,
                         const stream_totals& totals);

void print_final_statistics(zentra_printf_fn print, const rc_statistics& stats,
                            const sequence_params& sequence, const stream_totals& totals);

} // namespace zentra
