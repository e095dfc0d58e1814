// The kernels that measure samples, against their definitions.
#include "kernels/fixtures.h"
#include "kernels/plain.h"

namespace zentra {
namespace {

// Wide enough for more than one strip.
void expect_window_means(decltype(kernel_table::block_mean_map) make_map, int window_rows) {
    // The stride is twice the width, so half of each row is padding that the map has to leave
    // alone. With 19 rows, an 8-row window fits at y = 0 to 11 and a 16-row window at y = 0 to 3.
    constexpr int width = 1056, rows = 19, stride = 2 * width;
    random_input in(0);
    const uint8_t* source = in.samples(width, rows, stride);
    // Both buffers start at zero. Positions where no whole window fits stay zero in `expected`, so
    // a stray write by the kernel fails the comparison.
    std::vector<uint8_t> actual(rows * stride), expected(rows * stride);
    const int area = 16 * window_rows;
    for (int y = 0; y + window_rows <= rows; ++y)
        for (int x = 0; x + 16 <= width; ++x) {
            int sum = 0;
            for (int index = 0; index < area; ++index)
                sum += source[(y + index / 16) * stride + x + index % 16];
            // Adding one less than half the area makes an exact half round down. For 8 rows, a sum
            // of 64 gives 127 / 128 = 0 and a sum of 65 gives 1.
            expected[y * stride + x] =
                static_cast<uint8_t>((sum + (area == 128 ? 63 : 127)) / area);
        }
    make_map(actual.data(), source, stride, width, rows);
    EXPECT_TRUE(actual == expected);
}

TEST(analysis, mean_maps_hold_every_window_and_nothing_else) {
    for_each_set(
        [](const kernel_table& kernels) { expect_window_means(kernels.block_mean_map, 8); });
    expect_window_means(plain::block_mean_map_16x16, 16);
}

TEST(analysis, measures_a_comb) {
    std::array<uint8_t, 256> comb;
    for (size_t index = 0; index < comb.size(); ++index)
        comb[index] = index / 16 % 2 ? 255 : 0;
    // Half the samples are 255: the sum of squares is 128 * 255², less (128 * 255)² / 256 = 64 *
    // 255², which leaves 64 * 255².
    EXPECT_EQ(plain::block_variance_16x16(comb.data(), 16), 64u * 255 * 255);
    for_each_set([&](const kernel_table& kernels) {
        mb_moments moments;
        kernels.mb_variances(comb.data(), 16, moments);
        for (int index = 0; index < luma_blocks; ++index) {
            // These variances are scaled to stay whole: 64 times the sum of squares, less the
            // square of the sum. Here that is 64 * 2080800 - 8160² = 66585600.
            EXPECT_EQ(moments.frame[index].variance, 66585600u);
            EXPECT_EQ(moments.frame[index].sum, 32u * 255);
            // Split by field, the comb becomes flat: blocks 0 and 1 take the even rows of 0,
            // blocks 2 and 3 the odd rows of 255.
            EXPECT_EQ(moments.field[index].variance, 0u);
            EXPECT_EQ(moments.field[index].sum, index < 2 ? 0 : 64u * 255);
        }
        // Against 55 the samples differ by 55 or 200, so the sum is 128 * 55 + 128 * 200 = 128 *
        // 255.
        const block_deviation deviation = kernels.abs_deviation_16xn(comb.data(), 16, 16, 55);
        EXPECT_EQ(deviation.largest, 200u);
        EXPECT_EQ(deviation.sum, 128u * 255);
        // 64 * 2048² = 2^28.
        EXPECT_EQ(kernels.block_energy(flat_block(min_coefficient)), 268435456u);
    });
}

// Against a black block, the SAD of a ramp tells where and with what rounding it was sampled.
TEST(search, interpolates_as_motion_compensation_does) {
    constexpr int stride = 18;
    std::array<uint8_t, stride * 18> ramp, black{};
    // The largest value is 3 * 17 + 7 * 17 = 170, so the ramp does not wrap. The spare row and
    // column on each side supply the half-sample neighbours.
    for (size_t index = 0; index < ramp.size(); ++index)
        ramp[index] = static_cast<uint8_t>(3 * (index % stride) + 7 * (index / stride));
    const uint8_t* centre = &ramp[stride + 1];
    const sad_limit_desc desc = {black.data(), stride, 16};

    for_each_set([&](const kernel_table& kernels) {
        // The 16x16 block at the centre averages 10 + 7.5 * 3 + 7.5 * 7 = 85, so this gives the
        // mean change in sample value relative to the unshifted block.
        const auto shift_of = [](uint32_t sad) { return static_cast<int>(sad) / 256.0 - 85; };
        square_sads square;
        kernels.sad_halfpel_square(centre, desc, square);
        std::array<double, 9> shifts;
        std::ranges::transform(square, shifts.begin(), shift_of);
        // Half a step right is +1.5 and half a step down +3.5. Halves round up: right gives 2,
        // left -1, down 4 and up -3, while the diagonals are whole.
        EXPECT_EQ(shifts, (std::array<double, 9>{-5, -3, -2, -1, 0, 2, 2, 4, 5}));
        // An offset of 5 acts as 1. Had the kernel also moved by its two whole samples, the shift
        // would be 8.
        EXPECT_EQ(shift_of(kernels.sad_halfpel({centre, 5, 0}, desc)), 2);
        // The two predictions are 0 and 5 above the centre, and their average of 2.5 rounds up to
        // 3.
        EXPECT_EQ(shift_of(kernels.sad_bidir_halfpel({centre, 0, 0}, {centre, 1, 1}, black.data(),
                                                     stride, 16)),
                  3);
        EXPECT_EQ(kernels.sse_halfpel({centre, 0, 1}, centre, stride, 8), 128u * 4 * 4);

        std::array<uint8_t, halfpel_area_size> planes;
        kernels.build_halfpel_planes(ramp.data(), stride, planes.data(), 16);
        quad_sads diagonals;
        // The fourth plane holds the diagonal positions, so its four SADs must equal the corners
        // of the square.
        kernels.sad_16xn_quad(&planes[3 * halfpel_plane_size], {black.data(), halfpel_pitch, 16},
                              diagonals);
        EXPECT_EQ(diagonals, (quad_sads{square[0], square[2], square[6], square[8]}));
    });
}

TEST(search, the_largest_errors_do_not_overflow) {
    // Interpolating in both directions reads one row and one column beyond the block, hence 17 x
    // 17.
    std::array<uint8_t, 17 * 17> white, black{};
    white.fill(255);
    const halfpel_ref between = {white.data(), 1, 1};
    for_each_set([&](const kernel_table& kernels) {
        // 256 * 255 = 65280, just within 16 bits. The squared errors below come to 256 * 255² and
        // need a wider total.
        EXPECT_EQ(kernels.sad_limit_16(white.data(), {black.data(), 17, 16}), 65280u);
        EXPECT_EQ(kernels.sse_bidir_halfpel(between, between, black.data(), 17, 16), 16646400u);
    });
}

} // namespace
} // namespace zentra
