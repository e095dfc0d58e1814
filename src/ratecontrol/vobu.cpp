/*
 * Packs finished GOPs into units and tells whether a proposed GOP length would fit. vobu_init must
 * set the bounds first. vobu_add then keeps the open unit in the window and its length in sum,
 * which vobu_check reads without changing anything.
 */
#include "ratecontrol/vobu.h"

#include "runtime/numeric.h"
#include "zentra_video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zentra {
namespace {

constexpr double shortest_unit = 0.4, longest_unit = 1; // seconds of pictures

void drop_oldest(vobu_verifier& vobu, int gops) {
    std::shift_left(vobu.window.begin(), vobu.window.begin() + vobu.count, gops);
    vobu.count -= gops;
}

} // namespace

void vobu_init(vobu_verifier& vobu, double frame_rate, int mode) {
    vobu.min = to_int(std::ceil(frame_rate * shortest_unit));
    vobu.max = to_int(frame_rate * longest_unit);
    vobu.active = mode == ZENTRA_TYPE_DVD;
}

void vobu_reset(vobu_verifier& vobu) {
    vobu.count = 0;
    vobu.sum = 0;
}

int vobu_add(vobu_verifier& vobu, int length) {
    if (!vobu.active)
        return 0;
    if (vobu.count == std::ssize(vobu.window))
        drop_oldest(vobu, 1);
    vobu.window[vobu.count++] = length;

    int gops = 0;
    int64_t frames = 0;
    // Units fill greedily, oldest GOP first. With min 12, max 30 and 15 in the window, adding 18
    // would make 33: the 15 is dropped as a finished unit, 18 stays open and 12 is returned.
    while (gops < vobu.count) {
        if (frames + vobu.window[gops] <= vobu.max) {
            frames += vobu.window[gops++];
            if (frames < vobu.max)
                continue;
        }
        // The unit is full, or has no room for the next GOP.
        drop_oldest(vobu, gops);
        if (frames < vobu.min) {
            std::puts("VOBU_Verifier error");
            return vobu_error;
        }
        frames = gops = 0;
    }
    vobu.sum = frames;
    return static_cast<int>(vobu.max - frames);
}

int vobu_check(const vobu_verifier& vobu, int length) {
    if (!vobu.active || vobu.max - vobu.sum > length)
        return 0;
    if (vobu.sum < vobu.min)
        return 1;
    // Here the GOP would start the next unit. At min 12, max 30 and sum 22, a length of 9 exceeds
    // the 8 frames left but is too short alone.
    if (length < vobu.min)
        return vobu_error;
    return length > vobu.max ? 1 : 0;
}

} // namespace zentra
