/*
 * Runs the motion pass over one picture in one of three ways: a field picture is refused, a
 * skipped one gets fixed records that repeat a reference, and the rest go through a
 * picture_search. Both entry points share run_pass and differ in the number of bands, in what
 * becomes of decided records and in the callable that drives the bands. Results land in the job's
 * records and in the caller's stats.
 */
#include "motion/estimator.h"

#include "motion/mb_search.h"
#include "motion/picture_search.h"
#include "runtime/worker_pool.h"

#include <cstdio>

namespace zentra {
namespace {

// Repeats the one reference field that is nearest in time: it is copied into the field of its own
// parity and interpolated into the other, where the picture's edge leaves room for that.
void repeat_nearest_field(const motion_job& job, direction_index direction, int row,
                          mb_record& mb) {
    // With the top field first, the bottom field of an earlier frame and the top field of a later
    // one are nearest; with the bottom field first it is the other way round.
    const uint8_t kept =
        job.sequence.top_field_first == (direction == forward) ? bottom_parity : top_parity;
    mb.motion_type = motion_field;
    mb.mv = {};
    mb.field_select = {{{kept, kept}, {kept, kept}}};
    // The first row has no lines above it and the last none below, so there the zero vector stays
    // and both fields are plain copies.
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
        // Prediction is told only the index, so the record has to be complete by now.
        if (job.picture.picture_coding_type == p_picture)
            predict_into_buffer(estimator.predictor, job, {column * mb_size, row * mb_size}, index);
    }
    stats.me_intra_measure = stats.me_single_measure = stats.me_bidir_measure = 0;
    fit_f_codes(job, {});
}

// `run_threads` calls its argument once for each band.
bool run_pass(const motion_estimator& estimator, const motion_job& job, decided_records policy,
              const printers& print, me_pass_stats& stats, const auto& run_threads) {
    if (job.picture.picture_structure != frame_picture) {
        std::puts("FIELD_PICTURE : UNSUPPORTED");
        return false;
    }
    if (job.picture.skip_mode != not_skipped) {
        zero_motion_picture(estimator, job, stats);
        return true;
    }
    picture_search search(estimator, job, {}, policy);
    // The bands share this local object by reference, so run_threads must not return before the
    // last of them has ended.
    run_threads([&](int thread) { search.me_band_thread_proc(thread); });
    search.finish(print, stats);
    return true;
}

} // namespace

bool estimate_picture_motion(const motion_estimator& estimator, const motion_job& job,
                             worker_pool& workers, const printers& print, me_pass_stats& stats) {
    return run_pass(estimator, job, decided_records::keep, print, stats,
                    [&](const auto& estimate) { workers.run(job.band_count, estimate); });
}

bool estimate_picture_motion_st(const motion_estimator& estimator, const motion_job& job,
                                const printers& print, me_pass_stats& stats) {
    // Only the band count is the copy's own; records, buffers and picture are still the caller's.
    motion_job whole = job;
    whole.band_count = 1;
    return run_pass(estimator, whole, decided_records::search, print, stats,
                    [](const auto& estimate) { estimate(0); });
}

} // namespace zentra
