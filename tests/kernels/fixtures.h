// The kernel sets that this processor runs, and repeatable input for them.
#pragma once

#include "kernels/kernel_table.h"
#include "support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace zentra {

// Calls check(table) for every set from `first` on.
template <typename Check>
void for_each_set(Check check, bool is_mpeg2 = true, kernel_set first = kernel_set::plain) {
    constexpr const char* names[] = {"plain", "SSE2", "AVX2"};
    for (int set = static_cast<int>(first); set <= static_cast<int>(select_kernel_set(true));
         ++set) {
        SCOPED_TRACE(names[set]);
        check(make_kernel_table(static_cast<kernel_set>(set), is_mpeg2));
    }
}

inline block flat_block(int value) {
    block values;
    values.fill(static_cast<int16_t>(value));
    return values;
}

inline block block_with(int index, int value) {
    block values{};
    values[index] = static_cast<int16_t>(value);
    return values;
}

inline std::unique_ptr<quant_tables> tables_for(const quantiser_matrix& intra,
                                                const quantiser_matrix& non_intra) {
    auto tables = std::make_unique<quant_tables>();
    build_quant_tables(*tables,
                       {.intra_quantiser_matrix = intra, .non_intra_quantiser_matrix = non_intra});
    return tables;
}

// The seed also picks the kind of values, and which end of each buffer lies against a guard page.
class random_input {
public:
    explicit random_input(unsigned seed) : seed_(seed), generator_(seed) {}

    // Evenly from low to high, both included.
    int any(int low, int high) { return low + static_cast<int>(generator_() % (high - low + 1)); }
    bool flag() { return any(0, 1) != 0; }
    int rows() { return flag() ? 8 : 16; }

    // Noise, only the two extremes, values close to the middle, or mostly the middle itself.
    int value(int low, int high) {
        const int middle = (low + high) / 2;
        switch (seed_ / 2 % 4) {
        case 0:
            return any(low, high);
        case 1:
            return flag() ? low : high;
        case 2:
            return middle + any(-2, 2);
        default:
            return any(0, 99) == 0 ? any(low, high) : middle;
        }
    }

    // A buffer that ends with the last sample of the last row.
    uint8_t* samples(int width, int rows, ptrdiff_t stride) {
        const guarded_buffer& buffer = allocate((rows - 1) * stride + width);
        std::ranges::generate(buffer, [&] { return static_cast<uint8_t>(value(0, 255)); });
        return buffer.data();
    }

    block* blocks(int count, int low, int high) {
        auto* first = reinterpret_cast<block*>(allocate(count * sizeof(block)).data());
        for (block& values : std::span(first, count))
            std::ranges::generate(values, [&] { return static_cast<int16_t>(value(low, high)); });
        return first;
    }

    // Every byte handed out, as it is now.
    std::vector<uint8_t> memory() const {
        std::vector<uint8_t> bytes;
        for (const guarded_buffer& buffer : buffers_)
            bytes.insert(bytes.end(), buffer.begin(), buffer.end());
        return bytes;
    }

private:
    const guarded_buffer& allocate(size_t size) {
        return buffers_.emplace_back(size, seed_ % 2 ? guarded_end::front : guarded_end::back);
    }

    unsigned seed_;
    std::mt19937 generator_;
    std::deque<guarded_buffer> buffers_;
};

} // namespace zentra
