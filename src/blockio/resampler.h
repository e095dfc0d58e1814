// Polyphase resampling of one row of 8-bit samples, between the display widths and the coded
// widths of the high-definition block layouts. The routines keep no state and run on any thread.
#pragma once

#include <array>
#include <cstdint>

namespace zentra::blockio {

// The bytes on either side of a row that a resampler overwrites with the row's mirror image.
inline constexpr int resample_margin = 16;

// Q15 taps, in the order in which the resampler of the same ratio reads them.
extern const std::array<int16_t, 192> downscale_filter_3to2;
extern const std::array<int16_t, 72> downscale_filter_4to3;
extern const std::array<int16_t, 288> upscale_filter_2to3;
extern const std::array<int16_t, 384> upscale_filter_3to4;

// Resamples the whole periods of `length` samples into `dst`, which lies apart from the row and
// its margins. A period is 12 samples for 3:2 and 3:4, 16 for 4:3 and 8 for 2:3. A row shorter
// than a margin is left alone.
using resample_row_fn = void (*)(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst);

void resample_row_3to2(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst);
void resample_row_4to3(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst);
void resample_row_2to3(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst);
void resample_row_3to4(uint8_t* row, const int16_t* table, uint32_t length, uint8_t* dst);

// A resampler with its table.
struct row_resampler {
    resample_row_fn resample;
    const int16_t* table;

    void operator()(uint8_t* row, uint32_t length, uint8_t* dst) const {
        resample(row, table, length, dst);
    }
};

} // namespace zentra::blockio
