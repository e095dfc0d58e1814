/*
 * Computes the spiral lists at compile time by running walk_lap around one sample centre for each
 * phase, so that searches can read offsets in bulk instead of walking.
 */
#include "motion/spiral.h"

namespace zentra {
namespace {

template <lattice Grid>
constexpr spiral_table<Grid> write_out_spiral() {
    using table_type = spiral_table<Grid>;
    table_type table{};
    // Entries that the walk never overwrites keep these values and form the padding after each
    // list.
    table.offset.fill({INT16_MAX, INT16_MAX});
    table.lap.fill(UINT8_MAX);
    uint16_t next = 0;
    for (int phase = 0; phase < table_type::phases; ++phase, next += table_type::padding) {
        const int line = phase / table_type::stride;
        // A centre that phase_of maps back to this phase: at stride 8, phase 10 gives (3, 1), and
        // 1 * 8 + 2 = 10.
        const point centre{line + phase % table_type::stride, line};
        const search_window everywhere{centre + -table_type::laps, centre + table_type::laps};
        table.first[table_type::phase_of(centre)] = next;
        for (uint8_t lap = 1; lap <= table_type::laps; ++lap)
            walk_lap<Grid>(everywhere, centre, lap, [&](point at) {
                table.offset[next] = to_vector(at - centre);
                table.lap[next++] = lap;
            });
    }
    return table;
}

} // namespace

template <lattice Grid>
constinit const spiral_table<Grid> spiral_table<Grid>::instance = write_out_spiral<Grid>();

template struct spiral_table<lattice::dense>;
template struct spiral_table<lattice::checkerboard>;
template struct spiral_table<lattice::step_2>;
template struct spiral_table<lattice::step_4>;

} // namespace zentra
