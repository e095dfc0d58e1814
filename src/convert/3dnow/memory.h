// The memory policy of the 3DNow! kernels: prefetched and staged rows, plain stores, a fast exit.
// The instructions are spelled out because the 64-bit compiler replaces their intrinsics.
#pragma once

#include "convert/memory.h"

namespace zentra::convert {

// Asks the processor itself: the host can set a feature mask, and `femms` traps without 3DNow!.
bool processor_has_3dnow();

struct memory_3dnow : mmx_memory {
    static constexpr bool stages_import = true;

    static void read_ahead(const uint8_t* line) { asm volatile("prefetch %0" : : "m"(*line)); }

    // `femms` where the processor has it, `emms` elsewhere.
    static void leave();
};

} // namespace zentra::convert
