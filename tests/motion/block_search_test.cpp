/*
 * Checks where block searches look, when they stop, how they refine and how they break ties,
 * without real pictures. The spiral test compares walk_lap with a plain walker over random
 * windows. The other tests share a fixture whose kernels look scores up by offset: a test sets sad
 * or half_sad, calls search, then compares the match and the logged whole-sample offsets. Those
 * offsets count whole samples from the centre, while the match comes back in half samples.
 */
#include "motion/block_search.h"

#include "motion/rig.h"

#include <gtest/gtest.h>

#include <random>

namespace zentra {
namespace {

using points = std::vector<point>;

// Turns the corners of an endless spiral one step at a time, and keeps what is wanted.
points walk_step_by_step(const search_window& area, point centre, int laps, int lattice_step) {
    points visited;
    // Legs are 1, 1, 2, 2, 3, 3 steps long and so on, four to a lap. The walk starts (0, 0), (1,
    // 0), (1, 1), (0, 1), (-1, 1), (-1, 0), so n laps pass 2n * (2n + 1) positions: 6, 20, 42.
    point at = centre, heading{1, 0};
    for (int leg = 0; leg < 4 * laps; ++leg, heading = {-heading.y, heading.x}) {
        for (int step = 0; step <= leg / 2; ++step, at = at + heading) {
            const bool on_lattice = lattice_step == 0 || (at.y % lattice_step == 0 &&
                                                          (at.x - at.y) % (2 * lattice_step) == 0);
            if (on_lattice && area.contains(at))
                visited.push_back(at);
        }
    }
    return visited;
}

template <lattice Grid>
void expect_spiral_order() {
    std::mt19937 random(2);
    const auto up_to_9 = [&] { return point{int(random() % 10), int(random() % 10)}; };
    for (int trial = 0; trial < 200; ++trial) {
        const point centre = up_to_9() + 10;
        // The sides lie at most 9 samples from the centre, and ten laps cover the whole square of
        // that radius, so the walk reaches all of the area.
        const search_window area{centre - up_to_9(), centre + up_to_9()};
        points visited;
        for (int lap = 1; lap <= 10; ++lap)
            walk_lap<Grid>(area, centre, lap, [&](point at) { visited.push_back(at); });
        ASSERT_EQ(visited, walk_step_by_step(area, centre, 10, static_cast<int>(Grid)));
    }
}

TEST(spiral, visits_the_lattice_within_the_area_in_order) {
    expect_spiral_order<lattice::dense>();
    expect_spiral_order<lattice::checkerboard>();
    expect_spiral_order<lattice::step_2>();
    expect_spiral_order<lattice::step_4>();
}

// A search whose kernels answer from a script, and note the offsets that they are asked for.
class scripted_search : public testing::Test {
protected:
    static constexpr int side = 64;
    static constexpr point centre{24, 24};

    scripted_search() {
        // The kernel lambdas capture nothing and find the fixture through this static pointer, so
        // it must be set before a search runs.
        running = this;
        kernels.sad_limit_8 = kernels.sad_limit_16 = [](const uint8_t* at, const sad_limit_desc&) {
            const bool in_source = at < &running->planes[side * side];
            (in_source ? running->on_source : running->on_recon).push_back(offset_of(at));
            return running->sad(offset_of(at));
        };
        kernels.sad_halfpel = [](halfpel_ref at, const sad_limit_desc&) {
            return running->half_sad(offset_of(at.samples) * 2 + point{at.hx, at.hy});
        };
        // Plane p of the half-sample planes is moved across if p & 1 and down if p & 2, and starts
        // a whole sample up and to the left.
        kernels.build_halfpel_planes = [](const uint8_t*, ptrdiff_t, uint8_t* area, int) {
            running->halfpel_planes = area;
        };
        kernels.sad_16xn_buffered = [](const uint8_t* at, const sad_limit_desc&) {
            // An offset of halfpel_plane_size + halfpel_pitch + 1 is plane 1, one line and one
            // sample in, which gives (1, 0): half a sample to the right.
            const int offset = static_cast<int>(at - running->halfpel_planes);
            const int plane = offset / halfpel_plane_size, within = offset % halfpel_plane_size;
            return running->half_sad({2 * (within % halfpel_pitch - 1) + (plane & 1),
                                      2 * (within / halfpel_pitch - 1) + (plane >> 1)});
        };
        kernels.sad_16xn_quad = [](const uint8_t* at, const sad_limit_desc& desc, quad_sads& out) {
            for (int corner = 0; corner < 4; ++corner)
                out[corner] = running->kernels.sad_16xn_buffered(
                    at + (corner >> 1) * desc.stride + (corner & 1), desc);
        };
    }

    static point offset_of(const uint8_t* at) {
        const int index = static_cast<int>(at - running->planes.data()) % (side * side);
        return point{index % side, index / side} - centre;
    }

    // The result is an offset in half samples.
    block_match search(const search_traits& traits, int range, bool halfpel = false) {
        on_source.clear();
        on_recon.clear();
        const ref_search_desc reference{&planes[0], &planes[side * side], map.data()};
        const block_match match = select_block_search(traits, kernel_set::plain)(
            {kernels, threshold, halfpel}, {block, reference, 0, centre, {range, range}, bounds});
        return {match.at - centre * 2, match.sad};
    }

    static inline scripted_search* running;
    kernel_table kernels = make_kernel_table(kernel_set::plain, true);
    // Must stay declared above block, whose initializer takes an address inside it.
    std::vector<uint8_t> planes = std::vector<uint8_t>(2 * side * side);
    std::vector<uint8_t> map = std::vector<uint8_t>(side * side);
    search_block block{&planes[side * side], side, 16};
    search_window bounds{{0, 0}, {48, 48}};
    int threshold = 0;
    std::function<uint32_t(point)> sad = [](point) { return 9000; }, half_sad = sad;
    points on_source, on_recon;
    const uint8_t* halfpel_planes = nullptr;
};

TEST_F(scripted_search, stops_at_the_end_of_the_range_when_good_enough_or_when_stalled) {
    struct stop {
        int threshold, range;
        uint32_t sad;
        size_t positions;
    };
    // With threshold 1, a score of 286 ends the search after one lap, 287 after two and 319 after
    // three. With threshold 0 the window of range 3 is searched in full, 7 * 7 positions, but
    // equal scores stall the larger ones after six laps (156) and nine laps (342).
    const stop cases[] = {{0, 0, 9000, 1}, {0, 3, 9000, 49},  {1, 9, 286, 6},    {1, 9, 287, 20},
                          {1, 9, 319, 42}, {0, 7, 9000, 156}, {0, 15, 9000, 342}};
    for (const stop& test : cases) {
        SCOPED_TRACE(&test - cases);
        threshold = test.threshold;
        sad = [&](point) { return test.sad; };
        const block_match match = search(block_search_dense, test.range);
        EXPECT_EQ(on_source.size(), test.positions);
        EXPECT_EQ(on_recon, points{point{}});
        EXPECT_EQ(match.at, point{});
        EXPECT_EQ(match.sad, static_cast<int>(test.sad));
    }
}

TEST_F(scripted_search, a_lattice_search_ends_its_spiral_with_the_range_and_refines_around_it) {
    const std::pair<point, uint32_t> scripted[] = {
        {{0, 0}, 5000},  {{2, 2}, 4000},  {{-2, 2}, 4500}, {{-2, -2}, 3000},
        {{2, -2}, 3500}, {{0, -2}, 3600}, {{-2, 0}, 3700}};
    sad = [&](point at) {
        const auto found = std::ranges::find(scripted, at, &std::pair<point, uint32_t>::first);
        return found == std::end(scripted) ? 9000u : found->second;
    };
    const block_match match = search(block_search_lattice4_a, 2);
    points expected = {{0, 0}, {2, 2}, {-2, 2}, {-2, -2}, {2, -2}}; // the spiral's lattice points
    // Around the winner (-2, -2) come steps of 2 along the axes, then the 3 by 3 square. The steps
    // left and up leave range 2, as do five of the square's nine positions, so two and four
    // remain.
    const points refinement = {{0, -2}, {-2, 0}, {-2, -2}, {-1, -2}, {-2, -1}, {-1, -1}};
    expected.insert(expected.end(), refinement.begin(), refinement.end());
    EXPECT_EQ(on_recon, expected);
    EXPECT_EQ(on_source, points{});
    EXPECT_EQ(match.at, (point{-4, -4}));
    EXPECT_EQ(match.sad, 3000);
}

TEST_F(scripted_search, a_position_further_out_must_beat_the_bias_of_each_lap) {
    // The spiral reaches (3, 0) in its third lap. A gain of 96 there loses and 97 wins, so the
    // bias has grown to 96 by then and a tie keeps the nearer position.
    for (const uint32_t gain : {96, 97}) {
        sad = [&](point at) { return at == point{3, 0} ? 5000 - gain : 5000; };
        EXPECT_EQ(search(block_search_dense48, 4).at, (point{gain == 97 ? 6 : 0, 0}));
    }
}

TEST_F(scripted_search, the_pre_test_tightens_down_to_its_floor) {
    block.rows = 8;
    block.deviation.sum = 18 * 128; // a floor of 8
    std::fill(map.begin(), map.end(), 255);
    const points order = walk_step_by_step(bounds, centre, 2, 0);
    // In spiral order, 50 passes and 60 fails; the limit is then 50, so 49 passes, but a second 49
    // fails because a difference must be below the limit. After the first 7 the floor holds the
    // limit at 8: the next 7 passes, both 8s fail, and the 3 does not lower it further.
    const uint8_t differences[] = {50, 60, 49, 49, 7, 7, 8, 3, 8};
    for (size_t index = 0; index < std::size(differences); ++index)
        map[order[index].y * side + order[index].x] = differences[index];
    search(block_search_dense_maps, 3);
    EXPECT_EQ(on_source, (points{{0, 0}, {1, 1}, {-1, 1}, {-1, 0}, {0, -1}}));

    std::fill(map.begin(), map.end(), 255);
    EXPECT_EQ(search(block_search_checker_a, 3).sad, no_sad_limit);
}

TEST_F(scripted_search, a_flat_block_is_measured_once_on_the_plane_of_the_spiral) {
    threshold = 5;
    block.deviation.largest = 4;
    search(block_search_lattice4_c, 8);
    EXPECT_EQ(on_source, points{point{}});
    EXPECT_EQ(on_recon, points{});
}

TEST_F(scripted_search, each_refinement_takes_its_own_steps_around_the_winner) {
    const auto after_spiral = [&](const search_traits& traits, point best) {
        // The best offset is off the lattice of the search in all four uses, so the spiral settles
        // on the centre with 20 and the refinement has to find the 10. The first reconstruction
        // measurement comes before the refinement and is left out below.
        sad = [=](point at) { return at == best ? 10 : at == point{} ? 20 : 9000; };
        EXPECT_EQ(search(traits, 3).at, best * 2);
        return points(on_recon.begin() + 1, on_recon.end());
    };
    const points axial = {{-2, 0}, {2, 0}, {0, -2}, {0, 2}};
    const auto joined = [](points first, const points& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    EXPECT_EQ(after_spiral(block_search_checker_b, {0, 1}),
              (points{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}));
    EXPECT_EQ(after_spiral(block_search_lattice4_b, {0, -2}),
              joined(axial, {{0, -3}, {0, -2}, {0, -1}}));
    EXPECT_EQ(
        after_spiral(block_search_lattice4_c, {2, 0}),
        joined(axial, {{1, -1}, {2, -1}, {3, -1}, {1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}}));
    // Diagonal steps of 2 find (-2, 2). Of the axis steps around it, (-4, 2) and (-2, 4) leave
    // range 3, so two remain before the square.
    EXPECT_EQ(
        after_spiral(block_search_lattice8, {-2, 2}),
        joined({{-2, -2}, {-2, 2}, {2, -2}, {2, 2}, {0, 2}, {-2, 0}},
               {{-3, 1}, {-2, 1}, {-1, 1}, {-3, 2}, {-2, 2}, {-1, 2}, {-3, 3}, {-2, 3}, {-1, 3}}));
}

TEST_F(scripted_search, half_sample_ties_go_to_the_axes_inside_and_by_line_at_an_edge) {
    struct tie {
        int left_bound;
        points minima;
        point winner;
    };
    // Inside, the order is centre, left, right or up or down, then diagonals with the upper one
    // first. With the bound at the centre column, positions to the left are out even when they
    // score best, and the rest go line by line: (1, 0) comes before (0, 1).
    const tie cases[] = {{0, {}, {0, 0}},
                         {0, {{1, 1}, {0, -1}, {-1, 0}}, {-1, 0}},
                         {0, {{-1, -1}, {0, 1}}, {0, 1}},
                         {0, {{-1, 1}, {1, -1}}, {1, -1}},
                         {centre.x, {}, {0, -1}},
                         {centre.x, {{-1, 0}, {0, 1}, {1, 0}}, {1, 0}}};
    for (const tie& test : cases) {
        bounds.low.x = test.left_bound;
        half_sad = [&](point at) { return std::ranges::count(test.minima, at) ? 100 : 200; };
        EXPECT_EQ(search(block_search_dense, 0, true).at, test.winner) << &test - cases;
    }
}

} // namespace
} // namespace zentra
