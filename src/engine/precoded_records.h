// Turns the macroblocks of a pre-coded picture into mb_records as they are decoded, and notes what
// keeping the picture would rest on. Runs on the encoding thread, as the decoder's callback.
#pragma once

#include "decoder/context.h"

#include <cstdint>

namespace zentra {

struct macroblock_survey {
    int count = 0;
    // In order, and with nothing that the standard forbids and decoders therefore differ on.
    bool regular = true;
    uint8_t directions = 0; // mb_forward and mb_backward, for the references that were read
    bool uses_dual_prime = false;
    bool saturates = false; // a coefficient reached a limit of its range, where decoders part ways
};

struct macroblock_recorder {
    const decoder_context& decoder;
    const picture_params& picture; // as it will be coded
    mb_record* records;            // geometry.mb_count of them; a field picture fills none
    macroblock_survey survey = {};
};

// `recorder` is a macroblock_recorder.
void decoder_mb_callback(void* recorder, const decoded_macroblock& mb);

} // namespace zentra
