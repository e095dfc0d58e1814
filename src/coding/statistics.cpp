/*
 * Compares a reconstruction with its source plane by plane, and prints what became of the
 * macroblocks of a coded picture. The error figures come from integer sums that plane_snr turns
 * into a variance and a mean squared error, both kept above zero so that the decibel steps need no
 * checks. The counts and maps read the records as the slice coding left them, so they are
 * meaningful only after it.
 */
#include "coding/statistics.h"

#include "kernels/blocks.h"
#include "runtime/portable_math.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace zentra {
namespace {

constexpr double instead_of_zero = 0.00001; // keeps the ratios and their decibels finite
constexpr double peak_power = 255.0 * 255;  // of an 8-bit sample

// A number in "%w.wg" form. The C library of Windows pads such a field before it strips the
// trailing zeros ("100" for " 100"), so the width is applied here, alike on both platforms.
struct general_field {
    char text[32];
};

// `digits` serves as both precision and least width: 5.0 with 3 digits gives "  5". A longer
// result such as "1.23e+03" is not cut, it only widens the column. The struct is returned by
// value, so its text lives just to the end of the caller's full expression, which is long enough
// for an fprintf argument.
general_field general(double value, int digits) {
    char bare[sizeof(general_field::text) - 8];
    std::snprintf(bare, sizeof bare, "%.*g", digits, value);
    general_field field;
    std::snprintf(field.text, sizeof field.text, "%*s", digits, bare);
    return field;
}

// For ratios of powers, hence 10 and not 20; the ratio must be above zero.
double decibels(double ratio) {
    return 10 * portable::log10(ratio);
}

// A field picture is measured within the interleaved frame: the stride doubles, the rows halve,
// and a bottom field begins one line down.
plane_error measure_plane(const sequence_params& sequence, const picture_params& picture,
                          const uint8_t* source, const uint8_t* reconstruction, int plane) {
    const picture_geometry& geometry = sequence.geometry;
    const int fields = picture.picture_structure == frame_picture ? 1 : 2;
    const int pitch = geometry.plane_width(plane);
    const int first = picture.picture_structure == bottom_field ? pitch : 0;
    // Scales the displayed size, not the padded coded one, by the plane's subsampling. With chroma
    // halved both ways, a 720x480 field picture gives 720 / 2 = 360 samples in 480 / 2 / 2 = 120
    // rows.
    const int width = sequence.horizontal_size / (geometry.coded_width / pitch);
    const int rows =
        sequence.vertical_size / fields / (geometry.coded_height / geometry.plane_height(plane));
    return plane_snr(source + first, reconstruction + first, fields * pitch, width, rows);
}

struct macroblock_counts {
    int intra = 0, coded_blocks = 0, not_coded = 0, skipped = 0;
    int forward = 0, backward = 0, interpolated = 0;

    // The first four outcomes exclude each other, with skipped tested first because a skipped
    // record keeps its type bits. A macroblock with coded blocks that is not intra falls into none
    // of them, so they need not add up to the picture. The directions are counted apart, for
    // skipped macroblocks too.
    void add(const mb_record& mb, int block_count) {
        if (mb.flags != 0)
            ++skipped;
        else if (mb.mb_type & mb_intra)
            ++intra;
        else if (!(mb.mb_type & mb_pattern))
            ++not_coded;
        coded_blocks += std::popcount(mb.cbp & full_pattern(block_count));
        const int directions = mb.mb_type & mb_directions;
        forward += directions == mb_forward;
        backward += directions == mb_backward;
        interpolated += directions == mb_directions;
    }
};

void print_counts(std::FILE* text, const picture_geometry& geometry,
                  std::span<const mb_record> records) {
    macroblock_counts counts;
    for (const mb_record& mb : records)
        counts.add(mb, geometry.block_count);

    // The percentage is of macroblocks, or of blocks when per_macroblock is given: 2025 coded
    // blocks in 1350 macroblocks of 6 are 2025 / 8100, or 25.0%.
    const auto line = [&](const char* format, int count, int per_macroblock = 1) {
        std::fprintf(text, format, count, 100.0 * count / (geometry.mb_count * per_macroblock));
    };
    std::fputs("\npicture statistics:\n", text);
    line(" # of intra coded macroblocks:  %4d (%.1f%%)\n", counts.intra);
    line(" # of coded blocks:             %4d (%.1f%%)\n", counts.coded_blocks,
         geometry.block_count);
    line(" # of not coded macroblocks:    %4d (%.1f%%)\n", counts.not_coded);
    line(" # of skipped macroblocks:      %4d (%.1f%%)\n", counts.skipped);
    line(" # of forw. pred. macroblocks:  %4d (%.1f%%)\n", counts.forward);
    line(" # of backw. pred. macroblocks: %4d (%.1f%%)\n", counts.backward);
    line(" # of interpolated macroblocks: %4d (%.1f%%)\n", counts.interpolated);
}

// Lower case marks field prediction, and 'p' dual prime. '0' is left for a macroblock with neither
// intra nor direction bits, such as one in a P picture that has blocks but no vector.
char prediction_letter(const mb_record& mb) {
    if (mb.flags != 0)
        return 'S';
    if (mb.mb_type & mb_intra)
        return 'I';
    const bool by_field = mb.motion_type == motion_field;
    switch (mb.mb_type & mb_directions) {
    case mb_forward:
        return by_field ? 'f' : mb.motion_type == motion_dual_prime ? 'p' : 'F';
    case mb_backward:
        return by_field ? 'b' : 'B';
    case mb_directions:
        return by_field ? 'd' : 'D';
    default:
        return '0';
    }
}

// A new quantiser takes precedence over the blank for coded content; 'N' means neither.
char coding_letter(const mb_record& mb) {
    return mb.mb_type & mb_quant ? 'Q' : mb.mb_type & (mb_intra | mb_pattern) ? ' ' : 'N';
}

// print_cell gets a record and its left neighbour, if any.
template <typename PrintCell>
void print_map(std::FILE* text, const char* title, std::span<const mb_record> records,
               size_t mb_width, PrintCell print_cell) {
    std::fputs(title, text);
    for (size_t index = 0; index < records.size(); ++index) {
        // Records must lie row by row, mb_width to each. The left neighbour is null at column 0,
        // so a comparison never reaches back into the row above.
        const size_t column = index % mb_width;
        print_cell(records[index], column != 0 ? &records[index - 1] : nullptr);
        if (column == mb_width - 1)
            std::fputc('\n', text);
    }
}

} // namespace

plane_error plane_snr(const uint8_t* source, const uint8_t* reconstruction, ptrdiff_t stride,
                      int width, int rows) {
    uint64_t sum = 0, square_sum = 0, error_sum = 0;
    for (int row = 0; row < rows; ++row) {
        uint32_t row_sum = 0, row_squares = 0, row_error = 0; // enough for 66,000 samples
        for (ptrdiff_t at = row * stride; at < row * stride + width; ++at) {
            const int error = source[at] - reconstruction[at];
            row_sum += source[at];
            row_squares += source[at] * source[at];
            row_error += error * error;
        }
        sum += row_sum;
        square_sum += row_squares;
        error_sum += row_error;
    }
    // An empty area divides by 1, and both results then fall to the floor value.
    const double count = std::max(width * rows, 1);
    const double mean = sum / count;
    // Mean of the squares less the square of the mean: samples 10 and 20 give 250 - 225 = 25.
    // Rounding can take a flat plane slightly below zero, which the test for > 0 also catches.
    const double variance = square_sum / count - mean * mean;
    return {.variance = variance > 0 ? variance : instead_of_zero,
            .mse = error_sum != 0 ? error_sum / count : instead_of_zero};
}

// An mse of 65.025 gives a ratio of 1000, or 30 dB. Identical planes, held at the floor, come out
// near 98.1 dB instead of infinity.
double psnr_of(double mse) {
    return decibels(peak_power / mse);
}

void print_snr(picture_statistics& statistics, const sequence_params& sequence,
               const picture_params& picture, const const_plane_set& source,
               const const_plane_set& reconstruction) {
    for (const int plane : {plane_y, plane_cb, plane_cr}) {
        const auto [variance, mse] =
            measure_plane(sequence, picture, source[plane], reconstruction[plane], plane);
        // psnr is overwritten for each picture while mse_sum accumulates, with or without a text
        // output.
        statistics.psnr[plane] = psnr_of(mse);
        statistics.mse_sum[plane] += mse;
        if (statistics.text_output)
            std::fprintf(statistics.text_output, "%c: variance=%s, MSE=%s (%s dB), SNR=%s dB\n",
                         "YUV"[plane], general(variance, 4).text, general(mse, 3).text,
                         general(statistics.psnr[plane], 3).text,
                         general(decibels(variance / mse), 3).text);
    }
}

void print_picture_stats(const picture_statistics& statistics, const picture_geometry& geometry,
                         std::span<const mb_record> records) {
    std::FILE* const text = statistics.text_output;
    if (!text)
        return;
    // The span may be longer than the picture but must hold at least mb_count records.
    records = records.first(geometry.mb_count);
    print_counts(text, geometry, records);
    print_map(text, "\nmacroblock_type map:\n", records, geometry.mb_width,
              [&](const mb_record& mb, const mb_record*) {
                  std::fprintf(text, "%c%c ", prediction_letter(mb), coding_letter(mb));
              });
    // A quantiser equal to the left neighbour's is left blank: 8, 8, 10 prints 8, a gap, then 10.
    // Each row starts with a number.
    print_map(text, "\nmquant map:\n", records, geometry.mb_width,
              [&](const mb_record& mb, const mb_record* left) {
                  if (left && left->quant == mb.quant)
                      std::fputs("   ", text);
                  else
                      std::fprintf(text, "%3d", mb.quant);
              });
}

} // namespace zentra
