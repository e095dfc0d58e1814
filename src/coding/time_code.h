// The time code of a picture, as the GOP header and the time-code user data carry it.
#pragma once

#include "mpeg/sequence.h"

#include <cstdint>

namespace zentra {

struct time_code_fields {
    bool drop_frame_flag = false;
    uint32_t hours = 0, minutes = 0, seconds = 0, pictures = 0;
    uint32_t picture_rate = 0; // the value at which `pictures` wraps

    // The 25 bits of the GOP header.
    constexpr uint32_t packed() const {
        constexpr uint32_t marker = 1 << 12;
        return uint32_t{drop_frame_flag} << 24 | hours << 19 | minutes << 13 | marker |
               seconds << 6 | pictures;
    }
};

// A picture number counts coded pictures; the codes count the pictures that pulldown makes of them.
time_code_fields time_code(const sequence_params& sequence, uint32_t picture_number);
time_code_fields drop_frame_time_code(const sequence_params& sequence, uint32_t picture_number);

// Whichever of the two the stream uses.
time_code_fields stream_time_code(const sequence_params& sequence, uint32_t picture_number);

} // namespace zentra
