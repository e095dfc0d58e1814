// What the reader, writer and resampler tests share: a guarded host frame, and naive models of the
// macroblock geometry and of the resamplers that have no code in common with the library.
#pragma once

#include "support/guarded_buffer.h"
#include "support/mmx_state.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace zentra::blockio::model {

using bytes = std::vector<uint8_t>;

inline int clip(int value) {
    return std::clamp(value, 0, 255);
}

// Random bytes, one in four of them 0 or 255. The count is a prime, so no two lines repeat.
inline const bytes& noise() {
    static const bytes pool = [] {
        std::mt19937 random(9);
        bytes values(100003);
        for (uint8_t& value : values)
            value = static_cast<uint8_t>(random() % 4 ? random() : random() % 2 * 255);
        return values;
    }();
    return pool;
}

// Large frames are slow, so each path that needs one is tried with every sixth pixel layout.
inline bool takes_its_turn(size_t turn, int width) {
    return width <= 720 || turn % 6 == 0;
}

enum class line_order { tight, padded, bottom_up };

// Exactly the bytes from the first pixel of a frame to its last, against a guard page.
class host_frame {
public:
    static constexpr uint8_t untouched = 0xA5;

    host_frame(int line_bytes, int lines, line_order order)
        : line_bytes_(line_bytes), lines_(lines),
          pitch_(line_bytes + (order == line_order::tight ? 0 : 13)),
          bottom_up_(order == line_order::bottom_up),
          memory_((lines - 1) * pitch_ + line_bytes,
                  order == line_order::padded ? guarded_end::front : guarded_end::back, untouched) {
    }

    ptrdiff_t stride() const { return bottom_up_ ? -pitch_ : pitch_; }
    uint8_t* line(int y) const { return &memory_[(bottom_up_ ? lines_ - 1 - y : y) * pitch_]; }
    bytes copy_of_line(int y) const { return {line(y), line(y) + line_bytes_}; }

    void fill_with_noise() {
        for (size_t at = 0; at < memory_.size(); at += noise().size())
            std::copy_n(noise().data(), std::min(noise().size(), memory_.size() - at),
                        &memory_[at]);
    }

    bool padding_is_untouched() const {
        for (int y = 1; y < lines_; ++y)
            for (int at = line_bytes_; at < pitch_; ++at)
                if (memory_[(y - 1) * pitch_ + at] != untouched)
                    return false;
        return true;
    }

private:
    int line_bytes_, lines_, pitch_;
    bool bottom_up_;
    guarded_buffer memory_;
};

// Geometry

enum class sampling { sd_420, sd_422, sd_411, hd };

struct area {
    int x, y, width, height;
};

// The macroblock that holds a pixel of the coded picture.
inline area macroblock_at(sampling kind, int x, int y) {
    const bool wide = (kind == sampling::sd_411 && x < 704) || (kind == sampling::hd && y >= 1072);
    const int width = wide ? 32 : 16;
    const int height = wide || kind == sampling::sd_422 ? 8 : 16;
    return {x - x % width, y - y % height, width, height};
}

inline std::vector<area> macroblocks_of(sampling kind, int width, int height) {
    std::vector<area> all;
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 16)
            if (const area mb = macroblock_at(kind, x, y); mb.x == x && mb.y == y)
                all.push_back(mb);
    return all;
}

inline int macroblock_bytes(sampling kind) {
    return kind == sampling::hd ? 512 : 384;
}

// Where the luma, Cb and Cr of a pixel stand among the bytes of its macroblock.
inline std::array<int, 3> offsets_of(sampling kind, int x, int y) {
    const area mb = macroblock_at(kind, x, y);
    const int column = x - mb.x, line = y - mb.y;
    const int block = kind == sampling::sd_422 ? column / 8 * 2 : line / 8 * 2 + column / 8;
    int chroma = line % 8 * 8 + column % 16 / 2;
    if (kind == sampling::sd_420)
        chroma = (line / 4 * 2 + line % 2) * 8 + column / 2;
    if (kind == sampling::sd_411)
        chroma = line % 8 * 8 + line / 8 * 4 + column / 4;
    if (kind == sampling::hd)
        chroma += block / 2 * 64;
    return {block * 64 + line % 8 * 8 + column % 8, chroma + (kind == sampling::hd ? 384 : 320),
            chroma + 256};
}

// Resampling

// The direct sum over a mirrored row, for a ratio of `from` samples to `to`.
inline bytes resampled(const bytes& row, int from, int to) {
    using taps = std::vector<int>;
    const taps halves{13,    -16,  -139,  69,    655, -75, -2152, -532, 7631, 14824,
                      12093, 2966, -2185, -1167, 571, 389, -116,  -79,  12,   6};
    const taps third{-18,   69,    -56,   -233, 797,   -1066, 123, 2212, -4338, 2656, 20066,
                     15433, -2245, -2230, 2595, -1118, -199,  578, -352, 82,    12};
    const taps centre{-16,  113,   -246, 133,  537,   -1516, 1653, 378,  -4611, 9079, 21760,
                      9079, -4611, 378,  1653, -1516, 537,   133,  -246, 113,   -16};
    const taps three_8{-7,    47,    -150, 326,   -541, 713, -690, 222, 1117, -4556, 24021,
                       16156, -5738, 2719, -1221, 440,  -76, -47,  51,  -23,  5};
    const taps one_8{-16,  81,    -227, 477,   -831, 1257, -1651, 1841, -1551, -61, 28663,
                     7360, -4296, 2884, -1909, 1190, -680, 354,   -166, 65,    -16};
    const auto back = [](const taps& filter) { return taps(filter.rbegin(), filter.rend()); };

    std::vector<std::pair<int, taps>> phases{{-9, halves}, {-8, back(halves)}};
    if (from == 4)
        phases = {{-10, third}, {-8, back(third)}, {-7, centre}};
    if (from == 2)
        phases = {{-10, third}, {-9, centre}, {-8, back(third)}};
    if (to == 4)
        phases = {{-10, three_8}, {-9, one_8}, {-8, back(one_8)}, {-7, back(three_8)}};

    const int length = static_cast<int>(row.size());
    bytes result;
    for (int start = 0; start < length; start += from) {
        for (const auto& [offset, filter] : phases) {
            int sum = 0, at = start + offset;
            for (const int tap : filter) {
                sum += tap * row[at < 0 ? -1 - at : at < length ? at : 2 * length - 1 - at];
                ++at;
            }
            result.push_back(static_cast<uint8_t>(clip(sum >> 15)));
        }
    }
    return result;
}

// Between a coded width and its display width, in either direction.
inline bytes resampled_between(const bytes& row, int from_width, int to_width) {
    const int unit = std::abs(from_width - to_width);
    return resampled(row, from_width / unit, to_width / unit);
}

} // namespace zentra::blockio::model
