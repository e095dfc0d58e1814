// Copies and mixes of sample rows, for any thread. None of them touches the MMX state, a count of
// zero or less writes nothing, and the destination does not overlap a source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentra {

// Rows of bytes that lie `stride` bytes apart. The view owns nothing.
template <typename Byte>
struct strided_rows {
    Byte* first;
    ptrdiff_t stride;

    Byte* operator[](int row) const { return first + row * stride; }

    // The even rows (parity 0) or the odd rows (parity 1).
    strided_rows field(int parity) const { return {(*this)[parity], 2 * stride}; }
};

using source_rows = strided_rows<const uint8_t>;
using target_rows = strided_rows<uint8_t>;

// A rectangle at the top-left corner of a plane, in samples of that plane.
struct plane_extent {
    int width = 0;
    int height = 0;

    bool operator==(const plane_extent&) const = default;
};

// The bytes from the first of `rows` rows to the last byte of the last, reckoned in 64 bits, which
// no 32-bit stride, row and count can overflow. A bottom-up stride counts as its size.
constexpr int64_t rows_reach(int64_t rows, int64_t stride, int64_t row_bytes) {
    return rows > 0 ? (rows - 1) * (stride < 0 ? -stride : stride) + row_bytes : 0;
}

// All that a 32-bit process can address. A host's picture may reach no further in either build, so
// that no offset into it overflows.
inline constexpr int64_t largest_reach = INT32_MAX;

void row_copy(uint8_t* dst, const uint8_t* src, ptrdiff_t count);

// The mean of two rows; a half rounds up.
void row_average(uint8_t* dst, const uint8_t* first, const uint8_t* second, int count);

// The row a quarter of the way from `nearer` to `farther`; a half rounds up.
void row_blend(uint8_t* dst, const uint8_t* nearer, const uint8_t* farther, int count);

// The means of `count` pairs of neighbouring samples; a half rounds up.
void row_halve(uint8_t* dst, const uint8_t* src, int count);

void plane_copy(target_rows dst, source_rows src, plane_extent extent);

// Makes each odd row of `dst` the mean of the even rows of `src` above and below it, or a copy of
// the row above where the extent has none below. The two may be the same plane.
void interpolate_odd_rows(target_rows dst, source_rows src, plane_extent extent);

} // namespace zentra
