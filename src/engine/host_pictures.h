// Where pictures cross between the host and the engine, and the guard that gives every record the
// host has lent back exactly once. Both the host's thread and the encoding thread come here.
#pragma once

#include "convert/import.h"
#include "engine/ref_frame.h"
#include "mpeg/sequence.h"
#include "runtime/printers.h"
#include "zentra_video.h"

#include <memory>

namespace zentra {

void host_buffer_mark_done(host_picture_buffer& record);
void host_buffer_release(user_data_record& record);

struct give_back {
    void operator()(host_picture_buffer* record) const { host_buffer_mark_done(*record); }
    void operator()(user_data_record* record) const { host_buffer_release(*record); }
};

template <typename Record>
using lent = std::unique_ptr<Record, give_back>;

// Whether every byte of the host's picture lies within 2^31 - 1 bytes of its first. Prints V005 if
// not: no offset into the picture may overflow, in either build.
[[nodiscard]] bool is_addressable(const import_source& source, const printers& print);

// Says that a picture of the host's could not be converted.
void report_unconvertible(const import_source& source, const printers& print);

// Converts the host's picture into the frame, as far as `extent` reaches, and paints the rest
// black. Fails, with a message, for a picture that cannot be converted or addressed.
[[nodiscard]] bool take_picture(const ref_frame& frame, plane_extent extent,
                                const import_source& source, const sequence_params& sequence,
                                const printers& print);

// Writes the frame into the record, if there is one, and gives that back. Returns whether it wrote.
bool deliver_picture(lent<host_picture_buffer> record, const ref_frame& frame,
                     const sequence_params& sequence, bool progressive);

} // namespace zentra
