// The command line, and the settings record that follows from it and from the input.
#pragma once

#include "y4m_reader.h"

#include <span>
#include <stdexcept>
#include <string>
#include <vector>
#include <zentra_video.h>

struct options {
    std::string input, output;
    int32_t type = ZENTRA_TYPE_MPEG2;
    double display_aspect = 0; // width over height; 0 takes it from the input
    double bit_rate = 0;       // 0 keeps the preset's
    int speed = 15;
    bool two_pass = false;
    bool help = false;
};

struct usage_error : std::runtime_error {
    using runtime_error::runtime_error;
};

// Takes options before, between and after the paths, a long option's value also after "=", and
// every word after "--" as a path, as getopt_long does.
options parse_options(std::span<char* const> arguments);
std::string help_text();

// "160 kbit/s", "9.8 Mbit/s"
std::string bit_rate_name(double bits_per_second);

// Settings that the preset's rules accept, and lines for the user where the pictures are not coded
// as they come or the input leaves a choice to the preset.
struct coding_plan {
    mpeg_v_settings settings;
    std::vector<std::string> notes;
};

// Throws with the cause if the preset cannot take this input with these options, as a
// `usage_error` where the bit rate alone is at fault. The validator's messages go to the printers
// of `get_callback` first, unless the frame rate alone is at fault.
coding_plan plan_coding(const options& wanted, const y4m_format& source,
                        zentra_get_callback_fn get_callback);
