// The memory policies of the integer-SSE kernels, which keep pictures out of the cache.
#pragma once

#include "convert/memory.h"
#include "runtime/numeric.h"

#include <xmmintrin.h>

namespace zentra::convert {

// Non-temporal reads and plain stores.
struct sse_memory : mmx_memory {
    static constexpr bool stages_import = true;

    // Spelled out, because the compiler drops a function whose only effect is the intrinsic.
    static void read_ahead(const uint8_t* line) { asm volatile("prefetchnta %0" : : "m"(*line)); }
};

// Non-temporal stores as well: `movntq`, or `movnti` in the 64-bit build. Neither needs alignment.
struct streaming_memory : sse_memory {
    static void store_blocks(uint8_t* to, const uint8_t* from, int bytes) {
        for (int offset = 0; offset < bytes; offset += sizeof(__m64))
            _mm_stream_pi(reinterpret_cast<__m64*>(to + offset),
                          load_unaligned<__m64>(from + offset));
    }

    static void leave() {
        _mm_sfence();
        mmx_memory::leave();
    }
};

} // namespace zentra::convert
