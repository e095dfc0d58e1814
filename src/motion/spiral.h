// The order in which a block search visits positions: a clockwise spiral around a centre, cut to a
// rectangle and thinned to a lattice.
#pragma once

#include "motion/search_area.h"

#include <array>
#include <cstdint>

namespace zentra {

// A lattice of step k holds the points (k i, k j) with i + j even. It is fixed to the picture, not
// to the search's centre.
enum class lattice : int { dense = 0, checkerboard = 1, step_2 = 2, step_4 = 4 };

// The distance between neighbours on a row or a column.
constexpr int lattice_stride(lattice grid) {
    return grid == lattice::dense ? 1 : 2 * static_cast<int>(grid);
}

// Calls visit(position) for the lattice's points of one leg, which lies on `line` and runs from
// `from` to `to`.
template <lattice Grid, bool Horizontal, int Direction, typename Visitor>
constexpr void walk_leg(const search_window& area, int line, int from, int to, Visitor& visit) {
    constexpr int stride = lattice_stride(Grid);
    constexpr int point::*along = Horizontal ? &point::x : &point::y;
    constexpr int point::*across = Horizontal ? &point::y : &point::x;

    if (line < area.low.*across || line > area.high.*across || (line & (stride - 1) / 2) != 0)
        return;
    from = Direction > 0 ? std::max(from, area.low.*along) : std::min(from, area.high.*along);
    to = Direction > 0 ? std::min(to, area.high.*along) : std::max(to, area.low.*along);
    from += Direction * (Direction * (line - from) & (stride - 1));
    for (int at = from; Direction * (to - at) >= 0; at += Direction * stride)
        visit(Horizontal ? point{at, line} : point{line, at});
}

// Lap 1 starts at the centre. After lap k the spiral has been everywhere up to k columns to either
// side, k - 1 lines up and k lines down.
template <lattice Grid, typename Visitor>
constexpr void walk_lap(const search_window& area, point centre, int lap, Visitor&& visit) {
    const int left = centre.x - lap, right = centre.x + lap;
    const int top = centre.y - lap + 1, bottom = centre.y + lap;
    walk_leg<Grid, true, +1>(area, top, left + 1, right - 1, visit);
    walk_leg<Grid, false, +1>(area, right, top, bottom - 1, visit);
    walk_leg<Grid, true, -1>(area, bottom, right, left + 1, visit);
    walk_leg<Grid, false, -1>(area, left, bottom, top, visit);
}

// The first laps of the spiral written out, for searches that take many positions at a time. There
// is one list for each way in which a centre can lie on the lattice.
template <lattice Grid>
struct spiral_table {
    static constexpr int laps = 48;
    static constexpr int stride = lattice_stride(Grid);
    static constexpr int phases = (stride + 1) / 2 * stride;

    // Each list ends in this many entries that lie in no area and beyond the last lap.
    static constexpr int padding = 64;
    static constexpr int size = 2 * laps * (2 * laps + 1) + phases * padding;

    static constexpr int phase_of(point centre) {
        return (centre.y & (stride - 1) / 2) * stride + ((centre.x - centre.y) & (stride - 1));
    }

    std::array<motion_vector, size> offset; // from the centre, in whole samples
    std::array<uint8_t, size> lap;
    std::array<uint16_t, phases> first; // where each phase's list starts

    static const spiral_table instance;
};

extern template struct spiral_table<lattice::dense>;
extern template struct spiral_table<lattice::checkerboard>;
extern template struct spiral_table<lattice::step_2>;
extern template struct spiral_table<lattice::step_4>;

} // namespace zentra
