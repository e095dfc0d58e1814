/*
 * Tells the host about each picture. Small records go through the stream's aux function, the frame
 * report goes to the host's callback, and the end of a unit goes through the writer's
 * finish_picture. The values come from the encoder context, so the announcements belong before the
 * unit is written and the reports after the picture is coded, when rate control and statistics
 * hold its figures. finish_unit then moves the unit marks on, so that the next unit starts where
 * this one ended.
 */
#include "engine/host_reports.h"

#include "engine/encoder_context.h"
#include "runtime/numeric.h"
#include "runtime/portable_math.h"

#include <algorithm>
#include <cmath>

namespace zentra {
namespace {

constexpr int fullness_trace_level = 4;
constexpr uint32_t frame_report_version = 3;
constexpr int forced_type_mask = ZENTRA_FORCE_SCENE_CUT | ZENTRA_FORCE_I;

// `record` is a copy that lives for this call, and aux gets its address and size. A receiver that
// wants the contents later has to copy them before it returns.
template <typename Record>
void notify(const encoder_context& encoder, uint32_t code, uint32_t argument, Record record) {
    buffstream* stream = encoder.output.writer.stream;
    stream->aux(stream, argument, code, &record, sizeof record);
}

// Leaves the size, the offsets and i_display_delay at zero. announce_picture sends it that way,
// before the unit has any bytes; finish_unit fills in the rest.
picture_info timed_picture_info(const encoder_context& encoder) {
    picture_info info{};
    info.picture_coding_type = static_cast<uint16_t>(encoder.picture.picture_coding_type);
    info.header_flags = encoder.output.unit.header_flags;
    info.decode_time_stamp = encoder.progress.times.decode_time_stamp;
    info.presentation_time_stamp = encoder.progress.times.presentation_time_stamp;
    return info;
}

// Sets the noise that the quantiser adds against the picture's own deviation.
int estimate_snr(double mean_quantiser, double activity, double complexity) {
    constexpr double noise_per_complexity = 0.08865248226950355;
    constexpr double decibels_per_neper = 8.6858;
    // The noise is capped at half the mean quantiser and kept at 1 or more, so the logarithm never
    // gets zero. With activity 40, complexity 250 and a mean quantiser of 10, the root term is 100
    // * 0.0887 = 8.87, the cap makes it 5, and 5 / (0.25 * 40) = 0.5 gives about 6.5 before
    // to_int.
    const double noise = std::max(
        std::min(std::sqrt(complexity * activity) * noise_per_complexity, 0.5 * mean_quantiser),
        1.0);
    return to_int(0.5 - decibels_per_neper * portable::log(noise / (0.25 * activity)));
}

} // namespace

void announce_picture(const encoder_context& encoder) {
    notify<picture_start_info>(encoder, ZENTRA_AUX_UNIT_START, encoder.output.writer.position,
                               timed_picture_info(encoder));
}

void announce_gop(const encoder_context& encoder, int first_picture) {
    const int gop_base = encoder.progress.gop_base;
    gop_start_info info{};
    info.forced = (plan_entry_type(*encoder.stages->planner, gop_base) & forced_type_mask) != 0;
    info.time_code_frame = first_picture;
    info.time_stamp_frame = wrapping_add(gop_base, encoder.time_code_offset);
    notify(encoder, ZENTRA_AUX_UNIT_START, encoder.output.writer.position, info);
}

void report_vbv_fullness(const encoder_context& encoder) {
    const sequence_params& sequence = encoder.sequence;
    // Gives a level in bits or as a percentage of the buffer, as vbv_margin asks. In a buffer of
    // 1,638,400 bits, 819,200 bits are reported as 50. A buffer of size zero reports 0 instead of
    // dividing by it.
    const auto reported = [&](int bits) {
        if (sequence.vbv_margin & ZENTRA_VBV_MARGIN_IN_BITS)
            return bits;
        const auto size = static_cast<double>(sequence.vbv_bits());
        return size > 0 ? to_int(bits * (100 / size)) : 0;
    };
    vbv_fullness_info info{};
    info.start = reported(encoder.rc.vbv.vbv_level_start);
    info.end = reported(encoder.rc.vbv.vbv_level_end);
    notify(encoder, ZENTRA_AUX_VBV_FULLNESS, 0, info);
    encoder.dbg_printf(encoder.handle, fullness_trace_level,
                       "MPEG: beg fullness = %d, end fullness = %d", info.start, info.end);
}

void report_frame(const encoder_context& encoder, const frame_callback_record& request) {
    if (!request.callback)
        return;
    const rc_picture& coded = encoder.rc.picture;
    const stream_progress& progress = encoder.progress;
    const double mb_count = encoder.sequence.geometry.mb_count;
    const double mean_quantiser = static_cast<double>(coded.quantiser_sum) / mb_count;
    const auto activity_sum = static_cast<double>(encoder.stages->motion_stats.me_activity_sum);

    frame_report report{};
    report.version = frame_report_version;
    std::copy_n(request.host_word, 2, report.host_word);
    // The host's level is the buffer size less the engine's fullness: 1,638,400 bits with a
    // fullness of 638,400 are reported as 1,000,000. continue_from makes the opposite conversion,
    // so the two must change together.
    report.vbv_level =
        static_cast<uint32_t>(encoder.sequence.vbv_bits() - encoder.rc.vbv.vbv_fullness);
    report.picture_bits = coded.picture_bits;
    report.picture_bits_total = coded.picture_bits_total;
    report.picture_coding_type = encoder.picture.picture_coding_type;
    report.position_in_gop = encoder.picture.temporal_reference;
    report.i_position_in_gop = wrapping_sub(progress.last_i_display_number, progress.gop_base);
    report.coded_count = progress.coded_count;
    report.gop_base = progress.gop_base;
    report.mean_quantiser = to_int(mean_quantiser);
    // The 1 under the root keeps the activity of a perfectly flat picture at 1, because
    // estimate_snr divides by it.
    report.activity = to_int(std::sqrt(activity_sum / mb_count + 1));
    report.complexity = coded.picture_complexity;
    report.quality = estimate_snr(mean_quantiser, report.activity, report.complexity);
    request.callback(&report);
}

void report_statistics(const encoder_context& encoder) {
    const picture_statistics& statistics = encoder.stages->statistics;
    picture_stats_info info{};
    for (int i : {plane_y, plane_cb, plane_cr}) {
        info.psnr[i] = statistics.psnr[i];
        // Averages the squared error over the coded pictures and takes the PSNR of that, which is
        // not the mean of the pictures' PSNRs. At least one picture must have been counted in
        // coded_count.
        info.average_psnr[i] = psnr_of(statistics.mse_sum[i] / encoder.progress.coded_count);
    }
    notify(encoder, ZENTRA_AUX_PICTURE_STATS, 0, info);
}

bool finish_unit(encoder_context& encoder) {
    stream_output& output = encoder.output;
    const unit_marks& unit = output.unit;
    picture_info info = timed_picture_info(encoder);
    info.unit_size = stream_position(output.writer) - unit.unit_start;
    info.user_data_offset = static_cast<uint16_t>(unit.user_data_start - unit.unit_start);
    info.picture_offset = static_cast<uint16_t>(unit.picture_start - unit.unit_start);
    info.i_display_delay = encoder.progress.times.i_display_delay;
    output.writer.finish_picture(output.writer, &info);
    // `unit` refers to output.unit, so this line overwrites the marks used above. Everything
    // `info` needs from them has to be read before it.
    output.unit = unit_marks::starting_at(stream_position(output.writer));
    return check_output(output, encoder.print);
}

bool check_output(stream_output& output, const printers& print) {
    // The exchange runs only when there is an error, so the first failing check prints the message
    // and later ones just return false.
    if (output.writer.error && !std::exchange(output.error_reported, true))
        print.err_printf(lost_data_message);
    return !output.writer.error;
}

} // namespace zentra
