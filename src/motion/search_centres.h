// Where the strategies start their searches: guesses from the neighbours' vectors and from the last
// P picture's. Their roundings differ from one to the next, and each shapes the stream.
#pragma once

#include "motion/mb_search.h"

#include <array>
#include <optional>

namespace zentra {

// A centre may lie outside the search window; the searches move it inside.
struct search_start {
    point centre, range;
};

using search_starts = std::array<search_start, 2>; // by direction

// What is added to the sum of a neighbour's two field vectors before it is divided by four.
enum field_rounding : int { round_low = 1, round_high = 3 };

constexpr bool uses(const mb_record* mb, direction_index direction) {
    return mb && (mb->mb_type & direction_bit(direction));
}

// A neighbour's motion in whole samples, if it has any in this direction.
constexpr std::optional<point> motion_of(const mb_record* mb, direction_index direction,
                                         field_rounding rounding = round_high) {
    if (!uses(mb, direction))
        return std::nullopt;
    const point first = to_point(mb->mv[0][direction]);
    return mb->motion_type == motion_field
               ? (first + to_point(mb->mv[1][direction]) + rounding) >> 2
               : (first + 1) >> 1;
}

// The upper neighbour has more say across, the left one more say down.
constexpr point blend_neighbours(std::optional<point> left, std::optional<point> above) {
    if (left && above)
        return point{3 * above->x + left->x + 2, 3 * left->y + above->y + 2} >> 2;
    return left ? *left : above.value_or(point{});
}

inline search_start start_at(const mb_search& search, direction_index direction, point offset) {
    return {search.at + offset, search.pass.directions[direction].range};
}

inline search_start start_from_left(const mb_search& search, direction_index direction,
                                    field_rounding rounding) {
    return start_at(search, direction,
                    motion_of(search.left, direction, rounding).value_or(point{}));
}

inline search_start start_from_neighbours(const mb_search& search, direction_index direction) {
    return start_at(
        search, direction,
        blend_neighbours(motion_of(search.left, direction), motion_of(search.above, direction)));
}

// For a P picture with field prediction. The left neighbour's top vector is scaled when it points
// into the top field, and its bottom vector when it points into the bottom field.
inline search_start start_from_scaled_neighbours(const mb_search& search) {
    const mb_record* left = search.left;
    if (!uses(left, forward) || left->motion_type != motion_field)
        return start_from_neighbours(search, forward);
    const field_distance_scale& scale = search.pass.directions[forward].scale;
    const int top_scale = left->field_select[0][forward] ? scale.unit : scale.top_to_frame;
    const int bottom_scale = left->field_select[1][forward] ? scale.bottom_to_frame : scale.unit;
    const point sum =
        to_point(left->mv[0][forward]) * top_scale + to_point(left->mv[1][forward]) * bottom_scale;
    return start_at(search, forward,
                    blend_neighbours((sum + 512) >> 10, motion_of(search.above, forward)));
}

// For a P picture without field prediction, where a field-predicted upper neighbour is not blended.
inline search_start start_from_frame_neighbours(const mb_search& search) {
    const std::optional<point> left = motion_of(search.left, forward);
    const std::optional<point> above = motion_of(search.above, forward);
    const bool unblended = left && above && search.above->motion_type == motion_field;
    return start_at(search, forward,
                    unblended ? point{above->x, left->y} : blend_neighbours(left, above));
}

// Where the next anchor moved only a little, a B picture lies on the way and needs a small search.
inline std::optional<search_starts> temporal_starts(const mb_search& search) {
    constexpr int longest_vector = 13;
    const p_motion_entry& anchor = search.colocated();
    const point vector = to_point(anchor.mv[forward]);
    if (!(anchor.mb_type & mb_forward) || city_distance(vector, {}) > longest_vector)
        return std::nullopt;
    const picture_params& picture = search.pass.picture;
    const int divisor = 2 * (picture.pending_b_count + 1);
    const point range = (magnitudes(vector) + 1) / divisor + 1;
    return search_starts{
        {{search.at + vector * (picture.b_index + 1) / divisor, range},
         {search.at - vector * (picture.pending_b_count - picture.b_index) / divisor, range}}};
}

// Moves a centre so that its whole range lies within the vector limits and the picture. Where the
// bounds conflict the last one wins.
inline point keep_range_inside(const mb_search& search, direction_index direction,
                               const search_start& start) {
    const picture_geometry& geometry = search.pass.sequence.geometry;
    const point slack = search.pass.directions[direction].limit - start.range;
    const point last_mb{geometry.coded_width - mb_size, geometry.coded_height - mb_size};
    const point within_limits = greater(lesser(start.centre, search.at + slack), search.at - slack);
    return greater(lesser(within_limits, last_mb - start.range), start.range);
}

} // namespace zentra
