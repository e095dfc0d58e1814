// Settings records for the tests to start from.
#pragma once

#include "zentra_video.h"

namespace zentra {

enum video_system : int { ntsc, pal };

inline mpeg_v_settings preset(int mpeg_type, video_system system = pal) {
    mpeg_v_settings settings;
    zentraVideoDefaults(&settings, mpeg_type, system);
    return settings;
}

inline void resize(mpeg_v_settings& settings, int width, int height) {
    settings.horizontal_size = width;
    settings.vertical_size = height;
}

// A preset that is complete: one that leaves the size to the host gets 352 x 288 or 352 x 240, and
// twice the height for CableLabs.
inline mpeg_v_settings sized_preset(int mpeg_type, video_system system = pal) {
    mpeg_v_settings settings = preset(mpeg_type, system);
    if (settings.horizontal_size == 0)
        resize(settings, 352,
               (system == pal ? 288 : 240) * (mpeg_type == ZENTRA_TYPE_CABLELABS ? 2 : 1));
    return settings;
}

// A change that a table of cases makes to a preset.
using settings_edit = void (*)(mpeg_v_settings&);

} // namespace zentra
