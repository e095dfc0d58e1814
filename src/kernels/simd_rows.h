// How the SIMD code of the search and of prediction reads a block, at whole and half samples.
//
// Each group walks down a share of the block's rows of its own, so that the vector below a row is
// that of the next row, and what is interpolated for one serves both.
#pragma once

#include "kernels/lanes.h"

#include <type_traits>

namespace zentra::ZENTRA_ISA {

// The rows 0 to Rows of a block, each one addressing mode away from a register.
template <int Rows, typename Sample = const uint8_t>
class row_addresses {
public:
    ZENTRA_INLINE row_addresses(Sample* first, ptrdiff_t stride)
        : stride_(stride), three_strides_(opaque(3 * stride)) {
        fourth_rows_[0] = opaque(first);
#pragma GCC unroll 4
        for (int index = 1; index <= Rows / 4; ++index)
            fourth_rows_[index] = opaque(fourth_rows_[index - 1] + 4 * stride);
    }

    ZENTRA_INLINE Sample* operator[](int y) const {
        return fourth_rows_[y / 4] + (y % 4 == 3 ? three_strides_ : y % 4 * stride_);
    }

private:
    const ptrdiff_t stride_, three_strides_;
    std::array<Sample*, Rows / 4 + 1> fourth_rows_;
};

// A block 16 samples wide. Like every row source it has a `share`, and load(y, x) for row y of each
// share, from column x on.
template <int Rows, typename Addresses = row_addresses<Rows>>
struct wide_block {
    static constexpr int share = Rows / group_count;

    Addresses rows;

    ZENTRA_INLINE u8_lanes load(int y, int x = 0) const {
        return join_groups<uint8_t>([&](int group) ZENTRA_INLINE_LAMBDA {
            return load_16_bytes(rows[y + group * share] + x);
        });
    }
};

template <int Rows>
ZENTRA_INLINE wide_block<Rows> block_at(const uint8_t* samples, ptrdiff_t stride) {
    return {{samples, stride}};
}

// A block that is read more than once, such as the one that a search tries to match.
template <int Rows>
struct held_block {
    std::array<u8_lanes, Rows / group_count> rows;

    ZENTRA_INLINE void operator()(int y, u8_lanes row) { rows[y] = row; }
    ZENTRA_INLINE u8_lanes load(int y) const { return rows[y]; }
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

ZENTRA_INLINE u8_lanes mean_of(u8_lanes samples) {
    return samples;
}

ZENTRA_INLINE u8_lanes mean_of(const sample_pair& pair) {
    return pair.mean;
}

// A row moved by -1, 0 or 1 half samples.
template <int Across>
ZENTRA_INLINE auto load_across(const auto& source, int y) {
    if constexpr (Across == 0)
        return source.load(y, 0);
    else
        return sample_pair::of(source.load(y, 0), source.load(y, Across));
}

// Calls use(y, row) for each row of the block, moved half a sample right, down, both or not at all.
template <bool Right = false, bool Down = false, typename Source>
ZENTRA_INLINE void for_each_row(const Source& source, auto&& use) {
    auto upper = load_across<Right>(source, 0);
#pragma GCC unroll 16
    for (int y = 0; y < Source::share; ++y) {
        const auto lower = load_across<Right>(source, y + Down);
        use(y, Down ? average(upper, lower) : mean_of(lower));
        upper = lower;
    }
}

// Calls use(rows) with the number of rows, 8 or 16, as a constant.
ZENTRA_INLINE auto with_rows(int rows, const auto& use) {
    return rows == 16 ? use(std::integral_constant<int, 16>{})
                      : use(std::integral_constant<int, 8>{});
}

} // namespace zentra::ZENTRA_ISA
