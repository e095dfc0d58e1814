/*
 * Paints repeatable test clips and measures how far two clips lie apart. paint() builds one
 * texture from the seed and calls paint_row for each row, so a picture depends only on the
 * arguments and its index. The comparisons go through for_each_pair, which checks lengths and
 * formats before a visitor reads samples. The PSNR functions gather mean squared errors and turn
 * them into decibels only at the end.
 */
#include "support/clips.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace zentra::test {
namespace {

// Blends the four corners of a cell, at (x, y) within it.
int bilinear(int top_left, int top_right, int bottom_left, int bottom_right, int x, int y,
             int cell) {
    // The weights sum to cell * cell. With cell 4, x 1, y 2 and corners 10, 20, 30, 40, top is 50,
    // bottom 130 and the result 360 / 16 = 22.
    const int top = top_left * (cell - x) + top_right * x;
    const int bottom = bottom_left * (cell - x) + bottom_right * x;
    return (top * (cell - y) + bottom * y) / (cell * cell);
}

// A repeating tile of smooth random relief, whose detail fades with frequency as a photograph's
// does.
class texture {
public:
    // The base of 24 and the octaves' largest heights, 111, 63 and 31, add up to 229, so no byte
    // of the tile overflows. The octaves share one generator, so their order affects the result.
    explicit texture(uint32_t seed) : tile_(side * side, 24) {
        std::mt19937 random(seed);
        add_octave(random, 64, 112);
        add_octave(random, 16, 64);
        add_octave(random, 4, 32);
    }

    // Positions are in quarter samples.
    uint8_t at(unsigned x, unsigned y) const {
        const auto sample = [&](int right, int down) {
            return tile_[(y / 4 + down) % side * side + (x / 4 + right) % side];
        };
        return bilinear(sample(0, 0), sample(1, 0), sample(0, 1), sample(1, 1), x % 4, y % 4, 4);
    }

private:
    static constexpr int side = 256;

    void add_octave(std::mt19937& random, int cell, int amplitude) {
        const int cells = side / cell;
        std::vector<int> heights(cells * cells);
        // Plain remainders of mt19937 are the same on every platform, which the standard
        // distributions do not promise.
        std::ranges::generate(heights, [&] { return random() % amplitude; });
        for (int y = 0; y < side; ++y) {
            const int* above = &heights[y / cell * cells];
            // The last cell blends into the first, here and in `right`, so the tile repeats
            // without a seam.
            const int* below = &heights[(y / cell + 1) % cells * cells];
            for (int x = 0; x < side; ++x) {
                const int left = x / cell, right = (left + 1) % cells;
                tile_[y * side + x] += bilinear(above[left], above[right], below[left],
                                                below[right], x % cell, y % cell, cell);
            }
        }
    }

    std::vector<uint8_t> tile_;
};

// Paints one row as it looks at a time, which counts fields.
void paint_row(const texture& scene, int time, picture& frame, int plane, int y) {
    const picture_format& format = frame.format;
    const int x_step = plane == 0 ? 1 : 2, y_step = plane == 0 || format.chroma_format == 2 ? 1 : 2;
    const int luma_y = y * y_step, elsewhere = plane * 300;
    const bool crosses_patch = luma_y >= format.height / 3 && luma_y < format.height * 2 / 3;
    const int patch_width = format.width / 4, patch_start = format.width / 2;

    uint8_t* row = frame.row(plane, y);
    for (int x = 0; x < format.plane_width(plane); ++x) {
        const int luma_x = x * x_step;
        // The patch moves right by 2 luma samples per field and wraps round; adding the width
        // keeps the remainder from going negative. With width 16 and time 5, column 2 gives (2 -
        // 10 + 16) % 16 - 8 = 0, the patch's first column.
        const int patch_x =
            (luma_x - 2 * time % format.width + format.width) % format.width - patch_start;
        // Swapped axes make the patch unlike its background, and coordinates relative to the patch
        // carry its texture along. The background advances 1.25 samples across and 0.5 down the
        // texture per field.
        const int value = crosses_patch && patch_x >= 0 && patch_x < patch_width
                              ? scene.at(4 * luma_y + elsewhere, 4 * patch_x)
                              : scene.at(4 * luma_x + 5 * time + elsewhere, 4 * luma_y + 2 * time);
        row[x] = plane == 0 ? value : 64 + value / 2;
    }
}

clip paint(const picture_format& format, int count, uint32_t seed, bool interlaced) {
    const texture scene(seed);
    clip frames(count, picture(format));
    // Time advances by 2 per picture; with interlacing, odd rows are painted one field later than
    // even ones.
    for (int index = 0; index < count; ++index)
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < format.plane_height(plane); ++y)
                paint_row(scene, 2 * index + (interlaced ? y & 1 : 0), frames[index], plane, y);
    return frames;
}

double mean_squared_error(const picture& a, const picture& b, int plane) {
    const auto first = a.plane(plane), second = b.plane(plane);
    uint64_t sum = 0;
    for (size_t i = 0; i < first.size(); ++i)
        sum += (first[i] - second[i]) * (first[i] - second[i]);
    return static_cast<double>(sum) / first.size();
}

// No error would mean a division by zero, so it gets the cap, as does a tiny one. An error of
// 65.025 gives a ratio of 1000, so 30 dB.
double decibels(double squared_error) {
    return squared_error > 0 ? std::min(10 * std::log10(255 * 255 / squared_error), perfect_psnr)
                             : perfect_psnr;
}

template <typename Visit>
void for_each_pair(std::span<const picture> a, std::span<const picture> b, Visit visit) {
    // Rejecting empty clips also keeps overall_psnr from dividing by zero.
    if (a.empty() || a.size() != b.size())
        throw std::invalid_argument("cannot compare " + std::to_string(a.size()) +
                                    " pictures with " + std::to_string(b.size()));
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].format != b[i].format)
            throw std::invalid_argument("the pictures differ in format");
        visit(a[i], b[i]);
    }
}

// Averages errors, not decibels, so one exact picture cannot hide a bad one: errors of 0 and
// 130.05 average 65.025, hence 30 dB, where averaging 99 and 27 would give 63.
double overall_psnr(std::span<const picture> a, std::span<const picture> b, int plane) {
    double sum = 0;
    for_each_pair(
        a, b, [&](auto& first, auto& second) { sum += mean_squared_error(first, second, plane); });
    return decibels(sum / a.size());
}

} // namespace

picture::picture(const picture_format& its_format)
    : format(its_format), samples(format.size(), 128) {
    std::fill_n(samples.begin(), format.plane_size(0), 16);
}

clip moving_texture(const picture_format& format, int count, uint32_t seed) {
    return paint(format, count, seed, false);
}

clip interlaced_texture(const picture_format& format, int count, uint32_t seed) {
    return paint(format, count, seed, true);
}

// Each scene starts at time 0 with its own seed: 10 pictures in scenes of 4 become 4, 4 and 2,
// with seeds 1, 5 and 9. scene_length must be positive, or the loop would not advance.
clip scene_cuts(const picture_format& format, int count, int scene_length) {
    clip frames;
    for (int first = 0; first < count; first += scene_length)
        frames = std::move(frames) +
                 moving_texture(format, std::min(scene_length, count - first), first + 1);
    return frames;
}

clip noise(const picture_format& format, int count, uint32_t seed) {
    std::mt19937 random(seed);
    clip frames = black(format, count);
    for (picture& frame : frames)
        std::ranges::generate(frame.samples, [&] { return static_cast<uint8_t>(random()); });
    return frames;
}

clip black(const picture_format& format, int count) {
    return clip(count, picture(format));
}

clip operator+(clip first, const clip& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

double psnr(const picture& a, const picture& b, int plane) {
    return overall_psnr({&a, 1}, {&b, 1}, plane);
}

double psnr(const clip& a, const clip& b, int plane) {
    return overall_psnr(a, b, plane);
}

// Decibels fall as the error grows, so the largest error gives the lowest PSNR.
double worst_psnr(const clip& a, const clip& b) {
    double worst = 0;
    for_each_pair(a, b, [&](auto& first, auto& second) {
        for (int plane = 0; plane < 3; ++plane)
            worst = std::max(worst, mean_squared_error(first, second, plane));
    });
    return decibels(worst);
}

int max_difference(const clip& a, const clip& b) {
    int largest = 0;
    for_each_pair(a, b, [&](auto& first, auto& second) {
        for (size_t i = 0; i < first.samples.size(); ++i)
            largest = std::max(largest, std::abs(first.samples[i] - second.samples[i]));
    });
    return largest;
}

} // namespace zentra::test
