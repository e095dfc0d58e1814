/*
 * Compares the motion predictors with a slow model that computes each sample from the formulas of
 * the standard. Random records are clipped first, then predicted by the model and by
 * predict_macroblock with several sets of primitives, and the bytes must agree. The model throws
 * when a vector reads outside the picture, so the same test also checks the clipping. Further
 * tests pin down the clipping, the dual prime arithmetic and the clamped predictors with small
 * hand-worked cases on a picture of 48 by 64.
 */
#include "motion/prediction.h"

#include "motion/rig.h"
#include "runtime/test_seams.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace zentra {
namespace {

// ISO/IEC 13818-2, 7.6, one sample at a time.
class prediction_model {
public:
    const picture_geometry& geometry;
    std::array<const_plane_set, 2> references;
    bool top_field_first;

    std::vector<uint8_t> predict(mb_position at, const mb_record& mb) const {
        std::vector<uint8_t> area;
        for (const int plane : {plane_y, plane_cb, plane_cr}) {
            const int across = subsampling_across(plane), down = subsampling_down(plane);
            // The position is in luma samples. In 4:2:0 this yields 256 luma samples and then 64
            // for each chroma plane, 384 in the order of the predictor's output.
            for (int y = at.y / down; y < (at.y + 16) / down; ++y)
                for (int x = at.x / across; x < (at.x + 16) / across; ++x)
                    area.push_back(static_cast<uint8_t>(combined(mb, {plane, x, y})));
        }
        return area;
    }

private:
    struct site {
        int plane, x, y;
    };
    static constexpr int whole_frame = -1;

    int subsampling_across(int plane) const {
        return geometry.coded_width / geometry.plane_width(plane);
    }
    int subsampling_down(int plane) const {
        return geometry.coded_height / geometry.plane_height(plane);
    }

    int interpolated(int direction, int field, site at, int dx, int dy) const {
        // The division truncates towards zero, so a luma vector of -7 becomes -3 in halved chroma.
        // Within a field, at.y / 2 is the line counted in that field.
        const int half_x = 2 * at.x + dx / subsampling_across(at.plane);
        const int half_y =
            2 * (field == whole_frame ? at.y : at.y / 2) + dy / subsampling_down(at.plane);
        const int width = geometry.plane_width(at.plane);
        int sum = 0;
        // An even coordinate gives the same row or column twice, so one formula covers all cases:
        // whole samples return unchanged and a half in one direction becomes (a + b + 1) / 2.
        for (const int row : {half_y >> 1, (half_y + 1) >> 1}) {
            for (const int column : {half_x >> 1, (half_x + 1) >> 1}) {
                const int line = field == whole_frame ? row : 2 * row + field;
                if (column < 0 || column >= width || line < 0 ||
                    line >= geometry.plane_height(at.plane))
                    throw std::out_of_range("a vector points outside the picture");
                // Assumes that the lines of a plane follow one another without padding.
                sum += references[direction][at.plane][line * width + column];
            }
        }
        return (sum + 2) / 4;
    }

    int one_way(const mb_record& mb, int direction, site at) const {
        const int parity = at.y % 2;
        // Field motion has one vector for each parity; frame motion and dual prime use the first
        // alone. Field vectors are stored in frame units, hence the halving of y below.
        const motion_vector vector = mb.mv[mb.motion_type == motion_field ? parity : 0][direction];
        if (mb.motion_type == motion_frame)
            return interpolated(direction, whole_frame, at, vector.x, vector.y);
        if (mb.motion_type == motion_field)
            return interpolated(direction, mb.field_select[parity][direction], at, vector.x,
                                vector.y / 2);
        // Counts the field periods to the reference field of opposite parity: 1 for the field
        // shown first, 3 for the one shown second.
        const int distance = (parity == 0) == top_field_first ? 1 : 3;
        const auto scaled = [&](int part) { // halves round away from zero
            // With distance 1, 3 becomes 2 and -3 becomes -2; with distance 3, 3 becomes 5.
            return (distance * part + (part < 0 ? -1 : 1)) / 2;
        };
        const int same = interpolated(direction, parity, at, vector.x, vector.y / 2);
        // The last term, -1 for the top field and +1 for the bottom, makes up for the half line by
        // which the two fields are offset.
        const int opposite =
            interpolated(direction, 1 - parity, at, scaled(vector.x) + mb.dmvector.x,
                         scaled(vector.y / 2) + mb.dmvector.y + 2 * parity - 1);
        return (same + opposite + 1) / 2;
    }

    int combined(const mb_record& mb, site at) const {
        if (mb.mb_type == mb_directions)
            return (one_way(mb, forward, at) + one_way(mb, backward, at) + 1) / 2;
        return one_way(mb, mb.mb_type == mb_backward ? backward : forward, at);
    }
};

mb_record random_record(std::mt19937& random) {
    const auto within = [&](int bound) {
        return static_cast<int16_t>(static_cast<int>(random() % (2 * bound + 1)) - bound);
    };
    mb_record mb;
    // Yields no direction, backward, forward or both, which relies on mb_forward being twice
    // mb_backward. Dual prime is drawn for forward records alone.
    mb.mb_type = static_cast<uint8_t>(random() % 4 * mb_backward);
    mb.motion_type = static_cast<uint8_t>(
        mb.mb_type == 0 ? motion_frame : 1 + random() % (mb.mb_type == mb_forward ? 3 : 2));
    const int line_unit = mb.motion_type == motion_frame ? 1 : 2;
    for (const int r : {0, 1}) {
        for (const int direction : {forward, backward}) {
            // Vectors reach 18 samples across, more than the 16 beside a middle macroblock, so
            // many need clipping. Field vectors must be even, as y is halved later.
            mb.mv[r][direction] = {within(36), static_cast<int16_t>(line_unit * within(20))};
            mb.field_select[r][direction] = random() % 2;
        }
    }
    mb.dmvector = {within(1), within(1)};
    return mb;
}

struct two_references {
    explicit two_references(int chroma_format)
        : geometry(derive_geometry(48, 64, chroma_format, false)), before(geometry),
          after(geometry, guarded_end::front) {
        before.paint([](int x, int y) { return noise(x, y, 1); });
        after.paint([](int x, int y) { return noise(x, y, 2); });
    }

    // Must stay declared before the pictures, which are built from it.
    const picture_geometry geometry;
    test_picture before, after;
};

TEST(prediction, clipped_records_stay_inside_and_match_the_standard) {
    std::mt19937 random(1);
    for (const int chroma_format : {chroma_420, chroma_422, chroma_444}) {
        const two_references scene(chroma_format);
        block_predictor predictor;
        install_pred_comp(predictor, scene.geometry);
        for (int trial = 0; trial < 600; ++trial) {
            // Has to be in place before the table is filled. The trials rotate through the plain
            // table, the MMX fill with AVX2 reported and the same fill without it.
            const scoped_machine machine({.avx2 = trial % 3 == 1});
            (trial % 3 == 0 ? fill_mc_table_plain : fill_mc_table_mmx)(predictor.primitives);
            const mb_position at{16 * static_cast<int>(random() % 3),
                                 16 * static_cast<int>(random() % 4)};
            mb_record mb = random_record(random);
            picture_params picture;
            picture.picture_coding_type = picture.prediction_mode =
                mb.mb_type & mb_backward ? b_picture : p_picture;
            picture.top_field_first = random() % 2;
            // Must come before the model runs, which would throw on a vector that leaves the
            // picture.
            clip_motion_vectors(mb, at, scene.geometry, picture);

            const prediction_model model{scene.geometry,
                                         {scene.before.planes(), scene.after.planes()},
                                         picture.top_field_first};
            const std::vector<uint8_t> expected = model.predict(at, mb);
            std::vector<uint8_t> area(expected.size());
            ASSERT_TRUE(predict_macroblock(predictor, picture, scene.before.planes(),
                                           scene.after.planes(), at, mb, area.data()));
            ASSERT_EQ(area, expected) << "format " << chroma_format << ", trial " << trial;
        }
    }
}

TEST(prediction, an_invalid_motion_type_is_reported_and_predicts_nothing) {
    const two_references scene(chroma_420);
    block_predictor predictor;
    install_pred_comp(predictor, scene.geometry);
    mb_record mb;
    mb.mb_type = mb_forward;
    // The fill of 7 would reveal a partial write.
    std::vector<uint8_t> area(384, 7);
    EXPECT_FALSE(predict_macroblock(predictor, {}, scene.before.planes(), scene.after.planes(), {},
                                    mb, area.data()));
    EXPECT_EQ(area, std::vector<uint8_t>(384, 7));
}

TEST(prediction, clipping_drops_only_what_points_outside) {
    struct clipping {
        mb_position at;
        uint8_t motion_type;
        motion_vector vector, dmvector;
        uint8_t clipped_type;
        motion_vector clipped, clipped_dmvector;
    };
    // An offending component becomes 0 and the other stays. In the fifth case 22 itself fits, but
    // tripled it gives 33 + 1 = 34 half samples, and 16 + 17 + 16 passes 48, so x goes in both
    // vectors. In the last two cases the half-line offset between fields leaves the picture even
    // with a zero vector, at the top and at the bottom, so the record falls back to frame motion.
    const clipping cases[] = {
        {{0, 16}, motion_frame, {-1, -32}, {}, motion_frame, {0, -32}, {}},
        {{32, 48}, motion_frame, {-64, 1}, {}, motion_frame, {-64, 0}, {}},
        {{16, 16}, motion_field, {33, 64}, {}, motion_field, {0, 64}, {}},
        {{16, 16}, motion_dual_prime, {3, 4}, {1, -1}, motion_dual_prime, {3, 4}, {1, -1}},
        {{16, 16}, motion_dual_prime, {22, 4}, {1, 1}, motion_dual_prime, {0, 4}, {0, 1}},
        {{16, 0}, motion_dual_prime, {2, 2}, {1, 0}, motion_dual_prime, {2, 2}, {1, 0}},
        {{16, 0}, motion_dual_prime, {2, 0}, {1, 0}, motion_frame, {}, {}},
        {{16, 48}, motion_dual_prime, {2, 0}, {0, 1}, motion_frame, {}, {}}};
    picture_params picture;
    picture.picture_coding_type = p_picture;
    picture.top_field_first = true;
    for (const clipping& test : cases) {
        SCOPED_TRACE(&test - cases);
        mb_record mb;
        mb.mb_type = mb_forward;
        mb.motion_type = test.motion_type;
        mb.mv[0][forward] = test.vector;
        mb.dmvector = test.dmvector;
        clip_motion_vectors(mb, test.at, derive_geometry(48, 64, chroma_420, false), picture);
        EXPECT_EQ(mb.motion_type, test.clipped_type);
        EXPECT_EQ(mb.mv[0][forward], test.clipped);
        EXPECT_EQ(mb.dmvector, test.clipped_dmvector);
    }
}

TEST(prediction, a_field_picture_derives_one_dual_prime_vector) {
    // Both fields halve the vector to (2, -2) and add the differential of 1 across; the vertical
    // offset then gives -3 for the top field and -1 for the bottom.
    EXPECT_EQ(dual_prime_vectors({3, -3}, {1, 0}, top_field, true)[0], (motion_vector{3, -3}));
    EXPECT_EQ(dual_prime_vectors({3, -3}, {1, 0}, bottom_field, true)[0], (motion_vector{3, -1}));
}

TEST(prediction, clamped_predictors_test_the_true_rectangle) {
    struct clamping {
        mb_lines lines;
        bool from_field;
        mb_position at;
        motion_vector vector, used;
        bool replaced;
    };
    // A vector that leaves the picture sideways loses x and is not reported, while one that leaves
    // it vertically is replaced whole and reported. Line counts are those of the reference: in the
    // fifth case 24 + 0.5 + 8 passes the 32 lines of a field, and in the last 8 + 16 + 8 just
    // fits.
    const clamping cases[] = {
        {all_lines, false, {0, 16}, {-2, 3}, {0, 3}, false},
        {all_lines, false, {16, 0}, {5, -1}, {}, true},
        {all_lines, false, {32, 48}, {-64, -96}, {-64, -96}, false},
        {field_lines(1), true, {32, 8}, {1, 3}, {0, 3}, false}, // within twice the pitch
        {field_lines(0), true, {16, 24}, {-3, 1}, {}, true},
        {all_lines, true, {16, 16}, {2, 1}, {}, true},
        {lower_lines, true, {16, 8}, {32, 32}, {32, 32}, false}};
    for (const int chroma_format : {chroma_420, chroma_422, chroma_444}) {
        const two_references scene(chroma_format);
        const const_plane_set planes = scene.before.planes();
        block_predictor clamped, unclamped;
        install_pred_comp_clamped(clamped, scene.geometry);
        install_pred_comp(unclamped, scene.geometry);
        for (const clamping& test : cases) {
            SCOPED_TRACE(&test - cases);
            const reference_lines from = test.from_field ? field_of(planes, 1) : frame_of(planes);
            const block_motion motion{test.lines, from, test.at, test.vector, false};
            // 768 bytes hold 4:4:4; in smaller formats the tail stays 0 in all three buffers, so a
            // write past the block would show.
            std::vector<uint8_t> area(768), dispatched(768), expected(768);
            EXPECT_EQ(clamped(area.data(), motion), test.replaced);
            EXPECT_EQ(
                pred_comp_clamped_dispatch(unclamped, dispatched.data(), motion, chroma_format),
                test.replaced);
            unclamped(expected.data(), {test.lines, from, test.at, test.used, false});
            EXPECT_EQ(area, expected);
            EXPECT_EQ(dispatched, expected);
        }
    }
}

TEST(prediction, the_two_halves_make_up_the_whole) {
    for (const int chroma_format : {chroma_420, chroma_422, chroma_444}) {
        const two_references scene(chroma_format);
        const const_plane_set planes = scene.before.planes();
        block_predictor predict;
        install_pred_comp(predict, scene.geometry);
        std::vector<uint8_t> halves(768), whole(768);
        predict(whole.data(), {all_lines, field_of(planes, 0), {16, 0}, {-5, 7}, false});
        predict(halves.data(), {upper_lines, field_of(planes, 0), {16, 0}, {-5, 7}, false});
        // Starts 8 field lines down, where the upper half ends, with the same vector.
        predict(halves.data(), {lower_lines, field_of(planes, 0), {16, 8}, {-5, 7}, false});
        EXPECT_EQ(halves, whole);
    }
}

} // namespace
} // namespace zentra
