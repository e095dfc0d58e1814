/*
 * Lays out a host's picture in memory and fills it with samples. The constructor settles size,
 * format and stride, then the planar or the packed layout sizes the blocks and sets the plane
 * pointers. paint() comes afterwards and writes the first block only, which for a source holds the
 * whole picture, chroma included.
 */
#include "interface/pixels.h"

#include <algorithm>

namespace zentra::fuzz {
namespace {

struct layout {
    uint32_t fourcc;
    int pixel_bytes; // 1 for the planar ones
};

constexpr layout layouts[] = {{ZENTRA_FOURCC_I420, 1},     {ZENTRA_FOURCC_YV12, 1},
                              {ZENTRA_FOURCC_YUY2, 2},     {ZENTRA_FOURCC_YUYV, 2},
                              {ZENTRA_FOURCC_YUYV_RAW, 2}, {ZENTRA_FOURCC_UYVY, 2},
                              {ZENTRA_FOURCC_UYVY_RAW, 2}, {ZENTRA_FOURCC_VUYA, 4},
                              {ZENTRA_FOURCC_BGR3, 3},     {ZENTRA_FOURCC_BGR4, 4},
                              {ZENTRA_FOURCC_BGRA, 4},     {ZENTRA_FOURCC_R24C, 3},
                              {ZENTRA_FOURCC_R32C, 4},     {ZENTRA_FOURCC_R555, 2},
                              {ZENTRA_FOURCC_R565, 2},     {ZENTRA_FOURCC('A', 'R', 'G', 'B'), 4}};

// Never empty, so that no plane is a null pointer by chance.
uint8_t* allocate_rows(std::vector<uint8_t>& memory, int stride, int row_bytes, int rows) {
    // The last row goes without its padding. With a stride of 50, rows of 48 bytes and 3 rows that
    // is 50 * 2 + 48 = 148 bytes. With no rows the sum is zero or less, and the block gets 1 byte.
    memory.resize(std::max(stride * (rows - 1) + row_bytes, 1));
    return memory.data();
}

uint8_t scramble(uint32_t value) {
    value *= 0x9E3779B1;
    return static_cast<uint8_t>((value ^ value >> 15) * 0x85EBCA6B >> 24);
}

} // namespace

host_pixels::host_pixels(const mpeg_v_settings& settings, use purpose, choices& input) {
    record.width = settings.horizontal_size;
    record.height = settings.vertical_size;
    layout chosen = layouts[0];
    int padding = 0;
    bool bottom_up = false;
    if (input.one_in(4)) {
        chosen = input.among(layouts);
        padding = input.below(4);
        bottom_up = input.one_in(2);
        if (input.one_in(2)) {
            record.width = input.below(160);
            record.height = input.below(160);
        }
    }

    record.fourcc = chosen.fourcc;
    record.stride[0] = record.width * chosen.pixel_bytes + padding;
    if (chosen.pixel_bytes == 1)
        lay_out_planar(purpose, padding);
    else
        lay_out_packed(padding, bottom_up);
}

void host_pixels::lay_out_planar(use purpose, int padding) {
    const int stride = record.stride[0];
    if (purpose == use::source) {
        const int bytes = stride * record.height + 2 * (stride / 2) * (record.height / 2);
        // A source has all three planes in one block, chroma at half the luma stride: 48 x 64
        // without padding takes 3072 + 2 * 24 * 32 = 4608 bytes. It is passed as one row, so
        // nothing is added.
        record.plane[0] = allocate_rows(memory_[0], 0, bytes, 1);
        return;
    }
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane > 0;
        const int width = record.width >> shift;
        record.stride[plane] = width + padding;
        record.plane[plane] =
            allocate_rows(memory_[plane], record.stride[plane], width, record.height >> shift);
    }
}

void host_pixels::lay_out_packed(int padding, bool bottom_up) {
    const int stride = record.stride[0];
    record.plane[0] = allocate_rows(memory_[0], stride, stride - padding, record.height);
    if (bottom_up && record.height > 0) {
        // The first row of the picture is the last in memory, and the negative stride walks back
        // from there. Without the height test, a picture of no rows would have its pointer moved
        // before the block.
        record.plane[0] += stride * (record.height - 1);
        record.stride[0] = -stride;
    }
}

void host_pixels::paint(int number, choices& input) {
    enum { scene, other_scene, noise, flat, chequers, content_count };
    const int content = input.one_in(4) ? input.below(content_count) : int{scene};
    const uint32_t seed = content == scene ? 0 : input.byte();
    const auto sample = [&](uint32_t x, uint32_t y) -> uint32_t {
        if (content == noise)
            return scramble(x + (y << 12) + (seed << 24));
        if (content == flat)
            return seed;
        if (content == chequers)
            return ((x ^ y) >> seed % 5 & 1) * 255;
        // From one picture to the next the 8 x 8 tiles move 3 samples left and 1 up. The scene
        // stays within 85 + 7 = 92, while the other one can reach 255 + 7 and wraps to a byte.
        const uint32_t u = x + 3 * number, v = y + number;
        return scramble(u / 8 + (v / 8 << 12) + (seed << 24)) / (content == scene ? 3 : 1) + u % 8;
    };

    // The sign only tells the direction, and memory is filled from its start. At least 1, or a
    // picture of width 0 would never advance.
    const size_t stride = std::max(std::abs(record.stride[0]), 1);
    std::vector<uint8_t>& bytes = memory_[0];
    for (size_t first = 0, y = 0; first < bytes.size(); first += stride, ++y)
        for (size_t x = 0; x < std::min(stride, bytes.size() - first); ++x)
            bytes[first + x] = static_cast<uint8_t>(sample(x, y));
}

} // namespace zentra::fuzz
