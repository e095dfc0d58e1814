#include "runtime/worker_pool.h"

#include "runtime/tsc.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace zentra {
namespace {

// In ticks of the time-stamp counter, of which a microsecond has some 3,000.
constexpr uint64_t longest_spin = 600'000;
constexpr uint64_t longest_idle_turn = 60'000; // a longer one gave the processor to another thread

constexpr int pauses_per_turn = 32;
constexpr int longest_rest = 1024;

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

// A spin that took too long or kept another thread waiting is followed by waits without one, and
// by twice as many each time.
void handover::spin() {
    if (posted())
        return;
    if (rest_left_ > 0)
        --rest_left_;
    else if (spin_pays_off())
        rest_ -= (rest_ + 7) / 8;
    else
        rest_left_ = std::exchange(rest_, std::min(2 * rest_ + 1, longest_rest));
}

bool handover::spin_pays_off() const {
    const uint64_t start = tsc_read();
    for (uint64_t now = start; now - start < longest_spin;) {
        for (int i = 0; i < pauses_per_turn; ++i) {
            if (posted())
                return true;
            __builtin_ia32_pause();
        }
        os_yield();
        const uint64_t before = std::exchange(now, tsc_read());
        if (now - before > longest_idle_turn)
            break;
    }
    return false;
}

void worker_pool::serve(worker& helper) {
    for (helper.start.wait(); helper.job.call; helper.start.wait()) {
        helper.job(helper.part);
        helper.afterwards(helper.part);
        helper.done.post();
    }
}

bool worker_pool::ensure_running(worker& helper, int part) {
    if (helper.runner)
        return true;
    helper.part = part;
    return helper.start.create() && helper.done.create() && helper.runner.start<serve>(helper);
}

void worker_pool::run_parts(int part_count, erased_job job, erased_job afterwards) {
    assert(part_count <= max_parts);
    for (int part = 1; part < part_count; ++part) {
        worker& helper = workers_[part - 1];
        if (ensure_running(helper, part)) {
            helper.job = job;
            helper.afterwards = afterwards;
            helper.start.post();
        }
    }
    for (int part = 0; part < part_count; ++part)
        if (part == 0 || !workers_[part - 1].runner)
            job(part);
    afterwards(0);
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
