// DVD-Video groups whole GOPs into video object units of 0.4 to 1 second. The verifier follows the
// GOP lengths, so that the planner can refuse a scene cut that would leave a unit too short.
#pragma once

#include <array>
#include <cstdint>

namespace zentra {

// Lengths are in frames.
struct vobu_verifier {
    std::array<int, 30> window{}; // the GOPs of the open unit, oldest first
    int count = 0;
    int64_t sum = 0;
    int min = 0, max = 0; // bounds of a unit
    bool active = false;  // if not, vobu_add and vobu_check return 0
};

inline constexpr int vobu_error = -1;

// `mode` is a stream type; only ZENTRA_TYPE_DVD makes the verifier active.
void vobu_init(vobu_verifier& vobu, double frame_rate, int mode);

// Forgets the open unit.
void vobu_reset(vobu_verifier& vobu);

// Records a finished GOP. Returns the frames left in the open unit, or vobu_error.
int vobu_add(vobu_verifier& vobu, int length);

// vobu_error if a GOP may not end after `length` frames; 1 if it may, but breaks a unit anyway.
int vobu_check(const vobu_verifier& vobu, int length);

} // namespace zentra
