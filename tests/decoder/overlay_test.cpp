/*
 * Draws text, numbers and lines on a canvas of characters and compares all five rows, so a stray
 * sample shows as well. A pen carries the value, the position and the stride.
 */
#include "decoder/overlay.h"

#include <gtest/gtest.h>

#include <string>

namespace zentra {
namespace {

struct canvas {
    int width;
    std::string samples = std::string(5 * width, '.');

    overlay_pen pen(int x = 0, int y = 0) {
        return {'#', reinterpret_cast<uint8_t*>(&samples[y * width + x]), width};
    }
};

TEST(overlay, draws_text_and_numbers) {
    canvas plane{24};
    // A glyph takes four columns, so two return 8. The byte 0xC8 is drawn as a full block.
    EXPECT_EQ(overlay_draw_text("z\xC8", plane.pen()), 8);
    EXPECT_EQ(overlay_draw_number(-120, plane.pen(8)), 16);
    EXPECT_EQ(plane.samples, "###.###.......#.###.###."
                             "..#.###......##...#.#.#."
                             ".#..###.###...#..#..#.#."
                             "#...###.......#.#...#.#."
                             "###.###.......#.###.###.");
}

TEST(overlay, draws_lines_in_any_direction) {
    canvas plane{9};
    // The offsets count from the pen, and both ends are drawn: 3, 1 sets four samples and 0, 0
    // one.
    overlay_draw_line(3, 1, plane.pen());
    overlay_draw_line(-2, -2, plane.pen(3, 4));
    overlay_draw_line(1, -3, plane.pen(5, 4));
    overlay_draw_line(0, 0, plane.pen(8, 0));
    EXPECT_EQ(plane.samples, "##......#"
                             "..##..#.."
                             ".#....#.."
                             "..#..#..."
                             "...#.#...");
}

} // namespace
} // namespace zentra
