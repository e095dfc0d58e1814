// Filters that smooth a source picture in place before it is coded, and the stand-in for a picture
// that was put without data. They run on the encoding thread.
#pragma once

#include "engine/ref_frame.h"
#include "mpeg/sequence.h"

#include <cstddef>
#include <cstdint>

namespace zentra {

// A plane, or one field of it.
struct sample_area {
    uint8_t* origin;
    ptrdiff_t pitch;
    int width, height;
};

// The 3 x 3 filters leave the area's border as it is, and do nothing to an area wider than 1920.
// Levels run from 0, the weakest, to 9. A higher strength filters across stronger structure.
void noise_filter_fixed(const sample_area& area, int level);
void noise_filter_adaptive(const sample_area& area, int strength);

// Horizontal 1-6-1.
void low_pass(const plane& samples);

// Applies the noise filters that the sequence asks for, to an interlaced picture field by field.
void filter_noise(const ref_frame& picture, const sequence_params& sequence, bool progressive);

// Makes `picture` continue `previous`: a copy, or for interlaced material its later field doubled.
void repeat_picture(const ref_frame& picture, const ref_frame& previous,
                    const sequence_params& sequence, bool progressive);

} // namespace zentra
