// Pictures for tests: synthetic clips, made with integers only so that every platform gets the same
// samples, and the distance between two clips.
#pragma once

#include "zentra_video.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace zentra::test {

struct picture_format {
    int width = 0, height = 0;
    int chroma_format = 1; // 1 4:2:0, 2 4:2:2, 3 4:4:4

    int plane_width(int plane) const {
        return plane == 0 || chroma_format == 3 ? width : (width + 1) / 2;
    }
    int plane_height(int plane) const {
        return plane == 0 || chroma_format != 1 ? height : (height + 1) / 2;
    }
    size_t plane_size(int plane) const { return size_t(plane_width(plane)) * plane_height(plane); }
    size_t plane_offset(int plane) const {
        return plane == 0 ? 0 : plane_size(0) + (plane - 1) * plane_size(1);
    }
    size_t size() const { return plane_offset(3); }

    bool operator==(const picture_format&) const = default;
};

inline picture_format format_of(const mpeg_v_settings& settings) {
    return {settings.horizontal_size, settings.vertical_size, settings.chroma_format};
}

// The planes Y, Cb and Cr, one after the other and without padding.
struct picture {
    picture_format format;
    std::vector<uint8_t> samples;

    // Black.
    explicit picture(const picture_format& its_format);

    uint8_t* row(int plane, int y) { return samples.data() + row_offset(plane, y); }
    const uint8_t* row(int plane, int y) const { return samples.data() + row_offset(plane, y); }
    std::span<const uint8_t> plane(int index) const {
        return {row(index, 0), format.plane_size(index)};
    }

    bool operator==(const picture&) const = default;

private:
    size_t row_offset(int plane, int y) const {
        return format.plane_offset(plane) + size_t(y) * format.plane_width(plane);
    }
};

using clip = std::vector<picture>;

// Under a sanitizer, which checks every access to memory and between threads and so codes many
// times slower, a long clip is cut to a fifth (at least one picture): the paths are the same, and
// the plain build codes it whole. The thread sanitizer's checks of the motion search on noise take
// the longest.
constexpr int sanitized_length(int count) {
    return ZENTRA_SANITIZED ? std::max(count / 5, 1) : count;
}

// A landscape that pans by fractions of a sample, with a patch that crosses it the other way. No
// two pictures are alike, and each seed gives another scene.
clip moving_texture(const picture_format& format, int count, uint32_t seed = 1);
// The same at twice the field rate, top field first.
clip interlaced_texture(const picture_format& format, int count, uint32_t seed = 1);
// Moving texture with a hard cut every `scene_length` pictures.
clip scene_cuts(const picture_format& format, int count, int scene_length);
// Every sample at random, over the full range.
clip noise(const picture_format& format, int count, uint32_t seed = 1);
clip black(const picture_format& format, int count);

clip operator+(clip first, const clip& second);

// The PSNR of identical pictures.
inline constexpr double perfect_psnr = 99;

// In dB. The pictures must have one format and the clips one length, or these throw.
double psnr(const picture& a, const picture& b, int plane = 0);
double psnr(const clip& a, const clip& b, int plane = 0); // of the mean squared error
double worst_psnr(const clip& a, const clip& b);          // of any plane of any picture
int max_difference(const clip& a, const clip& b);         // of any sample

} // namespace zentra::test
