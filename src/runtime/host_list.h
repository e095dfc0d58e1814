// The lists that a host passes beside a call, holding one entry for each of the call's flags that
// is set, in the order of the flags. Read on the thread that makes the call.
#pragma once

#include <cstdint>
#include <type_traits>

namespace zentra {

// Hands out a list's entries, which must be asked for in the list's order. A null list has none.
// Entry is void* for a list of pointers and uintptr_t for a list of words.
template <typename Entry>
struct host_list {
    uint32_t flags;
    const Entry* next;

    template <typename T>
    T* take(uint32_t flag) {
        if (!next || !(flags & flag))
            return nullptr;
        if constexpr (std::is_pointer_v<Entry>)
            return static_cast<T*>(*next++);
        else
            return reinterpret_cast<T*>(*next++);
    }
};

} // namespace zentra
