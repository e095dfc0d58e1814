// The frame-sized buffer that a reader or writer on a buffered path owns. It comes from the runtime
// library's heap, not from the host's allocator.
#pragma once

#include "runtime/memory.h"

#include <cstdint>
#include <limits>

namespace zentra::blockio {

// What `init` and `release` of a reader or writer return.
enum blockio_result : int32_t { blockio_ok = 0, blockio_no_memory = 1 };

struct work_buffer {
    // The same limit in both word sizes.
    static constexpr uint64_t max_work_size = std::numeric_limits<int32_t>::max();

    uint8_t* work = nullptr; // good only while work_alloc holds the buffer
    host_array<uint8_t> work_alloc;

    // Replaces the buffer by one of `size` zero bytes. After a failure none is held.
    blockio_result allocate_work(uint64_t size) {
        work_alloc.reset();
        if (size > max_work_size || !work_alloc.allocate(allocator{}, size))
            return blockio_no_memory;
        work = work_alloc.data();
        return blockio_ok;
    }
};

} // namespace zentra::blockio
