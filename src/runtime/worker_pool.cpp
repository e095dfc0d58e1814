#include "runtime/worker_pool.h"

#include "runtime/tsc.h"

#include <algorithm>
#include <cassert>

namespace zentra {
namespace {

// Of the order of 100 microseconds: a few times what it costs to wake a thread.
constexpr uint64_t spin_ticks = 300'000;

// A receiver with this many misses, as on a machine with more threads than processors, stops
// spinning, apart from one trial in every few waits.
constexpr int max_misses = 8;
constexpr int waits_per_trial = 32;

} // namespace

void handover::post() {
    if (count_.fetch_add(1, std::memory_order_release) < 0)
        sleeper_.release();
}

void handover::wait() {
    spin();
    if (count_.fetch_sub(1, std::memory_order_acquire) == 0)
        sleeper_.wait();
}

void handover::spin() {
    const auto posted = [this] { return count_.load(std::memory_order_relaxed) > 0; };
    if (posted())
        return;
    if (misses_ >= max_misses) {
        if (++misses_ == max_misses + waits_per_trial)
            misses_ = max_misses - 1;
        return;
    }
    const uint64_t start = tsc_read();
    while (!posted() && tsc_read() - start < spin_ticks)
        __builtin_ia32_pause();
    misses_ = posted() ? std::max(misses_ - 2, 0) : misses_ + 1;
}

void worker_pool::serve(worker& helper) {
    for (helper.start.wait(); helper.job.call; helper.start.wait()) {
        helper.job.call(helper.job.job, helper.part);
        helper.done.post();
    }
}

bool worker_pool::ensure_running(worker& helper, int part) {
    if (helper.runner)
        return true;
    helper.part = part;
    return helper.start.create() && helper.done.create() && helper.runner.start<serve>(helper);
}

void worker_pool::run_parts(int part_count, erased_job job) {
    assert(part_count <= max_parts);
    for (int part = 1; part < part_count; ++part) {
        worker& helper = workers_[part - 1];
        if (ensure_running(helper, part)) {
            helper.job = job;
            helper.start.post();
        }
    }
    for (int part = 0; part < part_count; ++part)
        if (part == 0 || !workers_[part - 1].runner)
            job.call(job.job, part);
    for (int part = 1; part < part_count; ++part)
        if (workers_[part - 1].runner)
            workers_[part - 1].done.wait();
}

void worker_pool::stop() {
    for (worker& helper : workers_) {
        if (helper.runner) {
            helper.job = {};
            helper.start.post();
        }
    }
    for (worker& helper : workers_) {
        helper.runner.join();
        helper.start.close();
        helper.done.close();
    }
}

} // namespace zentra
