/*
 * Fills the table of block prediction functions with plain ones or with those of the SSE2 or AVX2
 * set, as the processor's features decide. Each plain entry fixes its flags at compile time and
 * predicts a left and a right block in turn.
 */
#include "motion/mc_primitives.h"

#include "kernels/kernel_table.h"
#include "runtime/cpu.h"

namespace zentra {
namespace {

[[gnu::noinline]] void predict_block(const uint8_t* source, ptrdiff_t source_pitch, uint8_t* target,
                                     ptrdiff_t target_pitch, int rows, int right, int down,
                                     bool average) {
    for (; rows > 0; --rows, source += source_pitch, target += target_pitch) {
        const uint8_t* below = source + down * source_pitch;
        for (int x = 0; x < block_size; ++x) {
            // One formula serves all four cases. With both offsets 0 it returns the sample itself;
            // with one set it is the rounded mean of two, so 10 and 13 give 48 >> 2 = 12.
            const int value =
                (source[x] + source[x + right] + below[x] + below[x + right] + 2) >> 2;
            // When averaging, the target must already hold the other prediction.
            target[x] = static_cast<uint8_t>(average ? (target[x] + value + 1) >> 1 : value);
        }
    }
}

template <int Rows, bool Adjacent, bool Right, bool Down, bool Average>
struct plain_primitive {
    static void run(const uint8_t* left, const uint8_t* right, ptrdiff_t source_pitch,
                    uint8_t* left_target, uint8_t* right_target, ptrdiff_t target_pitch) {
        predict_block(left, source_pitch, left_target, target_pitch, Rows, Right, Down, Average);
        predict_block(right, source_pitch, right_target, target_pitch, Rows, Right, Down, Average);
    }
};

} // namespace

void fill_mc_table_plain(mc_primitive_table& table) {
    table = mc_table_of<plain_primitive>::table;
}

void fill_mc_table_mmx(mc_primitive_table& table) {
    (select_kernel_set(true) == kernel_set::avx2 ? avx2::fill_mc_table
                                                 : sse2::fill_mc_table)(table);
}

void mc_table_select(mc_primitive_table& table) {
    if (cpu_detect_features() & cpu_mmx)
        fill_mc_table_mmx(table);
    else
        fill_mc_table_plain(table);
}

} // namespace zentra
