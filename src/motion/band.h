// One thread's share of a picture's motion estimation. It writes only the records, predictions and
// motion field entries of the rows that it claims, so the threads run side by side.
#pragma once

#include "motion/motion_pass.h"
#include "motion/row_schedule.h"

#include <array>
#include <cstdint>

namespace zentra {

struct class_total {
    int count = 0;
    uint64_t measure = 0;
};

// What a thread found, in its own band and in those that it helped with.
struct me_band {
    uint64_t activity_sum = 0;
    std::array<uint64_t, max_bands> band_activity{}; // the same, by the band it was found in
    class_total intra, single, bidir;
    std::array<point, 2> extents{}; // by direction, as fcode_for_extent takes them
    bool met_invalid_motion_type = false;
};

enum class decided_records { keep, search };

// Decides and predicts one macroblock, and adds it to what the band has found.
void estimate_macroblock(const motion_pass& pass, const motion_job& job,
                         const block_predictor& predictor, mb_position at, bool has_above,
                         decided_records policy, me_band& band);

// The same for a row that the thread has claimed.
void estimate_band_motion(const motion_pass& pass, const motion_job& job,
                          const block_predictor& predictor, row_schedule& schedule,
                          const row_schedule::claim& row, decided_records policy, me_band& band);

// Predicts a macroblock into its area of the prediction buffer; false as for predict_macroblock.
inline bool predict_into_buffer(const block_predictor& predictor, const motion_job& job,
                                mb_position at, ptrdiff_t index) {
    uint8_t* area =
        job.prediction_buffer + index * job.sequence.geometry.block_count * block_values;
    return predict_macroblock(predictor, job.picture, job.forward_reference.recon,
                              job.backward_reference.recon, at, job.records[index], area);
}

} // namespace zentra
