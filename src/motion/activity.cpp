/*
 * Measures how much a macroblock's luma varies in frame and in field order, and picks the DCT type
 * by comparing the two. One kernel call yields the moments of both orders, variance_summary
 * reduces each to a total, a least and a most, and the chosen summary is scaled into the record.
 * For MPEG-1 two chroma blocks join in.
 */
#include "motion/activity.h"

#include <algorithm>

namespace zentra {
namespace {

using luma_moments = std::array<block_moments, luma_blocks>;

// A mean block variance of 9: flatter macroblocks gain nothing from field DCT.
constexpr uint32_t field_test_threshold = 9 * block_moments::variance_unit * luma_blocks;

struct variance_summary {
    uint32_t total = 0, least = UINT32_MAX, most = 0;

    explicit variance_summary(const luma_moments& blocks) {
        for (const block_moments& moments : blocks)
            add(moments.variance);
    }

    void add(uint32_t variance) {
        total += variance;
        least = std::min(least, variance);
        most = std::max(most, variance);
    }
};

// From the kernels' 4096 times a variance to the record's 256 times.
constexpr uint32_t to_record_units(uint32_t variance) {
    // Adding 7 rounds an exact half down: 24 gives 31 >> 4 = 1, while 25 gives 32 >> 4 = 2.
    return (variance + 7) >> 4;
}

} // namespace

void mb_activity(const kernel_table& kernels, const sequence_params& sequence,
                 const picture_params& picture, const const_plane_set& planes, mb_position at,
                 mb_record& mb) {
    const ptrdiff_t stride = sequence.geometry.width2;
    mb_moments moments;
    kernels.mb_variances(planes[plane_y] + at.y * stride + at.x, stride, moments);

    const variance_summary by_frame(moments.frame), by_field(moments.field);
    const bool tests_fields = picture.picture_structure == frame_picture &&
                              !picture.frame_pred_frame_dct &&
                              by_frame.total >= field_test_threshold;
    // Field DCT has to win by more than a 64th: a field total of 192000 counts as 195000, so a
    // frame total of 195000 keeps frame DCT.
    mb.dct_type = tests_fields && by_field.total + (by_field.total >> 6) < by_frame.total;

    // The sums follow the test, not its outcome.
    const luma_moments& summed = tests_fields ? moments.field : moments.frame;
    mb.sum_top = static_cast<uint16_t>(summed[0].sum + summed[1].sum);
    mb.sum_bottom = static_cast<uint16_t>(summed[2].sum + summed[3].sum);

    variance_summary chosen = mb.dct_type ? by_field : by_frame;
    // The total becomes the rounded mean of the four luma blocks, so that each chroma block added
    // below weighs as much as all the luma. The cost is taken before that and stays luma only,
    // whereas least and most take in the chroma.
    chosen.total = (chosen.total + 2) >> 2;
    mb.activity = mb.cost = to_record_units(chosen.total);
    if (!sequence.is_mpeg2) {
        const ptrdiff_t chroma_stride = sequence.geometry.chroma_width2;
        const ptrdiff_t offset = at.y / 2 * chroma_stride + at.x / 2;
        for (const plane_index plane : {plane_cb, plane_cr})
            chosen.add(kernels.block_variance_8x8(planes[plane] + offset, chroma_stride).variance);
        // With the luma mean and both chroma variances at 4096, this is (12288 + 6144 + 7) >> 5 =
        // 576.
        mb.activity = (chosen.total + (chosen.total >> 1) + 7) >> 5;
    }
    mb.act_min = to_record_units(chosen.least);
    mb.act_max = to_record_units(chosen.most);
}

} // namespace zentra
