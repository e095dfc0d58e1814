// Motion estimation as the engine sees it: the state of one instance and the pass over one picture.
// The host's thread installs it; the encoding thread runs the passes, helped by the band workers.
#pragma once

#include "kernels/kernel_table.h"
#include "motion/block_search.h"
#include "motion/prediction.h"
#include "mpeg/bands.h"
#include "mpeg/macroblock.h"
#include "mpeg/picture.h"
#include "mpeg/planes.h"
#include "mpeg/sequence.h"
#include "runtime/memory.h"
#include "runtime/printers.h"

#include <array>
#include <cstdint>

namespace zentra {

class worker_pool;

class mb_search;
struct field_references;
struct motion_pass;
struct reference_match;

// The operations of a search level. Levels 0 and 1 leave the two searches null.
struct motion_slots {
    void (*me_macroblock)(const motion_pass& pass, mb_position at, const mb_record* above,
                          mb_record& mb) = nullptr;
    reference_match (*frame_field_search)(const mb_search& search, direction_index direction,
                                          point centre, point range) = nullptr;
    void (*me_field_picture)(const motion_pass& pass, const field_references& references,
                             mb_position at, mb_record& mb) = nullptr;
    block_search_fn block_search = nullptr;
    void (*prepare_reference)(const kernel_table& kernels, const picture_geometry& geometry,
                              const uint8_t* luma, uint8_t* map, worker_pool& workers,
                              int band_count) = nullptr;
};

// What the latest anchor left of a macroblock. B pictures start their searches from it.
struct p_motion_entry {
    uint8_t mb_type = 0; // 0 after an I picture
    uint8_t motion_type = 0;
    std::array<motion_vector, 2> mv{}; // the first vector of each direction
    std::array<uint8_t, 2> field_select{};
};

struct motion_estimator {
    const kernel_table* kernels = nullptr;
    motion_slots slots;
    int skip_multiplier = 0;
    block_predictor predictor;

    // The block-mean maps of the two references' sources; null at levels that search without.
    uint8_t* forward_map = nullptr;
    uint8_t* backward_map = nullptr;
    host_array<uint8_t> map_buffers; // holds both
};

// Sets the estimator up for the stream's search level. `kernels` is already filled and outlives the
// estimator; levels 0 and 2 put the sampled sums into its early-exit slots. Fails, without a
// message, when the maps cannot be allocated.
[[nodiscard]] bool install_me_strategy(motion_estimator& estimator, const sequence_params& sequence,
                                       kernel_table& kernels, const allocator& heap);

// Takes note of a new anchor, or of the start picture, by its source: the backward map becomes the
// forward one and a new backward map is made. Call it once each time the references rotate.
void prepare_reference(motion_estimator& estimator, const picture_geometry& geometry,
                       const uint8_t* source_luma, worker_pool& workers, int band_count);

struct reference_picture {
    const_plane_set source{}; // as it was put in; only luma is read
    const_plane_set recon{};
};

constexpr uint64_t prediction_buffer_size(const picture_geometry& geometry) {
    return uint64_t{block_values} * geometry.block_count * geometry.mb_count;
}

// What one pass reads and fills. No plane is null, and each has a guard row and 64 further readable
// bytes above and below it.
struct motion_job {
    const sequence_params& sequence;
    picture_params& picture; // the pass changes only its f_codes
    const_plane_set current;
    reference_picture forward_reference, backward_reference;
    mb_record* records;             // geometry.mb_count of them
    p_motion_entry* p_motion_field; // as many
    uint8_t* prediction_buffer;     // prediction_buffer_size bytes, on a cache line
    int band_count;                 // 1 to max_bands
};

// Decides every macroblock, predicts those that are not intra, and fits the picture's f_codes to
// the vectors. A skipped picture gets fixed records, a prediction only if it is a P picture, and
// clears only the three measures of `stats`.
//
// A record marked mb_decided keeps its modes if this picture can carry them; otherwise it loses the
// mark and is searched. Records that stem from a field picture must not be marked.
//
// Fails for a field picture.
[[nodiscard]] bool estimate_picture_motion(const motion_estimator& estimator, const motion_job& job,
                                           worker_pool& workers, const printers& print,
                                           me_pass_stats& stats);

// The same in one band on the calling thread, searching decided records like any other.
[[nodiscard]] bool estimate_picture_motion_st(const motion_estimator& estimator,
                                              const motion_job& job, const printers& print,
                                              me_pass_stats& stats);

// The smallest f_code that holds vector components from -extent - 1 to extent; 1 if none does.
constexpr int fcode_for_extent(int extent) {
    for (int f_code = 1; f_code <= max_f_code; ++f_code)
        if (extent < 8 << f_code)
            return f_code;
    return 1;
}

} // namespace zentra
