// The block searches with their arithmetic built in, for one SIMD instruction set.
#include "kernels/simd_search.h"
#include "motion/spiral_search.h"

#include <bit>

namespace zentra::ZENTRA_ISA {

// Pre-tests the positions of a spiral a batch at a time, one to a lane.
class position_screen {
public:
    static constexpr int max_batch = 32;
    static constexpr ptrdiff_t max_stride = INT16_MAX;

    ZENTRA_INLINE position_screen(const search_window& area, point centre, ptrdiff_t stride,
                                  const auto& filter)
        : low_(all_pairs(area.low - centre)), high_(all_pairs(area.high - centre)),
          steps_(all_pairs({1, static_cast<int>(stride)})), origin_(centre.y * stride + centre.x),
          closest_(closest_so_far(filter)) {}

    // Bit k is set when offsets[k] lies in the area and passes the filter.
    template <int Size>
    ZENTRA_INLINE uint32_t screen(const motion_vector* offsets, const auto& filter) {
        constexpr int lanes = i16_lanes::count;
        uint32_t passed = 0;
#pragma GCC unroll 2
        for (int first = 0; first < Size; first += 2 * lanes) {
            const auto verdicts = [&](int lane) ZENTRA_INLINE_LAMBDA {
                return lane < Size ? judge(filter, lane, place(offsets, lane)) : i16_lanes{};
            };
            const i16_lanes earlier = verdicts(first), later = verdicts(first + lanes);
            passed |= top_bits(in_pack_order(pack_signed(earlier, later))) << first;
        }
        return passed;
    }

    ZENTRA_INLINE ptrdiff_t origin() const {
        return origin_;
    }
    ZENTRA_INLINE ptrdiff_t from_origin(size_t lane) const {
        return positions_[lane];
    }

    // Leaves the filter as the positions before a lane of the last batch, or all, have made it.
    ZENTRA_INLINE void stop_before(size_t, no_filter&) const {}

    ZENTRA_INLINE void stop_before(size_t lane, auto& filter) const {
        filter.tighten(far - closest_before_[lane]);
    }

private:
    // Closeness is a difference of means taken from this, or 0 outside the area.
    static constexpr int far = 512;

    ZENTRA_INLINE static i16_lanes all_pairs(point pair) {
        return view_as<int16_t>(i32_lanes::all(pair.y * 65536 | (pair.x & 0xFFFF)));
    }

    // Returns which positions lie inside. The others are moved to the edge, where they can be read.
    ZENTRA_INLINE i16_lanes place(const motion_vector* offsets, int first) {
        const auto moved = [&](int lane) ZENTRA_INLINE_LAMBDA {
            const i16_lanes wanted = i16_lanes::load(offsets + lane);
            const i16_lanes inside = max(low_, min(wanted, high_));
            multiply_add_pairs(inside, steps_).store(&positions_[lane]);
            return view_as<int32_t>(wanted ^ inside);
        };
        return is_equal(in_pack_order(pack(moved(first), moved(first + i32_lanes::count))),
                        i16_lanes{});
    }

    ZENTRA_INLINE static i16_lanes closest_so_far(const no_filter&) {
        return i16_lanes{};
    }

    ZENTRA_INLINE static i16_lanes closest_so_far(const auto& filter) {
        return i16_lanes::all(far - filter.threshold);
    }

    ZENTRA_INLINE i16_lanes judge(const no_filter&, int, i16_lanes inside) {
        return inside;
    }

    // The filter's threshold at a position is the least difference before it, or the floor. So all
    // lanes can be judged at once.
    ZENTRA_INLINE i16_lanes judge(const auto& filter, int first, i16_lanes inside) {
        const auto means_from = [&](const uint8_t* map) ZENTRA_INLINE_LAMBDA {
            return gather_pairs(opaque(map), &positions_[first]) & i16_lanes::all(0xFF);
        };
        i16_lanes excess = means_from(filter.map + origin_) - i16_lanes::all(filter.wanted);
        if (filter.both_fields)
            excess = excess + means_from(filter.map + origin_ + filter.stride);
        const i16_lanes closeness = (i16_lanes::all(far) - with_sign(excess, excess)) & inside;
        const i16_lanes before = max(max_of_earlier(closeness), closest_);
        closest_ = repeat_last(max(before, closeness));
        before.store(&closest_before_[first]);
        closest_before_[first + i16_lanes::count] = first_lane(closest_);
        return is_greater(closeness, min(before, i16_lanes::all(far - filter.floor)));
    }

    const i16_lanes low_, high_, steps_;
    const ptrdiff_t origin_;
    i16_lanes closest_; // in every lane
    alignas(i16_lanes) std::array<int32_t, max_batch> positions_;
    alignas(i16_lanes) std::array<int16_t, max_batch + 1> closest_before_;
};

// Limits are ignored: all of a block costs less than one mispredicted exit.
template <int Rows>
class simd_matcher {
public:
    ZENTRA_INLINE simd_matcher(const search_context&, const search_block& block)
        : stride_(block.stride), block_(hold_block<Rows>(block.samples, block.stride)) {}

    ZENTRA_INLINE int sad(const uint8_t* reference, int) const {
        return block_sad<Rows>(reference, stride_, block_);
    }

    ZENTRA_INLINE int sad_if(bool wanted, const uint8_t* reference, int limit) const {
        return sad(reference, limit) | (no_sad_limit & -static_cast<int>(!wanted));
    }

    ZENTRA_INLINE square_key best_whole(const uint8_t* centre, int closed) const {
        return least_key(measure_square<false>(square_within(centre, closed), block_),
                         whole_sample_handicaps[closed]);
    }

    ZENTRA_INLINE square_key best_half(const uint8_t* centre, int closed) const {
        return least_key(measure_square<true>(square_within(centre, closed), block_),
                         half_sample_handicaps[closed]);
    }

    // Most spirals end within their first few positions, so the first batch is a small one.
    template <lattice Grid>
    ZENTRA_INLINE int sweep(const search_window& area, point centre, int laps, auto& filter,
                            auto& race, const uint8_t* plane) const {
        if (stride_ > position_screen::max_stride)
            return 0;
        const spiral_table<Grid>& table = spiral_table<Grid>::instance;
        laps = std::min(laps, int{table.laps});
        position_screen screen(area, centre, stride_, filter);
        const uint8_t* origin = opaque(plane + screen.origin());
        const size_t first = table.first[table.phase_of(centre)];
        const motion_vector* offset = opaque(&table.offset[first]);
        const uint8_t* lap = opaque(&table.lap[first]);
        int size = i16_lanes::count;
        uint32_t passed = screen.screen<i16_lanes::count>(offset, filter);
        for (;; size = position_screen::max_batch) {
            for (; passed != 0; passed &= passed - 1) {
                const size_t lane = static_cast<unsigned>(std::countr_zero(passed));
                if (!race.reaches(lap[lane]))
                    break;
                race.enter(offset[lane], lap[lane],
                           sad(origin + screen.from_origin(lane), no_sad_limit));
            }
            offset += size;
            lap += size;
            if (!race.reaches(*lap) || *lap > laps)
                break;
            passed = screen.screen<position_screen::max_batch>(offset, filter);
        }
        screen.stop_before(std::countr_zero(passed | uint64_t{1} << size), filter);
        return laps;
    }

private:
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
