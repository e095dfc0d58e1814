/*
 * Carries blocks between samples and coefficients: a prediction is subtracted and the residual
 * transformed, or coefficients are transformed back and added to a prediction. Both transforms
 * work in place, rows first and then columns, with most passes running shared butterflies on word,
 * a lane of one value. The macroblock kernels find each block through locate_block and call the
 * block kernels on it. Intra coding takes the same path, with a constant grey prediction.
 */
#include "kernels/dct.h"
#include "kernels/plain.h"
#include "runtime/numeric.h"

#include <algorithm>

namespace zentra::plain {
namespace {

int16_t saturate(int value) {
    return static_cast<int16_t>(std::clamp(value, INT16_MIN, INT16_MAX));
}

// A single lane for the butterflies.
struct word {
    int16_t value;

    // Keeps the low 16 bits, so plain sums wrap as they would in a 16-bit SIMD lane: 30000 + 10000
    // becomes -25536.
    static word all(int bits) { return {static_cast<int16_t>(bits)}; }

    friend word operator+(word a, word b) { return all(a.value + b.value); }
    friend word operator-(word a, word b) { return all(a.value - b.value); }
    friend word operator<<(word a, int bits) { return all(a.value << bits); }
    friend word operator>>(word a, int bits) { return all(a.value >> bits); }
    // Stops at the ends of the range instead of wrapping: 30000 + 10000 becomes 32767.
    friend word add_saturated(word a, word b) { return {saturate(a.value + b.value)}; }
    friend word subtract_saturated(word a, word b) { return {saturate(a.value - b.value)}; }
    // The product is formed in int and its upper half kept: 16384 * 8192 >> 16 = 2048.
    friend word multiply_high(word a, word b) { return all(a.value * b.value >> 16); }
};

// Replaces the eight values that lie `step` apart by their transform.
template <auto Transform>
void transform_line(int16_t* first, int step) {
    // All eight values are gathered before any is written back, which is what lets the transform
    // work in place.
    dct_line<word> line;
    for (int index = 0; index < block_size; ++index)
        line[index].value = first[index * step];
    line = Transform(line);
    for (int index = 0; index < block_size; ++index)
        first[index * step] = line[index].value;
}

void fdct(block& values) {
    // The two passes are different functions, so rows and columns can't be swapped.
    for (int row = 0; row < block_size; ++row)
        transform_line<fdct_row_pass<word>>(&values[row * block_size], 1);
    for (int column = 0; column < block_size; ++column)
        transform_line<fdct_butterfly<word>>(&values[column], block_size);
}

// The sums are unsigned so that values out of range wrap, as they do in the SIMD sets.
void idct_row_pass(int16_t* values, int row) {
    // A copy, since the loop writes to both ends of values while it still needs all the
    // frequencies.
    const auto frequencies = load_unaligned<dct_line<int16_t>>(values);
    for (int x = 0; x < block_size / 2; ++x) {
        // The weights and the rounder depend on the row number, so a row must be passed with its
        // own position in the block.
        const dct_line<int16_t>& weights = idct_row_table[row][x];
        // Outputs x and 7 - x share their even terms and differ only in the sign of the odd ones,
        // so four rounds give eight values. The rounder starts off the even sum and so enters both
        // outputs once.
        uint32_t even = idct_row_rounder[row], odd = 0;
        for (int u = 0; u < block_size; u += 2) {
            even += weights[u] * frequencies[u];
            odd += weights[u + 1] * frequencies[u + 1];
        }
        // The cast back to signed comes before the shift, so that negative sums keep their sign.
        values[x] = saturate(static_cast<int32_t>(even + odd) >> idct_row_shift);
        values[block_size - 1 - x] = saturate(static_cast<int32_t>(even - odd) >> idct_row_shift);
    }
}

void idct(block& values) {
    for (int row = 0; row < block_size; ++row)
        idct_row_pass(&values[row * block_size], row);
    for (int column = 0; column < block_size; ++column)
        transform_line<idct_column_pass<word>>(&values[column], block_size);
}

void residual_8x8(const uint8_t* prediction, ptrdiff_t prediction_stride, const uint8_t* current,
                  ptrdiff_t current_stride, block& out) {
    // A difference lies between -255 and 255, so the cast loses nothing.
    for (int y = 0; y < block_size; ++y)
        for (int x = 0; x < block_size; ++x)
            out[y * block_size + x] = static_cast<int16_t>(current[y * current_stride + x] -
                                                           prediction[y * prediction_stride + x]);
}

void recon_add_block(const uint8_t* prediction, ptrdiff_t prediction_stride, uint8_t* target,
                     ptrdiff_t target_stride, const block& residual) {
    for (int y = 0; y < block_size; ++y)
        for (int x = 0; x < block_size; ++x)
            target[y * target_stride + x] =
                clamp_u8(prediction[y * prediction_stride + x] + residual[y * block_size + x]);
}

// An intra block is a residual against grey: one row, repeated by a stride of 0.
constexpr auto grey_row = [] {
    std::array<uint8_t, mb_size> row{};
    row.fill(intra_offset);
    return row;
}();
// All three planes point at the one row. It is mb_size samples long, enough for luma blocks in the
// right half of the macroblock too.
constexpr mb_source grey = {{grey_row.data(), grey_row.data(), grey_row.data()}, 0, 0};

void intra_input_8x8(const uint8_t* source, ptrdiff_t stride, block& out) {
    residual_8x8(grey_row.data(), 0, source, stride, out);
}

// Undoes intra_input_8x8 by adding the grey back, with the result clamped to 8 bits.
void recon_put_block(uint8_t* target, ptrdiff_t stride, const block& residual) {
    recon_add_block(grey_row.data(), 0, target, stride, residual);
}

void fdct_residual_mb(const mb_source& prediction, const mb_source& current, mb_layout layout,
                      block* out) {
    for (int index = 0; index < layout.block_count; ++index) {
        // Both sides are located with the same layout, so that a field block is compared with the
        // same lines of the prediction.
        const auto predicted = locate_block(prediction, layout, index);
        const auto actual = locate_block(current, layout, index);
        residual_8x8(predicted.samples, predicted.stride, actual.samples, actual.stride,
                     out[index]);
        fdct(out[index]);
    }
}

void idct_add_mb(const mb_source& prediction, const mb_target& target, mb_layout layout,
                 const block* coefficients, unsigned pattern) {
    for (int index = 0; index < layout.block_count; ++index) {
        // A block outside the pattern keeps this zero residual, so its prediction is still written
        // to the target, and its coefficients are never read.
        block residual{};
        if (pattern & pattern_bit(index, layout.block_count)) {
            // idct overwrites its argument, so it works on a copy and the caller's coefficients
            // survive.
            residual = coefficients[index];
            idct(residual);
        }
        const auto from = locate_block(prediction, layout, index);
        const auto to = locate_block(target, layout, index);
        recon_add_block(from.samples, from.stride, to.samples, to.stride, residual);
    }
}

void fdct_intra_mb(const mb_source& current, mb_layout layout, block* out) {
    fdct_residual_mb(grey, current, layout, out);
}

void idct_put_mb(const mb_target& target, mb_layout layout, const block* coefficients) {
    // The full pattern has each block transformed, so coefficients must hold valid data for all
    // layout.block_count blocks.
    idct_add_mb(grey, target, layout, coefficients, full_pattern(layout.block_count));
}

} // namespace

void install_transforms(kernel_table& table) {
    table.intra_input_8x8 = intra_input_8x8;
    table.residual_8x8 = residual_8x8;
    table.fdct = fdct;
    table.idct = idct;
    table.recon_put_block = recon_put_block;
    table.recon_add_block = recon_add_block;
    table.fdct_intra_mb = fdct_intra_mb;
    table.fdct_residual_mb = fdct_residual_mb;
    table.idct_put_mb = idct_put_mb;
    table.idct_add_mb = idct_add_mb;
}

} // namespace zentra::plain
