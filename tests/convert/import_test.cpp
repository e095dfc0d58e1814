/*
 * Checks picture import against expectations computed sample by sample. A typical test makes
 * target planes filled with pseudo-random bytes, copies them to `expected`, writes the wanted
 * picture into the copy through the model, runs the import on the first set and compares the two.
 * The copy has to be made before the import runs. The comparison also takes in bytes that the
 * import should leave alone, so a stray write fails just as a wrong sample does.
 */
#include "convert/import.h"
#include "convert/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zentra {
namespace {

using enum import_chroma_mode;
using model::fourcc;

// Chroma has half the luma width; it keeps the full height in 4:2:2 and half of it, rounded down,
// otherwise. A 48 x 11 target has 24 x 11 or 24 x 5 chroma samples.
model::planes make_planes(int width, int height, import_chroma_mode mode) {
    return {width, height, width / 2, mode == to_422 ? height : height / 2, width};
}

// Passes the stride as the width too, which holds for planes from `make_planes` but not for padded
// ones.
import_target target_of(const model::planes& planes, int height) {
    return {planes.origins(), planes.luma.stride, static_cast<int>(planes.luma.stride), height};
}

// A planar host picture in one piece of memory.
struct planar_picture {
    int width, height, pitch;
    // One row of bytes: luma, then two chroma planes with half the pitch and half the height, both
    // rounded down. Height 5 at pitch 32 takes 160 + 2 * 16 * 2 = 224 bytes.
    model::plane bytes{pitch * height + 2 * (pitch / 2) * (height / 2), 1, 0};

    import_source source(const char* code) const {
        return {bytes.row(0), pitch, width, height, fourcc(code)};
    }
    int luma(int x, int y) const { return bytes.at(y * pitch + x, 0); }
    int chroma(int plane, int x, int y) const {
        return bytes.at(pitch * height + (plane * (height / 2) + y) * (pitch / 2) + x, 0);
    }
};

// Each output chroma row lies a quarter of the way from the first source row to the second.
using row_mix = std::vector<std::pair<int, int>>;

TEST(import, planar_layouts_are_cropped_centred_and_resampled) {
    const struct {
        const char* code;
        int width, height, pitch;
        import_options options;
        // One entry for each expected chroma row. In the last two cases both rows of a mix come
        // from the same field: output row 3 is {1, 3} with four source rows, but with three there
        // is no row 3 and it becomes {1, 1}.
        row_mix chroma;
    } cases[] = {
        {"I420", 32, 4, 32, {to_420, true, false}, {{0, 0}, {1, 1}}},
        {"YV12", 27, 5, 32, {to_420, false, false}, {{0, 0}, {1, 1}}},
        {"I420", 38, 14, 41, {to_420, true, false}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"I420", 32, 0, 32, {to_420, true, false}, {}},
        {"I420", 32, 1, 32, {to_422, true, false}, {}},
        {"YV12", 32, 5, 32, {to_422, true, false}, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"I420", 32, 2, 32, {to_422, false, false}, {{0, 0}, {0, 0}}},
        {"I420",
         32,
         6,
         32,
         {to_422, false, false},
         {{0, 0}, {1, 1}, {0, 2}, {1, 1}, {2, 0}, {1, 1}}},
        {"I420",
         36,
         8,
         36,
         {to_422, false, false},
         {{0, 0}, {1, 1}, {0, 2}, {1, 3}, {2, 0}, {3, 1}, {2, 2}, {3, 3}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        const planar_picture host{test.width, test.height, test.pitch};
        const model::planes planes = make_planes(32, 10, test.options.chroma_mode);
        const model::planes expected = planes;
        const plane_extent luma{std::min(test.width, 32), std::min(test.height, 10)};
        const plane_extent chroma{luma.width / 2, static_cast<int>(test.chroma.size())};
        // Cropping is centred across but starts at the top row. Width 38 gives offset 3 for luma
        // and 3 / 2 = 1 for chroma.
        const int offset = (test.width - luma.width) / 2;
        model::fill(expected.luma, luma.width, luma.height,
                    [&](int x, int y) { return host.luma(offset + x, y); });
        // YV12 stores cr first, so plane 1 goes to cb when the code begins with 'Y' and plane 0
        // does otherwise.
        for (const int plane : {0, 1})
            model::fill(plane == (test.code[0] == 'Y') ? expected.cb : expected.cr, chroma.width,
                        chroma.height, [&](int x, int y) {
                            const auto [nearer, farther] = test.chroma[y];
                            return (3 * host.chroma(plane, offset / 2 + x, nearer) +
                                    host.chroma(plane, offset / 2 + x, farther) + 2) /
                                   4;
                        });

        const import_result result =
            import_source_centred(target_of(planes, 10), host.source(test.code), test.options);
        EXPECT_EQ(result.status, import_done);
        EXPECT_EQ(result.luma, luma);
        EXPECT_EQ(result.chroma, chroma);
        EXPECT_TRUE(planes == expected);
    }
}

// Equal pitches and sizes would allow one copy of each plane, but the host's padding stays out.
TEST(import, a_planar_copy_leaves_the_row_padding_alone) {
    // The last four bytes of each 40-byte luma row, and the last two of each chroma row, keep
    // their random values in `expected`, so one copy of 240 luma bytes would be noticed.
    const planar_picture host{36, 6, 40};
    const model::planes planes(40, 6, 20, 3, 40);
    const model::planes expected = planes;
    model::fill(expected.luma, 36, 6, [&](int x, int y) { return host.luma(x, y); });
    model::fill(expected.cb, 18, 3, [&](int x, int y) { return host.chroma(0, x, y); });
    model::fill(expected.cr, 18, 3, [&](int x, int y) { return host.chroma(1, x, y); });

    const import_result result = import_source_picture(
        {planes.origins(), 40, 36, 6}, host.source("I420"), {to_420, true, false}, 0);
    EXPECT_EQ(result.luma, (plane_extent{36, 6}));
    EXPECT_TRUE(planes == expected);
}

// The source is bottom-up, taller than the frame, and wider by an odd number of pairs.
TEST(import, packed_layouts_reach_their_kernels_on_a_whole_pair) {
    const std::pair<const char*, const char*> layouts[] = {
        {"BGR4", "bgr4"}, {"BGRA", "bgr4"},     {"R32C", "r32c"},    {"BGR3", "bgr3"},
        {"R24C", "r24c"}, {"VUYA", "vuya"},     {"YUY2", "yuy2"},    {"YUYV", "yuy2"},
        {"UYVY", "uyvy"}, {"YuYv", "yuyv_raw"}, {"UyVy", "uyvy_raw"}};
    const struct {
        const char* walk;
        import_options options;
        // Height 11 holds 10 rows in groups of two and 8 in groups of four; 4:2:2 takes rows
        // singly.
        int luma_rows, chroma_rows;
    } walks[] = {{"420_frame", {to_420, true, false}, 10, 5},
                 {"420_field", {to_420, false, false}, 8, 4},
                 {"422", {to_422, false, false}, 11, 11}};
    for (const auto& [code, layout] : layouts)
        for (const auto& walk : walks) {
            SCOPED_TRACE(std::string(code) + " " + walk.walk);
            const model::conversion how{layout, walk.walk};
            const int bytes = how.pixel_bytes();
            const model::plane host(54 * bytes, 13, -54 * bytes);
            const model::planes planes = make_planes(48, 11, walk.options.chroma_mode);
            const model::planes expected = planes;
            // Centring 48 in 54 columns skips 3 pixels. In the two-byte layouts a pair of pixels
            // shares its chroma, so the start moves back to 2; an odd start would exchange cb and
            // cr.
            model::import_pixels(how, &host.at((bytes == 2 ? 2 : 3) * bytes, 0), host.stride,
                                 expected, 48, 11);

            const import_result result = import_source_centred(
                target_of(planes, 11), {host.row(0), host.stride, 54, 13, fourcc(code)},
                walk.options);
            EXPECT_EQ(result.luma, (plane_extent{48, walk.luma_rows}));
            EXPECT_EQ(result.chroma, (plane_extent{24, walk.chroma_rows}));
            EXPECT_TRUE(planes == expected);
        }
}

// A picture of an even number of rows, with the odd ones interpolated.
auto from_even_rows(int rows, auto sample) {
    // An even row is paired with itself and comes out unchanged. An odd one is the rounded-up mean
    // of its neighbours, except that the last repeats the row above: with `rows` 8, row 3 mixes 2
    // and 4, and row 7 takes 6 twice.
    return [=](int x, int y) {
        return (sample(x, y & ~1) + sample(x, std::min((y + 1) & ~1, rows - 2)) + 1) / 2;
    };
}

// Height 486 has this shape: half of it is odd.
TEST(import, a_single_field_is_rebuilt_from_converted_rows_only) {
    constexpr int width = 21, height = 10;
    const model::plane host(2 * width, height, 2 * width);
    const auto luma = [&](int x, int y) { return host.at(2 * x, y); };

    for (const import_chroma_mode mode : {to_420, to_422}) {
        // Ten rows hold two whole groups of four for 4:2:0, so 8 are converted; 4:2:2 takes all
        // ten.
        const int rows = mode == to_420 ? 8 : 10;
        const int chroma_rows = mode == to_420 ? 4 : 10;
        const model::planes planes = make_planes(32, 16, mode);
        const model::planes expected = planes;
        model::fill(expected.luma, 20, rows, from_even_rows(rows, luma));
        for (const int byte : {1, 3})
            model::fill(byte == 1 ? expected.cb : expected.cr, 10, chroma_rows,
                        from_even_rows(chroma_rows, [&](int x, int y) {
                            const auto sample = [&](int row) { return host.at(4 * x + byte, row); };
                            // Here y is even, so 4:2:0 averages two rows of the same field: row 2
                            // takes source rows 4 and 6. This mean is cut, not rounded, before odd
                            // rows are interpolated from it.
                            return mode == to_422 ? sample(y)
                                                  : (sample(2 * y) + sample(2 * y + 2)) / 2;
                        }));

        const import_result result = import_source_centred(
            target_of(planes, 16), {host.row(0), host.stride, width, height, fourcc("YuYv")},
            {mode, false, true});
        EXPECT_EQ(result.luma, (plane_extent{20, rows}));
        EXPECT_EQ(result.chroma, (plane_extent{10, chroma_rows}));
        EXPECT_TRUE(planes == expected);
    }
}

// The first six rows are interpolated as an even picture, in which row 5 repeats row 4 instead of
// mixing in row 6; row 6 is carried over. Of three chroma rows, row 1 likewise repeats row 0.
TEST(import, a_planar_single_field_keeps_its_odd_last_row) {
    const planar_picture host{16, 7, 16};
    const model::planes planes = make_planes(16, 7, to_420);
    import_source_centred(target_of(planes, 7), host.source("I420"), {to_420, false, true});
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(planes.luma.at(x, 3), (host.luma(x, 2) + host.luma(x, 4) + 1) / 2);
        EXPECT_EQ(planes.luma.at(x, 5), host.luma(x, 4));
        EXPECT_EQ(planes.luma.at(x, 6), host.luma(x, 6));
        EXPECT_EQ(planes.cr.at(x, 1), host.chroma(1, x, 0));
    }
}

TEST(import, what_cannot_be_converted_is_neither_read_nor_written) {
    // Holds no bytes, so a conversion that looked at a sample would read outside the buffer.
    const guarded_buffer nothing(0);
    const uint8_t* const wild = nothing.data();
    const struct {
        import_source source;
        import_chroma_mode mode = to_420;
        // The defaults describe a refusal. The last case alone expects success: with chroma mode
        // `none` the import is done without converting anything. A negative pitch is refused for
        // YV12, though packed sources may run bottom-up.
        import_status status = import_refused;
    } cases[] = {
        {{wild, 64, 16, 16, fourcc("ARGB")}},
        {{wild, 64, 16, 16, fourcc("R565")}},
        {{wild, 64, 16, 16, 0}, none},
        {{wild, 64, 16, 16, fourcc("BGR4")}, to_444},
        {{wild, 16, 16, 16, fourcc("I420")}, to_444},
        {{nullptr, 64, 16, 16, fourcc("BGR4")}},
        {{wild, 64, -16, 16, fourcc("BGR4")}},
        {{wild, 32, 16, -16, fourcc("UYVY")}},
        {{wild, 0, 16, 16, fourcc("I420")}},
        {{wild, -16, 16, 16, fourcc("YV12")}},
        {{wild, 64, 16, 16, fourcc("BGR4")}, none, import_done},
    };
    const model::planes planes = make_planes(16, 16, to_422);
    const model::planes before = planes;
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        const import_result result =
            import_source_centred(target_of(planes, 16), test.source, {test.mode, true, true});
        EXPECT_EQ(result.status, test.status);
        EXPECT_EQ(result.luma, plane_extent{});
        EXPECT_TRUE(planes == before);
    }
}

} // namespace
} // namespace zentra
