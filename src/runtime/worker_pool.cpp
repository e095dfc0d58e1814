/*
 * Runs the parts of a job on the caller and up to seven helpers. run_parts stores the job, then
 * opens tickets for the parts and an invitation for each helper; whoever takes a ticket runs that
 * part. A helper that took its invitation posts `done`, and the caller waits for exactly those
 * helpers, so the job outlives its last use.
 */
#include "runtime/worker_pool.h"

#include "runtime/tsc.h"

#include <cassert>
#include <span>
#include <utility>

namespace zentra {
namespace {

// In ticks of the time-stamp counter, of which a microsecond has some 3,000.
constexpr uint64_t longest_spin = 600'000;
constexpr uint64_t longest_idle_turn = 60'000; // a longer one gave the processor to another thread

constexpr int pauses_per_turn = 32;

} // namespace

void handover::post() {
    if (state_.exchange(pending) == asleep)
        sleeper_.release();
}

void handover::wait() {
    spin();
    // If a post arrives after the spin, the state is pending, the exchange fails and no sleep
    // follows. The exchange below consumes the post and, unlike the relaxed load in posted(),
    // makes the sender's writes visible.
    if (state expected = idle; state_.compare_exchange_strong(expected, asleep))
        sleeper_.wait();
    state_.exchange(idle);
}

void handover::spin() const {
    const uint64_t start = tsc_read();
    for (uint64_t now = start; now - start < longest_spin;) {
        for (int i = 0; i < pauses_per_turn; ++i) {
            if (posted())
                return;
            __builtin_ia32_pause();
        }
        os_yield();
        const uint64_t before = std::exchange(now, tsc_read());
        if (now - before > longest_idle_turn)
            return;
    }
}

void worker_pool::take_parts(int own_part) {
    // With 4 parts, thread 2 tries 2, 3, 0 and 1; part 0 is not ticketed and is left to the
    // caller.
    for (int step = 0; step < part_count_; ++step) {
        const int part = (own_part + step) % part_count_;
        if (part == 0 ? own_part == 0 : parts_[part].take())
            job_(part);
    }
    afterwards_(own_part);
}

void worker_pool::serve(worker& helper) {
    for (helper.start.wait(); !helper.pool->stopping_; helper.start.wait()) {
        if (helper.invitation.take()) {
            helper.pool->take_parts(helper.part);
            helper.done.post();
        }
    }
}

bool worker_pool::ensure_running(worker& helper, int part) {
    if (helper.runner)
        return true;
    helper.pool = this;
    helper.part = part;
    return helper.start.create() && helper.done.create() && helper.runner.start<serve>(helper);
}

void worker_pool::run_parts(int part_count, erased_job job, erased_job afterwards) {
    assert(part_count >= 1 && part_count <= max_parts);
    job_ = job;
    afterwards_ = afterwards;
    part_count_ = part_count;
    for (ticket& part : std::span(parts_).subspan(1, part_count - 1))
        part.offer();
    const std::span helpers = std::span(workers_).first(part_count - 1);
    int part = 1;
    for (worker& helper : helpers) {
        helper.invitation.offer();
        if (ensure_running(helper, part++))
            helper.start.post();
    }
    take_parts(0);
    for (worker& helper : helpers)
        if (!helper.invitation.take())
            helper.done.wait();
}

void worker_pool::stop() {
    stopping_ = true;
    for (worker& helper : workers_)
        if (helper.runner)
            helper.start.post();
    // The handovers may close only after the join, when no helper can still be waiting on them.
    for (worker& helper : workers_) {
        helper.runner.join();
        helper.start.close();
        helper.done.close();
    }
    stopping_ = false;
}

} // namespace zentra
