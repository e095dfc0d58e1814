// Process-wide switches through which tests change what the machine seems to offer. The library
// only reads them, and no export leads here.
#pragma once

#include <atomic>

namespace zentra {

// Lets a number of attempts succeed and refuses the rest.
class quota {
public:
    static constexpr int unlimited = -1;

    void set(int attempts) { left_ = attempts; }

    bool take() {
        int left = left_;
        while (left > 0 && !left_.compare_exchange_weak(left, left - 1)) {
        }
        return left != 0;
    }

private:
    std::atomic<int> left_ = unlimited;
};

struct machine_overrides {
    std::atomic<int> available_processors = 0; // 0 asks the system
    std::atomic<bool> hide_avx2 = false;
    quota thread_starts, semaphores;

    void reset() {
        available_processors = 0;
        hide_avx2 = false;
        thread_starts.set(quota::unlimited);
        semaphores.set(quota::unlimited);
    }
};

inline constinit machine_overrides test_seams;

// Changes the seams for a scope: `scoped_machine machine({.processors = 4});`.
class scoped_machine {
public:
    struct description {
        int processors = 0;
        bool avx2 = true; // if the processor has it
        int thread_starts = quota::unlimited;
        int semaphores = quota::unlimited;
    };

    explicit scoped_machine(const description& machine) {
        test_seams.available_processors = machine.processors;
        test_seams.hide_avx2 = !machine.avx2;
        test_seams.thread_starts.set(machine.thread_starts);
        test_seams.semaphores.set(machine.semaphores);
    }
    ~scoped_machine() { test_seams.reset(); }

    scoped_machine(const scoped_machine&) = delete;
    scoped_machine& operator=(const scoped_machine&) = delete;
};

} // namespace zentra
