// How a set of kernels moves memory. The sets differ in nothing else. A memory policy has:
//
//   stages_import       whether import copies whole rows before it converts them, or only tails
//   read_ahead(line)    brings a line of a source row into the cache
//   store_blocks(...)   writes converted blocks, a multiple of 8 bytes, at any alignment
//   leave()             completes those stores and clears the MMX state
#pragma once

#include "convert/rows.h"

#include <mmintrin.h>

namespace zentra::convert {

// Gives the registers back to the floating-point unit.
inline void mmx_exit() {
    _mm_empty();
}

// The cache line of the processors that these kernels are made for.
inline constexpr int read_ahead_step = 32;

// Reads a byte only to have it in the cache.
inline void touch(const uint8_t* byte) {
    [[maybe_unused]] const uint8_t value = *static_cast<const volatile uint8_t*>(byte);
}

struct mmx_memory {
    static constexpr bool stages_import = false;

    static void read_ahead(const uint8_t* line) { touch(line); }

    static void store_blocks(uint8_t* to, const uint8_t* from, int bytes) {
        row_copy(to, from, bytes);
    }

    static void leave() { mmx_exit(); }
};

// Calls leave() on every way out of a kernel.
template <typename Memory>
struct kernel_scope {
    kernel_scope() = default;
    kernel_scope(const kernel_scope&) = delete;
    kernel_scope& operator=(const kernel_scope&) = delete;
    ~kernel_scope() { Memory::leave(); }
};

// Copies a piece of a source row into a line buffer, reading ahead once for each whole 32 bytes.
template <typename Memory>
void fetch_row(uint8_t* line, const uint8_t* row, int bytes) {
    for (int offset = 0; offset + read_ahead_step <= bytes; offset += read_ahead_step)
        Memory::read_ahead(row + offset);
    row_copy(line, row, bytes);
}

// Reads ahead at each cache line that begins inside a piece of a source row.
template <typename Memory>
void read_ahead_lines(const uint8_t* row, int bytes) {
    const int to_boundary = static_cast<int>(-reinterpret_cast<uintptr_t>(row) % read_ahead_step);
    for (int offset = to_boundary; offset < bytes; offset += read_ahead_step)
        Memory::read_ahead(row + offset);
}

// Pixels to a block of store_blocks.
inline constexpr int store_block = 16;

// Copies a line buffer into a piece of a row: the whole blocks by the policy, the tail plainly.
template <typename Memory>
void deliver_row(uint8_t* row, const uint8_t* line, int bytes, int block_bytes) {
    const int whole = bytes - bytes % block_bytes;
    Memory::store_blocks(row, line, whole);
    row_copy(row + whole, line + whole, bytes - whole);
}

} // namespace zentra::convert
