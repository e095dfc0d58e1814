// What the picture writer is given for one picture, and where it writes. The engine owns all of it.
#pragma once

#include "coding/headers.h"
#include "mpeg/bands.h"
#include "mpeg/macroblock.h"
#include "mpeg/picture.h"
#include "mpeg/sequence.h"
#include "runtime/printers.h"

#include <cstdint>

namespace zentra {

struct kernel_table;
struct quant_tables;
struct rc_state;

// While the parts are coded, each writes only the records and the reconstruction of its own rows.
struct picture_job {
    const sequence_params& sequence;
    picture_params& picture; // changed only for a skipped picture, which loses `reconstruct`
    const kernel_table& kernels;
    const quant_tables& quant;
    const me_pass_stats& motion;
    mb_record* records;               // geometry.mb_count of them
    const uint8_t* prediction_buffer; // as motion estimation left it
    const_plane_set current_planes;
    plane_set recon_target_planes;
    int band_count;                    // 1 to max_bands; the same for a whole stream
    int time_code_number;              // gop_base + temporal_reference + time_stamp_base
    const user_data_record* user_data; // or null
};

// Only the encoding thread touches these.
struct picture_output {
    bit_writer& writer;
    unit_marks& unit;
    rc_state& rc;
    const printers& print;
};

} // namespace zentra
