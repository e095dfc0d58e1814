// The empirical model that ties a picture's complexity and bits to the quantiser it needs.
#pragma once

namespace zentra {

// The quantiser_scale at which a picture of this complexity takes `bits_per_mb`. Unbounded.
double model_quantiser(double bits_per_mb, double complexity, int mb_count);

// The same for planning. Its largest value, 512, means that the bits cannot suffice.
double estimate_quantiser(double bits_per_mb, double complexity, int mb_count);

// The quantiser of a flat macroblock in a picture whose mean is `quantiser`. Above the knee it
// closes in on half the mean.
double rc_weight_knee(double quantiser, double knee);
double rc_weight(double quantiser);

} // namespace zentra
