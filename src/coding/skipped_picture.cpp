/*
 * Codes a picture that carries no coefficients: a header, then slices whose macroblocks are
 * skipped where the skip rules allow and otherwise written with an empty pattern. The records
 * supply the prediction and are changed on the way, in cbp, flags and sometimes type and vector. A
 * P picture is afterwards rebuilt from the records as the slices left them.
 */
#include "coding/picture_writer.h"

#include "coding/mb_header.h"
#include "coding/slice_state.h"
#include "coding/transform.h"
#include "ratecontrol/rate_control.h"

namespace zentra {
namespace {

constexpr uint32_t macroblock_room = 1024; // bytes
constexpr int idle_quantiser = 8;          // for the slice headers; no block uses it

bool put_skipped_slices(const picture_job& job, bit_writer& writer) {
    const picture_geometry& geometry = job.sequence.geometry;
    slice_state slice;
    for (int row = 0; row < geometry.mb_height2; ++row) {
        mb_record* const records = job.records + ptrdiff_t{row} * geometry.mb_width;
        for (int column = 0; column < geometry.mb_width; ++column) {
            if (bits_ensure(writer, macroblock_room))
                return false;
            // An MPEG-1 picture gets one slice at row 0, so the state has to outlive the row loop.
            if (column == 0 && row_starts_slice(job.sequence, row == 0))
                slice = start_slice(writer, job.sequence, job.picture, row, 0, idle_quantiser);
            // Must precede skip_macroblock, which reads it. The first and last macroblock of a row
            // are written even so: of 45 columns, at most 1 to 43 are skipped.
            records[column].cbp = 0;
            if (!skip_macroblock(slice, job.picture, records, column, geometry.mb_width))
                put_mb_header(writer, slice, job.picture, records[column], geometry.block_count);
        }
    }
    bits_align(writer);
    return !writer.error;
}

void reconstruct_from_prediction(const picture_job& job) {
    const picture_geometry& geometry = job.sequence.geometry;
    const mb_locator locate(job);
    const mb_record* mb = job.records;
    for (int row = 0; row < geometry.mb_height2; ++row)
        for (int column = 0; column < geometry.mb_width; ++column)
            reconstruct_macroblock(job, locate(column, row), *mb++, {geometry.block_count},
                                   nullptr);
}

} // namespace

bool put_skipped_picture(const picture_job& job, const picture_output& output) {
    bit_writer& writer = output.writer;
    if (bits_ensure(writer, picture_header_room)) {
        output.print.err_printf("V008:Unable to write a skipped picture header to the output file");
        return false;
    }
    put_picture_header(writer, output.unit, job.sequence, job.picture);
    output.unit.user_data_start = stream_position(writer);
    // Taken after the header, whose bits therefore lie before this mark.
    output.rc.picture.picture_start_bits = writer.bit_count;
    output.rc.picture.quantiser_sum = 0;

    if (!put_skipped_slices(job, writer)) {
        output.print.err_printf("V009:Unable to write skipped picture data to the output file");
        return false;
    }
    // Other picture types leave the reconstruction as it was.
    if (job.picture.picture_coding_type == p_picture)
        reconstruct_from_prediction(job);
    return true;
}

} // namespace zentra
