#include "convert/colour.h"

namespace zentra {
namespace {

// The slopes below are the full-range weights of BT.601, in 1/64 of a level. The offsets of a
// pixel's three entries add up to about half a level, which rounds its sum. Blue and red are cut
// toward zero, green is rounded down.
constexpr int16_t toward_zero(double value, int offset) {
    return static_cast<int16_t>(to_int(value) + offset);
}

constexpr int16_t rounded_down(double value, int offset) {
    return toward_zero(value, to_int(value) > value ? offset - 1 : offset);
}

constexpr rgb16_entry luma_entry(int level) {
    const double green_and_red = 74.5208 * level - 0.07;
    return {toward_zero(74.5210 * level - 0.07, 31), rounded_down(green_and_red, 31),
            toward_zero(green_and_red, 31)};
}

constexpr rgb16_entry cb_entry(int level) {
    return {toward_zero(129.1115 * level, 1), rounded_down(-25.0724 * level, 0), 0};
}

constexpr rgb16_entry cr_entry(int level) {
    return {0, rounded_down(-52.0299 * level, 0), toward_zero(102.1516 * level, 1)};
}

constexpr rgb16_table tabulate(rgb16_entry (*entry)(int level), int zero_level) {
    rgb16_table table{};
    for (int sample = 0; sample < 256; ++sample)
        table[sample] = entry(sample - zero_level);
    return table;
}

} // namespace

alignas(64) constexpr rgb16_table rgb16_y_table = tabulate(luma_entry, studio_black);
alignas(64) constexpr rgb16_table rgb16_cb_table = tabulate(cb_entry, neutral_chroma);
alignas(64) constexpr rgb16_table rgb16_cr_table = tabulate(cr_entry, neutral_chroma);

} // namespace zentra
