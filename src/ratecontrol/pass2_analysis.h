// Between the passes: gives every picture of the first pass its share of the whole stream's bits.
// Runs within plan_init, on the host's thread.
#pragma once

#include "ratecontrol/buffer_plan.h"
#include "ratecontrol/planner.h"

#include <cstdint>
#include <span>

namespace zentra {

struct allocation_entry {
    int picture_type = 0;
    int32_t bits = 0;
    int32_t fullness = 0; // of the buffer before the picture
    bool marked = false;  // as one of a run that drains the buffer
};

// Moves bits away from the pictures that drain the buffer. Returns the bits by which it still
// underflows in the end.
int64_t plan_vbv_allocate(std::span<allocation_entry> entries, const planned_buffer& buffer);

// Writes the display-order file from the coding-order one. Both are closed before and after.
[[nodiscard]] bool plan_pass2_analyse(v_content& planner);

} // namespace zentra
