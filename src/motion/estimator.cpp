#include "motion/estimator.h"

#include "motion/band.h"
#include "motion/mb_search.h"
#include "runtime/worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <span>

namespace zentra {
namespace {

void fit_f_codes(const motion_job& job, const std::array<point, 2>& extents) {
    const int directions = job.picture.picture_coding_type - i_picture; // 0, 1 or 2
    for (int direction = 0; direction < directions; ++direction) {
        auto& f_code = job.picture.f_code[direction];
        f_code = {fcode_for_extent(extents[direction].x), fcode_for_extent(extents[direction].y)};
        if (!job.sequence.is_mpeg2)
            f_code.fill(std::max(f_code[horizontal], f_code[vertical]));
    }
}

// Repeats the one reference field that is nearest in time: it is copied into the field of its own
// parity and interpolated into the other, where the picture's edge leaves room for that.
void repeat_nearest_field(const motion_job& job, direction_index direction, int row,
                          mb_record& mb) {
    const uint8_t kept =
        job.sequence.top_field_first == (direction == forward) ? bottom_parity : top_parity;
    mb.motion_type = motion_field;
    mb.mv = {};
    mb.field_select = {{{kept, kept}, {kept, kept}}};
    if (kept == top_parity && row < job.sequence.geometry.mb_height - 1)
        mb.mv[bottom_parity].fill({0, 3});
    else if (kept == bottom_parity && row > 0)
        mb.mv[top_parity].fill({0, -1});
}

void zero_motion_picture(const motion_estimator& estimator, const motion_job& job,
                         me_pass_stats& stats) {
    const picture_geometry& geometry = job.sequence.geometry;
    const direction_index direction = job.picture.skip_mode == repeat_forward ? forward : backward;
    for (int index = 0; index < geometry.mb_count; ++index) {
        const int row = index / geometry.mb_width, column = index % geometry.mb_width;
        mb_record& mb = job.records[index];
        mb.act_min = 0;
        mb.mb_type = direction_bit(direction);
        if (job.picture.frame_pred_frame_dct) {
            mb.motion_type = motion_frame;
            mb.mv[0][direction] = {};
        } else {
            repeat_nearest_field(job, direction, row, mb);
        }
        if (job.picture.picture_coding_type == p_picture)
            predict_into_buffer(estimator.predictor, job, {column * mb_size, row * mb_size}, index);
    }
    stats.me_intra_measure = stats.me_single_measure = stats.me_bidir_measure = 0;
    fit_f_codes(job, {});
}

void gather(std::span<const me_band> bands, const motion_job& job, const printers& print,
            me_pass_stats& stats) {
    std::array<point, 2> extents{};
    stats = {};
    for (const me_band& band : bands) {
        for (size_t index = 0; index < bands.size(); ++index)
            stats.band_activity[index] += band.band_activity[index];
        stats.me_activity_sum += band.activity_sum;
        stats.me_intra_count += band.intra.count;
        stats.me_single_count += band.single.count;
        stats.me_bidir_count += band.bidir.count;
        stats.me_intra_measure += band.intra.measure;
        stats.me_single_measure += band.single.measure;
        stats.me_bidir_measure += band.bidir.measure;
        for (const direction_index direction : both_directions)
            extents[direction] = greater(extents[direction], band.extents[direction]);
    }
    if (std::ranges::any_of(bands, &me_band::met_invalid_motion_type))
        print.wrn_printf("V021:Invalid motion_type");
    fit_f_codes(job, extents);
}

// `run_bands` calls its argument once for each band.
bool run_pass(const motion_estimator& estimator, const motion_job& job, int band_count,
              decided_records policy, const printers& print, me_pass_stats& stats,
              const auto& run_bands) {
    if (job.picture.picture_structure != frame_picture) {
        std::puts("FIELD_PICTURE : UNSUPPORTED");
        return false;
    }
    if (job.picture.skip_mode != not_skipped) {
        zero_motion_picture(estimator, job, stats);
        return true;
    }
    const motion_pass pass = make_motion_pass(estimator, job);
    const picture_geometry& geometry = job.sequence.geometry;
    row_schedule schedule(geometry.mb_width, geometry.mb_height, band_count);
    std::array<me_band, max_bands> bands;
    run_bands([&](int band) {
        bands[band] = estimate_band_motion(pass, job, estimator.predictor, schedule, band, policy);
    });
    gather(std::span(bands).first(band_count), job, print, stats);
    return true;
}

} // namespace

bool estimate_picture_motion(const motion_estimator& estimator, const motion_job& job,
                             worker_pool& workers, const printers& print, me_pass_stats& stats) {
    return run_pass(estimator, job, job.band_count, decided_records::keep, print, stats,
                    [&](const auto& estimate) { workers.run(job.band_count, estimate); });
}

bool estimate_picture_motion_st(const motion_estimator& estimator, const motion_job& job,
                                const printers& print, me_pass_stats& stats) {
    return run_pass(estimator, job, 1, decided_records::search, print, stats,
                    [](const auto& estimate) { estimate(0); });
}

} // namespace zentra
