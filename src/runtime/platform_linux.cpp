// The Linux side of os.h and module.h.
#include "runtime/module.h"
#include "runtime/os.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
#include <limits>
#include <memory>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace zentra {
namespace {

// Gives an absolute deadline. The product is 64-bit, so no count of milliseconds overflows it. At
// 900,000,000 ns, adding 250 ms gives 1,150,000,000, which carries one second and leaves
// 150,000,000.
timespec time_after(clockid_t clock, uint32_t milliseconds) {
    constexpr int64_t second = 1'000'000'000, millisecond = 1'000'000;
    timespec now;
    clock_gettime(clock, &now);
    const int64_t nanoseconds = now.tv_nsec + milliseconds * millisecond;
    return {now.tv_sec + nanoseconds / second, nanoseconds % second};
}

// A bounded count that threads wait on: a semaphore or, with a maximum of 1, an event.
class counter {
public:
    // waits_consume is true for a semaphore and an auto-reset event, and false for a manual-reset
    // event, which stays set for later waiters.
    counter(int32_t initial, int32_t maximum, bool waits_consume)
        : count_(initial), maximum_(maximum), waits_consume_(waits_consume) {
        pthread_condattr_t attributes;
        pthread_condattr_init(&attributes);
        // Timed waits must use the clock that wait() takes its deadline from. This one does not
        // jump when the system time is set.
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        pthread_cond_init(&raised_, &attributes);
        pthread_condattr_destroy(&attributes);
    }

    ~counter() {
        pthread_cond_destroy(&raised_);
        pthread_mutex_destroy(&mutex_);
    }

    bool wait(int32_t milliseconds) {
        const bool for_ever = milliseconds == os_infinite;
        // Taken before the lock, so time spent getting the lock counts toward the wait.
        const timespec deadline = for_ever ? timespec{} : time_after(CLOCK_MONOTONIC, milliseconds);
        const auto held = lock();
        // A wake-up proves nothing: it may be spurious, or another waiter may have taken the count
        // first. A timeout ends the loop through its error code.
        for (int error = 0; count_ == 0 && error == 0;)
            error = for_ever ? pthread_cond_wait(&raised_, &mutex_)
                             : pthread_cond_timedwait(&raised_, &mutex_, &deadline);
        // The count decides, not the error, so a raise that arrives just at the deadline still
        // succeeds.
        if (count_ == 0)
            return false;
        // Subtracts 1 or 0.
        count_ -= waits_consume_;
        return true;
    }

    // Signals under the lock, so that the thread it wakes may destroy the counter at once.
    bool raise(int32_t* previous) {
        const auto held = lock();
        if (count_ == maximum_)
            return false;
        if (previous)
            *previous = count_;
        ++count_;
        // Wakes all waiters because a manual-reset event releases them all. Where waits consume,
        // those that find 0 wait again.
        pthread_cond_broadcast(&raised_);
        return true;
    }

    void clear() {
        const auto held = lock();
        count_ = 0;
    }

private:
    // Makes a unique_ptr act as a lock guard: it unlocks the mutex at the end of the scope and
    // frees nothing.
    struct unlocker {
        void operator()(pthread_mutex_t* mutex) const { pthread_mutex_unlock(mutex); }
    };

    std::unique_ptr<pthread_mutex_t, unlocker> lock() {
        pthread_mutex_lock(&mutex_);
        return {&mutex_, {}};
    }

    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t raised_;
    // Stays within 0 and maximum_, and is read and changed under mutex_.
    int32_t count_;
    const int32_t maximum_;
    const bool waits_consume_;
};

counter* counter_of(os_handle handle) {
    return static_cast<counter*>(handle);
}

// The id may be used while joinable is true. After a successful join the system may give it to
// another thread.
struct thread_record {
    pthread_t id;
    bool joinable;
};

// What os_thread_self gives: the calling thread, whichever that is.
thread_record calling_thread{};

thread_record* record_of(os_handle handle) {
    return static_cast<thread_record*>(handle);
}

// Calls use(id) if the handle still names a thread.
template <typename Use>
void with_thread(os_handle handle, Use use) {
    if (handle == &calling_thread)
        use(pthread_self());
    else if (handle && record_of(handle)->joinable)
        use(record_of(handle)->id);
}

// Carries the start arguments to the new thread, which owns and frees it.
struct thread_task {
    os_thread_proc procedure;
    void* argument;
};

void* thread_entry(void* allocated) {
    const std::unique_ptr<thread_task> task(static_cast<thread_task*>(allocated));
    // The procedure's result is dropped here.
    task->procedure(task->argument);
    return nullptr;
}

pthread_mutex_t* mutex_of(os_critical_section& section) {
    static_assert(sizeof(pthread_mutex_t) <= sizeof section.storage);
    return reinterpret_cast<pthread_mutex_t*>(section.storage);
}

} // namespace

void os_sem_create(os_handle& slot, int32_t initial, int32_t maximum) {
    const bool valid = maximum > 0 && initial >= 0 && initial <= maximum;
    // Bad bounds give a null slot, just as a failed allocation does.
    slot = valid ? new (std::nothrow) counter(initial, maximum, true) : nullptr;
}

int os_sem_wait(const os_handle& slot, int32_t milliseconds) {
    // The shared wait knows os_infinite alone as endless, so other negative times are mapped to it
    // first.
    return os_event_wait(slot, milliseconds < 0 ? os_infinite : milliseconds);
}

bool os_sem_release(const os_handle& slot, int32_t* previous_count) {
    return slot && counter_of(slot)->raise(previous_count);
}

void os_sem_close(os_handle& slot) {
    // The slot is cleared first, and deleting null does nothing. No thread may still be waiting on
    // the counter.
    delete counter_of(std::exchange(slot, nullptr));
}

void os_event_create(os_handle& slot, bool manual_reset, bool initially_set) {
    slot = new (std::nothrow) counter(initially_set, 1, !manual_reset);
}

void os_event_set(const os_handle& slot) {
    // An event that is already set is at its maximum of 1, so the failed raise changes nothing.
    os_sem_release(slot);
}

void os_event_reset(const os_handle& slot) {
    if (slot)
        counter_of(slot)->clear();
}

int os_event_wait(const os_handle& slot, int32_t milliseconds) {
    return slot && counter_of(slot)->wait(milliseconds) ? os_signalled : os_not_signalled;
}

void os_event_close(os_handle& slot) {
    os_sem_close(slot);
}

void os_thread_start(os_handle& slot, os_thread_proc procedure, void* argument, os_thread_id* id) {
    // Both allocations come before the thread starts, so nothing can fail once it runs. On an
    // early return the owners free them.
    std::unique_ptr<thread_record> record(new (std::nothrow) thread_record{{}, true});
    std::unique_ptr<thread_task> task(new (std::nothrow) thread_task{procedure, argument});
    slot = nullptr;
    if (!record || !task || pthread_create(&record->id, nullptr, thread_entry, task.get()) != 0)
        return;
    // Must follow a successful create, or the task would leak. The thread may already be running,
    // even before id and slot are filled in.
    task.release(); // the new thread's now
    if (id)
        *id = record->id;
    slot = record.release();
}

void os_thread_join(const os_handle& slot, int32_t milliseconds) {
    thread_record* record = record_of(slot);
    // The record for the calling thread is never joinable, so joining it returns here.
    if (!record || !record->joinable)
        return;
    // pthread_timedjoin_np measures its deadline on the real-time clock, unlike the waits above.
    const timespec deadline = time_after(CLOCK_REALTIME, milliseconds);
    const int error = milliseconds == os_infinite
                          ? pthread_join(record->id, nullptr)
                          : pthread_timedjoin_np(record->id, nullptr, &deadline);
    // After a timeout the thread stays joinable, so it can be joined again or detached by the
    // close.
    record->joinable = error != 0;
}

void os_thread_close(os_handle& slot) {
    thread_record* record = record_of(std::exchange(slot, nullptr));
    // This record is static and must not be deleted.
    if (record == &calling_thread)
        return;
    // Detaching lets the system reclaim an unjoined thread when it ends. A joined one is skipped,
    // as its id is no longer valid.
    with_thread(record, pthread_detach);
    delete record;
}

void os_thread_self(os_handle& slot) {
    slot = &calling_thread;
}

void os_thread_self_id(os_thread_id& id) {
    id = pthread_self();
}

void os_thread_set_affinity(const os_handle& slot, uintptr_t mask) {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    // Bit n stands for processor n: a mask of 5 selects processors 0 and 2.
    for (int bit = 0; bit < std::numeric_limits<uintptr_t>::digits; ++bit)
        if (mask >> bit & 1)
            CPU_SET(bit, &processors);
    with_thread(slot,
                [&](pthread_t id) { pthread_setaffinity_np(id, sizeof processors, &processors); });
}

void os_thread_get_priority(const os_handle& slot, int& priority) {
    int policy;
    // Zeroed, so a null slot or a joined thread reports priority 0.
    sched_param parameters{};
    with_thread(slot, [&](pthread_t id) { pthread_getschedparam(id, &policy, &parameters); });
    priority = parameters.sched_priority;
}

void os_thread_set_priority(const os_handle& slot, int priority) {
    with_thread(slot, [&](pthread_t id) { pthread_setschedprio(id, priority); });
}

void os_cs_init(os_critical_section& section) {
    // The macro is a braced initializer, so the mutex is built in place in the section's storage.
    new (section.storage) pthread_mutex_t PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
}

void os_cs_delete(os_critical_section& section) {
    pthread_mutex_destroy(mutex_of(section));
}

void os_cs_enter(os_critical_section& section) {
    pthread_mutex_lock(mutex_of(section));
}

void os_cs_leave(os_critical_section& section) {
    pthread_mutex_unlock(mutex_of(section));
}

void os_sleep(uint32_t milliseconds) {
    // An absolute deadline keeps the total right when a signal interrupts the sleep and the loop
    // starts it again.
    const timespec deadline = time_after(CLOCK_MONOTONIC, milliseconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void os_yield() {
    sched_yield();
}

void os_prefer_huge_pages(void* memory, size_t bytes) {
    // The result is ignored: if the hint is refused, the memory works with ordinary pages.
    madvise(memory, bytes, MADV_HUGEPAGE);
}

processor_counts os_processor_counts() {
    cpu_set_t allowed;
    return {.installed = static_cast<int>(sysconf(_SC_NPROCESSORS_CONF)),
            .active = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)),
            .available =
                sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 0};
}

module_path os_module_path() {
    module_path path{};
    Dl_info module;
    // The address of a variable in this library leads dladdr to the library's own file, not the
    // program's. A path that is too long is cut, with its zero kept.
    if (dladdr(&calling_thread, &module) && module.dli_fname)
        std::snprintf(path.data(), path.size(), "%s", module.dli_fname);
    return path;
}

void* os_library_load(const char* path) {
    // RTLD_NOW makes a library with unresolved functions fail here rather than at a later call.
    // RTLD_LOCAL keeps its symbols out of the lookups of other libraries.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

zentra_function os_library_entry(void* library, const char* name) {
    return reinterpret_cast<zentra_function>(dlsym(library, name));
}

void os_library_free(void* library) {
    dlclose(library);
}

} // namespace zentra
