// Writes the picture layer: headers, user data and slices. The encoding thread calls it and codes
// the first part of the picture itself; workers code the others into memory, to be appended. A
// picture of constant size holds its first part in memory too, until it is known to fit.
//
// Every writer returns false, after a message, when the picture did not reach the output whole.
#pragma once

#include "coding/picture_job.h"
#include "coding/slice_coder.h"
#include "runtime/memory.h"

#include <array>
#include <cstdint>
#include <span>

namespace zentra {

class picture_search;
class worker_pool;

inline constexpr char lost_data_message[] = "V007:Unable to write picture data to the output file";

// How the last part of a picture of constant size stood before its first coding, so that a second
// coding, and a third that gives back the first, start from there too.
struct first_coding {
    allocator heap; // for the records; the engine gives the host's
    rc_part budget;
    host_array<mb_record> records; // of the picture, from the start of the part
};

// Needs no set-up: a part gets its memory stream, and first_coding its records, when first used.
struct picture_writer {
    std::array<slice_context, max_bands> slices;
    first_coding last_part;
    int skipped_pictures = 0;
};

// Codes the picture from its records, with rate control from rc_init_pict to rc_part_statistics, or
// writes it as a skipped picture if it has a skip_mode. Threads that have coded their part go on
// with `next`, if there is one, and have finished it on success.
[[nodiscard]] bool put_picture_threaded(picture_writer& state, const picture_job& job,
                                        const picture_output& output, worker_pool& workers,
                                        picture_search* next = nullptr);

// The same in one part on the calling thread, with the budget of the picture as a whole.
[[nodiscard]] bool put_picture(picture_writer& state, const picture_job& job,
                               const picture_output& output);

// A picture without coefficients. A P picture becomes a reference all the same, so its prediction
// goes into the reconstruction target.
[[nodiscard]] bool put_skipped_picture(const picture_job& job, const picture_output& output);

// Copies a pre-coded picture, given from its picture start code on, under this picture's
// temporal_reference, type and vbv_delay. A second field's header, and with pulldown a frame's
// top_field_first, are changed in `bytes`. The updates of rate control after the picture are left
// to the caller.
[[nodiscard]] bool put_raw_hdr(const picture_output& output, const sequence_params& sequence,
                               const picture_params& picture, std::span<uint8_t> bytes);

} // namespace zentra
