// A queued source picture with everything that its put contributed. The host's thread fills it;
// from its push to its release it belongs to the encoding thread.
#pragma once

#include "engine/host_pictures.h"
#include "engine/pre_analysis.h"
#include "engine/precoded_intake.h"
#include "engine/ref_frame.h"
#include "ratecontrol/planner.h"
#include "zentra_video.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace zentra {

// Bits of framebuffer::state, which is 0 while the framebuffer is free.
inline constexpr uint32_t fb_precoded = 0x4;
inline constexpr uint32_t fb_repeated = 0x8;    // its planes were filled from another picture
inline constexpr uint32_t fb_no_data = 0x10;    // it was put without a picture
inline constexpr uint32_t fb_has_pixels = 0x20; // converted, decoded or repeated
inline constexpr uint32_t fb_kept = 0x40;       // the next picture will repeat it
inline constexpr uint32_t fb_coded = 0x80;
inline constexpr uint32_t fb_passed = 0x100; // its pre-coded bytes were kept
inline constexpr uint32_t fb_taken = 0x1000;

// The host's wishes for the buffer. They take effect when their picture reaches the planner.
struct vbv_requests {
    std::optional<vbv_request> target, floor;
};

// What comes with one put and goes at the release.
struct picture_cargo {
    uint32_t put_flags = 0;
    lent<host_picture_buffer> source_output, recon_output;
    lent<user_data_record> user_data;
    frame_callback_record callback{};
    analysis_verdict analysis_results;
    vbv_requests vbv;
    raw_picture raw; // if it is pre-coded
};

struct framebuffer {
    std::atomic<uint32_t> state = 0;
    int frame_number = 0; // in display order
    ref_frame frame;
    picture_cargo cargo;

    bool is(uint32_t any_state) const { return (state & any_state) != 0; }
};

inline void framebuffer_init(framebuffer& fb, frame_store& store) {
    store.ref_buffer_alloc(fb.frame);
}

// Gives the host's records back and leaves the planes ready for another picture.
inline void framebuffer_reset(framebuffer& fb) {
    fb.cargo = {};
    reset_origins(fb.frame);
}

inline void framebuffer_free(framebuffer& fb) {
    fb.cargo = {};
    ref_buffer_free(fb.frame);
}

} // namespace zentra
