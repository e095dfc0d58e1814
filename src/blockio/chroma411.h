// The filters between 4:1:1 chroma and the rates of host pixels. Each call serves one line of a
// 32-pixel cell and takes its neighbours from memory, so that a row has no seams. They keep
// no state and run on any thread.
#pragma once

#include <cstdint>

namespace zentra::blockio {

// One sample for each pixel, or one for each pair.
enum class chroma_rate { full, half };

// Makes 8 samples of the 32 or 16 at `run`. It also reads two samples (one at half rate) before.
void chroma411_decimate_row(chroma_rate rate, const uint8_t* run, uint8_t* dst);

// Makes 16 samples of the 8 at `cur` and the one behind them.
void chroma411_double_row(uint8_t* out, const uint8_t* cur);

// Makes the 32 samples out[-1] to out[30] of the 8 at `cur`, the last of the 8 at `prev` and the
// first at `next`. Sample i is centred on out[4 * i].
void chroma411_interp_row(uint8_t* out, const uint8_t* prev, const uint8_t* cur,
                          const uint8_t* next);

} // namespace zentra::blockio
