// The sixteen search levels, and the block-mean maps that some of them keep of the references.
#include "motion/estimator.h"

#include "motion/field_picture.h"
#include "motion/mb_search.h"
#include "runtime/worker_pool.h"

#include <utility>

namespace zentra {
namespace {

// A null search marks a level that runs no block search: install_me_strategy then leaves both
// search slots at their defaults and allocates no maps.
struct search_level {
    decltype(motion_slots::me_macroblock) strategy;
    const search_traits* search;
    // Scales the squared threshold in make_motion_pass, so a smaller value leaves fewer
    // macroblocks unsearched. At threshold 10, 64 gives a skip limit of 6400 + 1536 = 7936, and 8
    // gives 2336.
    int skip_multiplier;
    bool sampled_sads = false;
};

// clang-format off
constexpr std::array<search_level, 16> search_levels = {{
    {me_mb_zero,        nullptr,                  64, true},
    {me_mb_zero,        nullptr,                  64},
    {me_mb_frame,       &block_search_lattice8,   64, true},
    {me_mb_frame,       &block_search_lattice8,   64},
    {me_mb_frame_field, &block_search_lattice8,   64},
    {me_mb_frame_field, &block_search_lattice4_a, 64},
    {me_mb_full,        &block_search_lattice4_a, 64},
    {me_mb_full,        &block_search_lattice4_b, 64},
    {me_mb_full,        &block_search_lattice4_c, 64},
    {me_mb_full,        &block_search_checker_a,   8},
    {me_mb_full,        &block_search_checker_b,   8},
    {me_mb_full,        &block_search_checker_b,   8},
    {me_mb_full,        &block_search_dense_maps,  8},
    {me_mb_full,        &block_search_dense_maps,  8},
    {me_mb_full,        &block_search_dense,       8},
    {me_mb_full,        &block_search_dense,       8}}};
// clang-format on

void prepare_reference_none(const kernel_table&, const picture_geometry&, const uint8_t*, uint8_t*,
                            worker_pool&, int) {}

// Each line of the map holds means of the field that the line belongs to. The threads take equal
// shares of its lines.
void prepare_reference_maps(const kernel_table& kernels, const picture_geometry& geometry,
                            const uint8_t* luma, uint8_t* map, worker_pool& workers,
                            int band_count) {
    // A mean at field line n takes in lines n to n + 7, so the last seven lines of each field get
    // none. A height of 480 leaves 233 map lines in each field.
    constexpr int rows_below = 7; // of a window, beyond its first
    const ptrdiff_t width = geometry.coded_width;
    const int field_lines = geometry.coded_height / 2 - rows_below;
    workers.run(band_count, [&](int share) {
        // Multiplying before dividing makes each share end where the next begins. 233 lines in 4
        // bands start at 0, 58, 116 and 174, and the last share takes 59.
        const int first = field_lines * share / band_count;
        const int lines = field_lines * (share + 1) / band_count - first;
        for (const int parity : {top_parity, bottom_parity}) {
            // The map is laid out like the luma plane, fields interleaved, so one offset and a
            // doubled stride serve both.
            const ptrdiff_t offset = (2 * first + parity) * width;
            // With more bands than lines some shares are empty, and these must not reach the
            // kernel, which would still be handed seven rows.
            if (lines > 0)
                kernels.block_mean_map(map + offset, luma + offset, 2 * width, geometry.coded_width,
                                       lines + rows_below);
        }
    });
}

bool allocate_maps(motion_estimator& estimator, const picture_geometry& geometry,
                   const allocator& heap) {
    // Widened before the product, which could otherwise overflow an int.
    const int64_t map_size = int64_t{geometry.coded_width} * geometry.coded_height;
    if (!estimator.map_buffers.allocate(heap, 2 * map_size))
        return false;
    estimator.backward_map = estimator.map_buffers.data();
    estimator.forward_map = estimator.backward_map + map_size;
    return true;
}

} // namespace

bool install_me_strategy(motion_estimator& estimator, const sequence_params& sequence,
                         kernel_table& kernels, const allocator& heap) {
    // The level indexes the table directly, so it must be 0 to 15.
    const search_level& level = search_levels[sequence.search_level()];
    const bool has_maps = level.search && level.search->maps != pre_test::none;
    // This changes the caller's own table, which the estimator then keeps by pointer, so the table
    // has to outlive the estimator.
    if (level.sampled_sads) {
        kernels.sad_limit_8 = kernels.sad_limit_8_sampled;
        kernels.sad_limit_16 = kernels.sad_limit_16_sampled;
    }

    estimator.kernels = &kernels;
    estimator.skip_multiplier = level.skip_multiplier;
    estimator.slots = {.me_macroblock = level.strategy,
                       .me_field_picture = me_mb_field_picture,
                       .prepare_reference =
                           has_maps ? prepare_reference_maps : prepare_reference_none};
    if (level.search) {
        estimator.slots.frame_field_search = frame_field_search;
        estimator.slots.block_search = select_block_search(
            *level.search, level.sampled_sads ? kernel_set::plain : kernels.set);
    }
    install_pred_comp(estimator.predictor, sequence.geometry);

    // Cleared first, so that a level without maps, or a failed allocation, leaves both null. A
    // null map also tells mb_search to compute no deviations.
    estimator.forward_map = estimator.backward_map = nullptr;
    return !has_maps || allocate_maps(estimator, sequence.geometry, heap);
}

void prepare_reference(motion_estimator& estimator, const picture_geometry& geometry,
                       const uint8_t* source_luma, worker_pool& workers, int band_count) {
    // The map of the previous reference becomes the forward one, and the older map is overwritten.
    // This must therefore run once for each new reference, in order: after A and then B, forward
    // holds A's means and backward B's. Without maps both pointers are null and the swap changes
    // nothing.
    std::swap(estimator.forward_map, estimator.backward_map);
    estimator.slots.prepare_reference(*estimator.kernels, geometry, source_luma,
                                      estimator.backward_map, workers, band_count);
}

} // namespace zentra
