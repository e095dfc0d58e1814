// The SIMD forms of the motion search's kernels. The exact SADs ignore their limit: all of a block
// costs less than one mispredicted exit.
#pragma once

#include "kernels/kernel_table.h"
#include "kernels/lanes.h"
#include "kernels/simd_analysis.h"
#include "kernels/simd_rows.h"

#include <algorithm>

namespace zentra::ZENTRA_ISA {

// Loads a block once for comparison at several positions. for_each_row takes `held` by reference
// and calls it for each row, which fills it.
template <int Rows>
ZENTRA_INLINE held_block<Rows> hold_block(const uint8_t* samples, ptrdiff_t stride) {
    held_block<Rows> held;
    for_each_row(block_at<Rows>(samples, stride), held);
    return held;
}

// Calls Job<Rows, Right, Down>::run(reference's samples, arguments...) in the form that a reference
// needs. Apart, the forms share no addresses that would have to be kept on the stack.
template <template <int, bool, bool> typename Job>
ZENTRA_INLINE auto run_form(halfpel_ref reference, int rows, auto... arguments) {
    // The order must match the index below: height counts 4, down 2 and right 1. A 16-row
    // reference with only hx set gives 5, Job<16, true, false>. A row count other than 16 takes
    // the forms for 8, and all forms need the same signature to share the array.
    static constexpr std::array forms = {Job<8, false, false>::run,  Job<8, true, false>::run,
                                         Job<8, false, true>::run,   Job<8, true, true>::run,
                                         Job<16, false, false>::run, Job<16, true, false>::run,
                                         Job<16, false, true>::run,  Job<16, true, true>::run};
    return forms[(rows == mb_size) * 4 + (reference.hy != 0) * 2 + (reference.hx != 0)](
        reference.samples, arguments...);
}

// A metric has two parts that must fit together: `of` gives the partial sums of one vector, and
// `total` folds them. Sums of absolute differences occupy the even 32-bit lanes only.
struct absolute {
    ZENTRA_INLINE static i32_lanes of(u8_lanes a, u8_lanes b) { return sum_abs_differences(a, b); }
    ZENTRA_INLINE static uint32_t total(i32_lanes sums) { return sum_of_even_lanes(sums); }
};

// Here every 32-bit lane holds a sum, so `total` adds them all. The differences are taken as bytes
// first; at most 255, they widen to 16 bits and square in pairs to at most 130050.
struct squared {
    ZENTRA_INLINE static i32_lanes of(u8_lanes a, u8_lanes b) {
        const u8_lanes difference = abs_difference(a, b);
        return sum_of_squares(widen_low(difference)) + sum_of_squares(widen_high(difference));
    }
    ZENTRA_INLINE static uint32_t total(i32_lanes sums) { return sum_of_lanes(sums); }
};

// `current` can be any row source with the same share, read from memory or held in vectors. The
// reference is read at whole samples.
template <int Rows, typename Current>
ZENTRA_INLINE uint32_t block_sad(const uint8_t* reference, ptrdiff_t stride,
                                 const Current& current) {
    i32_lanes sums{};
    for_each_row(block_at<Rows>(reference, stride), [&](int y, u8_lanes row) ZENTRA_INLINE_LAMBDA {
        sums = sums + absolute::of(row, current.load(y));
    });
    return absolute::total(sums);
}

template <int Rows>
uint32_t sad_limit(const uint8_t* reference, const sad_limit_desc& desc) {
    return block_sad<Rows>(reference, desc.stride, block_at<Rows>(desc.current, desc.stride));
}

// Of every four rows, the left half of the first and the right half of the second.
template <int Rows>
uint32_t sad_limit_sampled(const uint8_t* reference, const sad_limit_desc& desc) {
    // Each group reads 16 of the 64 samples in its four rows, so the sum is multiplied by 4 to
    // compare with a full SAD.
    const ptrdiff_t stride = desc.stride;
    const auto sample = [=](const uint8_t* row) {
        return load_half_rows(row, row + stride + block_size, 4 * stride);
    };
    // The limit over 4, rounded up, so that reaching it means 4 * partial >= limit. A limit of
    // 1001 gives 251: 4 * 251 = 1004 reaches it, and 4 * 250 = 1000 does not.
    const int threshold = (desc.limit + 3) >> 2;
    int partial = 0;
    for (int y = 0; y < Rows; y += 4 * group_count) {
        const i32_lanes sums =
            sum_abs_differences(sample(reference + y * stride), sample(desc.current + y * stride));
        // Groups are tested one at a time from the top, so an early return gives the same value
        // whatever the vector width.
        for (int group = 0; group < group_count; ++group) {
            partial += sum_of_even_lanes(group_of(sums, group));
            if (partial >= threshold)
                return 4 * partial;
        }
    }
    return 4 * partial;
}

// A prediction as its rows lie in the vectors.
using formed_prediction = std::array<u8_lanes, mb_size / group_count>;

// Writes Rows / group_count vectors. With two groups, vector y holds rows y and y + share, the
// layout in which prediction_error reads them back.
template <int Rows, bool Right, bool Down>
struct form_prediction {
    static void run(const uint8_t* reference, ptrdiff_t stride, u8_lanes* out) {
        for_each_row<Right, Down>(block_at<Rows>(reference, stride),
                                  [&](int y, u8_lanes row) ZENTRA_INLINE_LAMBDA { out[y] = row; });
    }
};

// The error of a prediction, or of its average with another.
template <typename Metric, bool Averaged>
struct prediction_error {
    // Nested so that the metric and the averaging are fixed first, which leaves a template with
    // the three parameters that run_form expects of a Job.
    template <int Rows, bool Right, bool Down>
    struct form {
        static uint32_t run(const uint8_t* reference, const uint8_t* current, ptrdiff_t stride,
                            const u8_lanes* other) {
            const wide_block<Rows> wanted = block_at<Rows>(current, stride);
            i32_lanes sums{};
            for_each_row<Right, Down>(
                block_at<Rows>(reference, stride), [&](int y, u8_lanes row) ZENTRA_INLINE_LAMBDA {
                    // `other` is read only when Averaged is true, so halfpel_error can pass a null
                    // pointer.
                    const u8_lanes predicted = Averaged ? average(other[y], row) : row;
                    sums = opaque(sums + Metric::of(predicted, wanted.load(y)));
                });
            return Metric::total(sums);
        }
    };
};

template <typename Metric>
uint32_t halfpel_error(halfpel_ref reference, const uint8_t* current, ptrdiff_t stride, int rows) {
    return run_form<prediction_error<Metric, false>::template form>(reference, rows, current,
                                                                    stride, nullptr);
}

inline uint32_t sad_halfpel(halfpel_ref reference, const sad_limit_desc& desc) {
    return halfpel_error<absolute>(reference, desc.current, desc.stride, desc.rows);
}

// Forms the first prediction in a buffer and averages it in while measuring the second. Two passes
// choose from eight forms each, where a single pass would need 4 * 4 * 2 = 32. Both must get the
// same row count, or the buffered vectors would pair the wrong rows.
template <typename Metric>
uint32_t bidir_error(halfpel_ref first, halfpel_ref second, const uint8_t* current,
                     ptrdiff_t stride, int rows) {
    // With 8 rows only the first half is written, and only that half is read.
    formed_prediction other;
    run_form<form_prediction>(first, rows, stride, other.data());
    return run_form<prediction_error<Metric, true>::template form>(second, rows, current, stride,
                                                                   other.data());
}

// The SADs of a block at the 3 x 3 positions around one.

// The rows of a block, with row -1 and the one below its last wherever they are said to be.
template <int Rows>
struct square_addresses {
    const uint8_t* above;
    row_addresses<Rows> inner;
    const uint8_t* beneath;

    // Lets a wide_block load at y = -1 and y = share. With 16 rows in two groups, load(-1) takes
    // rows -1 and 7, and load(8) takes rows 8 and 16; only the outer row of each pair comes from
    // outside the block.
    ZENTRA_INLINE const uint8_t* operator[](int y) const {
        return y < 0 ? above : y < Rows ? inner[y] : beneath;
    }
};

template <int Rows>
using square_block = wide_block<Rows, square_addresses<Rows>>;

// `up` and `down` are a stride, or 0 for a side that must not be read.
template <int Rows>
ZENTRA_INLINE square_block<Rows> square_at(const uint8_t* samples, ptrdiff_t stride, ptrdiff_t up,
                                           ptrdiff_t down) {
    // With 0 the edge row stands in for its missing neighbour. The sums for that side are still
    // computed, but they describe no real position.
    const row_addresses<Rows> inner(samples, stride);
    return {{opaque(samples - up), inner, opaque(inner[Rows - 1] + down)}};
}

// The sums for one column of the square: the block moved up, kept level and moved down.
struct column_sums {
    i32_lanes up{}, level{}, down{};

    ZENTRA_INLINE void add(u8_lanes wanted, u8_lanes above, u8_lanes here, u8_lanes below) {
        up = opaque(up + sum_abs_differences(above, wanted));
        level = opaque(level + sum_abs_differences(here, wanted));
        down = opaque(down + sum_abs_differences(below, wanted));
    }
};

using square_sums = std::array<column_sums, 3>; // from the left

// Measures three vertical positions in one walk down the block. Each row is loaded once and serves
// as the one below, then as the current one, then as the one above. Half pairs each sample with
// its neighbour at Across; otherwise the whole row is moved by Across.
template <int Across, bool Half, int Rows>
ZENTRA_INLINE column_sums measure_column(const square_block<Rows>& source,
                                         const held_block<Rows>& wanted) {
    const auto load = [&](int y) ZENTRA_INLINE_LAMBDA {
        if constexpr (Half)
            return load_across<Across>(source, y);
        else
            return source.load(y, Across);
    };
    column_sums sums;
    auto here = load(0);
    // Half a sample up lies between row -1 and row 0, so both are needed before the loop starts.
    u8_lanes above = Half ? average(load(-1), here) : mean_of(load(-1));
#pragma GCC unroll 16
    // The last pass loads row `share`, which for the last group is the row beneath the block.
    for (int y = 0; y < source.share; ++y) {
        const auto next = load(y + 1);
        const u8_lanes below = Half ? average(here, next) : mean_of(next);
        sums.add(wanted.load(y), above, mean_of(here), below);
        // The row halfway between y and y + 1 is below the one and above the other, so it is
        // interpolated once. In whole steps the row above the next is simply this one.
        above = Half ? below : mean_of(here);
        here = next;
    }
    return sums;
}

// In steps of half a sample or of a whole one.
template <bool Half, int Rows>
ZENTRA_INLINE square_sums measure_square(const square_block<Rows>& source,
                                         const held_block<Rows>& wanted) {
    // Listed from left to right, the order in which the results are written out.
    return {measure_column<-1, Half>(source, wanted), measure_column<0, Half>(source, wanted),
            measure_column<1, Half>(source, wanted)};
}

// Fills `out` row by row from the upper left: out[4] is the block unmoved and out[5] is half a
// sample to its right. Since up and down are both a full stride, the reference must be readable
// one sample beyond the block on every side.
inline void sad_halfpel_square(const uint8_t* reference, const sad_limit_desc& desc,
                               square_sads& out) {
    const ptrdiff_t stride = desc.stride;
    const square_sums sums = with_rows(desc.rows, [&](auto height) ZENTRA_INLINE_LAMBDA {
        return measure_square<true>(square_at<height>(reference, stride, stride, stride),
                                    hold_block<height>(desc.current, stride));
    });
    for (int x = 0; x < 3; ++x) {
        out[x] = sum_of_even_lanes(sums[x].up);
        out[3 + x] = sum_of_even_lanes(sums[x].level);
        out[6 + x] = sum_of_even_lanes(sums[x].down);
    }
}

// The odd last column and row are covered by blocks that overlap the ones before.
inline void build_halfpel_planes(const uint8_t* origin, ptrdiff_t stride, uint8_t* area, int rows) {
    constexpr int share = block_size / group_count;
    for (int plane = 0; plane < 4; ++plane, area += halfpel_plane_size) {
        for (int step = 0; step <= rows; step += block_size) {
            // Covers rows + 1 rows in blocks of 8. With 16 rows the tops are 0, 8 and min(16, 9) =
            // 9, so the last block ends on row 16. Fewer than 7 rows would make the top negative.
            const int top = std::min(step, rows + 1 - block_size);
            for (int x = 0; x <= halfpel_columns - mb_size; ++x) {
                formed_prediction formed;
                // The two bits of the plane number are the half-sample offsets: plane 0 has
                // neither and plane 3 has both.
                run_form<form_prediction>({origin + top * stride + x, plane & 1, plane >> 1},
                                          block_size, stride, formed.data());
                // Each group's row goes `share` lines below that of the group before, which undoes
                // the way wide_block loaded them.
                for (int y = 0; y < share; ++y)
                    store_rows(area + (top + y) * halfpel_pitch + x, share * halfpel_pitch,
                               formed[y]);
            }
        }
    }
}

// desc.stride belongs to the plane here, while the current block is packed with a stride of 16. In
// sad_limit the two share desc.stride.
inline uint32_t sad_16xn_buffered(const uint8_t* plane, const sad_limit_desc& desc) {
    return with_rows(desc.rows, [&](auto height) ZENTRA_INLINE_LAMBDA {
        return block_sad<height>(plane, desc.stride, block_at<height>(desc.current, mb_size));
    });
}

// The results are in the order here, right, below, below right. The plane must therefore hold one
// column and one row more than the block.
inline void sad_16xn_quad(const uint8_t* plane, const sad_limit_desc& desc, quad_sads& out) {
    const uint8_t* below = plane + desc.stride;
    out = {sad_16xn_buffered(plane, desc), sad_16xn_buffered(plane + 1, desc),
           sad_16xn_buffered(below, desc), sad_16xn_buffered(below + 1, desc)};
}

} // namespace zentra::ZENTRA_ISA
