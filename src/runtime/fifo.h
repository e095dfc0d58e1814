// A ring of fixed-size records that always hands out contiguous runs. A run that crosses the ring's
// end is laid out across its start, in an unwrap area of spare records in front of it.
//
// One thread may reserve, commit and write while another peeks and consumes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zentra {

// Positions count records. The unwrap area is [0, ring_start) and the ring [ring_start, ring_end).
// The stored records run from `read` to `write`; write never reaches read from below.
struct fifo {
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t record_size = 0;
    uint32_t ring_start = 0, ring_end = 0;
    std::atomic<uint32_t> read = 0;  // in the unwrap area after a peek has moved a tail there
    std::atomic<uint32_t> write = 0; // may equal ring_end
    uint32_t pending = 0;            // where the last reservation starts
};

// Frees the FIFO; null is allowed.
void fifo_free(fifo* queue);

struct fifo_deleter {
    void operator()(fifo* queue) const { fifo_free(queue); }
};
using fifo_ptr = std::unique_ptr<fifo, fifo_deleter>;

// A run of fewer than `reserve` records can always wrap. Null if that exceeds the capacity, or if
// memory is short. The buffer is not cleared.
fifo_ptr fifo_new(uint32_t capacity, uint32_t reserve, uint32_t record_size);

uint32_t fifo_count(const fifo& queue);
uint32_t fifo_space(const fifo& queue);

// Room for `count` adjacent records, or null.
uint8_t* fifo_reserve(fifo& queue, uint32_t count);
// Publishes the first `count` records of the last reservation. Returns count.
uint32_t fifo_commit(fifo& queue, uint32_t count);

// The `count` oldest records, adjacent and the reader's to change, or null.
uint8_t* fifo_peek(fifo& queue, uint32_t count);
// Drops the `count` oldest records, or all if there are fewer.
void fifo_consume(fifo& queue, uint32_t count);

// Moves the records to the ring's start, so that all the room is one run. The reader must be at
// rest, and have consumed what it has peeked at.
void fifo_compact(fifo& queue);

// Copies in as many of the records as fit, and returns their number.
uint32_t fifo_write(fifo& queue, const void* records, uint32_t count);
// The same for 8-bit samples into a FIFO of 16-bit records: b becomes (b + 128) << 8.
uint32_t fifo_write_samples(fifo& queue, const uint8_t* samples, uint32_t count);

} // namespace zentra
