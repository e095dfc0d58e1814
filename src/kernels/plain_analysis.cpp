/*
 * Measures samples and coefficients one value at a time: window means, energy, variances and
 * deviations, and also reorders two blocks from frame to field lines. For the mean maps,
 * map_window_means feeds mean_strip row by row and asks for a row of means once the window is
 * full. The variances all start from the sums of sum_square_area. Nothing is kept between calls,
 * and install_analysis hands the kernels to the table.
 */
#include "kernels/mean_map.h"
#include "kernels/plain.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace zentra::plain {
namespace {

template <int WindowRows>
class mean_strip {
public:
    static constexpr int window_rows = WindowRows;

    // While the window fills, the leaving row is all zeros, so the sums only grow. A sum covers at
    // most window_rows samples, and 16 * 255 = 4080 fits 16 bits.
    void slide(const uint8_t* entering, const uint8_t* leaving, int columns) {
        for (int x = 0; x < columns; ++x)
            sums_[x] += entering[x] - leaving[x];
    }

    void write_means(uint8_t* means, int columns) const {
        constexpr int area = mean_window_width * window_rows;
        // Starts one column short, because each step adds its rightmost column before the division
        // and drops its leftmost one after.
        int window = std::accumulate(&sums_[0], &sums_[mean_window_width - 1], 0);
        for (int x = 0; x + mean_window_width <= columns; ++x) {
            window += sums_[x + mean_window_width - 1];
            // With 16 rows the area is 256: a sum of 128 gives 255 / 256 = 0, and 129 gives 256 /
            // 256 = 1.
            means[x] = static_cast<uint8_t>((window + area / 2 - 1) / area); // a half rounds down
            window -= sums_[x];
        }
    }

private:
    std::array<uint16_t, max_strip_width> sums_{};
};

void frame_to_field_blocks(block& upper, block& lower) {
    const std::array<block, 2> frame = {upper, lower};
    for (int line = 0; line < mb_size; ++line)
        std::copy_n(&frame[line / block_size][line % block_size * block_size], block_size,
                    &(line % 2 ? lower : upper)[line / 2 * block_size]);
}

uint32_t block_energy(const block& coefficients) {
    // The 64 squares fit 32 bits as long as no coefficient is further than 8191 from 0.
    uint32_t energy = 0;
    for (const int value : coefficients)
        energy += value * value;
    return energy;
}

struct sample_sums {
    uint32_t samples = 0, squares = 0;
};

sample_sums sum_square_area(const uint8_t* source, ptrdiff_t stride, int size) {
    sample_sums sums;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const uint32_t sample = source[y * stride + x];
            sums.samples += sample;
            sums.squares += sample * sample;
        }
    return sums;
}

block_moments block_variance_8x8(const uint8_t* source, ptrdiff_t stride) {
    const sample_sums sums = sum_square_area(source, stride, block_size);
    return moments_of(sums.samples, sums.squares);
}

void mb_variances(const uint8_t* source, ptrdiff_t stride, mb_moments& out) {
    const auto measure = [=](bool field_dct, int index) {
        const auto at = locate_block(mb_source{{source}, stride}, {.field_dct = field_dct}, index);
        return block_variance_8x8(at.samples, at.stride);
    };
    // Stops at the luma blocks, since measure fills in only the first plane of its mb_source.
    for (int index = 0; index < luma_blocks; ++index) {
        out.frame[index] = measure(false, index);
        out.field[index] = measure(true, index);
    }
}

block_deviation abs_deviation_16xn(const uint8_t* source, ptrdiff_t stride, int rows, int value) {
    block_deviation result{};
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < mb_size; ++x) {
            const uint32_t deviation = std::abs(source[y * stride + x] - value);
            result.largest = std::max(result.largest, deviation);
            result.sum += deviation;
        }
    return result;
}

} // namespace

void block_mean_map_16x16(uint8_t* map, const uint8_t* source, ptrdiff_t stride, int width,
                          int rows) {
    map_window_means<mean_strip<mb_size>>(map, source, stride, width, rows);
}

uint32_t block_variance_16x16(const uint8_t* source, ptrdiff_t stride) {
    const sample_sums sums = sum_square_area(source, stride, mb_size);
    // The largest sum, 256 * 255 = 65280, still has a square that fits 32 bits. Rounding down the
    // part subtracted rounds the result up: a single 1 among zeros gives 1 - 1 / 256 = 1.
    return sums.squares - sums.samples * sums.samples / (mb_size * mb_size);
}

void install_analysis(kernel_table& table) {
    table.block_mean_map = map_window_means<mean_strip<block_size>>;
    table.frame_to_field_blocks = frame_to_field_blocks;
    table.block_energy = block_energy;
    table.block_variance_8x8 = block_variance_8x8;
    table.mb_variances = mb_variances;
    table.abs_deviation_16xn = abs_deviation_16xn;
}

} // namespace zentra::plain
