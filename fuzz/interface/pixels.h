// Pictures in the host's layouts. Each has a block of memory that ends with its last sample, so
// that the address sanitizer sees any step beyond.
#pragma once

#include "target.h"
#include "zentra_video.h"

#include <array>
#include <vector>

namespace zentra::fuzz {

class host_pixels {
public:
    enum class use { source, output };

    // Mostly of the settings' size. The layout may be one that the library refuses.
    host_pixels(const mpeg_v_settings& settings, use purpose, choices& input);
    host_pixels(const host_pixels&) = delete;

    // Paints picture `number` of a moving scene, or something less natural.
    void paint(int number, choices& input);

    host_picture_buffer record{};

private:
    void lay_out_planar(use purpose, int padding);
    void lay_out_packed(int padding, bool bottom_up);

    std::array<std::vector<uint8_t>, 3> memory_;
};

} // namespace zentra::fuzz
