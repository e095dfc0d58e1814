// Adjusts the targets of the look-ahead to what the decoder's buffer can take.
#pragma once

#include "ratecontrol/bit_targets.h"

#include <cstdint>

namespace zentra {

// The decoder's buffer as the plan sees it, in bits.
struct planned_buffer {
    int64_t fullness = 0; // before the current picture
    int64_t inflow = 0;   // with each picture
    int64_t limit = 0;
};

// The largest target: one that leaves room for a picture's inflow, unless the buffer is so small
// that this would keep the pictures below the channel's rate.
int64_t target_cap(int64_t limit, int64_t inflow);

// Leaves each picture's planned fullness in its entry, and counts the host's requests down.
void fit_to_buffer(v_content& planner, plan_span window, const planned_buffer& buffer);

} // namespace zentra
