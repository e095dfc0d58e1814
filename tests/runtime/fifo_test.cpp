/*
 * Runs the ring queue against a model made of two counters: records are consecutive numbers, so a
 * record's value tells its place in the sequence. The same produce and consume steps serve a
 * single-threaded random test and one with a producer thread. Two further tests cover refused
 * sizes and the conversion of samples, both across the end of the ring.
 */
#include "runtime/fifo.h"
#include "runtime/numeric.h"
#include "runtime/threads.h"

#include <gtest/gtest.h>
#include <numeric>
#include <random>
#include <vector>

namespace zentra {
namespace {

constexpr uint32_t capacity = 100, longest_run = 16;

// The records count up, so a plain queue of them is just the two numbers.
struct counted_fifo {
    fifo_ptr queue = fifo_new(capacity, longest_run + 1, sizeof(uint32_t));
    uint32_t written = 0, read = 0;

    // Returns false if there was no room.
    bool produce(std::mt19937& random) {
        std::vector<uint32_t> run(1 + random() % longest_run);
        std::iota(run.begin(), run.end(), written);
        if (random() % 4 == 0) {
            // A write may take just part of the run; the next run then starts at the first number
            // not taken.
            const uint32_t taken = fifo_write(*queue, run.data(), run.size());
            written += taken;
            return taken > 0;
        }
        uint8_t* room = fifo_reserve(*queue, run.size());
        if (room) {
            std::memcpy(room, run.data(), run.size() * sizeof run[0]);
            // Fewer records than reserved may be committed, even none. The next run repeats the
            // numbers left out, so a queue that exposed them would show duplicates.
            written += fifo_commit(*queue, random() % (run.size() + 1));
        }
        return room;
    }

    // Returns false if there were too few records.
    bool consume(uint32_t count, std::mt19937& random) {
        const uint8_t* run = fifo_peek(*queue, count);
        if (!run)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(load_unaligned<uint32_t>(run + i * sizeof i), read + i);
        // Using up less than was peeked makes the next peek return some records again.
        const uint32_t used = random() % (count + 1);
        fifo_consume(*queue, used);
        read += used;
        return true;
    }
};

TEST(fifo, equals_a_plain_queue) {
    counted_fifo counted;
    std::mt19937 random;
    for (int i = 0; i < 50'000 && !HasFailure(); ++i) {
        const uint32_t stored = counted.written - counted.read, count = 1 + random() % longest_run;
        ASSERT_EQ(fifo_count(*counted.queue), stored);
        ASSERT_GE(fifo_space(*counted.queue) + stored, capacity - 1);
        if (random() % 200 == 0) {
            fifo_consume(*counted.queue, 3 * count); // unseen, and perhaps more than there is
            counted.read += std::min(3 * count, stored);
        } else if (random() % 9 < 4) {
            // With 83 stored, 16 more make the guaranteed 99, so failing is allowed from 84 on.
            // The call stands first so that it runs in either case.
            ASSERT_TRUE(counted.produce(random) || stored + longest_run >= capacity);
        } else {
            ASSERT_EQ(counted.consume(count, random), count <= stored);
        }
    }
}

void produce_many(counted_fifo& counted) {
    // The surplus of one run spares the consumer a shortage at the end: while read is below
    // 20,000, more than 16 records remain.
    for (std::mt19937 random(1); counted.written < 20'000 + longest_run;)
        if (!counted.produce(random))
            os_sleep(0);
}

TEST(fifo, serves_two_threads) {
    // Once the thread runs, written belongs to the producer and read to the consumer, so neither
    // counter is shared.
    counted_fifo counted;
    thread producer;
    ASSERT_TRUE(producer.start<produce_many>(counted));
    for (std::mt19937 random(2); counted.read < 20'000;)
        if (!counted.consume(1 + random() % longest_run, random))
            os_sleep(0);
}

TEST(fifo, refuses_impossible_sizes_and_runs_longer_than_the_unwrap_area) {
    EXPECT_FALSE(fifo_new(7, 8, 1));
    // 2^20 records of 2^12 bytes make 2^32 bytes, one more than 32 bits can express.
    EXPECT_FALSE(fifo_new(1 << 20, 0, 1 << 12));

    const fifo_ptr queue = fifo_new(100, 8, 1);
    const uint8_t records[100] = {};
    // Moves both positions to 93, so that the next 10 records cross the end.
    fifo_consume(*queue, fifo_write(*queue, records, 93));
    EXPECT_FALSE(fifo_reserve(*queue, 10));
    EXPECT_EQ(fifo_write(*queue, records, 10), 10u);
    EXPECT_TRUE(fifo_peek(*queue, 10));
}

TEST(fifo, widens_samples_across_the_end_of_the_ring) {
    const fifo_ptr queue = fifo_new(5, 3, 2);
    const uint8_t samples[] = {0, 127, 128, 255, 1};
    fifo_consume(*queue, fifo_write_samples(*queue, samples, 3));
    // Starting at position 3 of 5, the samples wrap after two. One place stays empty, so the fifth
    // is not taken.
    ASSERT_EQ(fifo_write_samples(*queue, samples, 5), 4u);
    // A sample becomes (sample - 128) * 256 in 16 bits: 0 gives 0x8000, 127 gives -256 or 0xFF00,
    // 255 gives 0x7F00.
    const uint16_t expected[] = {0x8000, 0xFF00, 0, 0x7F00};
    EXPECT_EQ(std::memcmp(fifo_peek(*queue, 4), expected, sizeof expected), 0);
}

} // namespace
} // namespace zentra
