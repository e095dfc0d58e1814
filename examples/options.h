// The command line, and the settings record that follows from it and from the input.
#pragma once

#include "y4m_reader.h"

#include <span>
#include <stdexcept>
#include <string>
#include <zentra_video.h>

struct options {
    std::string input, output;
    int32_t type = ZENTRA_TYPE_MPEG2;
    double bit_rate = 0; // 0 keeps the preset's
    int speed = 15;
    bool two_pass = false;
    bool help = false;
};

struct usage_error : std::runtime_error {
    using runtime_error::runtime_error;
};

options parse_options(std::span<char* const> arguments);
void print_help();

// The result has yet to be checked.
mpeg_v_settings settings_for(const options& wanted, const y4m_format& source);
