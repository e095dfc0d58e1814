// Import of the planar 4:2:0 layouts "I420" and "YV12". Runs on the host's thread. Each routine
// writes `size` luma samples, and the chroma of their whole 2 x 2 blocks.
#pragma once

#include "convert/walk.h"

namespace zentra::convert {

using source_planes = planar_rows<const uint8_t>;
using target_planes = planar_rows<uint8_t>;

void import_planar_420(const target_planes& dst, const source_planes& src, plane_extent size);

// These two double the chroma rows, interpolating over the frame or within each field.
void import_planar_422_frame(const target_planes& dst, const source_planes& src, plane_extent size);
void import_planar_422_field(const target_planes& dst, const source_planes& src, plane_extent size);

} // namespace zentra::convert
