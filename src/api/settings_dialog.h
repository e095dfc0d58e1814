// Lets an optional library beside ours edit the settings. It runs on the host's thread, within New.
#pragma once

#include "zentra_video.h"

namespace zentra {

// Returns whether the dialog accepted, and so may have changed the settings. A missing library or
// entry is no error.
bool run_settings_dialog(mpeg_v_settings& settings);

} // namespace zentra
