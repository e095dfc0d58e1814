// Owners for memory that comes from the host's allocator. Allocation can fail and never throws.
#pragma once

#include "runtime/numeric.h"
#include "runtime/os.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace zentra {

inline constexpr size_t cache_line = 64;

// The default is the runtime library's heap.
struct allocator {
    void* (*malloc)(size_t size) = std::malloc;
    void (*free)(void* memory) = std::free;
};

// The first address at or after `memory` that is a multiple of `alignment`.
inline std::byte* align_up(void* memory, size_t alignment) {
    return static_cast<std::byte*>(memory) + (0 - reinterpret_cast<uintptr_t>(memory)) % alignment;
}

// A zero-filled array that starts on a cache line, whatever alignment the allocator gives. A large
// one gets huge pages of its own: in a virtual machine, the first touch of ordinary pages can take
// as long as coding a hundred pictures.
template <typename T>
class host_array {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= cache_line);

public:
    // Replaces the contents. On failure the array is empty.
    [[nodiscard]] bool allocate(const allocator& heap, uint64_t count) {
        reset();
        if (count >
            (std::numeric_limits<ptrdiff_t>::max() - cache_line - 2 * os_huge_page) / sizeof(T))
            return false;
        const size_t bytes = static_cast<size_t>(count) * sizeof(T);
        const bool large = os_huge_page != 0 && bytes >= os_huge_page / 4;
        const size_t alignment = large ? os_huge_page : cache_line;
        const size_t reserved = large ? round_up(bytes, alignment) : bytes;
        allocation_ = owner(heap.malloc(reserved + alignment - 1), heap.free);
        if (!allocation_)
            return false;
        void* first = align_up(allocation_.get(), alignment);
        if (large)
            os_prefer_huge_pages(first, reserved);
        std::memset(first, 0, bytes);
        items_ = {static_cast<T*>(first), static_cast<size_t>(count)};
        return true;
    }

    void reset() {
        allocation_.reset();
        items_ = {};
    }

    void swap(host_array& other) {
        std::swap(allocation_, other.allocation_);
        std::swap(items_, other.items_);
    }

    host_array() = default;
    host_array(const host_array&) = delete;
    host_array& operator=(const host_array&) = delete;

    T* data() const { return items_.data(); }
    size_t size() const { return items_.size(); }
    std::span<T> span() const { return items_; }
    T& operator[](size_t index) const { return items_[index]; }

private:
    using owner = std::unique_ptr<void, void (*)(void*)>;

    owner allocation_{nullptr, nullptr};
    std::span<T> items_;
};

struct host_deleter {
    void* allocation = nullptr;
    void (*free)(void* memory) = nullptr;

    template <typename T>
    void operator()(T* object) const {
        std::destroy_at(object);
        free(allocation);
    }
};

template <typename T>
using host_ptr = std::unique_ptr<T, host_deleter>;

// One object, aligned as its type asks, or null.
template <typename T, typename... Arguments>
host_ptr<T> make_host(const allocator& heap, Arguments&&... arguments) {
    void* allocation = heap.malloc(sizeof(T) + alignof(T) - 1);
    if (!allocation)
        return nullptr;
    T* object = new (align_up(allocation, alignof(T))) T(std::forward<Arguments>(arguments)...);
    return {object, {allocation, heap.free}};
}

} // namespace zentra
