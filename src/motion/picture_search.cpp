/*
 * Runs one picture's motion search on several threads: each claims a row, waits until the
 * reference rows it may read are released, and searches it into a record of its own. Releasing
 * rows clears bits in an atomic mask that the searching threads spin on. Finishing adds up the
 * records, so it must come after every thread's return.
 */
#include "motion/picture_search.h"

#include "runtime/threads.h"

#include <algorithm>

namespace zentra {

void fit_f_codes(const motion_job& job, const std::array<point, 2>& extents) {
    const int directions = job.picture.picture_coding_type - i_picture; // 0, 1 or 2
    for (int direction = 0; direction < directions; ++direction) {
        auto& f_code = job.picture.f_code[direction];
        f_code = {fcode_for_extent(extents[direction].x), fcode_for_extent(extents[direction].y)};
        // MPEG-1 has one f_code for both components of a direction, so the larger one has to serve
        // both.
        if (!job.sequence.is_mpeg2)
            f_code.fill(std::max(f_code[horizontal], f_code[vertical]));
    }
}

picture_search::picture_search(const motion_estimator& estimator, const motion_job& job,
                               search_lead lead, decided_records policy)
    : predictor_(estimator.predictor), job_(job), policy_(policy),
      pass_(make_motion_pass(estimator, job)), pending_bands_(lead.reference_pending ? ~0u : 0u),
      schedule_(job.sequence.geometry.mb_width, job.sequence.geometry.mb_height, job.band_count) {
    // Until the rotation the latest anchor's map is still the estimator's backward one, though
    // this search reads that anchor as its forward reference.
    if (lead.before_rotation)
        pass_.directions[forward].reference.mean_map = estimator.backward_map;
}

// A band counts as soon as one row overlaps, and rows outside the picture match nothing. With
// bands of rows 0 to 14 and 15 to 29, the call (14, 16) returns 3.
unsigned picture_search::bands_within(int first_row, int end_row) const {
    unsigned bands = 0;
    for (int band = 0; band < job_.band_count; ++band) {
        const row_range rows = band_rows(job_.sequence.geometry.mb_height, job_.band_count, band);
        if (std::max(rows.first_row, first_row) < std::min(rows.end_row, end_row))
            bands |= 1u << band;
    }
    return bands;
}

void picture_search::release_reference(row_range rows) {
    pending_bands_.fetch_and(~bands_within(rows.first_row, rows.end_row));
}

// The pending reference is the later one of a B picture. The extra row is for interpolation.
void picture_search::await_reference(int row) const {
    if (pending_bands_ == 0)
        return;
    const direction_index direction =
        job_.picture.picture_coding_type == b_picture ? backward : forward;
    // A limit.y of 31 gives (31 + 1) / 16 + 1 = 3, so row 10 waits for the bands that hold rows 7
    // to 13.
    const int reach = (pass_.directions[direction].limit.y + 1) / mb_size + 1;
    const unsigned needed = bands_within(row - reach, row + reach + 1);
    spin_until([&] { return (pending_bands_ & needed) == 0; });
}

void picture_search::me_band_thread_proc(int thread) {
    me_band found;
    while (const auto claim = schedule_.claim_row(thread)) {
        await_reference(claim->row);
        estimate_band_motion(pass_, job_, predictor_, schedule_, *claim, policy_, found);
    }
    found_[thread] = found;
}

void picture_search::finish(const printers& print, me_pass_stats& stats) const {
    std::array<point, 2> extents{};
    stats = {};
    for (const me_band& found : found_) {
        // Helpers take rows of other bands, so one band's activity can be spread over several
        // records.
        for (int band = 0; band < job_.band_count; ++band)
            stats.band_activity[band] += found.band_activity[band];
        stats.me_activity_sum += found.activity_sum;
        stats.me_intra_count += found.intra.count;
        stats.me_single_count += found.single.count;
        stats.me_bidir_count += found.bidir.count;
        stats.me_intra_measure += found.intra.measure;
        stats.me_single_measure += found.single.measure;
        stats.me_bidir_measure += found.bidir.measure;
        for (const direction_index direction : both_directions)
            extents[direction] = greater(extents[direction], found.extents[direction]);
    }
    if (std::ranges::any_of(found_, &me_band::met_invalid_motion_type))
        print.wrn_printf("V021:Invalid motion_type");
    fit_f_codes(job_, extents);
}

} // namespace zentra
