// Turns a speed/quality level into the motion-search fields of a settings record. Runs on the
// host's thread, and on records that nobody has validated yet.
#pragma once

#include "zentra_video.h"

#include <cstdint>

namespace zentra {

// How far the search reaches for each picture of distance to the reference, in pels and lines.
struct search_units {
    int64_t horizontal = 1, vertical = 1;
};

// Fills the ranges and f_codes of the motion_data entries that the anchor distance uses.
void set_search_ranges(mpeg_v_settings& settings, search_units units);

// `mode` is one of ZENTRA_PERFORMANCE_*; any other value counts as ZENTRA_PERFORMANCE_RANGE.
void set_performance(mpeg_v_settings& settings, int mode, int level);

} // namespace zentra
