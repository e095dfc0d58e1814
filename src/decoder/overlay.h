// Draws lines, numbers and text into a plane, for a developer who wants to see what was decoded.
// Nothing is clipped: the caller keeps every sample inside the plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zentra {

// Where drawing starts, and with what. Either step may be negative.
struct overlay_pen {
    uint8_t colour;
    uint8_t* at;
    ptrdiff_t row_step;
    ptrdiff_t column_step = 1;
};

// To the sample dx columns and dy rows away, both ends included.
void overlay_draw_line(int dx, int dy, overlay_pen pen);

// A glyph covers 3 x 5 samples of a cell 4 columns wide. These return the columns used. A character
// outside 32 to 127 shows as a solid block.
int overlay_draw_char(int character, overlay_pen pen);
int overlay_draw_text(std::string_view text, overlay_pen pen);
int overlay_draw_number(int value, overlay_pen pen);

} // namespace zentra
