// The Windows side of os.h, module.h and profile.h.
#include "runtime/module.h"
#include "runtime/os.h"
#include "runtime/profile.h"

#include <bit>
#include <memory>
#include <new>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>

namespace zentra {
namespace {

void close_slot(os_handle& slot) {
    // Clearing the slot in the same step makes a second close do nothing.
    if (slot)
        CloseHandle(std::exchange(slot, nullptr));
}

struct thread_task {
    os_thread_proc procedure;
    void* argument;
};

// Realigns the stack on entry, since 32-bit Windows promises just 4 bytes and compiled vector code
// may expect 16. The procedure's result becomes the thread's exit code.
[[gnu::force_align_arg_pointer]] unsigned __stdcall thread_entry(void* allocated) {
    const std::unique_ptr<thread_task> task(static_cast<thread_task*>(allocated));
    return task->procedure(task->argument);
}

CRITICAL_SECTION* native(os_critical_section& section) {
    // Stops the build if the fixed storage in os.h is too small for the system's type.
    static_assert(sizeof(CRITICAL_SECTION) <= sizeof section.storage);
    return reinterpret_cast<CRITICAL_SECTION*>(section.storage);
}

} // namespace

void os_sem_create(os_handle& slot, int32_t initial, int32_t maximum) {
    // Windows itself rejects bad bounds, for example an initial count above the maximum, and then
    // returns null.
    slot = CreateSemaphoreA(nullptr, initial, maximum, nullptr);
}

int os_sem_wait(const os_handle& slot, int32_t milliseconds) {
    // Maps all negative times to os_infinite, because the event wait would take -2 as
    // 4,294,967,294 ms, about 49.7 days.
    return os_event_wait(slot, milliseconds < 0 ? os_infinite : milliseconds);
}

bool os_sem_release(const os_handle& slot, int32_t* previous_count) {
    // Received locally, so the caller's variable is written on success only.
    LONG previous;
    if (!ReleaseSemaphore(slot, 1, &previous))
        return false;
    if (previous_count)
        *previous_count = previous;
    return true;
}

void os_sem_close(os_handle& slot) {
    close_slot(slot);
}

void os_event_create(os_handle& slot, bool manual_reset, bool initially_set) {
    slot = CreateEventA(nullptr, manual_reset, initially_set, nullptr);
}

void os_event_set(const os_handle& slot) {
    SetEvent(slot);
}

void os_event_reset(const os_handle& slot) {
    ResetEvent(slot);
}

int os_event_wait(const os_handle& slot, int32_t milliseconds) {
    // Lets os_infinite go to the system call without a translation.
    static_assert(static_cast<DWORD>(os_infinite) == INFINITE);
    // A timeout, a failed wait and a null slot all give os_not_signalled.
    return slot && WaitForSingleObject(slot, milliseconds) == WAIT_OBJECT_0 ? os_signalled
                                                                            : os_not_signalled;
}

void os_event_close(os_handle& slot) {
    close_slot(slot);
}

void os_thread_start(os_handle& slot, os_thread_proc procedure, void* argument, os_thread_id* id) {
    auto* task = new (std::nothrow) thread_task{procedure, argument};
    unsigned new_id = 0;
    // _beginthreadex sets up the C runtime's data for the thread and returns 0 on failure, which
    // becomes a null slot. The handle stays open until os_thread_close.
    slot = task ? reinterpret_cast<os_handle>(
                      _beginthreadex(nullptr, 0, thread_entry, task, 0, &new_id))
                : nullptr;
    // Without a thread, nobody else will free the task. Once one has started, the task is the
    // thread's and must not be touched here.
    if (!slot)
        delete task;
    else if (id)
        *id = new_id;
}

void os_thread_join(const os_handle& slot, int32_t milliseconds) {
    // A thread handle is signalled when its thread ends. The result is dropped, so the caller is
    // not told of a timeout.
    os_event_wait(slot, milliseconds);
}

void os_thread_close(os_handle& slot) {
    close_slot(slot);
}

void os_thread_self(os_handle& slot) {
    slot = GetCurrentThread();
}

void os_thread_self_id(os_thread_id& id) {
    id = GetCurrentThreadId();
}

void os_thread_set_affinity(const os_handle& slot, uintptr_t mask) {
    SetThreadAffinityMask(slot, mask);
}

void os_thread_get_priority(const os_handle& slot, int& priority) {
    priority = GetThreadPriority(slot);
}

void os_thread_set_priority(const os_handle& slot, int priority) {
    SetThreadPriority(slot, priority);
}

void os_cs_init(os_critical_section& section) {
    // A critical section can be entered again by its holder, as os.h requires.
    InitializeCriticalSection(native(section));
}

void os_cs_delete(os_critical_section& section) {
    DeleteCriticalSection(native(section));
}

void os_cs_enter(os_critical_section& section) {
    EnterCriticalSection(native(section));
}

void os_cs_leave(os_critical_section& section) {
    LeaveCriticalSection(native(section));
}

void os_sleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

void os_yield() {
    SwitchToThread();
}

// Nothing to do: os_huge_page is 0 here, so host_array does not take its huge-page path.
void os_prefer_huge_pages(void*, size_t) {}

processor_counts os_processor_counts() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    DWORD_PTR process_mask, system_mask;
    const bool known = GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask);
    // Each set bit in a mask is one processor, so a process mask of binary 0101 gives 2 available.
    return {.installed = static_cast<int>(system.dwNumberOfProcessors),
            .active = std::popcount(system.dwActiveProcessorMask),
            .available = known ? std::popcount(process_mask) : 0};
}

module_path os_module_path() {
    // Its address lies inside this module, so the lookup finds the library itself and not the
    // program that loaded it.
    static const char anchor = 0;
    // The unchanged reference count means that the handle needs no release.
    constexpr DWORD by_address =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    module_path path{};
    HMODULE module;
    // The last byte is held back and stays zero, so even a cut path is terminated. If the lookup
    // fails, the path stays empty.
    if (GetModuleHandleExA(by_address, &anchor, &module))
        GetModuleFileNameA(module, path.data(), path.size() - 1);
    return path;
}

void* os_library_load(const char* path) {
    return LoadLibraryA(path);
}

zentra_function os_library_entry(void* library, const char* name) {
    return reinterpret_cast<zentra_function>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void os_library_free(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

profile_text profile_string(const char* key) {
    profile_text value{};
    // A missing key gives an empty text, and a value that is too long is cut to fit.
    GetProfileStringA(profile_section, key, "", value.data(), value.size());
    return value;
}

int32_t profile_int(const char* key, int32_t fallback) {
    // The call returns an unsigned number, and the cast restores a negative fallback:
    // 4,294,967,295 becomes -1 again.
    return static_cast<int32_t>(GetProfileIntA(profile_section, key, fallback));
}

} // namespace zentra
