// Frame intake: one put, from the host's arguments to a queued framebuffer. It runs on the host's
// thread.
#pragma once

#include "convert/import.h"
#include "engine/framebuffer.h"

#include <cstdint>

namespace zentra {

struct encoder_context;

// Said of a picture without data that has no picture before it to repeat.
inline constexpr char no_picture_to_repeat[] =
    "can't insert! previous framebuffer does not exists!\n";

struct intake_state {
    int decimation_counter = 0; // puts until the next one that is dropped
    vbv_requests vbv;           // waiting for the next picture that is queued
    // A picture with pixels, or with coded bytes that are decoded into pixels, has been queued. A
    // picture without data needs one before it to repeat.
    bool holds_a_picture = false;
};

// Returns what zentraVideoPutFrame does.
int put_frame(encoder_context& encoder, const import_source& source, uint32_t put_flags,
              void* const* extra_list);

} // namespace zentra
