/*
 * Tries each row converter, and its MMX twin where it has one, against a double-precision model,
 * against the twin and on a few fixed colours. The layout strings drive the first two: their
 * letters tell the model which byte is which channel, both when it reads a source pixel and when a
 * converted one is checked. Noise in buffers of the exact size tests values and bounds, a sweep of
 * 65536 pixels compares the twins, and literal bytes pin the results without the model.
 */
#include "blockio/row_converters.h"

#include "blockio/models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string_view>

namespace zentra::blockio {
namespace {

using model::bytes;

// A layout is spelled as the bytes of a pixel pair, with U for Cb and V for Cr; "5" and "6" stand
// for the bytes of 16-bit words with that many bits of green.
constexpr std::string_view bgr24 = "BGRBGR", bgr32 = "BGRABGRA", argb32 = "ARGBARGB",
                           vuya = "VUYAVUYA", yuy2 = "YUYV", uyvy = "UYVY", rgb565 = "6666",
                           rgb555 = "5555";

// Half the length of a layout is its bytes per pixel: 2 for yuy2, 3 for bgr24. A null mmx means
// that there is no twin, and the tests pass over it.
struct conversion {
    std::string_view from, to;
    row_convert_fn plain, mmx = nullptr;
};

// Conversions from or to argb32 have no twin. Two tests walk this table, so an entry here is all
// that a converter between these layouts needs to be tried.
const conversion conversions[] = {{bgr32, vuya, row_bgr32_to_vuya, row_bgr32_to_vuya_mmx},
                                  {argb32, vuya, row_argb32_to_vuya},
                                  {bgr32, yuy2, row_bgr32_to_yuy2, row_bgr32_to_yuy2_mmx},
                                  {argb32, yuy2, row_argb32_to_yuy2},
                                  {bgr32, uyvy, row_bgr32_to_uyvy, row_bgr32_to_uyvy_mmx},
                                  {argb32, uyvy, row_argb32_to_uyvy},
                                  {bgr24, yuy2, row_bgr24_to_yuy2, row_bgr24_to_yuy2_mmx},
                                  {bgr24, uyvy, row_bgr24_to_uyvy, row_bgr24_to_uyvy_mmx},
                                  {bgr32, rgb565, row_bgr32_to_rgb565, row_bgr32_to_rgb565_mmx},
                                  {argb32, rgb565, row_argb32_to_rgb565},
                                  {bgr32, rgb555, row_bgr32_to_rgb555, row_bgr32_to_rgb555_mmx},
                                  {argb32, rgb555, row_argb32_to_rgb555},
                                  {vuya, bgr32, row_vuya_to_bgr32, row_vuya_to_bgr32_mmx},
                                  {vuya, argb32, row_vuya_to_argb32},
                                  {yuy2, bgr32, row_yuy2_to_bgr32, row_yuy2_to_bgr32_mmx},
                                  {yuy2, argb32, row_yuy2_to_argb32},
                                  {uyvy, bgr32, row_uyvy_to_bgr32, row_uyvy_to_bgr32_mmx},
                                  {uyvy, argb32, row_uyvy_to_argb32},
                                  {yuy2, bgr24, row_yuy2_to_bgr24, row_yuy2_to_bgr24_mmx},
                                  {uyvy, bgr24, row_uyvy_to_bgr24, row_uyvy_to_bgr24_mmx},
                                  {vuya, bgr24, row_vuya_to_bgr24, row_vuya_to_bgr24_mmx},
                                  {vuya, rgb565, row_vuya_to_rgb565, row_vuya_to_rgb565_mmx},
                                  {vuya, rgb555, row_vuya_to_rgb555, row_vuya_to_rgb555_mmx},
                                  {vuya, uyvy, row_vuya_to_uyvy, row_vuya_to_uyvy_mmx},
                                  {vuya, yuy2, row_vuya_to_yuy2, row_vuya_to_yuy2_mmx},
                                  {uyvy, vuya, row_uyvy_to_vuya, row_uyvy_to_vuya_mmx},
                                  {yuy2, vuya, row_yuy2_to_vuya, row_yuy2_to_vuya_mmx}};

using pixel = std::map<char, double>;

// The 16-bit layouts count as RGB as well, since their digits include no Y.
bool is_rgb(std::string_view layout) {
    return layout.find('Y') == std::string_view::npos;
}

// Gives pixel x in both colour models, keyed by letter. The computed values are neither rounded
// nor clamped, so that a caller can average them first and clamp last.
pixel pixel_at(std::string_view layout, const bytes& row, size_t x) {
    const size_t size = layout.size() / 2;
    // These stand in for what the source lacks: alpha, and the Cr of an odd row. In yuy2, 7 pixels
    // take 14 bytes, so the V of the last pair would be at 15 and fails the size test below.
    pixel result{{'A', 255}, {'V', 128}};
    for (size_t at = 0; at < layout.size(); ++at) {
        // Both pixels of a pair read the same U and V in a 2-byte layout. Any other byte counts
        // only for the pixel in whose half of the layout it stands.
        const bool shared = size == 2 && layout[at] != 'Y';
        if (const size_t index = x / 2 * 2 * size + at;
            index < row.size() && (shared || at / size == x % 2))
            result[layout[at]] = row[index];
    }
    // The other colour model, by ITU-R BT.601 in double precision.
    if (is_rgb(layout)) {
        const double luma = 0.299 * result['R'] + 0.587 * result['G'] + 0.114 * result['B'];
        result['Y'] = 16 + luma * 219 / 255;
        result['U'] = 128 + (result['B'] - luma) / 1.772 * 224 / 255;
        result['V'] = 128 + (result['R'] - luma) / 1.402 * 224 / 255;
    } else {
        // Luma below 16 is taken for black, so a Y of 10 gives 0 and not -7.
        const double luma = std::max(result['Y'] - 16, 0.0) * 255 / 219;
        result['B'] = luma + (result['U'] - 128) * 1.772 * 255 / 224;
        result['R'] = luma + (result['V'] - 128) * 1.402 * 255 / 224;
        // Green needs the unclamped red and blue. With Y, U and V all 16 they are about -179 and
        // -226, and green is 135; had they been clamped to 0 first, green would be 0 too.
        result['G'] = (luma - 0.299 * result['R'] - 0.114 * result['B']) / 0.587;
    }
    return result;
}

// A sample that changes its colour model may miss the real value by a little more than rounding
// alone would, which also keeps twins within 1 of each other. Any other sample is exact.
void expect_row(const conversion& tried, const bytes& source, const uint8_t* row, size_t count) {
    // Two whole numbers within 0.7 of the same value are at most 1.4 apart, and so differ by 1 at
    // most.
    const double tolerance = is_rgb(tried.from) == is_rgb(tried.to) ? 0 : 0.7;
    const size_t size = tried.to.size() / 2;
    for (size_t x = 0; x < count; ++x, row += size) {
        pixel own = pixel_at(tried.from, source, x);
        // A level stands for the step values that begin with it, so dropped low bits must be cut
        // and not rounded: with a step of 8, a blue of 15 passes as 8 but fails as 16.
        const auto check = [&](char name, int level, int step = 1) {
            const double real = std::clamp(own[name], 0.0, 255.0);
            EXPECT_TRUE(real >= level - tolerance && real <= level + step - 1 + tolerance)
                << name << " of pixel " << x << " is " << level << ", not " << real;
        };
        if (tried.to == rgb565 || tried.to == rgb555) {
            const int word = row[0] + 256 * row[1], green_bits = tried.to[0] - '0';
            // Six bits of green go in steps of 4, five bits in steps of 8.
            const int green_step = 256 >> green_bits;
            check('B', word % 32 * 8, 8);
            // The remainder removes the red bits, which stand above the green.
            check('G', (word >> 5) * green_step % 256, green_step);
            // Nothing is masked off here, so a set top bit in rgb555 makes the level 256 or more
            // and fails.
            check('R', (word >> (5 + green_bits)) * 8, 8);
            continue;
        }
        // A pair shares the mean of its chroma. The partner of 4 is 5 and that of 5 is 4, but the
        // last pixel of an odd row is its own partner and keeps its own chroma.
        if (size == 2) {
            pixel partner = pixel_at(tried.from, source, std::min(x ^ 1, count - 1));
            for (const char name : {'U', 'V'}) {
                const double mean = (own[name] + partner[name]) / 2;
                // Within a colour model the mean is exact and rounds down, so 101 and 102 give
                // 101. Otherwise it stays a real number, and the tolerance allows for the
                // rounding.
                own[name] = tolerance == 0 ? std::floor(mean) : mean;
            }
        }
        for (size_t at = 0; at < size; ++at)
            check(tried.to[x % 2 * size + at], row[at]);
    }
}

TEST(row_converters, follow_bt601_and_touch_exactly_their_pixels) {
    for (const conversion& tried : conversions) {
        // The odd counts end in half a pair, which the 2-byte layouts must handle without its
        // other half.
        for (const size_t count : {1, 2, 7, 16, 31, 401}) {
            const auto first = model::noise().begin() + count;
            const bytes source(first, first + count * tried.from.size() / 2);
            const guarded_buffer src(source.size());
            std::ranges::copy(source, src.data());
            for (const row_convert_fn convert : {tried.plain, tried.mmx}) {
                if (!convert)
                    continue;
                SCOPED_TRACE(testing::Message()
                             << count << " of " << tried.from << " to " << tried.to
                             << (convert == tried.mmx ? " by MMX" : ""));
                const guarded_buffer dst(count * tried.to.size() / 2);
                // A count of zero or less must touch nothing, and here both pointers already stand
                // at the end of their buffers.
                convert(0, dst.end(), src.end(), 0);
                convert(0, dst.end(), src.end(), -5);
                convert(0, dst.data(), src.data(), static_cast<int32_t>(count));
                // MMX registers overlap the x87 stack, so a converter that leaves them in use
                // spoils later floating point. This comes before expect_row, which computes in
                // doubles.
                ASSERT_TRUE(floating_point_works());
                expect_row(tried, source, dst.data(), count);
            }
        }
    }
}

// Two channels run through every pair of levels and a third follows along, so that the twins meet
// every corner of the colour space, the saturated ones included.
bytes every_level_pair(std::string_view layout, int pixels) {
    const size_t size = layout.size() / 2;
    bytes row(pixels * size);
    for (int x = 0; x < pixels; ++x) {
        // Both pixels of a pair must derive their chroma from the same number, as they share one U
        // and one V.
        const int pair_start = size == 2 ? x & ~1 : x;
        for (size_t at = 0; at < size; ++at) {
            const char name = layout[x % 2 * size + at];
            const int own = name == 'Y' ? x : pair_start;
            // The cast below keeps the low byte. In bgr32, pixel 0x1234 gets a blue of 0x34, a
            // green of 0x12 and a red of 52 * 7 + 13 = 377, stored as 121.
            const int level = name == 'B' || name == 'U'   ? own
                              : name == 'G' || name == 'Y' ? own >> 8
                                                           : own * 7 + 13;
            row[x * size + at] = static_cast<uint8_t>(level);
        }
    }
    return row;
}

TEST(row_converters, mmx_twins_are_within_1_and_exact_within_a_colour_model) {
    // Enough for each value of the low byte to meet each value of the high one.
    constexpr int pixels = 1 << 16;
    for (const conversion& tried : conversions) {
        if (!tried.mmx)
            continue;
        SCOPED_TRACE(testing::Message() << tried.from << " to " << tried.to);
        const bytes source = every_level_pair(tried.from, pixels);
        bytes plain(pixels * tried.to.size() / 2), mmx(plain.size());
        tried.plain(0, plain.data(), source.data(), pixels);
        tried.mmx(0, mmx.data(), source.data(), pixels);
        const int most = is_rgb(tried.from) == is_rgb(tried.to) ? 0 : 1;
        if (tried.to == rgb565 || tried.to == rgb555) {
            const int green_bits = tried.to[0] - '0';
            // Fields are compared one by one because a carry would distort the bytes: greens of 7
            // and 8 differ by 1, yet their words are 0x00E0 and 0x0100.
            const int shifts[] = {0, 5, 5 + green_bits}, masks[] = {31, (1 << green_bits) - 1, 31};
            for (size_t at = 0; at < plain.size(); at += 2) {
                const int plain_word = plain[at] + 256 * plain[at + 1];
                const int mmx_word = mmx[at] + 256 * mmx[at + 1];
                for (int field = 0; field < 3; ++field)
                    ASSERT_LE(std::abs((plain_word >> shifts[field] & masks[field]) -
                                       (mmx_word >> shifts[field] & masks[field])),
                              most)
                        << "pixel " << at / 2;
            }
            continue;
        }
        for (size_t at = 0; at < plain.size(); ++at)
            ASSERT_LE(std::abs(plain[at] - mmx[at]), most) << "byte " << at;
    }
}

TEST(row_converters, known_colours) {
    // Red and blue share a mean chroma in the first case, alpha is carried over in the second, and
    // the third drives channels past both ends of the range.
    const struct {
        row_convert_fn plain, mmx;
        bytes from, to;
    } cases[] = {
        {row_bgr24_to_yuy2, row_bgr24_to_yuy2_mmx, {0, 0, 255, 255, 0, 0}, {81, 165, 41, 175}},
        {row_bgr32_to_vuya,
         row_bgr32_to_vuya_mmx,
         {0, 255, 0, 1, 255, 255, 255, 2},
         {34, 54, 145, 1, 128, 128, 235, 2}},
        {row_vuya_to_bgr24,
         row_vuya_to_bgr24_mmx,
         {16, 16, 16, 0, 128, 255, 128, 0},
         {0, 135, 0, 255, 81, 130}}};
    for (const auto& [plain, mmx, from, to] : cases) {
        for (const row_convert_fn convert : {plain, mmx}) {
            bytes result(to.size());
            convert(0, result.data(), from.data(), 2);
            EXPECT_EQ(result, to);
        }
    }
}

} // namespace
} // namespace zentra::blockio
