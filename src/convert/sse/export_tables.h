// The full-size export kernels of the MMX and the integer-SSE set, in one order. Nothing in the
// library reads these tables.
#pragma once

#include "convert/export_kernel.h"

namespace zentra::convert {

// Entry 3 * format + geometry. The formats are "BGR4", "R32C", "BGR3", "R24C", "VUYA", "YUY2",
// "YuYv" and "UYVY"; the geometries are 4:2:0 frame-wise, 4:2:0 field-wise and 4:2:2.
using export_kernel_table = std::array<export_convert_fn, 24>;

extern const export_kernel_table export_kernels_mmx;
extern const export_kernel_table export_kernels_sse;

} // namespace zentra::convert
