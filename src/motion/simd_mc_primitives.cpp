// The primitives of prediction for one SIMD instruction set.
#include "kernels/simd_rows.h"
#include "motion/mc_primitives.h"

namespace zentra::ZENTRA_ISA {

// A left and a right block side by side, as one row source that can also be written.
template <int Rows, bool Adjacent, typename Sample>
struct block_pair {
    // The distance in rows between consecutive groups of a register. With 16 rows and two groups
    // it is 8, so load(3) takes rows 3 and 11 together.
    static constexpr int share = Rows / group_count;

    row_addresses<Rows, Sample> left, right;

    // If Adjacent, the right block's bytes directly follow the left's, so one 16-byte load covers
    // both and `right` goes unread. `x` shifts both blocks alike.
    ZENTRA_INLINE u8_lanes load(int y, int x = 0) const {
        return join_groups<uint8_t>([&](int group) ZENTRA_INLINE_LAMBDA {
            const int row = y + group * share;
            return Adjacent ? load_16_bytes(left[row] + x)
                            : load_two_halves(left[row] + x, right[row] + x);
        });
    }

    // `y` must stay below `share`: beyond it a group would write rows that belong to the next one,
    // and the last group would run past the block.
    ZENTRA_INLINE void store(int y, u8_lanes rows) const {
#pragma GCC unroll 2
        for (int group = 0; group < group_count; ++group) {
            const int row = y + group * share;
            if constexpr (Adjacent)
                store_unaligned(left[row], group_of(rows, group));
            else
                store_half_rows(left[row], right[row], rows, group);
        }
    }
};

template <int Rows, bool Adjacent, bool Right, bool Down, bool Average>
struct simd_primitive {
    static void run(const uint8_t* left, const uint8_t* right, ptrdiff_t source_pitch,
                    uint8_t* left_target, uint8_t* right_target, ptrdiff_t target_pitch) {
        const block_pair<Rows, Adjacent, const uint8_t> source{{left, source_pitch},
                                                               {right, source_pitch}};
        const block_pair<Rows, Adjacent, uint8_t> target{{left_target, target_pitch},
                                                         {right_target, target_pitch}};
        for_each_row<Right, Down>(source, [&](int y, u8_lanes row) ZENTRA_INLINE_LAMBDA {
            // With Average, the prediction already in the target is read before the store replaces
            // it, so an earlier pass must have filled it.
            target.store(y, Average ? average(row, target.load(y)) : row);
        });
    }
};

void fill_mc_table(mc_primitive_table& table) {
    table = mc_table_of<simd_primitive>::table;
}

} // namespace zentra::ZENTRA_ISA
