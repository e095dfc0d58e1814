/*
 * Smooths planes in place and fills in pictures that came without data. Both noise filters share
 * one 3 x 3 loop, which hands a callable the unfiltered neighbourhood of a sample; the fixed
 * filter uses one set of weights throughout, the adaptive one picks a set per sample from the
 * local structure. filter_noise runs them over whole pictures, the adaptive filter first, so the
 * fixed one works on its output. low_pass and repeat_picture stand apart from that path.
 */
#include "engine/prefilters.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zentra {
namespace {

constexpr int max_filter_width = 1920;
constexpr int strongest_level = 9;
constexpr int blind_strength = 342; // from here up the adaptive filter's sensitivity is 0
constexpr int level_mask = 0xF;     // of the prefilter setting; the upper bits are not read

struct weights {
    int centre, edge, corner;
};

// Strongest first. With four edges and four corners each row sums to 64.
constexpr std::array<weights, strongest_level + 1> fixed_weights = {{
    {24, 6, 4},
    {28, 5, 4},
    {32, 5, 3},
    {36, 5, 2},
    {40, 4, 2}, //
    {44, 4, 1},
    {48, 4, 0},
    {52, 3, 0},
    {56, 2, 0},
    {60, 1, 0}, //
}};

// Each row sums to 128. The last leaves the sample as it is.
constexpr std::array<weights, 20> adaptive_weights = {{
    {48, 12, 8}, {52, 11, 8}, {56, 11, 7}, {60, 10, 7}, {64, 10, 6}, //
    {68, 10, 5}, {72, 10, 4}, {76, 9, 4},  {80, 8, 4},  {84, 8, 3},  //
    {88, 8, 2},  {92, 8, 1},  {96, 7, 1},  {100, 6, 1}, {104, 5, 1}, //
    {112, 4, 0}, {116, 3, 0}, {120, 2, 0}, {124, 1, 0}, {128, 0, 0}, //
}};

// Points at a sample's column in three unfiltered rows.
struct neighbourhood {
    const uint8_t *above, *here, *below;

    int weighted(weights w) const {
        const int edges = here[-1] + here[1] + above[0] + below[0];
        const int corners = above[-1] + above[1] + below[-1] + below[1];
        return w.centre * here[0] + w.edge * edges + w.corner * corners;
    }

    // How far the outer rows, or the outer columns, depart from the neighbourhood's mean.
    int structure() const {
        // The weights add up to 12, so a quarter of the sum is three times a mean that favours the
        // centre, on the scale of the sums below. Three rows of 0, 0, 100 give 300 and thus 75;
        // the outer rows differ by 25 each, the outer columns by 75 and 225, so the structure is
        // 300.
        const int mean_of_three = (weighted({4, 1, 1}) + 2) >> 2;
        const auto row = [&](const uint8_t* r) {
            return std::abs(r[-1] + r[0] + r[1] - mean_of_three);
        };
        const auto column = [&](int x) {
            return std::abs(above[x] + here[x] + below[x] - mean_of_three);
        };
        return std::max(row(above) + row(below), column(-1) + column(1));
    }
};

template <typename Filter>
void filter_3x3(const sample_area& area, Filter filtered) {
    const int width = area.width;
    // The row copies have a fixed size, so a wider area must be turned away before the first
    // memcpy.
    if (width > max_filter_width)
        return;
    // Rows are overwritten as they are filtered, so the current one and the one above are read
    // from copies. The row below has not been reached yet.
    uint8_t copies[2][max_filter_width];
    uint8_t* above = copies[0];
    uint8_t* here = copies[1];
    std::memcpy(above, area.origin, width);
    for (int y = 1; y < area.height - 1; ++y) {
        uint8_t* row = area.origin + y * area.pitch;
        const uint8_t* below = row + area.pitch;
        std::memcpy(here, row, width);
        for (int x = 1; x < width - 1; ++x)
            row[x] = static_cast<uint8_t>(filtered({above + x, here + x, below + x}));
        std::swap(above, here);
    }
}

void filter_planes(const ref_frame& picture, bool progressive,
                   void (*filter)(const sample_area&, int), int luma_setting, int chroma_setting) {
    const int fields = progressive ? 1 : 2;
    for (int i : {plane_y, plane_cb, plane_cr}) {
        const plane& p = picture.planes[i];
        // A field starts at its own first row and steps over the other field's rows, so samples of
        // different moments are not mixed.
        for (int field = 0; field < fields; ++field)
            filter({p.row(field), fields * p.width, p.width, p.height / fields},
                   i == plane_y ? luma_setting : chroma_setting);
    }
}

} // namespace

void noise_filter_fixed(const sample_area& area, int level) {
    // Level 9 takes row 0 and level 0 takes row 9. The clamp is needed because filter_noise passes
    // levels up to 16.
    const weights w = fixed_weights[std::max(strongest_level - level, 0)];
    // Non-negative weights that sum to 64 keep the result within 0 to 255, so the cast in
    // filter_3x3 loses nothing.
    filter_3x3(area, [w](neighbourhood n) { return (n.weighted(w) + 31) >> 6; });
}

void noise_filter_adaptive(const sample_area& area, int strength) {
    // Falls from 342 at strength 0 to 0 at 342, where every sample gets the strongest weights.
    // Strength 10 gives 352 / 21 = 16, so a structure of 300 selects row 4800 >> 8 = 18, which
    // hardly smooths.
    const int sensitivity = (strength + blind_strength) / (2 * strength + 1);
    filter_3x3(area, [sensitivity](neighbourhood n) {
        const size_t row = (sensitivity * n.structure()) >> 8;
        return (n.weighted(adaptive_weights[std::min(row, adaptive_weights.size() - 1)]) + 63) >> 7;
    });
}

void low_pass(const plane& samples) {
    for (int y = 0; y < samples.height; ++y) {
        uint8_t* row = samples.row(y);
        int left = row[0];
        for (int x = 1; x < samples.width - 1; ++x) {
            const int sum = left + 6 * row[x] + row[x + 1];
            // Saved before the write, so that the next sample is also filtered from unfiltered
            // neighbours.
            left = row[x];
            row[x] = static_cast<uint8_t>((sum + 4) >> 3);
        }
    }
}

void filter_noise(const ref_frame& picture, const sequence_params& sequence, bool progressive) {
    if (sequence.prefilter_strength > 0 && picture.planes[plane_y].width <= max_filter_width) {
        // The cap changes no result, as the sensitivity is 0 from there on, and it keeps the
        // products from overflowing.
        const int strength = std::min(sequence.prefilter_strength, blind_strength);
        filter_planes(picture, progressive, noise_filter_adaptive, strength, 3 * strength / 2);
    }
    if (sequence.prefilter > 0) {
        const int level = sequence.prefilter & level_mask;
        // Levels above 9 repeat the strongest weights: 12 makes 3 passes, while anything up to 10
        // makes one.
        for (int passes = std::max(level - strongest_level, 1); passes > 0; --passes)
            filter_planes(picture, progressive, noise_filter_fixed, level, level + 1);
    }
}

void repeat_picture(const ref_frame& picture, const ref_frame& previous,
                    const sequence_params& sequence, bool progressive) {
    const bool double_a_field = !progressive && !sequence.field_conversion;
    const int later_field = sequence.top_field_first ? 1 : 0;
    const plane& luma = picture.planes[plane_y];
    for (int i : {plane_y, plane_cb, plane_cr}) {
        const plane& to = picture.planes[i];
        // The ratio of the plane widths is the chroma subsampling, and 1 for luma. Only the
        // sequence's picture size is copied, not the rest of the coded plane.
        const int width = sequence.horizontal_size / (luma.width / to.width);
        const int height = sequence.vertical_size / (luma.height / to.height);
        // Whole row pairs only, so that no row below the picture is read.
        const int rows = double_a_field ? height & ~1 : height;
        for (int y = 0; y < rows; ++y) {
            // With the top field first, rows 4 and 5 both come from row 5.
            const int from = double_a_field ? (y & ~1) + later_field : y;
            std::memcpy(to.row(y), previous.planes[i].row(from), width);
        }
    }
}

} // namespace zentra
