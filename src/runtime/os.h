// Thin wrappers over the operating system's semaphores, events, threads and locks, with a Windows
// side and a Linux side. The rest of the library uses them through the owners in threads.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentra {

// A slot: filled by a create, null if that failed, and cleared by a close. Waits on a null slot
// fail at once, and closing one does nothing.
using os_handle = void*;
using os_thread_id = uintptr_t;
using os_thread_proc = unsigned (*)(void* argument);

inline constexpr int32_t os_infinite = -1;

// Results of a wait.
inline constexpr int os_signalled = 0;
inline constexpr int os_not_signalled = 258;

void os_sem_create(os_handle& slot, int32_t initial, int32_t maximum);
// Any negative time is infinite. In the other waits it counts as unsigned, unless it is
// os_infinite.
int os_sem_wait(const os_handle& slot, int32_t milliseconds);
// Fails, and changes nothing, if the count is at its maximum.
bool os_sem_release(const os_handle& slot, int32_t* previous_count = nullptr);
void os_sem_close(os_handle& slot);

void os_event_create(os_handle& slot, bool manual_reset, bool initially_set);
void os_event_set(const os_handle& slot);
void os_event_reset(const os_handle& slot);
int os_event_wait(const os_handle& slot, int32_t milliseconds);
void os_event_close(os_handle& slot);

void os_thread_start(os_handle& slot, os_thread_proc procedure, void* argument,
                     os_thread_id* id = nullptr);
void os_thread_join(const os_handle& slot, int32_t milliseconds);
// A thread that was not joined runs on.
void os_thread_close(os_handle& slot);
// A handle that is good on the calling thread only, and needs no closing.
void os_thread_self(os_handle& slot);
void os_thread_self_id(os_thread_id& id);
inline bool os_thread_id_equal(os_thread_id a, os_thread_id b) {
    return a == b;
}
void os_thread_set_affinity(const os_handle& slot, uintptr_t mask);
// Priorities are on the platform's own scale.
void os_thread_get_priority(const os_handle& slot, int& priority);
void os_thread_set_priority(const os_handle& slot, int priority);

// A lock that its holder may enter again.
struct os_critical_section {
    alignas(void*) std::byte storage[40];
};
void os_cs_init(os_critical_section& section);
void os_cs_delete(os_critical_section& section);
void os_cs_enter(os_critical_section& section);
void os_cs_leave(os_critical_section& section);

void os_sleep(uint32_t milliseconds);
// Lets another thread have this processor, if one is waiting for it.
void os_yield();

// Windows grants huge pages only to privileged programs.
#ifdef _WIN32
inline constexpr size_t os_huge_page = 0;
#else
inline constexpr size_t os_huge_page = 2 << 20;
#endif
// A hint, for whole huge pages that have not been touched yet.
void os_prefer_huge_pages(void* memory, size_t bytes);

// 0 stands for a count that cannot be obtained.
struct processor_counts {
    int installed = 0, active = 0, available = 0;
};
processor_counts os_processor_counts();

} // namespace zentra
