/*
 * Computes colour conversions one sample at a time, in both directions between packed pixels and
 * planar luma and chroma. The words in a layout and walk name decide what is done; `traits` turns
 * them into flags. An import goes through `import_luma` and `import_chroma`; an export asks
 * `rows_shown` for source rows, averages them in `shown_sample` and writes through `export_pixel`.
 * Intermediate cuts are part of the result, so rearranging the arithmetic can change output bytes.
 */
#include "convert/model.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace zentra::model {
namespace {

// Starts from 1 in every run, so plane contents depend on the order in which planes are made. The
// top byte is used because the low bits of such a generator have short periods.
uint8_t random_byte() {
    static uint32_t state = 1;
    state = state * 1664525 + 1013904223;
    return static_cast<uint8_t>(state >> 24);
}

// No padding follows the last row: 3 rows of 10 bytes at stride -12 span 2 * 12 + 10 = 34.
size_t span_of(int row_bytes, int rows, ptrdiff_t stride) {
    return rows > 0 ? (rows - 1) * std::abs(stride) + row_bytes : 0;
}

bool has(std::string_view text, std::string_view word) {
    return text.find(word) != text.npos;
}

// The words of a conversion, read once.
struct traits {
    bool rgb, full_range, vuya, rgb16, six_bit_green, clamped, chroma_first;
    bool from_422, by_field, interpolated;
    int bytes, scale;

    explicit traits(const conversion& how)
        : rgb(has("bgr4 bgr3 r32c r24c", how.layout)), full_range(has(how.layout, "bgr")),
          vuya(how.layout == "vuya"), rgb16(has("r565 r555", how.layout)),
          six_bit_green(how.layout == "r565"), clamped(!has(how.layout, "raw")),
          chroma_first(has(how.layout, "uyvy")), from_422(has(how.walk, "422")),
          by_field(has(how.walk, "field")), interpolated(has(how.walk, "interp")),
          bytes(how.pixel_bytes()), scale(how.scale()) {}

    int limit(int sample, int top) const { return clamped ? std::clamp(sample, 16, top) : sample; }
};

// Keeps the high half of the product, rounding down: `high(128, -26639)` is -53, while `-high(128,
// 26639)` is -52. Moving a sign therefore changes results.
int high(int a, int b) {
    return a * b >> 16;
}

uint8_t saturate(int value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

int average(int a, int b) {
    return (a + b + 1) >> 1;
}

// Gives 64 times the luma, with each product cut on its own. White yields 9580 + 4880 + 1860 =
// 16320 = 64 * 255. Twice the green weight would not fit a signed 16-bit factor; the sample is
// doubled instead.
int weighted_sum(const uint8_t* bgr) {
    return high(128 * bgr[1], 19237) + high(64 * bgr[2], 19597) + high(64 * bgr[0], 7471);
}

int import_luma(const traits& is, const uint8_t* pixel) {
    // Maps 0..255 to 16..235, where 528 is 16 * 32 plus a half. For white, 16320 becomes 7008, and
    // 7536 >> 5 is 235.
    if (is.rgb && is.full_range)
        return (high(weighted_sum(pixel), 28142) + 528) >> 5;
    if (is.rgb)
        return (weighted_sum(pixel) + 32) >> 6;
    return is.vuya ? pixel[2] : is.limit(pixel[is.chroma_first], 235);
}

// From the pixel pair at `upper` and, for 4:2:0, the one at `lower`.
int import_chroma(const traits& is, bool cr, const uint8_t* upper, const uint8_t* lower) {
    if (is.rgb) {
        const auto channel = [&](const uint8_t* pair) {
            return pair[2 * cr] + pair[is.bytes + 2 * cr];
        };
        const auto sums = [&](const uint8_t* pair) {
            return weighted_sum(pair) + weighted_sum(pair + is.bytes);
        };
        int difference = 64 * channel(upper) - sums(upper);
        if (!is.from_422)
            difference = (difference >> 1) + 32 * channel(lower) - (sums(lower) >> 1);
        const int gain = is.full_range ? (cr ? 20530 : 16244) : (cr ? 23906 : 18914);
        // 8224 is 128 * 64 plus a half, so a difference of 0 gives 128. For cb of pure blue in
        // `bgr4` at 4:2:2, the difference is 64 * 510 - 2 * 1860 = 28920, and (7168 + 8224) >> 6
        // is 240.
        return (high(difference, gain) + 8224) >> 6;
    }
    if (is.vuya) {
        const int sum = upper[!cr] + upper[4 + !cr];
        return is.from_422 ? sum >> 1 : (sum + lower[!cr] + lower[4 + !cr] + 2) >> 2;
    }
    const int offset = 2 * cr + !is.chroma_first;
    return (is.limit(upper[offset], 240) + is.limit(lower[offset], 240)) >> 1;
}

struct samples {
    int luma, cb, cr;
};

void export_rgb(const traits& is, samples in, uint8_t* pixel) {
    const int u = (in.cb - 128) * 128;
    const int v = (in.cr - 128) * 128;
    // Carries 32 times the output level, with 16 as the half that rounds. Full-range luma 235
    // gives 8160 + 16, and 8176 >> 5 is 255.
    const int y = 16 + (is.full_range ? high((in.luma - 16) * 128, 19079) : 32 * in.luma);
    const auto weight = [&](int full, int studio) { return is.full_range ? full : studio; };
    pixel[0] = saturate((2 * y + 4 * high(u, weight(16525, 14192))) >> 6);
    pixel[1] =
        saturate((2 * y + high(v, weight(-26639, -22878)) - high(u, weight(12836, 11025))) >> 6);
    pixel[2] = saturate((y + high(v, weight(26150, 22458))) >> 5);
    if (is.bytes == 4)
        pixel[3] = 255;
}

// The factors are in millionths, which keeps the model out of floating point.
void export_rgb16(const traits& is, samples in, bool dithered, uint8_t* pixel) {
    const auto cut = [](int64_t value) { return static_cast<int>(value / 1'000'000); };
    // `cut` rounds towards zero and `floor` downwards. At luma 16 the -70'000 becomes 0 for blue
    // and red but -1 for green, whose sum also starts from 31 instead of 32.
    const auto floor = [&](int64_t value) { return cut(value < 0 ? value - 999'999 : value); };
    const int64_t y = in.luma - 16, u = in.cb - 128, v = in.cr - 128;
    const int blue = 32 + cut(74'521'024 * y - 70'000) + cut(129'111'552 * u);
    const int green =
        31 + floor(74'520'832 * y - 70'000) + floor(-25'072'384 * u) + floor(-52'029'952 * v);
    const int red = 32 + cut(74'520'832 * y - 70'000) + cut(102'151'680 * v);
    // Dithering adds almost a quarter of a step of the shortened channel. Level 6 (sum 416)
    // becomes 0 in five bits, but 1 when 127 is added first, as 543 >> 6 is 8.
    const auto level = [&](int sum, int dither) {
        return saturate((sum + dithered * dither) >> 6);
    };
    const int word =
        level(blue, 127) >> 3 |
        (is.six_bit_green ? (level(red, 127) & 0xF8) << 8 | (level(green, 63) & 0xFC) << 3
                          : (level(red, 127) & 0xF8) << 7 | (level(green, 127) & 0xF8) << 2);
    pixel[0] = static_cast<uint8_t>(word);
    pixel[1] = static_cast<uint8_t>(word >> 8);
}

void export_pixel(const traits& is, samples in, int x, int y, uint8_t* pixel) {
    if (is.rgb) {
        export_rgb(is, in, pixel);
    } else if (is.rgb16) {
        // In a field walk both rows of a pair get the same phase, so the pattern alternates within
        // each field: rows 2 and 3 both have phase 1.
        const int phase = is.from_422 ? 0 : is.by_field ? y >> 1 : y;
        export_rgb16(is, in, (x + phase) & 1, pixel);
    } else if (is.vuya) {
        std::ranges::copy(std::array{in.cr, in.cb, in.luma, 255}, pixel);
    } else {
        pixel[is.chroma_first] = is.limit(in.luma, 235);
        pixel[!is.chroma_first] = is.limit(x & 1 ? in.cr : in.cb, 240);
    }
}

// An output row shows the mean of two source rows, which are mostly the same one.
struct source_rows {
    std::array<int, 2> luma, chroma;
};

// `chroma_rows` is how many the source has; a field that lacks its own takes its last one.
source_rows rows_shown(const traits& is, uint32_t field_flags, int y, int rows, int chroma_rows) {
    if (is.interpolated) {
        // `rows` has to be a multiple of 4. Of 8 rows, row 3 mixes luma rows 2 and 4 and chroma
        // rows 0 and 2; row 7 has nothing below it and takes luma 6 and chroma 2 unmixed.
        const int group = y / 4;
        const bool last = group == rows / 4 - 1;
        const int below = y % 2 == 0 ? y : y == rows - 1 ? y - 1 : y + 1;
        return {{y - y % 2, below}, {2 * group, y % 4 < 2 || last ? 2 * group : 2 * group + 2}};
    }
    int luma = is.scale * y;
    int chroma = is.scale * (is.from_422 ? y : y / 2);
    if (is.by_field) {
        // Odd rows show field 1 unless 0x10 is set, even rows field 0 unless 0x20 is. Unscaled row
        // 5 shows luma 5 and chroma 3, or luma 4 and chroma 2 with 0x10.
        const int field = y % 2 ? !(field_flags & 0x10) : !!(field_flags & 0x20);
        luma = is.scale * 2 * (y / 2) + field;
        chroma = is.scale * 2 * (y / 4) + field;
        // Stepping back two rows stays in the same field: with 3 chroma rows, a request for row 3
        // gets row 1. A lone row serves both fields.
        if (chroma >= chroma_rows)
            chroma = std::max(chroma - 2, 0);
    }
    return {{luma, luma}, {chroma, chroma}};
}

int shown_sample(const traits& is, const plane& from, int x, std::array<int, 2> rows) {
    if (is.scale == 2)
        return average(from.at(2 * x, rows[0]), from.at(2 * x + 1, rows[0]));
    return average(from.at(x, rows[0]), from.at(x, rows[1]));
}

void export_rows(const conversion& how, const planes& src, int chroma_rows, uint8_t* dst,
                 ptrdiff_t dst_stride, int width, int rows) {
    const traits is(how);
    for (int y = 0; y < rows; ++y) {
        const source_rows shown = rows_shown(is, how.field_flags, y, rows, chroma_rows);
        for (int x = 0; x < width; ++x) {
            // The last pixel of an odd width reuses the last whole pair: at width 7, pixel 6 takes
            // pair 2. Width 1 has no pair and gets neutral chroma, 128.
            const int pair = std::min(x / 2, width / 2 - 1);
            const auto chroma = [&](const plane& from) {
                return pair < 0 ? 128 : shown_sample(is, from, pair, shown.chroma);
            };
            const samples in{shown_sample(is, src.luma, x, shown.luma), chroma(src.cb),
                             chroma(src.cr)};
            export_pixel(is, in, x, y, dst + y * dst_stride + x * is.bytes);
        }
    }
}

} // namespace

// With a negative stride, row 0 lies at the end of the buffer and later rows go down in memory.
plane::plane(int row_bytes, int rows, ptrdiff_t row_stride, guarded_end guarded)
    : stride(row_stride), buffer_(span_of(row_bytes, rows, stride), guarded),
      first_(stride < 0 && rows > 0 ? buffer_.end() - row_bytes : buffer_.data()) {
    std::ranges::generate(buffer_, random_byte);
}

// `first_` gets the same offset in the new buffer; copying the pointer itself would send writes to
// the other plane.
plane::plane(const plane& other)
    : stride(other.stride), buffer_(other.buffer_.size()),
      first_(buffer_.data() + (other.first_ - other.buffer_.data())) {
    std::ranges::copy(other.buffer_, buffer_.data());
}

// Gaps between rows count, which is how stray writes are caught; strides are not compared.
bool plane::operator==(const plane& other) const {
    return std::ranges::equal(buffer_, other.buffer_);
}

planes::planes(int width, int height, int chroma_width, int chroma_height, ptrdiff_t luma_stride,
               guarded_end guarded)
    : luma(width, height, luma_stride, guarded),
      cb(chroma_width, chroma_height, luma_stride >> 1, guarded),
      cr(chroma_width, chroma_height, luma_stride >> 1, guarded) {}

int conversion::pixel_bytes() const {
    return has("bgr4 r32c vuya", layout) ? 4 : has("bgr3 r24c", layout) ? 3 : 2;
}

int conversion::scale() const {
    return has(walk, "half") ? 2 : 1;
}

int conversion::covered_rows(int height) const {
    // Height 7 covers 7 rows in 4:2:2, 4 in a field or interpolated walk and 6 otherwise.
    const int group = has(walk, "422") ? 1 : has(walk, "field") || has(walk, "interp") ? 4 : 2;
    return std::max(height, 0) / group * group;
}

int conversion::chroma_rows(int luma_rows) const {
    return has(walk, "422") ? luma_rows : luma_rows / 2;
}

void import_pixels(const conversion& how, const uint8_t* src, ptrdiff_t src_pitch,
                   const planes& dst, int width, int height) {
    const traits is(how);
    const auto pixel = [&](int x, int y) { return src + y * src_pitch + x * is.bytes; };
    const int rows = how.covered_rows(height);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width / 2 * 2; ++x)
            dst.luma.at(x, y) = saturate(import_luma(is, pixel(x, y)));
    for (int y = 0; y < how.chroma_rows(rows); ++y) {
        // Chroma row 3 comes from rows 6 and 7 in a frame walk, but from 5 and 7 in a field walk,
        // where both belong to the odd field.
        const int upper = is.from_422 ? y : is.by_field ? y / 2 * 4 + y % 2 : 2 * y;
        const int lower = upper + (is.from_422 ? 0 : is.by_field ? 2 : 1);
        for (int x = 0; x < width / 2; ++x)
            for (const bool cr : {false, true})
                (cr ? dst.cr : dst.cb).at(x, y) =
                    saturate(import_chroma(is, cr, pixel(2 * x, upper), pixel(2 * x, lower)));
    }
}

void export_pixels(const conversion& how, const planes& src, uint8_t* dst, ptrdiff_t dst_stride,
                   int width, int height) {
    // The huge row count turns off the fallback for missing chroma rows, so `src` must have each
    // row that is shown.
    export_rows(how, src, std::numeric_limits<int>::max(), dst, dst_stride, width,
                how.covered_rows(height));
}

void export_picture(const conversion& how, const planes& src, int source_height, uint8_t* dst,
                    ptrdiff_t dst_stride, int width, int height) {
    // The interpolated walk needs whole groups of four; the others show the full height, with the
    // fallback for a field that lacks its chroma row.
    const int rows = has(how.walk, "interp") ? how.covered_rows(height) : height;
    export_rows(how, src, (source_height + 1) / 2, dst, dst_stride, width, rows);
}

} // namespace zentra::model
