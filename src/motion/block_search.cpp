#include "motion/block_search.h"

#include "motion/spiral_search.h"

#include <cstring>

namespace zentra {
namespace {

// The offset in half samples from the centre of each SAD that the half-sample planes give: 4 p + q
// for plane p (0 whole, 1 across, 2 down, 3 both) at corner q of a quad (0 at (0, 0), 1 at (1, 0),
// 2 at (0, 1), 3 at (1, 1)). The seven that lie a whole sample off the centre are no candidates.
constexpr std::array<point, 16> halfpel_offsets = [] {
    std::array<point, 16> offsets{};
    for (int plane = 0; plane < 4; ++plane)
        for (int corner = 0; corner < 4; ++corner)
            offsets[4 * plane + corner] = {2 * (corner & 1) - 2 + (plane & 1),
                                           2 * (corner >> 1) - 2 + (plane >> 1)};
    return offsets;
}();

constexpr bool is_neighbour(point offset) {
    return offset.x >= -1 && offset.x <= 1 && offset.y >= -1 && offset.y <= 1;
}

constexpr int square_index(point offset) {
    return 3 * (offset.y + 1) + offset.x + 1;
}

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
        // The plain set interpolates planes; the others measure the square in a pass of their own.
        square_sads sads;
        if (!closed && kernels_.set == kernel_set::plain)
            sads = sads_from_planes(centre);
        else if (!closed)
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
    // Interpolates the neighbourhood once into four planes that start a sample up and to the left
    // of the centre, and measures the block, copied to rows of 16, against them: the centre alone,
    // then four positions of each half-sample plane.
    square_sads sads_from_planes(const uint8_t* centre) const {
        alignas(32) std::array<uint8_t, mb_size * mb_size> copy;
        alignas(32) std::array<uint8_t, halfpel_area_size> planes;
        for (int y = 0; y < Rows; ++y)
            std::memcpy(&copy[y * mb_size], block_.current + y * block_.stride, mb_size);
        kernels_.build_halfpel_planes(centre - block_.stride - 1, block_.stride, planes.data(),
                                      Rows);

        const sad_limit_desc buffered{copy.data(), halfpel_pitch, Rows};
        square_sads sads{};
        sads[square_index({})] = kernels_.sad_16xn_buffered(&planes[halfpel_pitch + 1], buffered);
        for (int plane = 1; plane < 4; ++plane) {
            quad_sads quad;
            kernels_.sad_16xn_quad(&planes[plane * halfpel_plane_size], buffered, quad);
            for (int corner = 0; corner < 4; ++corner)
                if (const point offset = halfpel_offsets[4 * plane + corner]; is_neighbour(offset))
                    sads[square_index(offset)] = quad[corner];
        }
        return sads;
    }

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
