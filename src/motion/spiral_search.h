// The algorithm of the block searches, over a Matcher that does the arithmetic of one kernel set.
// Whether a candidate wins is as good as random, so the search selects where it can and seldom
// branches.
//
// A Matcher<Rows> is made from the search's context and block, and has
//   sad(block, limit)                      exact if below the limit
//   sad_if(wanted, block, limit)           the same if it is wanted, otherwise no_sad_limit
//   best_whole(centre, closed sides)       the least square_key around a block
//   best_half(centre, closed sides)        the same for half-sample steps
//   sweep<Grid>(area, centre, laps, filter, race, plane)
//                                          runs the first laps and returns how many it covers
#pragma once

#include "motion/block_search.h"

#include <array>
#include <bit>
#include <type_traits>

namespace zentra {

// Without a branch.
constexpr int select_if(bool condition, int chosen, int otherwise) {
    return otherwise ^ ((chosen ^ otherwise) & -static_cast<int>(condition));
}

// The 3 x 3 square around a position, numbered line by line.

enum square_side : int { left_side = 1, right_side = 2, upper_side = 4, lower_side = 8 };

inline constexpr int square_size = 9;

constexpr point square_offset(int index) {
    return {index % 3 - 1, index / 3 - 1};
}

// The sides on which the square would leave the window.
constexpr int closed_sides(const search_window& window, point centre) {
    return (centre.x == window.low.x) * left_side | (centre.x == window.high.x) * right_side |
           (centre.y == window.low.y) * upper_side | (centre.y == window.high.y) * lower_side;
}

// A position's key is its SAD times square_key::unit plus its handicap, so that the least key names
// the winner, ties included.
struct square_key {
    static constexpr int unit_bits = 8, unit = 1 << unit_bits;
    static constexpr int excluded = (no_sad_limit + 1) * unit; // above every key

    int key;

    constexpr int sad() const { return key >> unit_bits; }
    constexpr point offset() const { return {(key & 3) - 1, (key >> 2 & 3) - 1}; }
};

using square_handicaps = std::array<int32_t, square_size>;

// For each set of closed sides. Ties go to the first in line order, except in a square with no
// closed side, which has its own ranks.
constexpr std::array<square_handicaps, 16> make_handicaps(std::array<int, square_size> open_ranks) {
    std::array<square_handicaps, 16> handicaps{};
    for (int closed = 0; closed < 16; ++closed) {
        for (int index = 0; index < square_size; ++index) {
            const point offset = square_offset(index);
            const int rank = closed ? index : open_ranks[index];
            handicaps[closed][index] = closed & closed_sides({{-1, -1}, {1, 1}}, offset)
                                           ? square_key::excluded
                                           : rank << 4 | (offset.y + 1) << 2 | (offset.x + 1);
        }
    }
    return handicaps;
}

inline constexpr auto whole_sample_handicaps = make_handicaps({0, 1, 2, 3, 4, 5, 6, 7, 8});
// The centre first, then the axes, then the corners.
inline constexpr auto half_sample_handicaps = make_handicaps({5, 3, 6, 1, 0, 2, 7, 4, 8});

// Passes over positions whose mean is further from the block's than that of the last one measured,
// unless it is within a floor.
template <int Rows>
struct mean_filter {
    static constexpr bool both_fields = Rows == mb_size;

    const uint8_t* map;
    ptrdiff_t stride;
    int wanted, floor;
    int threshold = both_fields ? 511 : 255;

    mean_filter(const search_request& request, pre_test share)
        : map(request.reference.mean_map + request.plane_offset), stride(request.block.stride),
          wanted((request.block.sum + 63) >> 7) {
        const int deviation = (static_cast<int>(request.block.deviation.sum) + 63) >> 7;
        const int base =
            share == pre_test::three_eighths ? (3 * deviation + 7) >> 3 : (3 * deviation + 3) >> 2;
        floor = both_fields ? base + 1 : (base + 2) >> 1;
    }

    int difference(ptrdiff_t position) const {
        return std::abs(map[position] + (both_fields ? map[position + stride] : 0) - wanted);
    }

    void tighten(int admitted) { threshold = std::max(floor, admitted); }

    bool admits(ptrdiff_t position, bool offered = true) {
        const int found = select_if(offered, difference(position), threshold);
        const bool admitted = found < threshold;
        tighten(std::min(found, threshold));
        return admitted;
    }
};

struct no_filter {
    no_filter(const search_request&, pre_test) {}
    bool admits(ptrdiff_t, bool offered = true) const { return offered; }
};

// The best position of the spiral so far. Every lap puts a toll of one bias on its positions, and
// of equal scores the first wins.
//
// The spiral ends with the winner's lap if that is good enough, and otherwise when the tolls since
// have made it so, or after so many laps without a gain.
template <const search_traits& Traits>
class spiral_race {
public:
    spiral_race(int reach, int good_enough)
        : patience_(((Traits.stall_eighths * reach + 7) >> 3) + Traits.stall_laps + 1),
          good_enough_(good_enough) {}

    bool reaches(int lap) const {
        const int laps_since = lap - winner_lap();
        return (limit(lap) >= good_enough_ && laps_since <= patience_) || laps_since == 0;
    }

    int limit(int lap) const { return (best_ >> lap_bits) - Traits.bias * lap; }

    void enter(motion_vector offset, int lap, int sad) {
        const int standing = standing_of(sad, lap);
        winner_ = select_if(standing < best_, std::bit_cast<int>(offset), winner_);
        best_ = std::min(standing, best_);
    }

    point winner() const { return to_point(std::bit_cast<motion_vector>(winner_)); }
    int winner_sad() const { return limit(winner_lap()); }

private:
    static constexpr int lap_bits = 12;

    // The score, and below it the lap.
    static constexpr int standing_of(int sad, int lap) {
        return (sad << lap_bits) + lap * ((Traits.bias << lap_bits) + 1);
    }

    int winner_lap() const { return best_ & ((1 << lap_bits) - 1); }

    const int patience_, good_enough_;
    int best_ = standing_of(no_sad_limit, 1);
    int winner_ = 0; // a motion_vector
};

template <const search_traits& Traits, int Rows, template <int> typename Matcher>
class spiral_search {
public:
    spiral_search(const search_context& context, const search_request& request)
        : context_(context), request_(request), stride_(request.block.stride),
          recon_(request.reference.recon + request.plane_offset), matcher_(context, request.block),
          area_(request.bounds.around(request.centre, request.range)),
          filter_(request, Traits.maps), best_(request.centre) {}

    block_match run() {
        search_whole_samples();
        return context_.halfpel ? block_search_halfpel() : block_match{best_ * 2, best_sad_};
    }

private:
    static constexpr bool has_maps = Traits.maps != pre_test::none;
    static constexpr bool walks_source = Traits.plane == spiral_plane::source;

    ptrdiff_t position(point at) const { return at.y * stride_ + at.x; }

    void search_whole_samples() {
        const uint8_t* plane =
            walks_source ? request_.reference.source + request_.plane_offset : recon_;
        // A flat block matches anywhere. Its error may be that of the source picture.
        if (has_maps && static_cast<int>(request_.block.deviation.largest) < context_.threshold) {
            best_sad_ = matcher_.sad(plane + position(best_), no_sad_limit);
            return;
        }
        walk_spiral(plane);
        if (walks_source)
            best_sad_ = matcher_.sad(recon_ + position(best_), no_sad_limit);
        refine();
    }

    void walk_spiral(const uint8_t* plane) {
        const point centre = request_.centre;
        const int reach = std::max(request_.range.x, request_.range.y);
        spiral_race<Traits> race(reach, context_.threshold * mb_size * Rows);
        const int swept =
            matcher_.template sweep<Traits.grid>(area_, centre, reach + 1, filter_, race, plane);
        for (int lap = swept + 1; lap <= reach + 1 && race.reaches(lap); ++lap)
            walk_lap<Traits.grid>(area_, centre, lap, [&](point at) {
                if (filter_.admits(position(at)))
                    race.enter(to_vector(at - centre), lap,
                               matcher_.sad(plane + position(at), race.limit(lap)));
            });
        best_ = centre + race.winner();
        best_sad_ = race.winner_sad();
    }

    bool has_room_for(point offset) const {
        const point to = best_ + offset;
        return (offset.x >= 0 || to.x >= area_.low.x) & (offset.x <= 0 || to.x <= area_.high.x) &
               (offset.y >= 0 || to.y >= area_.low.y) & (offset.y <= 0 || to.y <= area_.high.y);
    }

    // Of equal errors the first wins. Returns the direction in which the best has moved.
    template <const std::array<point, 4>& Directions>
    point step(int distance) {
        const ptrdiff_t from = position(best_);
        int least = best_sad_ * 8; // and the number of the move
#pragma GCC unroll 4
        for (int index = 0; index < 4; ++index) {
            const point offset = Directions[index] * distance;
            const bool inside = has_room_for(offset);
            if (Rows == mb_size && !inside) // as it mostly is, in the small searches between fields
                continue;
            const ptrdiff_t to = from + (position(offset) & -ptrdiff_t{inside});
            const int sad = matcher_.sad_if(filter_.admits(to, inside), recon_ + to, least >> 3);
            least = std::min(least, sad * 8 + index + 1);
        }
        static constexpr std::array<point, 5> moves = {
            {{}, Directions[0], Directions[1], Directions[2], Directions[3]}};
        const point move = moves[least & 7];
        best_ = best_ + move * distance;
        best_sad_ = least >> 3;
        return move;
    }

    void scan_square(int closed) {
        const square_key best =
            matcher_.best_whole(recon_ + position(best_), closed | closed_sides(area_, best_));
        best_ = best_ + best.offset() * (best.sad() < best_sad_);
        best_sad_ = std::min(best_sad_, best.sad());
    }

    static constexpr std::array<point, 4> diagonals = {{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};
    static constexpr std::array<point, 4> axes = {{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};

    void refine() {
        if constexpr (Traits.after == refinement::axial_1) {
            step<axes>(1);
        } else if constexpr (Traits.after == refinement::square) {
            step<axes>(2);
            scan_square(0);
        } else if constexpr (Traits.after != refinement::none) {
            if constexpr (Traits.after == refinement::diagonal_directed)
                step<diagonals>(2);
            const point move = step<axes>(2);
            scan_square((move.x != 0) * (upper_side | lower_side) |
                        (move.y != 0) * (left_side | right_side));
        }
    }

    // Half-sample positions are limited by the bounds, not by the range.
    block_match block_search_halfpel() const {
        const square_key best =
            matcher_.best_half(recon_ + position(best_), closed_sides(request_.bounds, best_));
        return {best_ * 2 + best.offset(), best.sad()};
    }

    const search_context& context_;
    const search_request& request_;
    const ptrdiff_t stride_;
    const uint8_t* const recon_;
    const Matcher<Rows> matcher_;
    const search_window area_;
    std::conditional_t<has_maps, mean_filter<Rows>, no_filter> filter_;
    point best_;
    int best_sad_ = no_sad_limit;
};

// One function without calls, except under the sanitizers, which would take minutes over that.
template <const search_traits& Traits, int Rows, template <int> typename Matcher>
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
[[gnu::flatten, gnu::noinline]]
#endif
block_match
search_rows(const search_context& context, const search_request& request) {
    return spiral_search<Traits, Rows, Matcher>(context, request).run();
}

template <const search_traits& Traits, template <int> typename Matcher>
block_match block_search(const search_context& context, const search_request& request) {
    return request.block.rows == mb_size
               ? search_rows<Traits, mb_size, Matcher>(context, request)
               : search_rows<Traits, mb_size / 2, Matcher>(context, request);
}

template <template <int> typename Matcher, const search_traits&... Members>
block_search_fn select_among(const search_traits& traits) {
    block_search_fn found = nullptr;
    ((found = &traits == &Members ? block_search<Members, Matcher> : found), ...);
    return found;
}

template <template <int> typename Matcher>
block_search_fn select_member(const search_traits& traits) {
    return select_among<Matcher, block_search_lattice8, block_search_lattice4_a,
                        block_search_lattice4_b, block_search_lattice4_c, block_search_checker_a,
                        block_search_checker_b, block_search_dense_maps, block_search_dense,
                        block_search_dense48>(traits);
}

} // namespace zentra
