// What the planner expects of a picture, from the pictures coded before it, and how it notices a
// picture that defies the expectation.
#pragma once

#include "ratecontrol/planner.h"

#include <array>
#include <cstdint>
#include <span>

namespace zentra {

// Assumed until something is measured.
inline constexpr picture_model default_model = {
    90000, {{900, 13456, 0}, 8}, {{256, 900, 5476}, 12}};

struct window_average {
    per_picture_type<int> counts{};
    per_picture_type<std::array<double, 3>> complexity{};
    picture_model model = default_model;
};

// Gives the pictures from the newest on the mean model of the current scene.
void plan_estimate_params(v_content& planner);

using plan_history = std::array<const plan_entry*, plan_ring::size>;

// Gathers history_count entries into `list`: entry `start` if asked, the next coded one after it,
// and then the coded ones before it, newest first.
std::span<const plan_entry*> plan_collect_window(const v_content& planner, plan_history& list,
                                                 int start, bool include_start);

// The means over the measured pictures among those, back to a scene cut.
window_average plan_window_average(const v_content& planner, int start, bool include_start);

// Bits of a picture's class. Any of them makes it a scene cut.
inline constexpr int class_busier = 1;         // than predicted
inline constexpr int class_flatter = 2;        // likewise
inline constexpr int class_mostly_intra = 8;   // motion estimation found few matches
inline constexpr int class_unpredictable = 16; // or only poor ones
inline constexpr int class_strong_change = class_mostly_intra | class_unpredictable;

// `predicted` is the activity that the history leads one to expect.
int classify_picture(int picture_type, uint32_t predicted, const picture_measures& per_mb);

// A variant with wider bounds that judges the sums in integers, and B pictures too.
int classify_picture_sums(int picture_type, uint32_t predicted, const me_pass_stats& motion,
                          int mb_count);

// Classifies a picture and stores its statistics in its entry. Returns the class.
int plan_measure_picture(v_content& planner, const picture_params& picture,
                         const me_pass_stats& motion);

// The distortions that a picture of this type can have: 1, 2 or 3 of them, the rest 0.
std::array<double, 3> complexity_of(int picture_type, const picture_measures& per_mb);

} // namespace zentra
