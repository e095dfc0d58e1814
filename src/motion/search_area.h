// Positions and rectangles of the motion search. Their users say whether they count samples or half
// samples, and lines of a frame or of a field.
#pragma once

#include "mpeg/macroblock.h"

#include <algorithm>
#include <cstdlib>

namespace zentra {

// A position, an offset or a pair of ranges. The operators work on each component.
struct point {
    int x = 0, y = 0;

    friend constexpr bool operator==(point, point) = default;
    friend constexpr point operator+(point a, point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr point operator-(point a, point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr point operator+(point a, int term) { return {a.x + term, a.y + term}; }
    friend constexpr point operator*(point a, int factor) { return {a.x * factor, a.y * factor}; }
    friend constexpr point operator/(point a, int by) { return {a.x / by, a.y / by}; }
    friend constexpr point operator>>(point a, int bits) { return {a.x >> bits, a.y >> bits}; }
};

constexpr point to_point(motion_vector vector) {
    return {vector.x, vector.y};
}

constexpr motion_vector to_vector(point offset) {
    return {static_cast<int16_t>(offset.x), static_cast<int16_t>(offset.y)};
}

constexpr point lesser(point a, point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y)};
}

constexpr point greater(point a, point b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y)};
}

inline point magnitudes(point offset) {
    return {std::abs(offset.x), std::abs(offset.y)};
}

inline int city_distance(point a, point b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// The positions that a block's top-left sample may take; both corners belong to it.
struct search_window {
    point low, high;

    constexpr bool contains(point at) const {
        return at.x >= low.x && at.x <= high.x && at.y >= low.y && at.y <= high.y;
    }
    constexpr point clamp(point at) const { return greater(low, lesser(at, high)); }

    // The part that is at most `range` away from `centre`.
    constexpr search_window around(point centre, point range) const {
        return {greater(low, centre - range), lesser(high, centre + range)};
    }
    constexpr search_window in_half_samples() const { return {low * 2, high * 2}; }
    constexpr search_window in_field_lines() const {
        return {{low.x, low.y >> 1}, {high.x, high.y >> 1}};
    }
};

} // namespace zentra
