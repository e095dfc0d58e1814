/*
 * Scores predictions against the current block by summing absolute or squared differences. A
 * predictor, made by full_samples or half_samples, supplies the samples, and block_error walks the
 * rows, 16 samples wide, and applies the metric. The kernels differ mainly in the predictor, the
 * strides and the limit they pass in. build_halfpel_planes instead stores the predicted samples,
 * so that they can be compared later without interpolation.
 */
#include "kernels/plain.h"

#include <climits>
#include <cstdlib>

namespace zentra::plain {
namespace {

// A predictor gives the sample at a column and row of the block.

auto full_samples(const uint8_t* reference, ptrdiff_t stride) {
    return [=](int x, int y) -> int { return reference[y * stride + x]; };
}

// Without hx or hy, samples count twice, and the mean of four is that of two or one.
auto half_samples(halfpel_ref reference, ptrdiff_t stride) {
    const ptrdiff_t right = reference.hx ? 1 : 0, down = reference.hy ? stride : 0;
    // With hx alone and samples 10 and 13, the result is (10 + 13 + 10 + 13 + 2) >> 2 = 12, the
    // same as (10 + 13 + 1) >> 1. A step of 0 rereads the same sample, so the extra column or row
    // is touched only when its half is asked for.
    return [=](int x, int y) {
        const uint8_t* at = reference.samples + y * stride + x;
        return (at[0] + at[right] + at[down] + at[down + right] + 2) >> 2;
    };
}

int absolute(int difference) {
    return std::abs(difference);
}

int squared(int difference) {
    return difference * difference;
}

// Stops after the first row that takes the total to the limit.
template <auto Metric, typename Predictor>
uint32_t block_error(Predictor predict, const sad_limit_desc& desc) {
    int total = 0;
    for (int y = 0; y < desc.rows; ++y) {
        for (int x = 0; x < mb_size; ++x)
            total += Metric(predict(x, y) - desc.current[y * desc.stride + x]);
        // A total below the limit is exact, but one at or above it may lack the later rows. With a
        // limit of 100, rows of 60 and 50 end the walk at 110.
        if (total >= desc.limit)
            break;
    }
    return total;
}

template <int Rows>
uint32_t sad_limit(const uint8_t* reference, const sad_limit_desc& desc) {
    // The row count comes from the template argument, and desc.rows is ignored.
    return block_error<absolute>(full_samples(reference, desc.stride),
                                 {desc.current, desc.stride, Rows, desc.limit});
}

uint32_t sad_halfpel(halfpel_ref reference, const sad_limit_desc& desc) {
    return block_error<absolute>(half_samples(reference, desc.stride), desc);
}

void sad_halfpel_square(const uint8_t* reference, const sad_limit_desc& desc, square_sads& out) {
    // The nine results go row by row, with the unshifted block at index 4. The shift rounds down,
    // so a dx of -1 starts one sample to the left with a half step to the right, while a dx of 1
    // starts in place. The reference needs a margin of one sample on each side.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            out[3 * (dy + 1) + dx + 1] =
                sad_halfpel({reference + (dy >> 1) * desc.stride + (dx >> 1), dx, dy},
                            {desc.current, desc.stride, desc.rows});
}

uint32_t sse_halfpel(halfpel_ref reference, const uint8_t* current, ptrdiff_t stride, int rows) {
    // INT_MAX turns the early stop off: 256 squares of 255 come to only 16646400.
    return block_error<squared>(half_samples(reference, stride), {current, stride, rows, INT_MAX});
}

template <auto Metric>
uint32_t bidir_error(halfpel_ref first, halfpel_ref second, const uint8_t* current,
                     ptrdiff_t stride, int rows) {
    // Each prediction is rounded to whole samples before the two are averaged, and halves round
    // up: 12 and 15 give 28 >> 1 = 14.
    const auto one = half_samples(first, stride), other = half_samples(second, stride);
    return block_error<Metric>([&](int x, int y) { return (one(x, y) + other(x, y) + 1) >> 1; },
                               {current, stride, rows, INT_MAX});
}

void build_halfpel_planes(const uint8_t* origin, ptrdiff_t stride, uint8_t* area, int rows) {
    for (int plane = 0; plane < 4; ++plane, area += halfpel_plane_size) {
        // Bit 0 of the plane number is the horizontal half and bit 1 the vertical one, so plane 0
        // holds plain samples and plane 3 both halves.
        const auto predict = half_samples({origin, plane & 1, plane >> 1}, stride);
        // The extra row lets a block of the full height start one row down.
        for (int y = 0; y <= rows; ++y)
            for (int x = 0; x < halfpel_columns; ++x)
                area[y * halfpel_pitch + x] = static_cast<uint8_t>(predict(x, y));
    }
}

uint32_t sad_16xn_buffered(const uint8_t* plane, const sad_limit_desc& desc) {
    // Here desc.stride belongs to the plane, while the current block is packed with its rows
    // mb_size apart.
    return block_error<absolute>(full_samples(plane, desc.stride),
                                 {desc.current, mb_size, desc.rows});
}

void sad_16xn_quad(const uint8_t* plane, const sad_limit_desc& desc, quad_sads& out) {
    // Corners 0 to 3 are in place, one right, one down, and both.
    for (int corner = 0; corner < 4; ++corner)
        out[corner] = sad_16xn_buffered(plane + (corner >> 1) * desc.stride + (corner & 1), desc);
}

} // namespace

void install_search(kernel_table& table) {
    // The sampled slots get the same functions, which measure each row in full.
    table.sad_limit_8 = table.sad_limit_8_sampled = sad_limit<8>;
    table.sad_limit_16 = table.sad_limit_16_sampled = sad_limit<16>;
    table.sad_halfpel = sad_halfpel;
    table.sad_halfpel_square = sad_halfpel_square;
    table.sse_halfpel = sse_halfpel;
    table.sad_bidir_halfpel = bidir_error<absolute>;
    table.sse_bidir_halfpel = bidir_error<squared>;
    table.build_halfpel_planes = build_halfpel_planes;
    table.sad_16xn_buffered = sad_16xn_buffered;
    table.sad_16xn_quad = sad_16xn_quad;
}

} // namespace zentra::plain
