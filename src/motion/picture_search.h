// The motion search of one picture, as work that threads join when they are free. That lets it
// start while the slices of the picture before are still being coded.
#pragma once

#include "motion/band.h"

#include <array>
#include <atomic>

namespace zentra {

// In what way a search is ahead of its turn.
struct search_lead {
    bool before_rotation = false;   // an anchor, whose prepare_reference is yet to come
    bool reference_pending = false; // the latest anchor is still being reconstructed
};

class picture_search {
public:
    // For a frame picture that is not skipped.
    picture_search(const motion_estimator& estimator, const motion_job& job, search_lead lead = {},
                   decided_records policy = decided_records::keep);

    // These rows of the pending reference, which are whole bands, can now be read.
    void release_reference(row_range rows);

    // What each thread of the pass runs: searches until no row is left, its own band's first.
    // `thread` is below the job's band count. It may have to wait for the reference, so a thread
    // first does whatever it has to release.
    void me_band_thread_proc(int thread);

    // Once every thread has returned: sums up, and fits the picture's f_codes to the vectors.
    void finish(const printers& print, me_pass_stats& stats) const;

private:
    unsigned bands_within(int first_row, int end_row) const;
    void await_reference(int row) const;

    const block_predictor& predictor_;
    const motion_job job_;
    const decided_records policy_;
    motion_pass pass_;
    std::array<me_band, max_bands> found_;                    // by thread
    alignas(cache_line) std::atomic<unsigned> pending_bands_; // a bit for each
    row_schedule schedule_;
};

void fit_f_codes(const motion_job& job, const std::array<point, 2>& extents);

} // namespace zentra
