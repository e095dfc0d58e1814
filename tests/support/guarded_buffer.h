// A buffer between two inaccessible pages, so that a stray access faults in every build, also
// where the address sanitizer is absent or blind, as it is to streaming stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace zentra {

// The end of the bytes that touches a guard page. Pages are whole, so only one end can.
enum class guarded_end { back, front };

class guarded_buffer {
public:
    explicit guarded_buffer(size_t size, guarded_end guarded = guarded_end::back, uint8_t fill = 0)
        : size_(size), usable_((size + page - 1) / page * page), mapping_(map(usable_)),
          data_(mapping_ + page + (guarded == guarded_end::back ? usable_ - size : 0)) {
        std::memset(data_, fill, size_);
    }

    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;

    ~guarded_buffer() {
#ifdef _WIN32
        VirtualFree(mapping_, 0, MEM_RELEASE);
#else
        munmap(mapping_, usable_ + 2 * page);
#endif
    }

    uint8_t* data() const {
        return data_;
    }
    size_t size() const {
        return size_;
    }
    uint8_t* begin() const {
        return data_;
    }
    uint8_t* end() const {
        return data_ + size_;
    }
    uint8_t& operator[](size_t index) const {
        return data_[index];
    }
    std::span<uint8_t> bytes() const {
        return {data_, size_};
    }

private:
    static constexpr size_t page = 4096;

    // Reserves a guard page, `usable` accessible bytes and another guard page.
    static uint8_t* map(size_t usable) {
#ifdef _WIN32
        auto* base = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, usable + 2 * page, MEM_RESERVE, PAGE_NOACCESS));
        if (!base || (usable && !VirtualAlloc(base + page, usable, MEM_COMMIT, PAGE_READWRITE)))
            throw std::bad_alloc();
#else
        auto* base = static_cast<uint8_t*>(
            mmap(nullptr, usable + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base == MAP_FAILED || mprotect(base + page, usable, PROT_READ | PROT_WRITE) != 0)
            throw std::bad_alloc();
#endif
        return base;
    }

    size_t size_;
    size_t usable_;
    uint8_t* mapping_;
    uint8_t* data_;
};

} // namespace zentra
