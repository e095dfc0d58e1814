// When a picture is decoded and shown: pulldown flags and time stamps.
#pragma once

#include "mpeg/picture.h"
#include "mpeg/sequence.h"

#include <cstdint>

namespace zentra {

// In ticks of 27 MHz.
struct picture_times {
    uint64_t decode_time_stamp = 0;
    uint64_t presentation_time_stamp = 0;
    uint32_t i_display_delay = 0; // of an I picture within its GOP, else 0
};

// Sets the flags that make a decoder repeat fields or frames, from the picture's cadence_number.
void apply_pulldown(picture_params& picture, const sequence_params& sequence);

// `time_stamp_base` is the host's offset in pictures; `coded_count` pictures precede this one.
picture_times picture_timestamps(const sequence_params& sequence, const picture_params& picture,
                                 int time_stamp_base, int coded_count);

} // namespace zentra
