/*
 * Moves fixed-size records between one writer and one reader through two indices. The writer puts
 * records in place and then stores `write`, and the reader finishes with records and then stores
 * `read`, so neither side sees a slot too early. A reservation is handed to its commit through
 * `pending`. For a run across the ring's end, commit copies the first part out of the unwrap area,
 * while peek copies the tail into it.
 */
#include "runtime/fifo.h"

#include "runtime/numeric.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zentra {
namespace {

// Each thread works on one look at the two indices; the other's can only move in its favour.
struct snapshot {
    uint32_t read, write;

    explicit snapshot(const fifo& queue) : read(queue.read), write(queue.write) {}
    bool wrapped() const { return write < read; }
};

uint8_t* record_at(const fifo& queue, uint32_t index) {
    return queue.buffer.get() + size_t{index} * queue.record_size;
}

void copy_records(fifo& queue, uint32_t to, const uint8_t* from, uint32_t count) {
    std::memcpy(record_at(queue, to), from, size_t{count} * queue.record_size);
}

uint32_t stored(const fifo& queue, snapshot now) {
    // In a ring [3, 11) with read 9 and write 5, the tail holds 2 and the front 2, so 4.
    return now.wrapped() ? (queue.ring_end - now.read) + (now.write - queue.ring_start)
                         : now.write - now.read;
}

// The free records that follow `write` without a wrap.
uint32_t room_ahead(const fifo& queue, snapshot now) {
    // One record stays free while wrapped: if write caught up with read, a full ring would look
    // empty.
    return now.wrapped() ? now.read - now.write - 1 : queue.ring_end - now.write;
}

uint32_t room(const fifo& queue, snapshot now) {
    // False while `read` is in the unwrap area, so a reservation cannot land on a tail that a peek
    // moved there.
    const bool front_is_free = !now.wrapped() && now.read > queue.ring_start;
    return room_ahead(queue, now) + (front_is_free ? now.read - queue.ring_start - 1 : 0);
}

} // namespace

fifo_ptr fifo_new(uint32_t capacity, uint32_t reserve, uint32_t record_size) {
    constexpr uint64_t max_bytes = std::numeric_limits<int32_t>::max();
    const uint32_t ring_start = reserve == 0 ? 0 : reserve - 1;
    const uint64_t ring_end = uint64_t{capacity} + ring_start;
    // Checking ring_end first keeps the product below 2^63.
    if (capacity < reserve || ring_end > max_bytes || ring_end * record_size > max_bytes)
        return nullptr;

    fifo_ptr queue(new (std::nothrow) fifo);
    if (!queue)
        return nullptr;
    queue->record_size = record_size;
    queue->read = queue->write = queue->ring_start = ring_start;
    queue->ring_end = static_cast<uint32_t>(ring_end);
    queue->buffer.reset(new (std::nothrow) uint8_t[queue->ring_end * record_size]);
    return queue->buffer ? std::move(queue) : nullptr;
}

void fifo_free(fifo* queue) {
    delete queue;
}

uint32_t fifo_count(const fifo& queue) {
    return stored(queue, snapshot(queue));
}

uint32_t fifo_space(const fifo& queue) {
    return room(queue, snapshot(queue));
}

uint8_t* fifo_reserve(fifo& queue, uint32_t count) {
    const snapshot now(queue);
    const uint32_t ahead = room_ahead(queue, now);
    if (count <= ahead) {
        queue.pending = now.write;
    } else if (count <= room(queue, now) && ahead < queue.ring_start) {
        // In a ring [3, 11) with both indices at 9, 2 records are ahead, so a run of 4 starts at 1
        // and ends at 4.
        queue.pending = queue.ring_start - ahead;
    } else {
        queue.pending = 0;
        return nullptr;
    }
    return record_at(queue, queue.pending);
}

uint32_t fifo_commit(fifo& queue, uint32_t count) {
    const uint32_t write = queue.write, end = queue.pending + count;
    if (count == 0)
        return 0;
    // This tells a plain run from a wrapped one, so `write` must not move between reserve and
    // commit.
    if (queue.pending == write) {
        queue.write = end;
        return count;
    }
    // What lies in the unwrap area belongs at the ring's end.
    const uint32_t unwrapped = std::min(end, queue.ring_start) - queue.pending;
    // For that run of 4, records 1 and 2 go to 9 and 10, and write becomes 5. Committing just 1
    // gives write 10.
    copy_records(queue, write, record_at(queue, queue.pending), unwrapped);
    queue.write = end < queue.ring_start ? write + count : end;
    return count;
}

uint8_t* fifo_peek(fifo& queue, uint32_t count) {
    const snapshot now(queue);
    const uint32_t tail = queue.ring_end - now.read;
    if (count > stored(queue, now))
        return nullptr;
    if (count <= tail)
        return record_at(queue, now.read);
    if (tail > queue.ring_start)
        return nullptr;
    // With read 9 and write 5, the tail of 2 moves to 1 and 2, and the run goes on at 3.
    const uint32_t start = queue.ring_start - tail;
    copy_records(queue, start, record_at(queue, now.read), tail);
    queue.read = start;
    return record_at(queue, start);
}

void fifo_consume(fifo& queue, uint32_t count) {
    const snapshot now(queue);
    const uint32_t read = now.read + std::min(count, stored(queue, now));
    // An index of exactly ring_end stays: if write is there too, going back to ring_start would
    // make an empty ring look full.
    queue.read = read > queue.ring_end ? queue.ring_start + (read - queue.ring_end) : read;
}

void fifo_compact(fifo& queue) {
    const snapshot now(queue);
    // A wrapped ring is turned as a whole, which puts the tail before the front. The range needs
    // read at or after ring_start.
    std::rotate(record_at(queue, queue.ring_start), record_at(queue, now.read),
                record_at(queue, now.wrapped() ? queue.ring_end : now.write));
    queue.read = queue.ring_start;
    queue.write = queue.ring_start + stored(queue, now);
}

uint32_t fifo_write(fifo& queue, const void* records, uint32_t count) {
    const snapshot now(queue);
    const auto* from = static_cast<const uint8_t*>(records);
    count = std::min(count, room(queue, now));
    if (count == 0)
        return 0;
    const uint32_t first = std::min(count, room_ahead(queue, now)), rest = count - first;
    copy_records(queue, now.write, from, first);
    copy_records(queue, queue.ring_start, from + size_t{first} * queue.record_size, rest);
    // Stored last, once both parts are in place.
    queue.write = rest > 0 ? queue.ring_start + rest : now.write + first;
    return count;
}

uint32_t fifo_write_samples(fifo& queue, const uint8_t* samples, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        const snapshot now(queue);
        const uint32_t ahead = room_ahead(queue, now);
        const uint32_t run = std::min(count - done, ahead > 0 ? ahead : room(queue, now));
        uint8_t* to = run > 0 ? fifo_reserve(queue, run) : nullptr;
        if (!to)
            break;
        // The cast keeps the low 16 bits: 0 becomes 0x8000, 128 becomes 0 and 255 becomes 0x7F00.
        for (uint32_t i = 0; i < run; ++i)
            store_unaligned(to + 2 * i, static_cast<uint16_t>((samples[done + i] + 128) << 8));
        done += fifo_commit(queue, run);
    }
    return done;
}

} // namespace zentra
