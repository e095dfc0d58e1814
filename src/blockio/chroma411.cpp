#include "blockio/chroma411.h"

#include "blockio/block_layout.h"
#include "runtime/numeric.h"

namespace zentra::blockio {
namespace {

constexpr int run_length = cell_line::chroma_width;

// Both filters round with less than a half.
int decimated_by_four(const uint8_t* at) {
    return (7 * (at[-2] + at[2]) + 16 * (at[-1] + at[1]) + 18 * at[0] + 30) >> 6;
}

int decimated_by_two(const uint8_t* at) {
    return (at[-1] + 6 * at[0] + at[1] + 2) >> 3;
}

} // namespace

void chroma411_decimate_row(chroma_rate rate, const uint8_t* run, uint8_t* dst) {
    for (int i = 0; i < run_length; ++i)
        dst[i] = static_cast<uint8_t>(rate == chroma_rate::full ? decimated_by_four(run + 4 * i)
                                                                : decimated_by_two(run + 2 * i));
}

void chroma411_double_row(uint8_t* out, const uint8_t* cur) {
    for (int i = 0; i < run_length; ++i) {
        out[2 * i] = cur[i];
        out[2 * i + 1] = static_cast<uint8_t>((cur[i] + cur[i + 1] + 1) >> 1);
    }
}

void chroma411_interp_row(uint8_t* out, const uint8_t* prev, const uint8_t* cur,
                          const uint8_t* next) {
    for (int i = 0; i < run_length; ++i, out += 4) {
        const int before = i == 0 ? prev[run_length - 1] : cur[i - 1];
        const int after = i == run_length - 1 ? next[0] : cur[i + 1];
        const int sample = cur[i];
        const int sharpened = sample + (17 * (2 * sample - before - after) >> 6);
        const auto quarter_away_from = [&](int neighbour) {
            return 2 * sample - sharpened - (7 * (((sample + neighbour) >> 1) - sharpened) >> 4);
        };
        out[-1] = clamp_u8(quarter_away_from(after));
        out[0] = clamp_u8(sharpened);
        out[1] = clamp_u8(quarter_away_from(before));
        out[2] = static_cast<uint8_t>((sample + after) >> 1);
    }
}

} // namespace zentra::blockio
