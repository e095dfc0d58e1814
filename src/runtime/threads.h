// Owners for semaphores and threads. Creation can fail and never throws.
#pragma once

#include "runtime/os.h"
#include "runtime/test_seams.h"

namespace zentra {

class semaphore {
public:
    semaphore() = default;
    ~semaphore() { close(); }
    semaphore(const semaphore&) = delete;
    semaphore& operator=(const semaphore&) = delete;

    [[nodiscard]] bool create(int32_t initial, int32_t maximum) {
        close();
        if (test_seams.semaphores.take())
            os_sem_create(slot_, initial, maximum);
        return slot_ != nullptr;
    }
    void close() { os_sem_close(slot_); }

    // Returns whether it took a count.
    bool wait(int32_t milliseconds = os_infinite) {
        return os_sem_wait(slot_, milliseconds) == os_signalled;
    }
    // Fails at the maximum count.
    bool release() { return os_sem_release(slot_); }

    explicit operator bool() const { return slot_ != nullptr; }

private:
    os_handle slot_ = nullptr;
};

// For waits of a few microseconds, which last longer only if the other thread has lost its
// processor.
template <typename Condition>
void spin_until(const Condition& holds) {
    constexpr int patient_spins = 256;
    for (int spins = 0; spins < patient_spins && !holds(); ++spins)
        __builtin_ia32_pause();
    while (!holds())
        os_yield();
}

// Joins on destruction, so its owner must have asked the procedure to return by then.
class thread {
public:
    thread() = default;
    ~thread() { join(); }
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    // Runs Procedure(argument) on a new thread: `worker.start<encode_thread_proc>(queue)`.
    template <auto Procedure, typename T>
    [[nodiscard]] bool start(T& argument) {
        join();
        const os_thread_proc entry = [](void* erased) {
            Procedure(*static_cast<T*>(erased));
            return 0u;
        };
        if (test_seams.thread_starts.take())
            os_thread_start(slot_, entry, &argument);
        return slot_ != nullptr;
    }

    // Does nothing unless a thread was started and is not yet joined.
    void join() {
        os_thread_join(slot_, os_infinite);
        os_thread_close(slot_);
    }

    explicit operator bool() const { return slot_ != nullptr; }

private:
    os_handle slot_ = nullptr;
};

} // namespace zentra
