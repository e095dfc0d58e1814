// Holds every SIMD slot to its plain twin: the same results, the same bytes written, and no access
// outside buffers of exactly the promised size.
#include "kernels/fixtures.h"

#include <functional>

namespace zentra {
namespace {

using results = std::vector<uint64_t>;
using trial = std::function<results(const kernel_table&, random_input&)>;

// Runs the trial once on the plain kernels and once on each SIMD set, each time with a new
// random_input of the same seed. Both see the same data only if the trial makes the same draws in
// the same order, so a trial must not let a kernel's result decide what it draws next.
void expect_same_as_plain(const trial& run, bool is_mpeg2 = true, unsigned seeds = 64) {
    const kernel_table plain = make_kernel_table(kernel_set::plain, is_mpeg2);
    // Eight seeds in a row cover the four kinds of values at both guard ends, so 64 seeds go round
    // eight times. The loop ends at the first seed that fails, which keeps one broken kernel from
    // flooding the log.
    for (unsigned seed = 0; seed < seeds && !testing::Test::HasFailure(); ++seed) {
        random_input plain_input(seed);
        const results expected = run(plain, plain_input);
        const auto compare = [&](const kernel_table& simd) {
            random_input input(seed);
            EXPECT_EQ(run(simd, input), expected) << "seed " << seed;
            // Compares every buffer handed out, inputs and gaps between rows included. A kernel
            // that writes a few bytes too many inside a buffer, where no guard page can catch it,
            // fails here.
            EXPECT_TRUE(input.memory() == plain_input.memory()) << "seed " << seed;
        };
        // Starts above the plain set. On a processor that runs only the plain set, nothing is
        // compared.
        for_each_set(compare, is_mpeg2, kernel_set::sse2);
    }
}

mb_layout any_layout(random_input& in) {
    // Members in braces are evaluated from left to right, so the two draws keep their order and a
    // seed always gives the same layout.
    return {std::array{6, 8, 12}[in.any(0, 2)], in.flag()};
}

template <typename Sample>
mb_view<Sample> any_macroblock(random_input& in, mb_layout layout) {
    // Six blocks have chroma of 8 by 8, eight blocks 8 by 16, and twelve blocks 16 by 16. The
    // chroma stride starts at the chroma width, so rows may touch but not overlap.
    const int chroma_width = layout.block_count == 12 ? 16 : 8;
    const int chroma_rows = layout.block_count == 6 ? 8 : 16;
    const int luma_stride = in.any(16, 40), chroma_stride = in.any(chroma_width, 24);
    return {{in.samples(16, 16, luma_stride), in.samples(chroma_width, chroma_rows, chroma_stride),
             in.samples(chroma_width, chroma_rows, chroma_stride)},
            luma_stride,
            chroma_stride};
}

sad_limit_desc any_search_block(random_input& in) {
    // The stride is at least 18 because half-sample refinement reads rows of 18 samples at this
    // stride: the block and one sample on each side.
    const int stride = in.any(18, 40), rows = in.rows();
    return {in.samples(16, rows, stride), stride, rows};
}

// A half-sample offset needs one more column or row to average with. For hx 1, hy 0 and eight rows
// the buffer is 17 by 8; a kernel that reads a ninth row although hy is 0 runs into the guard page
// when that lies behind the buffer.
halfpel_ref any_reference(random_input& in, const sad_limit_desc& desc) {
    const int hx = in.any(0, 1), hy = in.any(0, 1);
    return {in.samples(16 + hx, desc.rows + hy, desc.stride), hx, hy};
}

// About half of the weights are the lowest value and the rest are spread up to the highest, so
// small and large divisors meet in one block.
quantiser_matrix any_matrix(random_input& in) {
    const int lowest = in.flag() ? 1 : 6, highest = in.flag() ? 255 : 200;
    quantiser_matrix matrix;
    for (uint16_t& weight : matrix)
        weight = static_cast<uint16_t>(in.flag() ? in.any(lowest, highest) : lowest);
    return matrix;
}

int any_scale(random_input& in) {
    // Half of the time the draw is limited to the first four scales, which an even draw over the
    // whole table would seldom pick.
    return qscale_values[in.any(0, in.flag() ? 3 : qscale_values.size() - 1)];
}

TEST(kernel_harness, mean_map) {
    const auto run = [](const kernel_table& kernels, random_input& in) {
        const int width = std::array{16, 32, 720, 1024, 1040, 2064}[in.any(0, 5)];
        const int rows = in.any(8, 11), stride = width + in.any(0, 5);
        // The map is smaller than the picture by 15 columns and 7 rows: 720 by 8 samples give 705
        // by 1. The buffer has exactly that size, so a full vector stored at the end of the last
        // row goes too far.
        uint8_t* map = in.samples(width - 15, rows - 7, stride);
        kernels.block_mean_map(map, in.samples(width, rows, stride), stride, width, rows);
        // The kernel returns nothing, so the comparison of memory alone decides. The same holds
        // for the other trials that return empty results.
        return results{};
    };
    expect_same_as_plain(run, true, 48);
}

TEST(kernel_harness, analysis) {
    expect_same_as_plain([](const kernel_table& kernels, random_input& in) {
        const int stride = in.any(16, 40), rows = in.rows(), value = in.value(0, 255);
        const block_moments one = kernels.block_variance_8x8(in.samples(8, 8, stride), stride);
        const block_deviation deviation =
            kernels.abs_deviation_16xn(in.samples(16, rows, stride), stride, rows, value);
        block* pair = in.blocks(2, min_coefficient, max_coefficient);
        // Works in place on both blocks, so the energy taken below is that of the rearranged first
        // block.
        kernels.frame_to_field_blocks(pair[0], pair[1]);
        results out = {one.variance, one.sum, deviation.largest, deviation.sum,
                       kernels.block_energy(pair[0])};

        // Lies on the stack, outside the memory that is compared, so each of its values has to be
        // copied into the results.
        mb_moments all;
        kernels.mb_variances(in.samples(16, 16, stride), stride, all);
        for (const auto& blocks : {all.frame, all.field})
            for (const block_moments& moments : blocks)
                out.insert(out.end(), {moments.variance, moments.sum});
        return out;
    });
}

TEST(kernel_harness, single_blocks) {
    expect_same_as_plain([](const kernel_table& kernels, random_input& in) {
        const int stride = in.any(8, 40), other_stride = in.any(8, 40);
        const uint8_t* source = in.samples(8, 8, stride);
        const uint8_t* prediction = in.samples(8, 8, other_stride);
        // The output block starts with small random values, the same in both runs, so a
        // coefficient that a kernel forgets to write shows up as a difference.
        kernels.intra_input_8x8(source, stride, *in.blocks(1, -9, 9));
        kernels.residual_8x8(prediction, other_stride, source, stride, *in.blocks(1, -9, 9));
        kernels.fdct(*in.blocks(1, -255, 255));
        kernels.idct(*in.blocks(1, min_coefficient, max_coefficient));
        kernels.idct(*in.blocks(1, -300, 300));
        // Reaches far beyond what 8-bit samples can hold, so both reconstruction kernels have to
        // clamp at 0 and at 255.
        const block& residual = *in.blocks(1, -1024, 1023);
        kernels.recon_put_block(in.samples(8, 8, stride), stride, residual);
        uint8_t* target = in.samples(8, 8, stride);
        kernels.recon_add_block(prediction, other_stride, target, stride, residual);
        // Prediction and target are the same memory here: adding in place must work as well as
        // adding from another buffer.
        kernels.recon_add_block(target, stride, target, stride, *in.blocks(1, -99, 99));
        return results{};
    });
}

TEST(kernel_harness, macroblock_transforms) {
    expect_same_as_plain([](const kernel_table& kernels, random_input& in) {
        const mb_layout layout = any_layout(in);
        const int count = layout.block_count;
        const auto current = any_macroblock<const uint8_t>(in, layout);
        const auto prediction = any_macroblock<const uint8_t>(in, layout);
        kernels.fdct_intra_mb(current, layout, in.blocks(count, -9, 9));
        kernels.fdct_residual_mb(prediction, current, layout, in.blocks(count, -9, 9));

        const int largest = in.flag() ? 60 : max_coefficient;
        block* coefficients = in.blocks(count, -largest, largest);
        kernels.idct_put_mb(any_macroblock<uint8_t>(in, layout), layout, coefficients);
        // Blocks whose bit is not set are cleared before the call, so a kernel may skip such a
        // block or transform its zeros with the same result.
        const unsigned pattern = in.any(0, full_pattern(count));
        for (int index = 0; index < count; ++index)
            if (!(pattern & pattern_bit(index, count)))
                coefficients[index] = {};
        kernels.idct_add_mb(prediction, any_macroblock<uint8_t>(in, layout), layout, coefficients,
                            pattern);
        // With pattern 0 the blocks are not cleared first, so SIMD must treat leftover
        // coefficients as the plain kernel does.
        kernels.idct_add_mb(prediction, any_macroblock<uint8_t>(in, layout), layout,
                            in.blocks(count, -99, 99), 0);
        return results{};
    });
}

TEST(kernel_harness, quantisers) {
    const auto run = [](const kernel_table& kernels, random_input& in) {
        const quantiser_matrix intra_matrix = any_matrix(in);
        const auto tables = tables_for(intra_matrix, any_matrix(in));
        // The parameters hold a bare pointer into the tables, which therefore have to live until
        // the last call below.
        const quant_params params = {tables.get(), any_layout(in).block_count, in.any(0, 3),
                                     in.flag()};
        results out;
        for (const bool intra : {false, true})
            for (const int largest : {200, INT16_MAX}) {
                // The lower bound is -largest - 1, so the second round covers all of int16_t, down
                // to -32768, whose absolute value does not fit in 16 bits.
                block* blocks = in.blocks(params.block_count, -largest - 1, largest);
                // Cleared for each call and then added to the results, since the masks lie outside
                // the compared buffers.
                level_masks nonzero{};
                out.push_back(kernels.quantise(params, blocks, intra, any_scale(in), nonzero));
                out.insert(out.end(), nonzero.begin(), nonzero.end());
            }
        return out;
    };
    for (const bool is_mpeg2 : {false, true})
        expect_same_as_plain(run, is_mpeg2);
}

TEST(kernel_harness, inverse_quantisers) {
    const auto run = [](const kernel_table& kernels, random_input& in) {
        const quantiser_matrix matrix = any_matrix(in);
        const int count = any_layout(in).block_count, mquant = any_scale(in);
        const int precision = in.any(0, 3), largest = in.flag() ? 40 : 2047;
        // Unlike in the transform trial, blocks outside the pattern keep their values. The
        // comparison of memory then shows whether SIMD leaves them as the plain kernel does.
        const unsigned pattern = in.any(0, full_pattern(count));
        kernels.iquant_intra(in.blocks(count, -largest, largest), count, precision, matrix, mquant);
        kernels.iquant_non_intra(in.blocks(count, -largest, largest), count, pattern, matrix,
                                 mquant);
        return results{};
    };
    for (const bool is_mpeg2 : {false, true})
        expect_same_as_plain(run, is_mpeg2);
}

// All results at or above the limit mean the same.
TEST(kernel_harness, limited_sads) {
    expect_same_as_plain([](const kernel_table& kernels, random_input& in) {
        sad_limit_desc desc = any_search_block(in);
        const uint8_t* reference = in.samples(16, desc.rows, desc.stride);
        const halfpel_ref between = any_reference(in, desc);
        const sad_limit_fn sad = desc.rows == 8 ? kernels.sad_limit_8 : kernels.sad_limit_16;
        const int exact = sad(reference, desc);
        results out;
        // Puts the limit on each side of the true sum. With a sum of 1000, limit 1000 still
        // accepts any result from 1000 up, while 1001 is the first at which exactly 1000 must come
        // back. The half-sample call uses another reference, so for it these are merely varied
        // limits.
        for (const int limit : {0, exact / 2, exact, exact + 1, no_sad_limit}) {
            desc.limit = limit;
            out.push_back(std::min<int>(sad(reference, desc), limit));
            out.push_back(std::min<int>(kernels.sad_halfpel(between, desc), limit));
        }
        return out;
    });
}

TEST(kernel_harness, prediction_errors) {
    expect_same_as_plain([](const kernel_table& kernels, random_input& in) {
        const sad_limit_desc desc = any_search_block(in);
        // The two references draw their half-sample offsets independently, so the bidirectional
        // kernels meet mixed cases, such as a whole-sample reference averaged with a diagonal one.
        const halfpel_ref first = any_reference(in, desc), second = any_reference(in, desc);
        return results{
            kernels.sse_halfpel(first, desc.current, desc.stride, desc.rows),
            kernels.sad_bidir_halfpel(first, second, desc.current, desc.stride, desc.rows),
            kernels.sse_bidir_halfpel(first, second, desc.current, desc.stride, desc.rows)};
    });
}

TEST(kernel_harness, halfpel_refinement) {
    expect_same_as_plain([](const kernel_table& kernels, random_input& in) {
        const sad_limit_desc desc = any_search_block(in);
        // The block with a border of one sample on all sides: 18 columns and rows + 2 rows. One
        // stride and one sample further on is the block's own position, from which the square
        // search may step back by one.
        const uint8_t* origin = in.samples(18, desc.rows + 2, desc.stride);
        square_sads square;
        kernels.sad_halfpel_square(origin + desc.stride + 1, desc, square);
        kernels.build_halfpel_planes(origin, desc.stride, in.samples(halfpel_area_size, 1, 0),
                                     desc.rows);

        // The current block is packed at 16 samples a row, while the stride in the descriptor is
        // that of the reference. A kernel that used this stride for both would read the wrong
        // rows.
        const sad_limit_desc copy = {in.samples(16, desc.rows, 16), desc.stride, desc.rows, 0};
        quad_sads quad;
        kernels.sad_16xn_quad(in.samples(17, desc.rows + 1, desc.stride), copy, quad);
        results out = {kernels.sad_16xn_buffered(in.samples(16, desc.rows, desc.stride), copy)};
        out.insert(out.end(), square.begin(), square.end());
        out.insert(out.end(), quad.begin(), quad.end());
        return out;
    });
}

// The sampled SADs have no plain twin.
uint32_t sampled_sad(const uint8_t* reference, const sad_limit_desc& desc) {
    // Each group of four rows gives 16 samples: the left eight from its first row, the right eight
    // from its second. That is one sample in four, hence the factor 4. The limit is tested only
    // between groups, and never before the first, so even a negative limit yields the first
    // group's estimate.
    int estimate = 0;
    for (int y = 0; y < desc.rows && (y == 0 || estimate < desc.limit); y += 4)
        for (int x = 0; x < 16; ++x) {
            const ptrdiff_t at = (y + x / 8) * desc.stride + x;
            estimate += 4 * std::abs(reference[at] - desc.current[at]);
        }
    return estimate;
}

TEST(kernel_harness, sampled_sads_are_exact_at_any_limit) {
    const auto check = [](const kernel_table& kernels) {
        for (unsigned seed = 0; seed < 64; ++seed) {
            random_input in(seed);
            sad_limit_desc desc = any_search_block(in);
            const uint8_t* reference = in.samples(16, desc.rows, desc.stride);
            const sad_limit_fn sad =
                desc.rows == 8 ? kernels.sad_limit_8_sampled : kernels.sad_limit_16_sampled;
            // With four rows only the first group is summed, which gives the estimate at the first
            // point where a kernel may stop.
            const int first = sampled_sad(reference, {desc.current, desc.stride, 4});
            // The limits aim at the stopping rule. At first the sum ends after one group, at first
            // + 1 it must go on. If every group gives 400, the limit of 1000 lets 800 pass and
            // ends at 1200, after the third group of a 16-row block.
            for (const int limit : {-5, first, first + 1, 5 * first / 2, no_sad_limit}) {
                desc.limit = limit;
                // No clamping to the limit here: where the sum stops is part of the result, so
                // even values above the limit must be equal.
                ASSERT_EQ(sad(reference, desc), sampled_sad(reference, desc)) << seed;
            }
        }
    };
    for_each_set(check, true, kernel_set::sse2);
}

} // namespace
} // namespace zentra
