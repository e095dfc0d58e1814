// Settings that a host might choose, sensible or not.
#pragma once

#include "target.h"
#include "zentra_video.h"

namespace zentra::fuzz {

// A preset with few macroblocks, changed in any way that the generic rules let pass.
mpeg_v_settings choose_settings(choices& input);

// Makes some more such changes. The picture size stays.
void change_settings(mpeg_v_settings& settings, choices& input);

} // namespace zentra::fuzz
