/*
 * Checks the statistics of coded pictures against values worked out by hand. The error tests build
 * a source and a coded picture with known differences, while the last test feeds in a short list
 * of macroblock records. Printed reports go through a file in a scratch folder and are compared as
 * whole strings, so spacing and rounding count too.
 */
#include "coding/statistics.h"

#include "coding/rig.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

const_plane_set planes_of(const picture& frame) {
    return {frame.row(plane_y, 0), frame.row(plane_cb, 0), frame.row(plane_cr, 0)};
}

// What print(statistics) writes to the text output.
template <typename Print>
std::string report_of(Print print) {
    const scratch_folder folder;
    picture_statistics statistics{.text_output = std::fopen(folder.path("report").c_str(), "wb")};
    // Returned as the report, so that a comparison fails with a readable text and no null file is
    // ever printed to.
    if (!statistics.text_output)
        return "no file";
    print(statistics);
    // Closing writes out what is still buffered, so it has to come before the file is read.
    std::fclose(statistics.text_output);
    const byte_string report = folder.read("report");
    return {report.begin(), report.end()};
}

TEST(statistics, measure_the_displayed_samples_of_the_picture_structure) {
    const sequence_params sequence = plain_sequence({20, 12});
    const picture source({32, 32});
    picture coded = source;
    // Off by 1 in the bottom field of luma and by 2 in Cb, and far off in the padding.
    for (const int plane : {plane_y, plane_cb})
        for (int y = 0; y < coded.format.plane_height(plane); ++y)
            for (int x = 0; x < coded.format.plane_width(plane); ++x) {
                // The shift binds tighter than the comparison: the displayed part is 20 x 12 in
                // luma and 10 x 6 in Cb.
                const bool displayed = x < 20 >> plane && y < 12 >> plane;
                coded.row(plane, y)[x] += displayed ? y % 2 << plane : 99;
            }

    picture_statistics statistics;
    for (const int structure : {frame_picture, top_field, bottom_field})
        print_snr(statistics, sequence, {.picture_structure = structure}, planes_of(source),
                  planes_of(coded));
    // These come from the last call, the bottom field. Luma is off by 1 there, for an MSE of 1 and
    // 48.13 dB, and Cb is off by 2, for an MSE of 4. Cr has no error and counts as 0.00001, which
    // gives 98.13 dB instead of infinity.
    EXPECT_NEAR(statistics.psnr[plane_y], 48.13, 0.005);
    EXPECT_NEAR(statistics.psnr[plane_cb], 42.11, 0.005);
    EXPECT_NEAR(statistics.psnr[plane_cr], 98.13, 0.005);
    // The sum runs over all three calls: 0.5 for the frame, where every other row is off by 1, the
    // floor for the exact top field and 1 for the bottom field.
    EXPECT_DOUBLE_EQ(statistics.mse_sum[plane_y], 0.5 + 0.00001 + 1);
}

TEST(statistics, report_gives_a_line_to_each_plane) {
    // Columns of 100 and 120 have a variance of 100. Each plane is off by 1 more than the last.
    picture source({32, 32}), coded({32, 32});
    for (const int plane : {plane_y, plane_cb, plane_cr})
        for (int y = 0; y < source.format.plane_height(plane); ++y)
            for (int x = 0; x < source.format.plane_width(plane); ++x) {
                source.row(plane, y)[x] = 100 + x % 2 * 20;
                coded.row(plane, y)[x] = source.row(plane, y)[x] + 1 + plane;
            }
    const std::string report = report_of([&](picture_statistics& statistics) {
        print_snr(statistics, plain_sequence({32, 32}), {.picture_structure = frame_picture},
                  planes_of(source), planes_of(coded));
    });
    // The SNR sets the variance against the MSE: 100 / 4 is 14 dB and 100 / 9 is 10.5 dB.
    EXPECT_EQ(report, "Y: variance= 100, MSE=  1 (48.1 dB), SNR= 20 dB\n"
                      "U: variance= 100, MSE=  4 (42.1 dB), SNR= 14 dB\n"
                      "V: variance= 100, MSE=  9 (38.6 dB), SNR=10.5 dB\n");
}

TEST(statistics, report_counts_and_maps_the_macroblocks) {
    const mb_record records[] = {
        {0, mb_intra, 0, 0, 8, 63},
        {mb_skipped, mb_forward, motion_frame, 0, 8, 0},
        {0, mb_forward | mb_pattern | mb_quant, motion_dual_prime, 0, 12, 3},
        {0, mb_directions, motion_field, 0, 12, 0},
        {0, mb_backward | mb_pattern, motion_frame, 0, 12, 1},
        {0, mb_pattern | mb_quant, 0, 0, 112, 1}};
    const std::string report = report_of([&](const picture_statistics& statistics) {
        print_picture_stats(statistics, derive_geometry(48, 32, chroma_420, true), records);
    });
    // There are 3 x 2 macroblocks, so one is 16.7%. The patterns 63, 3, 1 and 1 hold 6 + 2 + 1 + 1
    // = 10 of the 36 blocks. The skipped macroblock also counts as forward, but not as one that is
    // not coded. The last one has no direction and shows as 0 in the map.
    EXPECT_EQ(report, "\npicture statistics:\n"
                      " # of intra coded macroblocks:     1 (16.7%)\n"
                      " # of coded blocks:               10 (27.8%)\n"
                      " # of not coded macroblocks:       1 (16.7%)\n"
                      " # of skipped macroblocks:         1 (16.7%)\n"
                      " # of forw. pred. macroblocks:     2 (33.3%)\n"
                      " # of backw. pred. macroblocks:    1 (16.7%)\n"
                      " # of interpolated macroblocks:    1 (16.7%)\n"
                      "\nmacroblock_type map:\nI  SN pQ \ndN B  0Q \n"
                      "\nmquant map:\n  8    12\n 12   112\n");
}

} // namespace
} // namespace zentra::test
