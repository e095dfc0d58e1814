// An encoder instance: one struct for each owner. Only the exports and the engine see all of it.
#pragma once

#include "coding/headers.h"
#include "coding/picture_writer.h"
#include "coding/statistics.h"
#include "engine/intake.h"
#include "engine/picture_setup.h"
#include "engine/precoded.h"
#include "engine/references.h"
#include "engine/search_ahead.h"
#include "engine/source_queue.h"
#include "kernels/kernel_table.h"
#include "motion/estimator.h"
#include "ratecontrol/planner.h"
#include "ratecontrol/rate_control.h"
#include "runtime/bit_writer.h"
#include "runtime/buffstream.h"
#include "runtime/worker_pool.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>

namespace zentra {

enum class encoder_phase { created, failed_start, running, finished };

// The stream, as far as it is written.
struct stream_output {
    bit_writer writer;
    unit_marks unit;
    host_array<uint8_t> user_data_copy;
    sequence_user_data user_data;
    bool error_reported = false;
};

// The stages that code a picture, with their memory and threads. They exist from Init to Done.
struct coding_stages {
    host_array<mb_record> mb_info;
    host_array<p_motion_entry> mb_p_info;
    host_array<uint8_t> prediction_store; // one piece for two buffers, which share its huge pages
    uint8_t* prediction_buffer = nullptr;
    reference_set references;
    raw_fifos raw; // filled by the host's thread

    kernel_table kernels;
    quant_tables quant;
    motion_estimator motion;
    me_pass_stats motion_stats;
    search_ahead ahead;
    host_ptr<v_content> planner;
    host_ptr<precoded_source> precoded;
    picture_writer writer;
    picture_statistics statistics;

    int band_count = 1;
    worker_pool workers;
};

struct encoder_context {
    // Fixed by New
    zentra_video* handle = nullptr;
    allocator heap;
    printers print;
    zentra_debug_fn dbg_printf = nullptr;
    int32_t cpu_mask = 0;
    int time_code_offset = 0; // pictures added to every time stamp
    uint32_t reserved_word = 0;

    // Fixed by Init
    sequence_params sequence;
    bool raw_pass_through = false;
    stream_ptr side_files; // the statistics stream, if it is the library's own
    std::time_t start_time = 0;

    // The host's thread's
    encoder_phase phase = encoder_phase::created;
    intake_state intake;

    // Shared
    source_queue queue;
    std::atomic<int> abort = 0;

    // The encoding thread's, while it runs
    int last_anchor_index = 0; // in the queue's ring
    stream_progress progress;
    picture_params picture;
    rc_state rc;
    stream_output output;
    std::optional<coding_stages> stages;
};

} // namespace zentra
