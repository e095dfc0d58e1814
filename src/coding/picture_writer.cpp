#include "coding/picture_writer.h"

#include "motion/picture_search.h"
#include "mpeg/start_codes.h"
#include "ratecontrol/rate_control.h"
#include "runtime/worker_pool.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace zentra {
namespace {

using part_list = std::span<slice_context>;

bool skip_picture(picture_writer& state, const picture_job& job, const picture_output& output) {
    ++state.skipped_pictures;
    job.picture.reconstruct = false;
    return put_skipped_picture(job, output);
}

std::span<const uint8_t> bytes_of(const user_data_record& record) {
    if (!record.data || record.length <= 0)
        return {};
    return {record.data, static_cast<size_t>(record.length)};
}

// Everything before the first slice.
bool begin_picture(const picture_job& job, const picture_output& output) {
    bit_writer& writer = output.writer;
    if (bits_ensure(writer, picture_header_room)) {
        output.print.err_printf("V006:Unable to write a picture header to the output file");
        return false;
    }
    put_picture_header(writer, output.unit, job.sequence, job.picture);
    if (job.sequence.has_flag(ZENTRA_VIDEO_TIME_CODES))
        put_time_code_user_data(writer, job.sequence, job.time_code_number);
    output.unit.user_data_start = stream_position(writer);
    if (needs_scan_information(job.sequence, job.picture))
        put_scan_information(writer, output.unit);
    if (job.user_data) {
        put_user_data(writer, bytes_of(*job.user_data));
        output.unit.header_flags |= ZENTRA_HEADER_PICTURE_USER_DATA;
    }
    rc_init_pict(output.rc, job.picture, job.motion, writer.bit_count);
    return true;
}

// One part for each band. MPEG-1 cannot start a slice in a row that has no start code, so there a
// band that begins too far down joins the part before it.
part_list divide_picture(picture_writer& state, const picture_job& job, const rc_state& rc) {
    std::array<rc_part, max_bands> budgets;
    rc_part_budgets(rc, job.motion, std::span(budgets).first(job.band_count));

    size_t count = 0;
    for (int band = 0; band < job.band_count; ++band) {
        const row_range rows = band_rows(job.sequence.geometry.mb_height2, job.band_count, band);
        if (job.sequence.is_mpeg2 || rows.first_row < slice_start_code_rows) {
            slice_context& part = state.slices[count++];
            part.rows = rows;
            part.rc = budgets[band];
        } else {
            slice_context& part = state.slices[count - 1];
            part.rows.end_row = rows.end_row;
            rc_part_merge(part.rc, budgets[band]);
        }
    }
    return part_list(state.slices).first(count);
}

// The stream holds the part's worst case, and the record of its slices one at each macroblock of
// the picture, whatever rows the part has; memory that they never fill is never touched.
bool open_own_writer(slice_context& part, const sequence_params& sequence) {
    if (!part.slice_stream) {
        const uint32_t macroblocks = part.rows.rows() * sequence.geometry.mb_width;
        const uint32_t slice_buffer_size = (macroblocks + 1) * max_macroblock_bytes(sequence);
        part.slice_stream = membuf_stream_new(nullptr, slice_buffer_size);
        if (!part.slice_stream)
            return false;
        bits_attach_stream(part.own_writer, part.slice_stream.get(), notice_style::silent);
    }
    if (!part.slice_starts) {
        part.slice_starts.reset(new (std::nothrow) uint32_t[sequence.geometry.mb_count]);
        if (!part.slice_starts)
            return false;
    }
    bits_rewind(part.own_writer);
    part.writer = &part.own_writer;
    part.rc.start_bits = 0;
    return true;
}

// The first part goes straight into the output, except in a picture of constant size, which may
// have to be coded again: the host's stream may take the output's chunks before the picture ends.
bool open_writers(part_list parts, const sequence_params& sequence, bit_writer& output) {
    const size_t held_from = sequence.constant_picture_size() ? 0 : 1;
    if (held_from > 0)
        parts.front().writer = &output;
    return std::ranges::all_of(parts.subspan(held_from), [&](slice_context& part) {
        return open_own_writer(part, sequence);
    });
}

void code_parts(part_list parts, const picture_job& job, worker_pool& workers,
                picture_search* next) {
    const int count = static_cast<int>(parts.size());
    if (!next)
        return workers.run(count, [&](int part) { code_slice_range(job, parts[part]); });
    const auto code_and_release = [&](int part) {
        code_slice_range(job, parts[part]);
        next->release_reference(parts[part].rows);
    };
    workers.run(count, code_and_release, [&](int thread) { next->me_band_thread_proc(thread); });
}

int64_t coded_bits(part_list parts) {
    int64_t total = 0;
    for (const slice_context& part : parts)
        total += part.writer->bit_count - part.rc.start_bits;
    return total;
}

// The records of a part, which each coding of it changes.
std::span<mb_record> part_records(const slice_context& part, const picture_job& job) {
    const auto width = static_cast<size_t>(job.sequence.geometry.mb_width);
    return {job.records + part.rows.first_row * width, part.rows.rows() * width};
}

// Only a picture of constant size may code its last part again; false if memory runs out.
bool keep_first_coding(first_coding& first, const slice_context& last, const picture_job& job) {
    if (!job.sequence.constant_picture_size())
        return true;
    const std::span<const mb_record> records = part_records(last, job);
    if (first.records.size() < records.size() &&
        !first.records.allocate(first.heap, job.sequence.geometry.mb_count))
        return false;
    std::ranges::copy(records, first.records.data());
    first.budget = last.rc;
    return true;
}

// Codes the last part once more, from the records that its first coding started from.
void code_again(const first_coding& first, slice_context& last, const picture_job& job,
                const rc_part& budget) {
    const std::span<mb_record> records = part_records(last, job);
    std::copy_n(first.records.data(), records.size(), records.begin());
    last.rc = budget;
    bits_rewind(last.own_writer);
    code_slice_range(job, last);
}

// A picture of constant size that came out too large gets one more try, at its last part's expense,
// and keeps the smaller of its two codings: the first comes back by coding it once more, which
// gives its bits and its reconstruction again. All the parts are held back, so the output holds
// only what comes before them.
void recode_if_oversize(const first_coding& first, part_list parts, const picture_job& job,
                        const picture_output& output) {
    const int64_t excess = rc_excess_bits(output.rc, output.writer.bit_count + coded_bits(parts));
    if (excess <= 0)
        return;
    slice_context& last = parts.back();
    const uint64_t first_bits = last.own_writer.bit_count;
    code_again(first, last, job,
               rc_part_recode(first.budget, last.rc, static_cast<int64_t>(first_bits), excess));
    if (last.own_writer.bit_count > first_bits)
        code_again(first, last, job, first.budget);
}

bool report_lost_data(const printers& print) {
    print.err_printf(lost_data_message);
    std::puts("putpick:No Free bytes in OutputStream");
    return false;
}

// Appends a part that was held back. The stream hears of its slices as if they had been coded into
// it.
void append_announcing_slices(bit_writer& output, const slice_context& part) {
    const std::span<const uint8_t> bytes = bits_pending(part.own_writer);
    size_t from = 0;
    for (const uint32_t at : held_slice_starts(part)) {
        bits_put_bytes(output, at - from, bytes.data() + from);
        // As when the slice is coded into the output, its notice and start code share a chunk.
        bits_ensure(output, start_code_bytes);
        // A start code's value is the prefix, which picture_start_code holds, and its last byte.
        output.put_start_code(output, picture_start_code | bytes[at + 3], nullptr);
        from = at + start_code_bytes;
    }
    bits_put_bytes(output, bytes.size() - from, bytes.data() + from);
}

// Folds the parts' statistics into rate control and appends what the parts held back to the
// output. The stream hears of the first part's slices alone, as when they go straight into it.
bool join_parts(part_list parts, const picture_output& output) {
    for (const slice_context& part : parts) {
        if (part.writer->error)
            return report_lost_data(output.print);
        rc_part_statistics(output.rc, part.rc, part.writer->bit_count - part.rc.start_bits);
    }
    for (const slice_context& part : parts) {
        if (part.writer != &part.own_writer)
            continue;
        if (&part == &parts.front()) {
            append_announcing_slices(output.writer, part);
        } else {
            const std::span<const uint8_t> bytes = bits_pending(part.own_writer);
            bits_put_bytes(output.writer, bytes.size(), bytes.data());
        }
    }
    return !output.writer.error || report_lost_data(output.print);
}

} // namespace

bool put_picture_threaded(picture_writer& state, const picture_job& job,
                          const picture_output& output, worker_pool& workers,
                          picture_search* next) {
    if (job.picture.skip_mode != not_skipped)
        return skip_picture(state, job, output);
    if (!begin_picture(job, output))
        return false;

    const part_list parts = divide_picture(state, job, output.rc);
    if (!open_writers(parts, job.sequence, output.writer))
        return report_lost_data(output.print);
    if (!keep_first_coding(state.last_part, parts.back(), job))
        return report_lost_data(output.print);
    code_parts(parts, job, workers, next);
    recode_if_oversize(state.last_part, parts, job, output);
    return join_parts(parts, output);
}

bool put_picture(picture_writer& state, const picture_job& job, const picture_output& output) {
    if (job.picture.skip_mode != not_skipped)
        return skip_picture(state, job, output);
    if (!begin_picture(job, output))
        return false;

    slice_context& whole = state.slices.front();
    whole.rows = {0, job.sequence.geometry.mb_height2};
    whole.rc = output.rc.picture.whole;
    const part_list parts(&whole, 1);
    if (!open_writers(parts, job.sequence, output.writer))
        return report_lost_data(output.print);
    if (!keep_first_coding(state.last_part, whole, job))
        return report_lost_data(output.print);
    code_slice_range(job, whole);
    recode_if_oversize(state.last_part, parts, job, output);
    return join_parts(parts, output);
}

} // namespace zentra
