// Fills a settings record with the preset of a stream type. Runs on the host's thread.
#pragma once

#include "zentra_video.h"

namespace zentra {

// Writes every byte of the record and returns the preset's display name. An unknown type is stored
// as it is, with the values of a generic MPEG-2 preset.
const char* fill_defaults(mpeg_v_settings& settings, int mpeg_type, bool pal);

} // namespace zentra
