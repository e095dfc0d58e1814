// The search of one reference for the best match of a block 16 samples wide: a spiral over whole
// samples, a few steps around its winner, and half-sample refinement. Band workers run it.
#pragma once

#include "kernels/kernel_table.h"
#include "motion/search_area.h"
#include "motion/spiral.h"

#include <cstddef>
#include <cstdint>

namespace zentra {

// The luma of a reference, and the block-mean map of its source at the levels that have one.
struct ref_search_desc {
    const uint8_t* source = nullptr;
    const uint8_t* recon = nullptr;
    const uint8_t* mean_map = nullptr;
};

// A macroblock or one of its fields, with what all its searches need to know of it.
struct search_block {
    const uint8_t* samples = nullptr;
    ptrdiff_t stride = 0; // of the references too
    int rows = 0;         // 16 or 8
    int sum = 0;
    block_deviation deviation{}; // from mean(); only for searches with maps

    constexpr int mean() const { return rows == mb_size ? (sum + 127) >> 8 : (sum + 63) >> 7; }
};

// Positions count whole samples and the lines that the block's stride reaches.
struct search_request {
    const search_block& block;
    const ref_search_desc& reference;
    ptrdiff_t plane_offset; // one line for the bottom field, otherwise 0
    point centre;           // inside the bounds
    point range;
    search_window bounds; // inside the plane
};

struct block_match {
    point at; // absolute, in half samples
    int sad = no_sad_limit;
};

// The block of a plane at a position in half samples.
constexpr halfpel_ref locate(const uint8_t* plane, ptrdiff_t stride, point at) {
    return {plane + (at.y >> 1) * stride + (at.x >> 1), at.x & 1, at.y & 1};
}

// What is the same for every search of an instance.
struct search_context {
    const kernel_table& kernels;
    int threshold; // the mean error of a sample that is good enough to stop at
    bool halfpel;
};

using block_search_fn = block_match (*)(const search_context& context,
                                        const search_request& request);

enum class spiral_plane { recon, source };

// How far a block's mean may differ from a position's and always be worth measuring, as a share of
// the block's own deviation.
enum class pre_test { none, three_eighths, three_quarters };

// What follows the spiral, on the reconstruction.
enum class refinement {
    none,
    axial_1,          // the four neighbours
    directed,         // two samples along each axis, then the window that this suggests
    square,           // two samples along each axis, then the 3 x 3 window
    diagonal_directed // two samples along each diagonal, then as `directed`
};

struct search_traits {
    spiral_plane plane;
    lattice grid;
    pre_test maps;
    int bias; // by which a position must be better for each lap that it lies further out
    // The spiral gives up after about stall_eighths / 8 x range + stall_laps laps without a gain.
    int stall_eighths, stall_laps;
    refinement after;
};

// clang-format off
inline constexpr search_traits
    block_search_lattice8   {spiral_plane::recon,  lattice::step_4,       pre_test::none,           96, 1, 4, refinement::diagonal_directed},
    block_search_lattice4_a {spiral_plane::recon,  lattice::step_2,       pre_test::three_eighths,  48, 3, 2, refinement::directed},
    block_search_lattice4_b {spiral_plane::source, lattice::step_2,       pre_test::three_eighths,  48, 3, 2, refinement::directed},
    block_search_lattice4_c {spiral_plane::source, lattice::step_2,       pre_test::three_quarters, 48, 3, 2, refinement::square},
    block_search_checker_a  {spiral_plane::recon,  lattice::checkerboard, pre_test::three_quarters, 31, 3, 1, refinement::axial_1},
    block_search_checker_b  {spiral_plane::source, lattice::checkerboard, pre_test::three_quarters, 31, 3, 1, refinement::axial_1},
    block_search_dense_maps {spiral_plane::source, lattice::dense,        pre_test::three_quarters, 31, 3, 1, refinement::none},
    block_search_dense      {spiral_plane::source, lattice::dense,        pre_test::none,           31, 3, 1, refinement::none},
    block_search_dense48    {spiral_plane::source, lattice::dense,        pre_test::none,           48, 3, 1, refinement::none};
// clang-format on

// The search of one of the rows above. All sets give the same results; the plain one measures
// through the context's kernels, the others have their arithmetic built in.
block_search_fn select_block_search(const search_traits& traits, kernel_set set);

namespace sse2 {
block_search_fn select_block_search(const search_traits& traits);
}

namespace avx2 {
block_search_fn select_block_search(const search_traits& traits);
}

} // namespace zentra
