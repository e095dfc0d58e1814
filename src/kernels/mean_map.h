// The walk that turns a plane into a map of window means. It slides the sums of the window's
// columns down the plane, in strips narrow enough to keep them on the stack.
#pragma once

#include "mpeg/sequence.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace zentra {

inline constexpr int mean_window_width = mb_size;
inline constexpr int max_strip_width = 1024;

// A Strip holds column sums that start at 0, and has
//   window_rows
//   slide(entering row, leaving row, columns)
//   write_means(map row, columns), for the positions 0 to columns - mean_window_width.
template <typename Strip>
void map_window_means(uint8_t* map, const uint8_t* source, ptrdiff_t stride, int width, int rows) {
    static constexpr std::array<uint8_t, max_strip_width> no_row{};
    constexpr int window_rows = Strip::window_rows;
    for (int x = 0; x + mean_window_width <= width; x += max_strip_width - mean_window_width) {
        const int columns = std::min(width - x, int{max_strip_width});
        Strip strip;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* entering = source + y * stride + x;
            strip.slide(entering, y < window_rows ? no_row.data() : entering - window_rows * stride,
                        columns);
            if (y >= window_rows - 1)
                strip.write_means(map + (y - (window_rows - 1)) * stride + x, columns);
        }
    }
}

} // namespace zentra
