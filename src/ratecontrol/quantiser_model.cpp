/*
 * Evaluates an exponential fit, chosen by picture size, for the quantiser, and separately bends a
 * mean quantiser into a flat macroblock's; no state is kept between calls.
 */
#include "ratecontrol/quantiser_model.h"

#include "runtime/portable_math.h"

#include <algorithm>
#include <cmath>

namespace zentra {
namespace {

struct quantiser_fit {
    double scale, angle_gain, slope, complexity_gain, bits_loss;
};

constexpr quantiser_fit small_picture_fit = {2.10785, 1.991, 1.41, 0.0058, 0.0081};
constexpr quantiser_fit large_picture_fit = {4.3622, 1.7165, 2.9294, 0.001652, 0.004464};
constexpr int small_picture_mbs = 900;

} // namespace

double model_quantiser(double bits_per_mb, double complexity, int mb_count) {
    const auto& fit = mb_count <= small_picture_mbs ? small_picture_fit : large_picture_fit;
    // The floor of 8 keeps `bits - 7` at 1 or more, so tiny or negative budgets still give a
    // finite angle below a quarter turn.
    const double bits = std::max(bits_per_mb, 8.0);
    const double exponent = fit.angle_gain * portable::atan2(fit.slope * complexity, bits - 7) +
                            fit.complexity_gain * complexity - fit.bits_loss * bits;
    return fit.scale * portable::exp(exponent) + 0.5;
}

double estimate_quantiser(double bits_per_mb, double complexity, int mb_count) {
    return std::min(model_quantiser(bits_per_mb, complexity, mb_count), 512.0);
}

double rc_weight_knee(double quantiser, double knee) {
    const double flat = 1 + 1.2 * (std::sqrt(quantiser) - 1);
    if (quantiser <= knee)
        return flat;
    // The blend starts at 0 on the knee, so the curve has no jump, and nears 1/2. For quantiser
    // 100 and knee 50, flat is 11.8, blend 1/3 and the result about 41.2.
    const double blend = (quantiser - knee) / (2 * quantiser - knee);
    return blend * quantiser + (1 - blend) * flat;
}

double rc_weight(double quantiser) {
    return rc_weight_knee(std::max(quantiser, 1.0), 50);
}

} // namespace zentra
