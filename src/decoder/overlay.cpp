#include "decoder/overlay.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <utility>

namespace zentra {
namespace {

constexpr int glyph_columns = 3, glyph_rows = 5, cell_columns = 4;
constexpr int first_character = ' ';
constexpr uint16_t solid_block = 077777;

// One octal digit for each row, from the top; its highest bit is the left column.
// clang-format off
constexpr std::array<uint16_t, 96> overlay_text_font = {
    000000, 022202, 066000, 006767, 024232, 031246, 021252, 032000, // space ! " # $ % & '
    012221, 021112, 007270, 002720, 000024, 000700, 000022, 044211, // ( ) * + , - . /
    075557, 013111, 071247, 071717, 055711, 074717, 074757, 071244, // 0 1 2 3 4 5 6 7
    075757, 075717, 001010, 001012, 012421, 007070, 042124, 061202, // 8 9 : ; < = > ?
    075447, 026766, 065656, 074447, 065556, 074747, 074744, 074467, // @ A B C D E F G
    055755, 072227, 071152, 056465, 044447, 057755, 056735, 075557, // H I J K L M N O
    075744, 075577, 065765, 034216, 072222, 055557, 055522, 057772, // P Q R S T U V W
    055255, 055222, 071247, 032223, 044211, 031113, 025000, 000007, // X Y Z [ \ ] ^ _
    021000, 026766, 065656, 074447, 065556, 074747, 074744, 074467, // ` a b c d e f g
    055755, 072227, 071152, 056465, 044447, 057755, 056735, 075557, // h i j k l m n o
    075744, 075577, 065765, 034216, 072222, 055557, 055522, 057772, // p q r s t u v w
    055255, 055222, 071247, 012621, 022022, 042324, 063000, 007570, // x y z { | } ~ delete
};
// clang-format on

// The ten digits and then the minus sign, as the text font has them.
constexpr int minus_glyph = 10;
constexpr std::array<uint16_t, minus_glyph + 1> overlay_digit_font = [] {
    std::array<uint16_t, minus_glyph + 1> font{};
    for (int digit = 0; digit < minus_glyph; ++digit)
        font[digit] = overlay_text_font['0' + digit - first_character];
    font[minus_glyph] = overlay_text_font['-' - first_character];
    return font;
}();

void draw_glyph(uint16_t glyph, const overlay_pen& pen) {
    int bit = glyph_rows * glyph_columns;
    for (int row = 0; row < glyph_rows; ++row)
        for (int column = 0; column < glyph_columns; ++column)
            if (glyph >> --bit & 1)
                pen.at[row * pen.row_step + column * pen.column_step] = pen.colour;
}

uint16_t glyph_of(int character) {
    const unsigned index = static_cast<unsigned>(character) - first_character;
    return index < overlay_text_font.size() ? overlay_text_font[index] : solid_block;
}

// Draws a glyph for each character, a cell apart, and returns the columns used.
int draw_cells(std::string_view text, overlay_pen pen, auto glyph_for) {
    uint8_t* const start = pen.at;
    int columns = 0;
    for (const char character : text) {
        pen.at = start + columns * pen.column_step;
        draw_glyph(glyph_for(character), pen);
        columns += cell_columns;
    }
    return columns;
}

struct line_axis {
    int length;
    ptrdiff_t step;
};

line_axis axis_of(int distance, ptrdiff_t step) {
    return {std::abs(distance), distance < 0 ? -step : step};
}

} // namespace

void overlay_draw_line(int dx, int dy, overlay_pen pen) {
    line_axis major = axis_of(dy, pen.row_step), minor = axis_of(dx, pen.column_step);
    if (minor.length > major.length)
        std::swap(major, minor);

    int steps = major.length + minor.length;
    int error = (steps + 1) >> 1;
    *pen.at = pen.colour;
    while (steps > 0) {
        if (error > 0) {
            pen.at += major.step;
            error -= minor.length;
            --steps;
        }
        if (error <= 0 && steps > 0) {
            pen.at += minor.step;
            error += major.length;
            --steps;
        }
        *pen.at = pen.colour;
    }
}

int overlay_draw_char(int character, overlay_pen pen) {
    draw_glyph(glyph_of(character), pen);
    return cell_columns;
}

int overlay_draw_text(std::string_view text, overlay_pen pen) {
    return draw_cells(text, pen, glyph_of);
}

int overlay_draw_number(int value, overlay_pen pen) {
    char digits[sizeof "-2147483648"];
    return draw_cells(
        {digits, std::to_chars(digits, std::end(digits), value).ptr}, pen, [](char character) {
            return overlay_digit_font[character == '-' ? minus_glyph : character - '0'];
        });
}

} // namespace zentra
