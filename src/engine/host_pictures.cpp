/*
 * Converts pictures between the host's buffers and the engine's frames, and raises the flag bits
 * that tell the host a record is filled or done with. take_picture goes through is_addressable
 * before it converts anything, and blackens the frame outside the converted area last.
 * deliver_picture owns its record for the length of the call, so the record goes back on success
 * and on failure alike.
 */
#include "engine/host_pictures.h"

#include "convert/export.h"

#include <atomic>

namespace zentra {
namespace {

// The host may be polling the word from its own thread.
void raise_flag(uint32_t& flags, uint32_t flag) {
    // Release order publishes what was written to the record before the flag: a host that loads
    // the word with acquire order and sees the bit also sees the pixels.
    std::atomic_ref(flags).fetch_or(flag, std::memory_order_release);
}

chroma_format_code chroma_format_of(const sequence_params& sequence) {
    return static_cast<chroma_format_code>(sequence.geometry.chroma_format);
}

} // namespace

bool is_addressable(const import_source& source, const printers& print) {
    if (import_span(source) <= largest_reach)
        return true;
    print.err_printf(
        "V005:Invalid picture geometry (%d x %d, stride %d), must span at most %d bytes",
        source.width, source.height, static_cast<int>(source.pitch),
        static_cast<int>(largest_reach));
    return false;
}

void host_buffer_mark_done(host_picture_buffer& record) {
    raise_flag(record.flags, ZENTRA_RECORD_DONE);
}

// A record with a release function goes to that function and its flags are left alone. The record
// is not touched after the call.
void host_buffer_release(user_data_record& record) {
    if (record.release)
        record.release(&record);
    else
        raise_flag(record.flags, ZENTRA_RECORD_DONE);
}

void report_unconvertible(const import_source& source, const printers& print) {
    print.err_printf("Cannot convert a picture of %d x %d with FourCC 0x%08X", source.width,
                     source.height, source.fourcc);
}

bool take_picture(const ref_frame& frame, plane_extent extent, const import_source& source,
                  const sequence_params& sequence, const printers& print) {
    if (!is_addressable(source, print))
        return false;
    const import_result result = import_source_centred(
        {frame.origins(), frame.planes[plane_y].width, extent.width, extent.height}, source,
        {chroma_mode_for(chroma_format_of(sequence)), sequence.progressive_frame,
         sequence.field_conversion});
    if (result.status != import_done) {
        report_unconvertible(source, print);
        return false;
    }
    blacken_outside(frame, result.luma, result.chroma);
    return true;
}

bool deliver_picture(lent<host_picture_buffer> record, const ref_frame& frame,
                     const sequence_params& sequence, bool progressive) {
    const plane& luma = frame.planes[plane_y];
    const export_source source{frame.view(), luma.width, luma.width, luma.height,
                               chroma_format_of(sequence)};
    const auto mode = progressive ? export_field_mode::frame : export_field_mode::field;
    if (!record || !export_host_picture(*record, source, mode))
        return false;
    // FILLED goes up while `record` still owns the buffer. DONE follows when the parameter is
    // destroyed, so a host that sees DONE can already tell whether the picture was written.
    raise_flag(record->flags, ZENTRA_RECORD_FILLED);
    return true;
}

} // namespace zentra
