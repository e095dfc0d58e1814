// The limits of the MPEG-2 profiles and levels (ISO/IEC 13818-2, clause 8).
#pragma once

#include "zentra_video.h"

namespace zentra {

// All zero for a pair that does not exist.
struct level_limits {
    // A profile of 0 marks the empty result, so no row may use 0 as its profile.
    int profile = 0, level = 0;
    int horizontal_f_code = 0;
    int frame_vertical_f_code = 0, field_vertical_f_code = 0;
    int width = 0;
    // The two heights differ only for the 4:2:2 profile at main level: 608 lines at 25 or 50 Hz,
    // otherwise 512.
    int height_at_25_or_50_hz = 0, height = 0;
    // The 4:2:2 rate is 0 where the profile has no 4:2:2. Main profile at main level allows 720 x
    // 576 x 25 = 10'368'000.
    int sample_rate_420 = 0, sample_rate_422 = 0; // luma samples a second
    int megabits = 0;                             // a second
    // In units of 2 KB: 112 is 224 KB.
    int vbv_buffer_size = 0;
};

// clang-format off
inline constexpr level_limits profile_level_limits[] = {
    {ZENTRA_PROFILE_HIGH,   ZENTRA_LEVEL_HIGH,      9, 5, 4, 1920, 1088, 1088, 83'558'400, 62'668'800, 100,  746},
    {ZENTRA_PROFILE_HIGH,   ZENTRA_LEVEL_HIGH_1440, 9, 5, 4, 1440, 1088, 1088, 62'668'800, 47'001'600,  80,  597},
    {ZENTRA_PROFILE_HIGH,   ZENTRA_LEVEL_MAIN,      8, 5, 4,  720,  576,  576, 14'745'600, 11'059'200,  20,  149},
    {ZENTRA_PROFILE_MAIN,   ZENTRA_LEVEL_HIGH,      9, 5, 4, 1920, 1088, 1088, 62'668'800,          0,  80,  597},
    {ZENTRA_PROFILE_MAIN,   ZENTRA_LEVEL_HIGH_1440, 9, 5, 4, 1440, 1088, 1088, 47'001'600,          0,  60,  448},
    {ZENTRA_PROFILE_MAIN,   ZENTRA_LEVEL_MAIN,      8, 5, 4,  720,  576,  576, 10'368'000,          0,  15,  112},
    {ZENTRA_PROFILE_MAIN,   ZENTRA_LEVEL_LOW,       7, 4, 3,  352,  288,  288,  3'041'280,          0,   4,   29},
    {ZENTRA_PROFILE_SIMPLE, ZENTRA_LEVEL_MAIN,      8, 5, 4,  720,  576,  576, 10'368'000,          0,  15,  112},
    {ZENTRA_PROFILE_422,    ZENTRA_LEVEL_HIGH,      9, 5, 4, 1920, 1088, 1088, 62'668'800, 62'668'800, 300, 2880},
    {ZENTRA_PROFILE_422,    ZENTRA_LEVEL_MAIN,      8, 5, 4,  720,  608,  512, 11'059'200, 11'059'200,  50,  576}};
// clang-format on

constexpr level_limits limits_of(int profile, int level) {
    // The first match wins, so a second row for the same pair would have no effect.
    for (const level_limits& row : profile_level_limits)
        if (row.profile == profile && row.level == level)
            return row;
    return {};
}

// Simple profile at high level, for example, has no row, so limits_of returns zeros and the answer
// is false.
constexpr bool profile_level_allowed(int profile, int level) {
    return limits_of(profile, level).profile != 0;
}

} // namespace zentra
