// Builds the table of prediction primitives from the template of one instruction set.
#pragma once

#include "motion/prediction.h"

#include <utility>

namespace zentra {

// Primitive<Rows, Adjacent, Right, Down, Average>::run is an mc_primitive_fn.
template <template <int, bool, bool, bool, bool> typename Primitive>
struct mc_table_of {
    template <int Rows, bool Adjacent, int... Index>
    static constexpr mc_primitives shape(std::integer_sequence<int, Index...>) {
        return {Primitive<Rows, Adjacent, (Index & mc_copy_x) != 0, (Index & mc_copy_y) != 0,
                          (Index & mc_avg) != 0>::run...};
    }

    static constexpr std::make_integer_sequence<int, mc_primitive_count> all{};

    // No block 16 wide has only four rows.
    static constexpr mc_primitive_table table = {
        {{{}, shape<8, true>(all), shape<16, true>(all)}},
        {{shape<4, false>(all), shape<8, false>(all), shape<16, false>(all)}}};
};

namespace sse2 {
void fill_mc_table(mc_primitive_table& table);
}

namespace avx2 {
void fill_mc_table(mc_primitive_table& table);
}

} // namespace zentra
