// Hands a picture back to the host in the FourCC layout of its record. Runs on the host's thread
// or the encoding thread, keeps no state and leaves the MMX state clear.
#pragma once

#include "mpeg/planes.h"
#include "zentra_video.h"

#include <cstddef>

namespace zentra {

// How the chroma rows of 4:2:0 go with the luma rows.
enum class export_field_mode {
    frame = 0,
    field = 1,        // each field has its own chroma rows
    interpolated = 2, // only the even rows count; the odd ones are interpolated from them
};

// The planes to export, with their size in luma samples. Chroma rows lie half a stride apart; 4:2:0
// has (height + 1) / 2 of them.
struct export_source {
    const_plane_set planes;
    ptrdiff_t luma_stride;
    int width;
    int height;
    chroma_format_code chroma_format;
};

// Writes the top-left corner of the source at the record's size, and returns whether it wrote.
// It does not for an unknown FourCC, a null plane, a size that is empty or larger than the source,
// a plane whose rows reach further than largest_reach, or 4:4:4 into a packed layout; a planar
// layout takes the luma of 4:4:4 alone. Every row is written, but for the interpolated mode: it
// writes a packed layout in groups of four rows, and leaves an odd last row of a planar one. The
// record's flags are the caller's to set.
[[nodiscard]] bool export_host_picture(const host_picture_buffer& target,
                                       const export_source& source, export_field_mode field_mode);

} // namespace zentra
