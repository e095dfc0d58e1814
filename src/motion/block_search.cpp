#include "motion/block_search.h"

#include "motion/spiral_search.h"

namespace zentra {
namespace {

// Measures one position at a time through the kernel table.
template <int Rows>
class table_matcher {
public:
    table_matcher(const search_context& context, const search_block& block)
        : kernels_(context.kernels), block_{block.samples, block.stride, Rows} {}

    int sad(const uint8_t* reference, int limit) const {
        return (Rows == mb_size ? kernels_.sad_limit_16 : kernels_.sad_limit_8)(
            reference, {block_.current, block_.stride, Rows, limit});
    }

    int sad_if(bool wanted, const uint8_t* reference, int limit) const {
        return wanted ? sad(reference, limit) : no_sad_limit;
    }

    square_key best_whole(const uint8_t* centre, int closed) const {
        return least_key(whole_sample_handicaps[closed], [&](int index) {
            return sad(locate(centre, block_.stride, square_offset(index) * 2).samples,
                       no_sad_limit);
        });
    }

    square_key best_half(const uint8_t* centre, int closed) const {
        square_sads sads;
        if (!closed)
            kernels_.sad_halfpel_square(centre, block_, sads);
        return least_key(half_sample_handicaps[closed], [&](int index) {
            return closed ? kernels_.sad_halfpel(
                                locate(centre, block_.stride, square_offset(index)), block_)
                          : sads[index];
        });
    }

    template <lattice>
    static int sweep(const auto&...) {
        return 0;
    }

private:
    static square_key least_key(const square_handicaps& handicaps, const auto& measure) {
        int least = square_key::excluded;
        for (int index = 0; index < square_size; ++index)
            if (handicaps[index] != square_key::excluded)
                least = std::min<int>(least, measure(index) * square_key::unit + handicaps[index]);
        return {least};
    }

    const kernel_table& kernels_;
    const sad_limit_desc block_;
};

} // namespace

block_search_fn select_block_search(const search_traits& traits, kernel_set set) {
    return set == kernel_set::avx2   ? avx2::select_block_search(traits)
           : set == kernel_set::sse2 ? sse2::select_block_search(traits)
                                     : select_member<table_matcher>(traits);
}

} // namespace zentra
