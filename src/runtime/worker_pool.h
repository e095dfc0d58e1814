// The threads of one instance that share a picture's bands, first to search them and then to code
// them. Only one thread at a time may call a pool.
#pragma once

#include "runtime/memory.h"
#include "runtime/threads.h"

#include <array>
#include <atomic>

namespace zentra {

// A signal from one thread to one other. Pictures follow each other faster than a sleeping thread
// wakes, so the receiver first spins for a moment, for as long as that keeps paying off.
class alignas(cache_line) handover {
public:
    [[nodiscard]] bool create() { return sleeper_.create(0, 1); }
    void close() { sleeper_.close(); }

    // What the sender wrote before a post, the receiver sees after its wait.
    void post();
    void wait();

private:
    bool posted() const { return count_.load(std::memory_order_relaxed) > 0; }
    void spin();
    bool spin_pays_off() const;

    std::atomic<int> count_ = 0;   // 1 posted, -1 the receiver sleeps
    int rest_ = 0, rest_left_ = 0; // the receiver's: waits to go without spinning
    semaphore sleeper_;
};

class worker_pool {
public:
    static constexpr int max_parts = 8;

    worker_pool() = default;
    ~worker_pool() { stop(); }

    // Calls job(part) for every part below part_count, all at once, and returns when all are done.
    // Part 0 runs on the calling thread and part i on worker i, which is started on first use. The
    // part of a worker that cannot be started runs on the calling thread too.
    template <typename Job>
    void run(int part_count, const Job& job) {
        run_parts(part_count, erase(job), {});
    }

    // The same, and each thread goes on to afterwards(part) once it has no part left to do.
    template <typename Job, typename Afterwards>
    void run(int part_count, const Job& job, const Afterwards& afterwards) {
        run_parts(part_count, erase(job), erase(afterwards));
    }

    // Ends the workers. A later run starts them again.
    void stop();

private:
    struct erased_job {
        void (*call)(const void* job, int part) = nullptr;
        const void* job = nullptr;

        void operator()(int part) const {
            if (call)
                call(job, part);
        }
    };

    template <typename Job>
    static erased_job erase(const Job& job) {
        return {[](const void* erased, int part) { (*static_cast<const Job*>(erased))(part); },
                &job};
    }

    struct worker {
        handover start, done;
        erased_job job, afterwards; // an empty job asks the worker to end
        int part = 0;
        thread runner;
    };

    void run_parts(int part_count, erased_job job, erased_job afterwards);
    static bool ensure_running(worker& helper, int part);
    static void serve(worker& helper);

    std::array<worker, max_parts - 1> workers_;
};

} // namespace zentra
