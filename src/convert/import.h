// Turns a host picture in a FourCC layout into the encoder's Y, Cb and Cr planes. Runs on the
// host's thread, keeps no state and leaves the MMX state clear.
#pragma once

#include "convert/rows.h"
#include "mpeg/planes.h"

namespace zentra {

// Numbers the formats in the opposite order to chroma_format_code.
enum class import_chroma_mode { none = 0, to_444 = 1, to_422 = 2, to_420 = 3 };

constexpr import_chroma_mode chroma_mode_for(chroma_format_code format) {
    return format == chroma_420   ? import_chroma_mode::to_420
           : format == chroma_422 ? import_chroma_mode::to_422
                                  : import_chroma_mode::to_444;
}

// The planes to fill. The pitch is even, and chroma rows lie half as far apart.
struct import_target {
    plane_set planes;
    ptrdiff_t pitch;
    int width;
    int height;
};

// A picture as the host puts it. A packed layout may have a negative pitch; the chroma planes of
// a planar layout follow its luma plane.
struct import_source {
    const uint8_t* pixels;
    ptrdiff_t pitch;
    int width;
    int height;
    uint32_t fourcc;
};

struct import_options {
    import_chroma_mode chroma_mode;
    bool progressive;  // chroma is resampled over the frame, not within each field
    bool single_field; // only the even rows count; the odd ones are interpolated from them
};

enum import_status : int { import_done = 0, import_refused = 1 };

// Every sample inside the extents was written, and none outside them. They can fall short of the
// picture by an odd last column and by up to three rows.
struct import_result {
    import_status status = import_done;
    plane_extent luma;
    plane_extent chroma;
};

// Converts as much as both pictures hold, from source column `x_offset` on; the caller sees to it
// that those columns exist. Refuses, without reading or writing, an unknown FourCC, 4:4:4, null
// pixels, a negative size, and a planar layout whose pitch is not positive.
import_result import_source_picture(const import_target& target, const import_source& source,
                                    const import_options& options, int x_offset);

// The same, taking the middle columns of a wider source. A taller one loses its bottom rows.
import_result import_source_centred(const import_target& target, const import_source& source,
                                    const import_options& options);

// The bytes from the first to the last that the rows of all its planes reach, reckoned in 64 bits,
// which no stride, width and height can overflow. A negative size counts as 0, and so does the
// whole picture of a FourCC that is not imported.
int64_t import_span(const import_source& source);

} // namespace zentra
