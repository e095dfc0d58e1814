/*
 * Brings the engine of an instance up and takes it down. encoder_start attaches the stream, builds
 * the source queue and then the coding stages: buffers, kernels, planner and last the start
 * picture, each step using what the earlier ones set up. encoder_finish flushes the queue, closes
 * the output and prints the totals while the stages still exist, and releases them afterwards.
 * Failures are recorded in queue.engine_status, which puts check. encoder_finish also has to cope
 * with a start that stopped halfway, hence its tests of the queue and the stages.
 */
#include "engine/lifecycle.h"

#include "engine/encoder_context.h"
#include "engine/final_report.h"
#include "engine/host_reports.h"
#include "engine/scheduler.h"
#include "mpeg/tables.h"
#include "runtime/cpu.h"
#include "runtime/numeric.h"
#include "runtime/tsc.h"

#include <algorithm>

namespace zentra {
namespace {

bool fail(const encoder_context& encoder, const char* message) {
    encoder.print.err_printf(message);
    return false;
}

bool build_queue(encoder_context& encoder, int pass) {
    const sequence_params& sequence = encoder.sequence;
    // Captures nothing, so it can serve as a plain callback. The encoder comes back through
    // `instance` and must stay at the same address for as long as the queue may call this.
    const auto schedule = [](void* instance, int newest, bool flush) {
        return schedule_pictures(*static_cast<encoder_context*>(instance), newest, flush);
    };
    const bool analyses = pass != second_pass && sequence.has_flag(ZENTRA_VIDEO_PRE_ANALYSIS);
    // delay_put_analysed is also the switch that intake tests: zero, as in a second pass, turns
    // pre-analysis off. `extra` grows with M and is 7 for M = 3.
    const queue_config config{.consumer = {schedule, &encoder},
                              .delay_put_analysed = analyses ? analysis_delay : 0,
                              .extra = 2 * sequence.M + 1};
    return source_queue_init(encoder.queue, config, encoder.heap, sequence.geometry) ||
           fail(encoder, "Cannot allocate memory for source queue");
}

// A matrix is written into the stream only if it differs from the default.
void settle_matrix(bool& load, quantiser_matrix& matrix, const quantiser_matrix& standard) {
    // Copying the default in means that build_quant_tables can use the matrix without looking at
    // `load`. A host matrix that equals the default ends up with `load` cleared too.
    if (!load)
        matrix = standard;
    load = matrix != standard;
}

void reset_stream_state(encoder_context& encoder) {
    sequence_params& sequence = encoder.sequence;
    quantiser_matrices& matrices = sequence.matrices;
    settle_matrix(matrices.load_intra_quantiser_matrix, matrices.intra_quantiser_matrix,
                  default_intra_matrix);
    settle_matrix(matrices.load_non_intra_quantiser_matrix, matrices.non_intra_quantiser_matrix,
                  default_non_intra_matrix);
    // Starting at half the interval puts the first drop near the middle of the first group instead
    // of at its end.
    encoder.intake.decimation_counter = sequence.input_decimation >> 1;
    encoder.picture.top_field_first = sequence.top_field_first;
    encoder.picture.repeat_first_field = sequence.repeat_first_field;
    // preprocess_picture reads this before the picture's own value is set, so the first picture
    // depends on the one given here.
    encoder.picture.progressive_frame = sequence.progressive_frame;
    encoder.picture.intra_dc_precision = sequence.intra_dc_precision;
}

// With several bands, the search of the next picture needs a buffer too.
bool allocate_predictions(coding_stages& stages, const allocator& heap,
                          const picture_geometry& geometry) {
    const bool searches_ahead = stages.band_count > 1;
    const uint64_t size = prediction_buffer_size(geometry);
    // One store serves both searches: the first `size` bytes belong to the current picture, the
    // second `size` bytes to the search ahead. With a single band the ahead part is neither
    // allocated nor set up.
    if (!stages.prediction_store.allocate(heap, searches_ahead ? 2 * size : size))
        return false;
    stages.prediction_buffer = stages.prediction_store.data();
    if (!searches_ahead)
        return true;
    stages.ahead.prediction_buffer = stages.prediction_buffer + size;
    return search_ahead_allocate(stages.ahead, heap, geometry);
}

bool allocate_buffers(const encoder_context& encoder, coding_stages& stages) {
    const allocator& heap = encoder.heap;
    const picture_geometry& geometry = encoder.sequence.geometry;
    const uint64_t mb_count = geometry.mb_count;
    if (!stages.mb_info.allocate(heap, mb_count))
        return fail(encoder, "V014:Cannot allocate memory for mb info");
    if (!stages.mb_p_info.allocate(heap, mb_count))
        return fail(encoder, "V015:Cannot allocate memory for mb_P info");
    stages.writer.last_part.heap = heap;
    // Takes queue.count, so build_queue must have run. It gets the printers itself, and no message
    // is added here.
    if (!raw_fifos_create(stages.raw, encoder.sequence, encoder.queue.count, encoder.print))
        return false;
    if (!stages.references.allocate(heap, geometry) ||
        !allocate_predictions(stages, heap, geometry))
        return fail(encoder, "Cannot allocate memory for reference frames");
    return true;
}

bool install_kernels(const encoder_context& encoder, coding_stages& stages, int worker_count) {
    encoder.print.inf_printf("Number of CPU: %d, available: %d", cpu_count(cpus_installed),
                             worker_count);

    const kernel_set set = select_kernel_set((encoder.cpu_mask & cpu_mmx) != 0);
    encoder.print.inf_printf(kernel_set_banner(set));
    // The table has to be filled before install_me_strategy below, which works from it.
    stages.kernels = make_kernel_table(set, encoder.sequence.is_mpeg2);
    build_quant_tables(stages.quant, encoder.sequence.matrices);
    return install_me_strategy(stages.motion, encoder.sequence, stages.kernels, encoder.heap) ||
           fail(encoder, "Cannot allocate memory for block-mean maps");
}

bool start_planning(encoder_context& encoder, const start_request& request) {
    rc_init_seq(encoder.rc, encoder.sequence, encoder.print);
    host_ptr<v_content>& planner = encoder.stages->planner;
    planner = plan_create(encoder.heap, encoder.rc);
    if (!planner)
        return fail(encoder, "V000:Cannot allocate memory for v_content");
    // plan_init gets nothing but the planner, so everything the host asked for must be stored in
    // it first.
    planner->pass = request.pass;
    planner->stats_stream = request.stats_stream;
    planner->forced_type_list = request.forced_type_list;
    planner->frame_number_base = encoder.sequence.timestamp_frame_offset;
    return plan_init(*planner);
}

// Enters the picture as an anchor that has been coded, without any loss.
bool continue_from(encoder_context& encoder, const start_picture& start) {
    const sequence_params& sequence = encoder.sequence;
    coding_stages& stages = *encoder.stages;
    encoder.progress.continues_a_stream = true;
    encoder.progress.gop_base = wrapping_sub(0, start.gop_offset);
    encoder.progress.last_i_display_number = wrapping_sub(start.i_picture_offset, start.gop_offset);
    // A level of zero keeps the fullness that rate control started with. Any other is turned round
    // as in report_frame: fullness is the buffer size less the level.
    if (start.vbv_level != 0) {
        vbv_model& vbv = encoder.rc.vbv;
        vbv.vbv_fullness = sequence.vbv_bits() - start.vbv_level;
        vbv.decoder_fullness = static_cast<double>(vbv.vbv_fullness);
    }
    // start_planning has run plan_init without an offset; this second run tells the planner how
    // far into its GOP the stream begins.
    if (!plan_init(*stages.planner, start.gop_offset))
        return false;

    framebuffer& fb = *source_queue_get_free(encoder.queue);
    stages.references.rotate(fb.frame);
    const import_source source{start.buffer, start.stride, start.width, start.height, start.fourcc};
    const auto fill = [&](const ref_frame& frame) {
        return take_picture(frame, frame.extent(), source, sequence, encoder.print);
    };
    // Converts the picture twice, into the source frame and into the reconstruction, so that both
    // hold the same pixels.
    if (!fill(fb.frame) || !fill(stages.references.recon_target(i_picture)))
        return false;
    // A coded anchor is mapped by preprocess_picture. This one never passes through there, so its
    // map is made here for the pictures that search it.
    prepare_reference(stages.motion, sequence.geometry, fb.frame.planes[plane_y].origin,
                      stages.workers, stages.band_count);
    encoder.last_anchor_index =
        source_queue_push_first(encoder.queue, fb, fb_has_pixels | fb_coded);
    encoder.intake.holds_a_picture = true;
    return true;
}

bool start_stages(encoder_context& encoder, const start_request& request) {
    encoder.print.inf_printf("Initializing video encoder");
    encoder.start_time = std::time(nullptr);
    // Settles the matrices, which install_kernels needs for its quantiser tables.
    reset_stream_state(encoder);
    coding_stages& stages = encoder.stages.emplace();
    const int worker_count = cpu_count(cpus_available);
    // Must be set before allocate_buffers, which doubles the prediction store when there is more
    // than one band.
    stages.band_count = std::min(worker_count, max_bands);
    if (!allocate_buffers(encoder, stages) || !install_kernels(encoder, stages, worker_count) ||
        !start_planning(encoder, request))
        return false;
    encoder.print.inf_printf(" Video encoder initialized");
    tsc_profile_start();
    return !request.start || continue_from(encoder, *request.start);
}

void close_output(encoder_context& encoder) {
    bit_writer& writer = encoder.output.writer;
    if (writer.stream)
        writer.close(writer);
    // Checked after the close, because the last bytes can fail too.
    if (!check_output(encoder.output, encoder.print))
        encoder.queue.engine_status = ZENTRA_FAILED;
}

void end_planning(encoder_context& encoder) {
    if (!plan_close_side_files(*encoder.stages->planner))
        encoder.queue.engine_status = ZENTRA_FAILED;
    plan_destroy(encoder.stages->planner);
}

void print_summary(encoder_context& encoder) {
    const int frames = encoder.progress.coded_count;
    if (encoder.abort != 0 || frames == 0)
        encoder.print.inf_printf("encoding aborted: %d, frames encoded: %d", encoder.abort.load(),
                                 frames);
    // After a failed start the stages may not exist. No frame has been coded then, so this return
    // comes before they are read.
    if (frames == 0)
        return;
    const stream_totals totals{encoder.output.writer.bit_count, frames,
                               encoder.stages->writer.skipped_pictures,
                               static_cast<uint32_t>(std::time(nullptr) - encoder.start_time)};
    settle_window_rates(encoder.rc.stats, encoder.sequence, totals);
    print_final_statistics(encoder.print.inf_printf, encoder.rc.stats, encoder.sequence, totals);
}

} // namespace

bool encoder_start(encoder_context& encoder, const start_request& request) {
    // Attached before anything can fail, so that encoder_finish can close the stream even after a
    // failed start.
    bits_attach_stream(encoder.output.writer, request.stream);
    if (build_queue(encoder, request.pass) && start_stages(encoder, request))
        return true;
    encoder.queue.engine_status = ZENTRA_FAILED;
    return false;
}

void encoder_finish(encoder_context& encoder) {
    // A count of zero means that the queue was never built, and there is nothing to flush.
    if (encoder.queue.count > 0)
        source_queue_flush(encoder.queue);
    tsc_profile_print();
    close_output(encoder);
    print_summary(encoder);
    if (encoder.stages && encoder.stages->planner)
        end_planning(encoder);

    // The references were handed frames that belong to the queue, so the stages go before the
    // queue is freed.
    encoder.stages.reset();
    encoder.output.user_data = {};
    encoder.output.user_data_copy.reset();
    source_queue_free(encoder.queue);
    encoder.side_files.reset();
}

void encoder_abandon(encoder_context& encoder) {
    // Raised before the stop, so that the encoding thread can see it while this thread waits for
    // it. Unlike encoder_finish, this neither flushes the queue nor releases anything itself.
    encoder.abort = 1;
    if (encoder.queue.count > 0)
        source_queue_stop(encoder.queue);
}

} // namespace zentra
