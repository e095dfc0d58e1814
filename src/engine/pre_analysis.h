// Finds scene cuts and flashes by comparing maps of 16 x 16 block means. It runs on the host's
// thread as pictures are put, and its verdict on a picture comes two pictures later.
#pragma once

#include "engine/ref_frame.h"
#include "runtime/memory.h"
#include "zentra_video.h"

#include <array>
#include <cstdint>

namespace zentra {

inline constexpr int analysis_delay = 2; // pictures

// What the planner learns about a picture, from the host and from the analysis.
struct analysis_verdict {
    uint32_t forced_type = ZENTRA_FORCE_NONE;
    uint32_t scene_flags = 0; // ZENTRA_SCENE_*
    uint32_t user_flags = 0;  // ZENTRA_GOP_*
};

struct pre_analysis {
    struct slot {
        plane map;
        analysis_verdict* verdict = nullptr; // null while the end of the stream is pushed through
        analysis_record record{};
        std::array<uint32_t, 4> record_tail{}; // the callback's copy is 16 words long
    };

    host_array<uint8_t> maps;
    std::array<slot, 4> slots;
    unsigned written = 0, read = 0; // count pictures; the low two bits index the slots
};

host_ptr<pre_analysis> analysis_create(const allocator& heap, int width, int height);
inline void analysis_free(host_ptr<pre_analysis>& analysis) {
    analysis.reset();
}

// Analyses the next picture, and delivers the verdict on the one before the last. `request` may be
// null; so may `luma`, for a picture that repeats its predecessor or has no pixels yet. `verdict`
// must live until it has been delivered.
void analyse_frame(pre_analysis& analysis, const analysis_record* request, const plane* luma,
                   analysis_verdict* verdict);

// Delivers the verdicts still pending at the end of the stream.
void analysis_flush(pre_analysis& analysis);

// Stands in for the analysis when it is off: the host's own scene flags are the verdict.
void analysis_apply(analysis_record& request, analysis_verdict& verdict);

// How unlike two maps are, 0 to 255, allowing for motion of up to four blocks. 128 is a mean
// difference of half the tolerance. The first form also allows for some change of brightness.
int analysis_measure(const plane& a, const plane& b, int tolerance);
int analysis_measure_raw(const plane& a, const plane& b, int tolerance, int offset = 0);

} // namespace zentra
