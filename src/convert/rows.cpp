/*
 * Copies, averages and blends rows of bytes with plain loops and memcpy. The two plane routines
 * walk a rectangle row by row and leave the samples to the row routines, so the rounding and the
 * handling of an empty width stay in one place. No state is kept between calls.
 */
#include "convert/rows.h"

#include <cstring>

namespace zentra {
namespace {

// In this form the compiler turns the loops below into packed byte averages.
constexpr uint8_t mean(uint8_t first, uint8_t second) {
    return static_cast<uint8_t>((first + second + 1) >> 1);
}

} // namespace

void row_copy(uint8_t* dst, const uint8_t* src, ptrdiff_t count) {
    // A negative count would become a huge size_t in memcpy.
    if (count > 0)
        std::memcpy(dst, src, static_cast<size_t>(count));
}

void row_average(uint8_t* dst, const uint8_t* first, const uint8_t* second, int count) {
    for (int x = 0; x < count; ++x)
        dst[x] = mean(first[x], second[x]);
}

void row_blend(uint8_t* dst, const uint8_t* nearer, const uint8_t* farther, int count) {
    // 10 and 20 give (30 + 20 + 2) >> 2 = 13.
    for (int x = 0; x < count; ++x)
        dst[x] = static_cast<uint8_t>((3 * nearer[x] + farther[x] + 2) >> 2);
}

void row_halve(uint8_t* dst, const uint8_t* src, int count) {
    for (int x = 0; x < count; ++x)
        dst[x] = mean(src[2 * x], src[2 * x + 1]);
}

void plane_copy(target_rows dst, source_rows src, plane_extent extent) {
    // One copy will do only if neither plane has gaps between its rows; otherwise it would
    // overwrite the target's padding.
    if (dst.stride == extent.width && src.stride == extent.width) {
        row_copy(dst.first, src.first, src.stride * extent.height);
        return;
    }
    for (int y = 0; y < extent.height; ++y)
        row_copy(dst[y], src[y], extent.width);
}

void interpolate_odd_rows(target_rows dst, source_rows src, plane_extent extent) {
    for (int y = 1; y < extent.height; y += 2) {
        // At height 4, row 3 has no row below and averages row 2 with itself, which gives row 2
        // unchanged.
        const int below = y + 1 < extent.height ? y + 1 : y - 1;
        row_average(dst[y], src[y - 1], src[below], extent.width);
    }
}

} // namespace zentra
