// Starts and finishes the engine of an instance. Both run on the host's thread, while no picture is
// being coded.
#pragma once

#include "ratecontrol/planner.h"
#include "zentra_video.h"

namespace zentra {

struct encoder_context;

// What the host has asked of the engine. Pointers may be null, except the stream.
struct start_request {
    buffstream* stream = nullptr;
    int pass = single_pass;
    buffstream* stats_stream = nullptr; // set unless the pass is single
    const forced_type_entry* forced_type_list = nullptr;
    const start_picture* start = nullptr;
};

// Builds the queue and the coding stages. What a failure leaves, encoder_finish releases.
[[nodiscard]] bool encoder_start(encoder_context& encoder, const start_request& request);

// Has the queued pictures coded unless the encode is aborted, ends the stream, prints the final
// statistics and releases everything.
void encoder_finish(encoder_context& encoder);

// For an instance that is freed while it runs: drops the queued pictures and joins the encoding
// thread.
void encoder_abandon(encoder_context& encoder);

} // namespace zentra
