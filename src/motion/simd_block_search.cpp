// The block searches with their arithmetic built in, for one SIMD instruction set.
#include "kernels/simd_search.h"
#include "motion/spiral_search.h"

#include <bit>
#include <type_traits>

namespace zentra::ZENTRA_ISA {

// Consecutive positions of a spiral after their pre-test.
struct screened_batch {
    static constexpr int small = i16_lanes::count, large = 32;

    // Closeness is a difference of means taken from this, or 0 outside the area.
    static constexpr int far = 512;

    alignas(i16_lanes) std::array<int32_t, large> positions; // in a plane, from the centre
    std::array<int16_t, large + 1> closest_before;           // each position, and then the end
    uint32_t passed;                                         // a bit for each position

    // Leaves the filter as the positions before this one have made it.
    ZENTRA_INLINE void stop_before(int, no_filter&) const {}

    ZENTRA_INLINE void stop_before(int position, auto& filter) const {
        filter.tighten(far - closest_before[position]);
    }
};

// Pre-tests one batch after another, with a position in each lane.
template <typename Filter>
class position_screen {
public:
    static constexpr ptrdiff_t max_stride = INT16_MAX;

    ZENTRA_INLINE position_screen(const search_window& area, point centre, ptrdiff_t stride,
                                  const Filter& filter)
        : filter_(filter), origin_(centre.y * stride + centre.x),
          low_(all_pairs(area.low - centre)), high_(all_pairs(area.high - centre)),
          steps_(all_pairs({1, static_cast<int>(stride)})) {
        if constexpr (has_map)
            closest_ = i16_lanes::all(far - filter.threshold);
    }

    template <int Size>
    void screen(const motion_vector* offsets, screened_batch& batch) {
        constexpr int lanes = i16_lanes::count;
        batch.passed = 0;
#pragma GCC unroll 2
        for (int first = 0; first < Size; first += 2 * lanes) {
            const i16_lanes earlier = judge(offsets, first, batch);
            const i16_lanes later =
                Size > lanes ? judge(offsets, first + lanes, batch) : i16_lanes{};
            batch.passed |= top_bits(in_pack_order(pack_signed(earlier, later))) << first;
        }
        batch.closest_before[Size] = first_lane(closest_);
    }

private:
    static constexpr bool has_map = !std::is_same_v<Filter, no_filter>;
    static constexpr int far = screened_batch::far;

    ZENTRA_INLINE static i16_lanes all_pairs(point pair) {
        return view_as<int16_t>(i32_lanes::all(pair.y * 65536 | (pair.x & 0xFFFF)));
    }

    // Returns which positions lie inside. The others are moved to the edge, where they can be read.
    ZENTRA_INLINE i16_lanes place(const motion_vector* offsets, int32_t* positions) const {
        const auto moved = [&](int lane) ZENTRA_INLINE_LAMBDA {
            const i16_lanes wanted = i16_lanes::load(offsets + lane);
            const i16_lanes inside = max(low_, min(wanted, high_));
            multiply_add_pairs(inside, steps_).store(positions + lane);
            return view_as<int32_t>(wanted ^ inside);
        };
        return is_equal(in_pack_order(pack(moved(0), moved(i32_lanes::count))), i16_lanes{});
    }

    ZENTRA_INLINE i16_lanes closeness_at(const int32_t* positions) const {
        const auto means = [&](ptrdiff_t line) ZENTRA_INLINE_LAMBDA {
            const uint8_t* map = opaque(filter_.map + origin_ + line);
            return gather_pairs(map, positions) & i16_lanes::all(0xFF);
        };
        i16_lanes excess = means(0) - i16_lanes::all(filter_.wanted);
        if constexpr (Filter::both_fields)
            excess = excess + means(filter_.stride);
        return i16_lanes::all(far) - with_sign(excess, excess);
    }

    // The filter's threshold at a position is the least difference before it, or the floor. So all
    // lanes can be judged at once.
    ZENTRA_INLINE i16_lanes judge(const motion_vector* offsets, int first, screened_batch& batch) {
        const i16_lanes inside = place(offsets + first, &batch.positions[first]);
        if constexpr (has_map) {
            const i16_lanes closeness = closeness_at(&batch.positions[first]) & inside;
            const i16_lanes before = max(max_of_earlier(closeness), closest_);
            before.store(&batch.closest_before[first]);
            closest_ = repeat_last(max(before, closeness));
            return is_greater(closeness, min(before, i16_lanes::all(far - filter_.floor)));
        }
        return inside;
    }

    const Filter& filter_;
    const ptrdiff_t origin_;
    const i16_lanes low_, high_, steps_;
    i16_lanes closest_{}; // so far, in every lane
};

// Limits are ignored: all of a block costs less than one mispredicted exit.
template <int Rows>
class simd_matcher {
public:
    simd_matcher(const search_context&, const search_block& block)
        : stride_(block.stride), block_(hold_block<Rows>(block.samples, block.stride)) {}

    int sad(const uint8_t* reference, int) const {
        return block_sad<Rows>(reference, stride_, block_);
    }

    int sad_if(bool wanted, const uint8_t* reference, int limit) const {
        return sad(reference, limit) | (no_sad_limit & -static_cast<int>(!wanted));
    }

    square_key best_whole(const uint8_t* centre, int closed) const {
        return least_key(measure_square<false>(square_within(centre, closed), block_),
                         whole_sample_handicaps[closed]);
    }

    square_key best_half(const uint8_t* centre, int closed) const {
        return least_key(measure_square<true>(square_within(centre, closed), block_),
                         half_sample_handicaps[closed]);
    }

    // Most spirals end within their first few positions, so the first batch is a small one. After
    // it the screen keeps a batch ahead, and its loads overlap the SADs of the batch before.
    template <lattice Grid, typename Filter>
    int sweep(const search_window& area, point centre, int laps, Filter& filter, auto& race,
              const uint8_t* plane) const {
        constexpr int small = screened_batch::small, large = screened_batch::large;
        static_assert(spiral_table<Grid>::padding >= 2 * large);
        if (stride_ > position_screen<Filter>::max_stride)
            return 0;
        const spiral_table<Grid>& table = spiral_table<Grid>::instance;
        laps = std::min(laps, int{table.laps});
        const size_t first = table.first[table.phase_of(centre)];
        const motion_vector* offset = opaque(&table.offset[first]);
        const uint8_t* lap = opaque(&table.lap[first]);
        const uint8_t* origin = opaque(plane + centre.y * stride_ + centre.x);

        position_screen screen(area, centre, stride_, filter);
        std::array<screened_batch, 2> batches;
        screen.template screen<small>(offset, batches[0]);
        for (unsigned number = 0, screened = 1, size = small;; size = large) {
            const screened_batch& batch = batches[number++ % 2];
            const uint32_t unreached = measure(batch, offset, lap, origin, race);
            offset += size;
            lap += size;
            if (*lap > laps || !race.reaches(*lap)) {
                batch.stop_before(unreached ? std::countr_zero(unreached) : size, filter);
                return laps;
            }
            for (; screened <= number + 1; ++screened)
                screen.template screen<large>(offset + (screened - number) * large,
                                              batches[screened % 2]);
        }
    }

private:
    // Enters the positions that passed, and returns those that the race does not reach.
    uint32_t measure(const screened_batch& batch, const motion_vector* offset, const uint8_t* lap,
                     const uint8_t* origin, auto& race) const {
        uint32_t waiting = batch.passed;
        for (; waiting != 0; waiting &= waiting - 1) {
            const size_t next = static_cast<unsigned>(std::countr_zero(waiting));
            if (!race.reaches(lap[next]))
                break;
            race.enter(offset[next], lap[next], sad(origin + batch.positions[next], no_sad_limit));
        }
        return waiting;
    }

    // One byte is read beyond a closed left or right side.
    ZENTRA_INLINE square_block<Rows> square_within(const uint8_t* centre, int closed) const {
        return square_at<Rows>(centre, stride_, closed & upper_side ? 0 : stride_,
                               closed & lower_side ? 0 : stride_);
    }

    // No lane's sum exceeds 16 rows of 8 samples, so the packs do not saturate.
    ZENTRA_INLINE static square_key least_key(const square_sums& sums,
                                              const square_handicaps& handicaps) {
        const auto keys = [&](int first, i32_lanes a, i32_lanes b, i32_lanes c,
                              i32_lanes d) ZENTRA_INLINE_LAMBDA {
            const i16_lanes halves =
                pack(view_as<int32_t>(pack(a, b)), view_as<int32_t>(pack(c, d)));
            return multiply_add_pairs(halves, i16_lanes::all(square_key::unit)) +
                   load_first_group(&handicaps[first]);
        };
        const auto& [left, middle, right] = sums;
        const int least =
            least_group_sum(keys(0, left.up, middle.up, right.up, left.level),
                            keys(4, middle.level, right.level, left.down, middle.down));
        const int last = sum_of_even_lanes(right.down) * square_key::unit + handicaps[8];
        return {std::min(least, last)};
    }

    const ptrdiff_t stride_;
    const held_block<Rows> block_;
};

block_search_fn select_block_search(const search_traits& traits) {
    return select_member<simd_matcher>(traits);
}

} // namespace zentra::ZENTRA_ISA
