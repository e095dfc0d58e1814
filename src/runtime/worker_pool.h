// The threads of one instance that share a picture's bands, first to search them and then to code
// them. Only one thread at a time may call a pool.
#pragma once

#include "runtime/memory.h"
#include "runtime/threads.h"

#include <array>
#include <atomic>

namespace zentra {

// A signal from one thread to one other. Pictures follow each other faster than a sleeping thread
// wakes, so the receiver first spins for a moment, unless another thread wants its processor.
class alignas(cache_line) handover {
public:
    [[nodiscard]] bool create() { return sleeper_.create(0, 1); }
    void close() { sleeper_.close(); }

    // What the sender wrote before a post, the receiver sees after its wait. Posts do not add up.
    void post();
    void wait();

private:
    enum state { idle, pending, asleep };

    bool posted() const { return state_.load(std::memory_order_relaxed) == pending; }
    void spin() const;

    std::atomic<state> state_ = idle;
    semaphore sleeper_;
};

class worker_pool {
public:
    static constexpr int max_parts = 8;

    worker_pool() = default;
    ~worker_pool() { stop(); }

    // Calls job(part) for every part below part_count, side by side, and returns when all are done.
    // Part 0 is the calling thread's and part i that of worker i, which is started on first use.
    // Nobody waits for a worker that is late or cannot be started: the others take over its part.
    template <typename Job>
    void run(int part_count, const Job& job) {
        run_parts(part_count, erase(job), {});
    }

    // The same, and each thread that came goes on to afterwards(its part) once all parts are taken.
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

    // An offer that exactly one thread can take.
    class alignas(cache_line) ticket {
    public:
        void offer() { open_.store(true, std::memory_order_release); }
        bool take() { return open_.load(std::memory_order_relaxed) && open_.exchange(false); }

    private:
        std::atomic<bool> open_ = false;
    };

    struct worker {
        handover start, done;
        ticket
            invitation; // to the current run; the caller takes it back if the worker has not come
        worker_pool* pool = nullptr;
        int part = 0;
        thread runner;
    };

    void run_parts(int part_count, erased_job job, erased_job afterwards);
    void take_parts(int own_part);
    bool ensure_running(worker& helper, int part);
    static void serve(worker& helper);

    erased_job job_, afterwards_;
    int part_count_ = 0;
    std::atomic<bool> stopping_ = false;
    std::array<ticket, max_parts> parts_;
    std::array<worker, max_parts - 1> workers_;
};

} // namespace zentra
