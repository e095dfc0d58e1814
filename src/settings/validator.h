// Decides whether a settings record can be coded, and whether it complies with its stream type.
// Keeps no state, and calls the printer on the caller's thread.
#pragma once

#include "zentra_video.h"

#include <cstdint>

namespace zentra {

// Returns ZENTRA_OK or the code of the first broken rule. `check_options` holds ZENTRA_CHECK_*
// bits, and `print` is never null. Any bytes at all are a safe input.
int check_settings(zentra_printf_fn print, const mpeg_v_settings& settings, uint32_t check_options);

// The value that the rules of the record's stream type demand of colour_primaries,
// transfer_characteristics and matrix_coefficients alike, whether or not the record writes the
// sequence display extension; 0 where they demand none.
int demanded_colours(const mpeg_v_settings& settings);

} // namespace zentra
