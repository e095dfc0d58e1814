// Frame intake: one put, from the host's arguments to a queued framebuffer. It runs on the host's
// thread.
#pragma once

#include "convert/import.h"
#include "engine/framebuffer.h"

#include <cstdint>

namespace zentra {

struct encoder_context;

struct intake_state {
    int decimation_counter = 0; // puts until the next one that is dropped
    vbv_requests vbv;           // waiting for the next picture that is queued
};

// Returns what zentraVideoPutFrame does.
int put_frame(encoder_context& encoder, const import_source& source, uint32_t put_flags,
              void* const* extra_list);

} // namespace zentra
