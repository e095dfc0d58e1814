/*
 * Gathers what the strategies need to know of one picture: references, mean maps, limits,
 * thresholds and the time ratios of each direction. The map pointers are taken as the estimator
 * holds them at that moment, so prepare_reference, which swaps them, has to run before the pass is
 * built.
 */
#include "motion/motion_pass.h"

#include "motion/mb_search.h"

#include <algorithm>

namespace zentra {
namespace {

// Any threshold beyond this decides as this one does, and these overflow nothing.
constexpr int largest_threshold = 65536;

// Rounds to the nearest: 4 over 3 gives 1025 / 3 = 341.
constexpr int ratio(int numerator, int denominator) {
    return (field_distance_scale::unit * numerator + denominator / 2) / denominator;
}

// Distances count field periods.
field_distance_scale scale_for(const motion_job& job, direction_index direction) {
    const picture_params& picture = job.picture;
    const bool in_b_picture = picture.picture_coding_type == b_picture;
    // With two B pictures pending, the first is 1 frame from its forward reference and 2 from its
    // backward one, and a P picture is 3 from its own.
    const int frames = direction == backward ? picture.pending_b_count - picture.b_index
                       : in_b_picture        ? picture.b_index + 1
                                             : picture.pending_b_count + 1;
    // Past this point frames is at least 1, so top and bottom are at least 1 and can divide.
    if (frames <= 0 || (direction == backward && !in_b_picture))
        return {};
    const int frame = 2 * frames;
    // Fields of opposite parity lie one period nearer or farther than the frames do. One frame
    // forward with the top field first gives top 1 and bottom 3, hence ratios 512, 171, 128 and
    // 384.
    const int lead = job.sequence.top_field_first == (direction == forward) ? 1 : -1;
    const int top = frame - lead, bottom = frame + lead;
    return {ratio(frame, top), ratio(frame, bottom), ratio(top, frame), ratio(bottom, frame)};
}

search_direction describe_direction(const motion_job& job, direction_index direction,
                                    const reference_picture& reference, const uint8_t* mean_map) {
    const auto& limit = job.picture.vector_limit[direction];
    const auto& range = job.picture.search_range[direction];
    return {{reference.source[plane_y], reference.recon[plane_y], mean_map},
            {limit[horizontal], limit[vertical]},
            {range[horizontal], range[vertical]},
            scale_for(job, direction)};
}

} // namespace

motion_pass make_motion_pass(const motion_estimator& estimator, const motion_job& job) {
    const int threshold =
        std::clamp(job.sequence.me_threshold, -largest_threshold, largest_threshold);
    // The largest square is 2^32, too big for an int, and its multiples below still fit 64 bits.
    const int64_t squared = int64_t{threshold} * threshold;
    // The pass refers to the estimator's slots and the job's parameters, so both must outlive it.
    return {.slots = estimator.slots,
            .context = {*estimator.kernels, threshold, job.sequence.halfpel_search()},
            .sequence = job.sequence,
            .picture = job.picture,
            .current = job.current[plane_y],
            .directions = {describe_direction(job, forward, job.forward_reference,
                                              estimator.forward_map),
                           describe_direction(job, backward, job.backward_reference,
                                              estimator.backward_map)},
            .p_motion_field = job.p_motion_field,
            .skip_threshold = squared * estimator.skip_multiplier + 1536,
            .intra_threshold = squared * 512 + negligible_distortion};
}

} // namespace zentra
