// The spatial activity of a macroblock's source samples, which the search and rate control go by.
// Band workers measure it.
#pragma once

#include "kernels/kernel_table.h"
#include "mpeg/macroblock.h"
#include "mpeg/picture.h"
#include "mpeg/planes.h"
#include "mpeg/sequence.h"

namespace zentra {

// Chooses dct_type and fills act_min, act_max, activity, cost, sum_top and sum_bottom.
void mb_activity(const kernel_table& kernels, const sequence_params& sequence,
                 const picture_params& picture, const const_plane_set& planes, mb_position at,
                 mb_record& mb);

} // namespace zentra
