// The order in which a block search visits positions: a clockwise spiral around a centre, cut to a
// rectangle and thinned to a lattice.
#pragma once

#include "motion/search_area.h"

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
inline void walk_leg(const search_window& area, int line, int from, int to, Visitor& visit) {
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
inline void walk_lap(const search_window& area, point centre, int lap, Visitor&& visit) {
    const int left = centre.x - lap, right = centre.x + lap;
    const int top = centre.y - lap + 1, bottom = centre.y + lap;
    walk_leg<Grid, true, +1>(area, top, left + 1, right - 1, visit);
    walk_leg<Grid, false, +1>(area, right, top, bottom - 1, visit);
    walk_leg<Grid, true, -1>(area, bottom, right, left + 1, visit);
    walk_leg<Grid, false, -1>(area, left, bottom, top, visit);
}

} // namespace zentra
