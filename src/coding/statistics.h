// How far a reconstruction lies from its source, and a text report on the picture just coded. Runs
// on the encoding thread, after the slices.
#pragma once

#include "mpeg/macroblock.h"
#include "mpeg/picture.h"
#include "mpeg/sequence.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <span>

namespace zentra {

// Arrays are indexed by plane.
struct picture_statistics {
    std::array<double, 3> psnr{};     // dB, of the last picture
    std::array<double, 3> mse_sum{};  // over all pictures
    std::FILE* text_output = nullptr; // for the report; attached by a developer, who also owns it
};

// Neither is ever 0, so that both have a logarithm.
struct plane_error {
    double variance = 0; // of the source
    double mse = 0;
};

plane_error plane_snr(const uint8_t* source, const uint8_t* reconstruction, ptrdiff_t stride,
                      int width, int rows);

// In dB, for 8-bit samples.
double psnr_of(double mse);

// Measures the displayed area of the three planes.
void print_snr(picture_statistics& statistics, const sequence_params& sequence,
               const picture_params& picture, const const_plane_set& source,
               const const_plane_set& reconstruction);

// Counts and maps of the macroblocks as they were coded. Does nothing without a text output.
void print_picture_stats(const picture_statistics& statistics, const picture_geometry& geometry,
                         std::span<const mb_record> records);

} // namespace zentra
