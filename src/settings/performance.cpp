/*
 * Turns a level or a range into a search reach per picture of distance, then scales that reach by
 * the distance of each picture from its references. The level functions also record the speed
 * fields, while the range mode leaves those alone. Both ways end in set_search_ranges, which
 * writes the ranges and the matching f_codes into motion_data. Picture size, level, stream type,
 * the constrained flag and the anchor distance are read from the record, so they must be set
 * beforehand, and a later change to them calls for another run.
 */
#include "settings/performance.h"

#include "settings/settings_values.h"

#include <algorithm>
#include <iterator>

namespace zentra {
namespace {

// The smallest f_code whose vectors reach `range`, for the ranges that the caps allow.
int f_code_for(int range, int largest_f_code) {
    int f_code = 1;
    while (f_code < largest_f_code && range >= 4 << f_code)
        ++f_code;
    return f_code;
}

struct search_window {
    int horizontal_range, vertical_range;
    int horizontal_f_code, vertical_f_code;
};

search_window window_at_distance(const mpeg_v_settings& s, search_units units, int distance) {
    const bool low_level = s.level == ZENTRA_LEVEL_LOW;
    const bool constrained = s.constrained_parameters_flag != 0;
    // These caps keep ranges within f_code 4 (63) or 5 (127).
    const int64_t cap = is_mpeg1_type(s.mpeg_type) || low_level ? 63 : 127;
    // Clamping the unit first keeps the product small even for a wild level or size, and lifts
    // zero to 1. The outer clamp then bounds the scaled range: 7 at distance 3 gives 21, and a
    // negative distance gives 0.
    const auto range = [&](int64_t unit) {
        return static_cast<int>(
            std::clamp<int64_t>(distance * std::clamp<int64_t>(unit, 1, cap), 0, cap));
    };
    const int horizontal = range(units.horizontal), vertical = range(units.vertical);
    return {horizontal, vertical, f_code_for(horizontal, constrained ? 4 : 5),
            f_code_for(vertical, constrained || low_level ? 4 : 5)};
}

void set_forward(mpeg_motion_data& entry, const search_window& window) {
    entry.sxf = window.horizontal_range;
    entry.syf = window.vertical_range;
    entry.forw_hor_f_code = window.horizontal_f_code;
    entry.forw_vert_f_code = window.vertical_f_code;
}

void set_backward(mpeg_motion_data& entry, const search_window& window) {
    entry.sxb = window.horizontal_range;
    entry.syb = window.vertical_range;
    entry.back_hor_f_code = window.horizontal_f_code;
    entry.back_vert_f_code = window.vertical_f_code;
}

template <typename UnitOfSize>
search_units units_by_size(const mpeg_v_settings& s, UnitOfSize unit_of_size) {
    return {unit_of_size(int64_t{s.horizontal_size}), unit_of_size(int64_t{s.vertical_size})};
}

// The lowest bit of `performance` holds the half-pel choice and the rest the search level, so
// level 8 with half-pel is stored as 17.
void set_search(mpeg_v_settings& s, int64_t search_level, bool half_pel, int search_param) {
    s.performance = static_cast<int8_t>(2 * search_level + half_pel);
    s.scene_detect = 1;
    s.search_param = search_param;
}

search_units apply_fine_level(mpeg_v_settings& s, int64_t level) {
    set_search(s, level / 4 + 4, true, level < 16 ? 7 : 5);
    // Both forms round up. At level 23 they agree, as 24/512 equals 12/256, and from there the
    // reach grows twice as fast. Width 720 at level 16 gives 752 * 17 / 512, rounded up to 25.
    return units_by_size(s, [level](int64_t size) {
        return level < 23 ? ((size + 32) * (level + 1) + 511) >> 9
                          : ((size + 32) * (level - 11) + 255) >> 8;
    });
}

search_units apply_coarse_level(mpeg_v_settings& s, int64_t level) {
    const bool minimal_range = level < 8;
    set_search(s, level <= 1 ? level : (level - 2) / 5 + 2, level >= 20, minimal_range ? 9 : 12);
    // The empty result stands for 1 by 1, the defaults of search_units.
    if (minimal_range)
        return {};
    return units_by_size(
        s, [level](int64_t size) { return (((size + 32) >> 6) * (level - 7) + 15) >> 4; });
}

// The longer side gets about `range`, and the shorter one its share of that.
search_units units_of_range(const mpeg_v_settings& s, int64_t range) {
    const int64_t longer_side = std::max(int64_t{s.horizontal_size}, int64_t{s.vertical_size});
    // Unvalidated sizes may be negative, and a longer side of -1 would make the divisor below
    // zero.
    if (longer_side < 0)
        return {};
    // Rounds to nearest: 720x576 with a range of 20 gives 20 across and 16 down.
    return units_by_size(s, [=](int64_t size) {
        return ((size + 1) * range + longer_side / 2) / (longer_side + 1);
    });
}

} // namespace

void set_search_ranges(mpeg_v_settings& settings, search_units units) {
    const int anchor_distance = settings.p_frame_distance;
    // Entry 0 spans a whole anchor distance and has no backward part. Entry i lies i pictures
    // after one anchor and the remainder before the next: at distance 3, entry 1 reaches 1 forward
    // and 2 backward.
    set_forward(settings.motion_data[0], window_at_distance(settings, units, anchor_distance));
    for (int i = 1; i < anchor_distance && i < std::ssize(settings.motion_data); ++i) {
        set_forward(settings.motion_data[i], window_at_distance(settings, units, i));
        set_backward(settings.motion_data[i],
                     window_at_distance(settings, units, anchor_distance - i));
    }
}

void set_performance(mpeg_v_settings& settings, int mode, int level) {
    const search_units units = mode == ZENTRA_PERFORMANCE_FINE ? apply_fine_level(settings, level)
                               : mode == ZENTRA_PERFORMANCE_COARSE
                                   ? apply_coarse_level(settings, level)
                                   : units_of_range(settings, level);
    set_search_ranges(settings, units);
}

} // namespace zentra
