// Hints that bring memory into the cache before it is needed. Any thread may give them, and for any
// address.
#pragma once

#include "runtime/memory.h"

#include <cstdint>

namespace zentra {

// A row of macroblocks is read 16 lines at a time, which the processor does not foresee. As the row
// is one run of memory, each step of the work before it can ask for the next piece of `bytes`.
//
// Callers must be inlined by force too, or GCC drops them as calls without an effect.
[[gnu::always_inline]] inline void prefetch_piece(const uint8_t* run, int piece, int bytes) {
    constexpr int for_reading = 0, second_level = 2;
    for (int offset = 0; offset < bytes; offset += cache_line)
        __builtin_prefetch(run + piece * bytes + offset, for_reading, second_level);
}

} // namespace zentra
