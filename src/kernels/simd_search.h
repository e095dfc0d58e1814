// The SIMD forms of the motion search's kernels. The exact SADs ignore their limit: all of a block
// costs less than one mispredicted exit.
#pragma once

#include "kernels/kernel_table.h"
#include "kernels/lanes.h"
#include "kernels/simd_analysis.h"

#include <algorithm>

namespace zentra::ZENTRA_ISA {

// The rows of a block, each one addressing mode away from a register.
template <int Rows>
class row_addresses {
public:
    ZENTRA_INLINE row_addresses(const uint8_t* first, ptrdiff_t stride)
        : stride_(stride), three_strides_(opaque(3 * stride)) {
        for (int index = 0; index < Rows / 4; ++index, first += 4 * stride)
            fourth_rows_[index] = first = opaque(first);
    }

    ZENTRA_INLINE const uint8_t* operator[](int y) const {
        return fourth_rows_[y / 4] + (y % 4 == 3 ? three_strides_ : y % 4 * stride_);
    }

private:
    const ptrdiff_t stride_, three_strides_;
    std::array<const uint8_t*, Rows / 4> fourth_rows_;
};

// A row source gives group_count rows of a block from row y on. Its rows are a multiple of 8.

struct full_samples {
    const uint8_t* samples;
    ptrdiff_t stride;

    ZENTRA_INLINE u8_lanes operator()(int y) const {
        return load_rows(samples + y * stride, stride);
    }
};

// The average of two samples, and in bit 0 of `rounded` whether it was rounded up.
struct sample_pair {
    u8_lanes mean, rounded;

    ZENTRA_INLINE static sample_pair of(u8_lanes a, u8_lanes b) { return {average(a, b), a ^ b}; }
};

// (a + b + c + d + 2) >> 2 without widening: the average of averages, unless it rounds up twice.
ZENTRA_INLINE u8_lanes average(const sample_pair& upper, const sample_pair& lower) {
    const sample_pair both = sample_pair::of(upper.mean, lower.mean);
    return both.mean - (both.rounded & (upper.rounded | lower.rounded) & u8_lanes::all(1));
}

template <bool Right, bool Down>
struct half_samples {
    const uint8_t* samples;
    ptrdiff_t stride;

    ZENTRA_INLINE u8_lanes operator()(int y) const {
        const full_samples left{samples, stride}, right{samples + 1, stride};
        if constexpr (Right && Down)
            return average(sample_pair::of(left(y), right(y)),
                           sample_pair::of(left(y + 1), right(y + 1)));
        return average(left(y), Right ? right(y) : left(y + 1));
    }
};

// Calls use(source) with the row source that forms the reference's prediction.
template <typename Use>
ZENTRA_INLINE auto with_prediction(halfpel_ref reference, ptrdiff_t stride, Use use) {
    if (reference.hx && reference.hy)
        return use(half_samples<true, true>{reference.samples, stride});
    if (reference.hx)
        return use(half_samples<true, false>{reference.samples, stride});
    if (reference.hy)
        return use(half_samples<false, true>{reference.samples, stride});
    return use(full_samples{reference.samples, stride});
}

// A block that is read more than once, such as the one that a search tries to match.
class held_block {
public:
    template <typename Source>
    ZENTRA_INLINE void hold(Source source, int rows) {
        for (int y = 0; y < rows; y += group_count)
            rows_[y / group_count] = source(y);
    }

    ZENTRA_INLINE u8_lanes operator()(int y) const { return rows_[y / group_count]; }

private:
    std::array<u8_lanes, mb_size / group_count> rows_;
};

struct absolute {
    ZENTRA_INLINE static i32_lanes of(u8_lanes a, u8_lanes b) { return sum_abs_differences(a, b); }
    ZENTRA_INLINE static uint32_t total(i32_lanes sums) { return sum_of_even_lanes(sums); }
};

struct squared {
    ZENTRA_INLINE static i32_lanes of(u8_lanes a, u8_lanes b) {
        const u8_lanes difference = abs_difference(a, b);
        return sum_of_squares(widen_low(difference)) + sum_of_squares(widen_high(difference));
    }
    ZENTRA_INLINE static uint32_t total(i32_lanes sums) { return sum_of_lanes(sums); }
};

template <typename Metric, typename Prediction, typename Current>
ZENTRA_INLINE uint32_t block_error(const Prediction& prediction, const Current& current, int rows) {
    i32_lanes sums{};
    for (int top = 0; top < rows; top += block_size)
#pragma GCC unroll 8
        for (int y = 0; y < block_size; y += group_count)
            sums = sums + Metric::of(prediction(top + y), current(top + y));
    return Metric::total(sums);
}

template <int Rows>
uint32_t sad_limit(const uint8_t* reference, const sad_limit_desc& desc) {
    return block_error<absolute>(full_samples{reference, desc.stride},
                                 full_samples{desc.current, desc.stride}, Rows);
}

// Of every four rows, the left half of the first and the right half of the second.
template <int Rows>
uint32_t sad_limit_sampled(const uint8_t* reference, const sad_limit_desc& desc) {
    const ptrdiff_t stride = desc.stride;
    const auto sample = [=](const uint8_t* row) {
        return load_half_rows(row, row + stride + block_size, 4 * stride);
    };
    const int threshold = (desc.limit + 3) >> 2;
    int partial = 0;
    for (int y = 0; y < Rows; y += 4 * group_count) {
        const i32_lanes sums =
            sum_abs_differences(sample(reference + y * stride), sample(desc.current + y * stride));
        for (int group = 0; group < group_count; ++group) {
            partial += sum_of_even_lanes(group_of(sums, group));
            if (partial >= threshold)
                return 4 * partial;
        }
    }
    return 4 * partial;
}

template <typename Metric>
uint32_t halfpel_error(halfpel_ref reference, const uint8_t* current, ptrdiff_t stride, int rows) {
    return with_prediction(reference, stride, [&](auto prediction) {
        return block_error<Metric>(prediction, full_samples{current, stride}, rows);
    });
}

inline uint32_t sad_halfpel(halfpel_ref reference, const sad_limit_desc& desc) {
    return halfpel_error<absolute>(reference, desc.current, desc.stride, desc.rows);
}

template <typename Source>
struct averaged_with {
    const held_block& held;
    Source source;

    ZENTRA_INLINE u8_lanes operator()(int y) const { return average(held(y), source(y)); }
};

template <typename Metric>
uint32_t bidir_error(halfpel_ref first, halfpel_ref second, const uint8_t* current,
                     ptrdiff_t stride, int rows) {
    held_block held;
    with_prediction(first, stride, [&](auto prediction) { held.hold(prediction, rows); });
    return with_prediction(second, stride, [&](auto prediction) {
        return block_error<Metric>(averaged_with<decltype(prediction)>{held, prediction},
                                   full_samples{current, stride}, rows);
    });
}

ZENTRA_INLINE u8_lanes mean_of(u8_lanes samples) {
    return samples;
}

ZENTRA_INLINE u8_lanes mean_of(const sample_pair& pair) {
    return pair.mean;
}

// The three SADs of one column of the square. What lies half a line below one row lies half a line
// above the next; to use it twice, each group walks down a share of the block of its own.
template <int Dx, int Rows>
ZENTRA_INLINE void sad_halfpel_column(const uint8_t* reference, ptrdiff_t stride,
                                      const held_block& current, square_sads& out) {
    constexpr int share = Rows / group_count;
    const auto load = [=](int y) {
        const uint8_t* row = reference + y * stride;
        if constexpr (Dx == 0)
            return load_rows(row, share * stride);
        else
            return sample_pair::of(load_rows(row, share * stride),
                                   load_rows(row + Dx, share * stride));
    };
    i32_lanes up{}, level{}, down{};
    auto row = load(0);
    u8_lanes above = average(load(-1), row);
#pragma GCC unroll 1
    for (int y = 0; y < share; ++y) {
        const u8_lanes wanted = current(y * group_count);
        const auto next = load(y + 1);
        const u8_lanes below = average(row, next);
        up = up + sum_abs_differences(above, wanted);
        level = level + sum_abs_differences(mean_of(row), wanted);
        down = down + sum_abs_differences(below, wanted);
        row = next;
        above = below;
    }
    out[1 + Dx] = sum_of_even_lanes(up);
    out[4 + Dx] = sum_of_even_lanes(level);
    out[7 + Dx] = sum_of_even_lanes(down);
}

template <int Rows>
ZENTRA_INLINE void sad_halfpel_columns(const uint8_t* reference, const sad_limit_desc& desc,
                                       square_sads& out) {
    const ptrdiff_t stride = desc.stride;
    held_block current;
    current.hold(
        [&](int y) {
            return load_rows(desc.current + y / group_count * stride, Rows / group_count * stride);
        },
        Rows);
    sad_halfpel_column<-1, Rows>(reference, stride, current, out);
    sad_halfpel_column<0, Rows>(reference, stride, current, out);
    sad_halfpel_column<1, Rows>(reference, stride, current, out);
}

inline void sad_halfpel_square(const uint8_t* reference, const sad_limit_desc& desc,
                               square_sads& out) {
    if (desc.rows == mb_size)
        sad_halfpel_columns<mb_size>(reference, desc, out);
    else
        sad_halfpel_columns<block_size>(reference, desc, out);
}

// The odd last column and row are covered by steps that overlap the ones before.
inline void build_halfpel_planes(const uint8_t* origin, ptrdiff_t stride, uint8_t* area, int rows) {
    for (int plane = 0; plane < 4; ++plane, area += halfpel_plane_size)
        for (const int x : {0, halfpel_columns - mb_size})
            with_prediction({origin + x, plane & 1, plane >> 1}, stride, [&](auto prediction) {
                for (int step = 0; step <= rows; step += group_count) {
                    const int y = std::min(step, rows + 1 - group_count);
                    store_rows(area + y * halfpel_pitch + x, halfpel_pitch, prediction(y));
                }
            });
}

inline uint32_t sad_16xn_buffered(const uint8_t* plane, const sad_limit_desc& desc) {
    const auto copy = [&](int y) { return u8_lanes::load(desc.current + y * mb_size); };
    return block_error<absolute>(full_samples{plane, desc.stride}, copy, desc.rows);
}

inline void sad_16xn_quad(const uint8_t* plane, const sad_limit_desc& desc, quad_sads& out) {
    const uint8_t* below = plane + desc.stride;
    out = {sad_16xn_buffered(plane, desc), sad_16xn_buffered(plane + 1, desc),
           sad_16xn_buffered(below, desc), sad_16xn_buffered(below + 1, desc)};
}

} // namespace zentra::ZENTRA_ISA
