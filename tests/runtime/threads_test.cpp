/*
 * Exercises the thread layer from its primitives up to the worker pool that hands numbered parts
 * of a run to threads. The primitive tests drive semaphores, events, threads and critical sections
 * directly; the pool tests pass lambdas to run and inspect what the parts wrote. The pool tests
 * take no locks, so their results rest on the ordering that run itself gives.
 */
#include "runtime/worker_pool.h"

#include <gtest/gtest.h>
#include <set>

namespace zentra {
namespace {

os_thread_id own_id() {
    os_thread_id id;
    os_thread_self_id(id);
    return id;
}

// A start of 3 over a maximum of 2 is refused. From 1, one release reaches 2 and the next fails.
// Two waits, with zero and negative timeouts, then bring the count to 0, so the last wait runs
// out.
TEST(semaphore, counts_between_zero_and_its_maximum) {
    semaphore counted;
    EXPECT_FALSE(counted.wait());
    EXPECT_FALSE(counted.create(3, 2));
    ASSERT_TRUE(counted.create(1, 2));
    EXPECT_TRUE(counted.release());
    EXPECT_FALSE(counted.release());
    EXPECT_TRUE(counted.wait(0) && counted.wait(-5));
    EXPECT_FALSE(counted.wait(2));
}

TEST(event, stays_set_only_if_reset_by_hand) {
    for (const bool manual : {false, true}) {
        os_handle event;
        os_event_create(event, manual, true);
        os_event_set(event);
        EXPECT_EQ(os_event_wait(event, os_infinite), os_signalled);
        // The first wait uses up an event that resets itself, so this one finds it clear; a manual
        // event still answers.
        EXPECT_EQ(os_event_wait(event, 0), manual ? os_signalled : os_not_signalled);
        os_event_reset(event);
        EXPECT_EQ(os_event_wait(event, 1), os_not_signalled);
        os_event_close(event);
    }
}

TEST(os_thread, outlasts_a_timed_join_and_waits_for_a_critical_section) {
    static os_critical_section section;
    os_thread_id started, reported = 0;
    os_handle worker;
    os_cs_init(section);
    os_cs_enter(section);
    // Entered twice, so the single leave after the start still keeps the worker out, and reported
    // must stay 0 until the second leave.
    os_cs_enter(section);
    const os_thread_proc report_id = [](void* id) {
        os_cs_enter(section);
        os_thread_self_id(*static_cast<os_thread_id*>(id));
        os_cs_leave(section);
        return 0u;
    };
    os_thread_start(worker, report_id, &reported, &started);
    os_cs_leave(section);
    os_thread_join(worker, 20);
    EXPECT_EQ(reported, 0u);

    os_handle self;
    int priority = -99, workers_priority = -98;
    os_thread_self(self);
    os_thread_get_priority(self, priority);
    os_thread_set_priority(worker, priority);
    os_thread_get_priority(worker, workers_priority);
    EXPECT_EQ(workers_priority, priority);

    os_cs_leave(section);
    os_thread_join(worker, os_infinite);
    os_thread_close(worker);
    os_cs_delete(section);
    EXPECT_TRUE(os_thread_id_equal(reported, started));
    EXPECT_FALSE(os_thread_id_equal(reported, own_id()));
}

// Each part reads what its neighbour wrote in the run before, with no ordering but the pool's. The
// pauses send the waiting side to sleep.
TEST(worker_pool, orders_each_run_after_the_last) {
    constexpr int parts = worker_pool::max_parts;
    worker_pool pool;
    int counts[2][parts] = {};
    for (int run = 0; run < 1000; ++run) {
        pool.run(parts, [&](int part) {
            if (run % 50 == part)
                os_sleep(1);
            // Run r writes r + 1 into row (r + 1) % 2, so run 999 leaves 1000 in row 0; a stale
            // read would leave less.
            counts[(run + 1) % 2][part] = counts[run % 2][(part + 1) % parts] + 1;
        });
        // The 499 runs after this stop must still work.
        if (run == 500)
            pool.stop();
    }
    for (const int count : counts[0])
        EXPECT_EQ(count, 1000);
}

TEST(worker_pool, the_caller_stands_in_for_workers_that_cannot_start) {
    // The number is the most threads that may serve, the caller among them: two allowed thread
    // starts make 3.
    const std::pair<scoped_machine::description, size_t> cases[] = {
        {{}, 5}, {{.thread_starts = 0}, 1}, {{.thread_starts = 2}, 3}, {{.semaphores = 3}, 2}};
    for (const auto& [description, threads] : cases) {
        const scoped_machine machine(description);
        worker_pool pool;
        std::vector<os_thread_id> runs[worker_pool::max_parts];
        for (const int parts : {1, 5, 5})
            pool.run(parts, [&](int part) { runs[part].push_back(own_id()); });

        std::set<os_thread_id> used;
        for (int part = 0; part < worker_pool::max_parts; ++part) {
            // Part 0 is in the runs of 1, 5 and 5 parts, hence 3 entries; parts 1 to 4 are in the
            // last two.
            EXPECT_EQ(runs[part].size(), part == 0 ? 3u : part < 5 ? 2u : 0u);
            used.insert(runs[part].begin(), runs[part].end());
        }
        EXPECT_LE(used.size(), threads);
        EXPECT_EQ(runs[0].back(), own_id());
    }
}

// No part ends before all have begun, so this needs as many threads as parts.
TEST(worker_pool, runs_the_parts_side_by_side) {
    constexpr int parts = worker_pool::max_parts;
    worker_pool pool;
    for (int run = 0; run < 3; ++run) {
        std::atomic<int> begun = 0, followed = 0;
        pool.run(
            parts,
            [&](int) {
                ++begun;
                spin_until([&] { return begun == parts; });
            },
            [&](int part) { followed |= 1 << part; });
        EXPECT_EQ(followed, (1 << parts) - 1);
        os_sleep(5);
    }
}

} // namespace
} // namespace zentra
