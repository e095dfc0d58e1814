/*
 * Checks the frame writer, which turns macroblock samples into host pixels, against a model that
 * rebuilds single lines. The coded picture is noise derived from each macroblock's position, so
 * sample() can look up any value without storing a picture. picture_line() gathers samples, widens
 * them where needed and passes each pixel to append(), which applies the colour arithmetic of the
 * layout. written_frame constructs a writer, binds it and puts all macroblocks; the caller then
 * runs finish or convert_rows where lines are still pending. Further tests cover borders, bands,
 * rebinding and a round trip through the reader.
 */
#include "blockio/frame_writer.h"

#include "blockio/frame_reader.h"
#include "blockio/models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zentra::blockio {
namespace {

using namespace model;

enum class pixels { vuya, uyvy, yuy2, bgr_full, bgr_studio, rgb555, rgb565 };

// One host layout under test. black is the four-byte pattern of a border line and stays zero for
// the B, G, R and 16-bit layouts. Its luma is 0, not 16.
struct output {
    const char* name;
    frame_writer_new_fn construct;
    pixels kind;
    int pixel_bytes;
    std::array<uint8_t, 4> black = {};
};

const output outputs[] = {
    {"uyvy", frame_writer_new_uyvy, pixels::uyvy, 2, {128, 0, 128, 0}},
    {"uyvy_alt", frame_writer_new_uyvy_alt, pixels::uyvy, 2, {128, 0, 128, 0}},
    {"yuy2", frame_writer_new_yuy2, pixels::yuy2, 2, {0, 128, 0, 128}},
    {"yuy2_alt", frame_writer_new_yuy2_alt, pixels::yuy2, 2, {0, 128, 0, 128}},
    {"ayuv", frame_writer_new_ayuv, pixels::vuya, 4, {128, 128, 0, 255}},
    {"ayuv_alt", frame_writer_new_ayuv_alt, pixels::vuya, 4, {128, 128, 0, 255}},
    {"bgr24", frame_writer_new_bgr24, pixels::bgr_full, 3},
    {"bgr24_studio", frame_writer_new_bgr24_studio, pixels::bgr_studio, 3},
    {"bgr32", frame_writer_new_bgr32, pixels::bgr_full, 4},
    {"bgr32_studio", frame_writer_new_bgr32_studio, pixels::bgr_studio, 4},
    {"rgb555", frame_writer_new_rgb555, pixels::rgb555, 2},
    {"rgb565", frame_writer_new_rgb565, pixels::rgb565, 2}};

// Colour

struct pixel {
    int luma, cb, cr;
    bool dithered = false;
};

using channels = std::array<int, 3>; // B, G, R

// Integer conversion for the 24-bit and 32-bit layouts. Luma is held at 32 times its level with 16
// added to round; blue and green double it to reach 64 times. Grey 86 at full range gives 2608 +
// 16 = 2624, and 2624 >> 5 is 82.
channels by_arithmetic(const pixel& from, bool full) {
    // Multiplying by 128 first keeps 1/512 of a weight unit in play, and the shift rounds negative
    // products down.
    const auto times = [](int level, int weight) { return level * 128 * weight >> 16; };
    const int cb = from.cb - 128, cr = from.cr - 128;
    const int luma = (full ? times(from.luma - 16, 19079) : 32 * from.luma) + 16;
    const int green = times(cr, full ? -26639 : -22878) - times(cb, full ? 12836 : 11025);
    return {clip((2 * luma + 4 * times(cb, full ? 16525 : 14192)) >> 6),
            clip((2 * luma + green) >> 6), clip((luma + times(cr, full ? 26150 : 22458)) >> 5)};
}

// Conversion for the 16-bit layouts and for full-range B, G, R at width 480. Results are at 64
// times scale, with the dither offset added before the shift. Green lacks the extra 1 of blue and
// red, so grey 86 gives 5248 >> 6 = 82 for those but 5247 >> 6 = 81 for green.
channels by_table(const pixel& from, const channels& offset) {
    const auto down = [](double value) { return static_cast<int>(std::floor(value)); };
    const int cb = from.cb - 128, cr = from.cr - 128, y = from.luma;
    const int luma = down(74.52083 * (y - 16) + 30.927);
    // At these luma levels blue comes out one step higher than the formula gives, before the
    // shift.
    const bool bluer = y <= 16 || y == 91 || y == 139 || y == 187 || y == 210 || y == 235;
    // The blue and red chroma terms are cut towards zero by the cast, while the green ones are
    // rounded down. Swapping the two changes results for negative chroma.
    return {clip((luma + bluer + 1 + static_cast<int>(129.1119 * cb) + offset[0]) >> 6),
            clip((luma + down(-25.07237 * cb) + down(-52.02993 * cr) + offset[1]) >> 6),
            clip((luma + (y <= 16) + 1 + static_cast<int>(102.1517 * cr) + offset[2]) >> 6)};
}

void append(bytes& line, const output& layout, const pixel& from, bool half_direct_720) {
    // In two-byte layouts an even pixel starts at a multiple of four bytes and carries Cb, an odd
    // one Cr. The line must therefore be built from its first pixel, in order.
    const int chroma = line.size() % 4 ? from.cr : from.cb;
    std::array<int, 4> values{from.cr, from.cb, from.luma, 255};
    if (layout.kind == pixels::uyvy) {
        values = {chroma, from.luma};
    } else if (layout.kind == pixels::yuy2) {
        values = {from.luma, chroma};
    } else if (layout.pixel_bytes == 2) {
        // rgb565 gives green one more bit, so green is shifted by 2 instead of 3, red moves up one
        // place and the green dither is halved to 63.
        const int extra = layout.kind == pixels::rgb565;
        const auto [blue, green, red] =
            by_table(from, from.dithered ? channels{127, 127 >> extra, 127} : channels{});
        // Luma 21 without colour gives 6, 6, 6 undithered, hence word 0 in rgb555. Dithered it
        // gives 8, 8, 8 and 1 + 32 + 1024 = 0x0421, stored low byte first.
        const int word = blue / 8 + (green >> (3 - extra)) * 32 + red / 8 * (1024 << extra);
        values = {word % 256, word / 256};
    } else if (layout.kind != pixels::vuya) {
        const bool full = layout.kind == pixels::bgr_full;
        const auto [blue, green, red] =
            full && half_direct_720 ? by_table(from, {}) : by_arithmetic(from, full);
        // The fourth byte is 255 except on the width 480 path, where it is 0. Three-byte layouts
        // drop it.
        values = {blue, green, red, half_direct_720 ? 0 : 255};
    }
    for (int at = 0; at < layout.pixel_bytes; ++at)
        line.push_back(static_cast<uint8_t>(values[at]));
}

// Geometry

struct path {
    int type_code;
    sampling kind;
    bool half, letterbox;
    int coded_width, coded_height;
    int width, height; // of the frame
    int top = 0;       // border lines above the picture

    // The half flag alone is not enough: pictures of 1080 lines and frames 960 wide keep full-size
    // samples.
    bool halves() const { return half && coded_height != 1080 && width != 960; }
    // Letterboxing drops lines only in half-size output, and not for 4:2:2.
    bool squeezes() const { return half && letterbox && kind != sampling::sd_422; }
    // Width of the picture before any stretching to the frame. Half of 960 is 480, which a
    // 640-wide frame then widens.
    int unwidened() const { return halves() ? coded_width / 2 : coded_width; }

    // A squeezed picture keeps 6 or 7 of every 8 half-size lines: 576 coded lines give 216 in
    // 4:2:0 and 252 in 4:1:1.
    int picture_lines() const {
        if (squeezes())
            return coded_height * (kind == sampling::sd_420 ? 6 : 7) / 16;
        return halves() ? coded_height / 2 : coded_height;
    }
};

// The coded picture of every test is noise.
const uint8_t* blocks_of(const area& mb) {
    // The start depends on the position alone, so writer and model see the same bytes. Holding
    // back 512 leaves room for a whole macroblock after any start.
    return &noise()[(mb.x * 37 + mb.y * 1009) % (noise().size() - 512)];
}

// Luma (0), Cb (1) or Cr (2) of a pixel, in the coordinates of the picture at the writer's size.
int sample(const path& route, int which, int x, int y) {
    const int scale = route.halves() ? 2 : 1;
    // Half-size coordinates are doubled to find the macroblock and the byte, then the place inside
    // the 8x8 block is halved again. Offset 52, row 6 and column 4, becomes row 3 and column 2.
    const area mb = macroblock_at(route.kind, x * scale, y * scale);
    const int at = offsets_of(route.kind, x * scale, y * scale)[which];
    // A 4:1:1 macroblock with more than 8 lines keeps the chroma of its lower part in the right
    // half of the block. At half size those samples still start at column 4, so column 6 becomes
    // 5, where plain halving would give 3.
    const bool lower_edge_chroma =
        route.kind == sampling::sd_411 && which != 0 && y * scale - mb.y >= 8;
    const int column = lower_edge_chroma ? 4 + at % 4 / scale : at % 8 / scale;
    return blocks_of(mb)[at / 64 * 64 + at % 64 / 8 / scale * 8 + column];
}

// Spreads 180 chroma samples over 720 pixels. The B, G, R layouts get a value for each pixel, the
// others one for each pair. Neighbours beyond the ends repeat the edge sample.
int expanded_411_chroma(const path& route, int which, int x, int y, bool per_pixel) {
    // With a value per pixel, the pixel just left of a sample already belongs to it: x = 3 has
    // centre 1, not 0.
    const int centre = per_pixel ? (x + 1) / 4 : x / 4;
    const auto beside = [&](int step) {
        return sample(route, which, std::clamp(centre + step, 0, 179) * 4, y);
    };
    const int before = beside(-1), own = beside(0), after = beside(1);
    if (!per_pixel)
        return x % 4 < 2 ? own : (own + after + 1) / 2;
    // Sharpens the sample against its neighbours. The result can leave the byte range, which is
    // why the value returned is clipped.
    const int sharp = own + (17 * (2 * own - before - after) >> 6);
    // Estimates the point a quarter of the way to the other neighbour and mirrors it through the
    // sample. With 100, 104, 108, quarter(before) is 208 - 104 - (-14 >> 4) = 105, on the side of
    // 108.
    const auto quarter = [&](int other) {
        return 2 * own - sharp - (7 * ((own + other) / 2 - sharp) >> 4);
    };
    return clip(std::array{sharp, quarter(before), (own + after) / 2, quarter(after)}[x % 4]);
}

// The line of the unsqueezed picture that a frame line shows in column x.
int source_line(const path& route, int x, int line) {
    if (!route.squeezes())
        return line;
    const int kept = route.kind == sampling::sd_420 ? 6 : 7;
    const bool right_edge = route.kind == sampling::sd_411 && x >= 352;
    return line / kept * 8 + line % kept + (line % kept >= 3 && !right_edge);
}

// The pattern follows the line in the unsqueezed picture, not the frame line. Full-size 4:2:0
// changes phase after two lines, half size after one, and the other formats repeat the same
// columns on each line.
bool is_dithered(const path& route, int x, int y) {
    if (route.kind == sampling::sd_420)
        return (x + (route.half ? y : y / 2)) % 2;
    return route.kind == sampling::sd_411 && route.half ? x % 4 == 1 || x % 4 == 2 : x % 2;
}

bytes picture_line(const output& layout, const path& route, int line) {
    std::array<bytes, 3> rows;
    for (int which = 0; which < 3; ++which) {
        // The source line is looked up for each column because the right edge of squeezed 4:1:1
        // drops a different line.
        for (int x = 0; x < route.unwidened(); x += which ? 2 : 1)
            rows[which].push_back(
                static_cast<uint8_t>(sample(route, which, x, source_line(route, x, line))));
        // Stretching happens on luma and chroma samples, before colour conversion. Converting
        // first would round and clip differently.
        if (route.width != route.unwidened())
            rows[which] = resampled_between(rows[which], route.unwidened(), route.width);
    }
    bytes result;
    for (int x = 0; x < route.width; ++x) {
        pixel from{rows[0][x], rows[1][x / 2], rows[2][x / 2],
                   is_dithered(route, x, source_line(route, x, line))};
        // Full-size 4:1:1 replaces the plain chroma with the expanded one. For full-range B, G, R
        // luma below 16 also counts as 16.
        if (route.kind == sampling::sd_411 && !route.half) {
            const bool bgr = layout.kind == pixels::bgr_full || layout.kind == pixels::bgr_studio;
            from.cb = expanded_411_chroma(route, 1, x, line, bgr);
            from.cr = expanded_411_chroma(route, 2, x, line, bgr);
            from.luma = std::max(from.luma, layout.kind == pixels::bgr_full ? 16 : 0);
        }
        append(result, layout, from, route.width == 480);
    }
    return result;
}

// Full-size 4:1:1 output leaves border lines as they were, so the expected line is the frame's
// filler; elsewhere the border is painted black.
bytes border_line(const output& layout, const path& route) {
    bytes line(route.width * layout.pixel_bytes, host_frame::untouched);
    if (route.half || route.kind != sampling::sd_411)
        for (size_t at = 0; at < line.size(); ++at)
            line[at] = layout.black[at % 4];
    return line;
}

// A frame with all macroblocks of the noise picture put into it, but not finished. The writer is
// declared after the frame, so it is destroyed while its destination still exists.
struct written_frame {
    host_frame frame;
    std::unique_ptr<frame_writer, void (*)(frame_writer*)> writer{nullptr, nullptr};

    written_frame(const output& layout, const path& route, line_order order)
        : frame(route.width * layout.pixel_bytes, route.height, order) {
        frame_writer* made = layout.construct(0, route.type_code, route.half, route.letterbox);
        writer = {made, made->destroy};
        EXPECT_EQ(made->init(*made, frame.line(0), frame.stride(), route.width, route.height), 0);
        for (const area& mb : macroblocks_of(route.kind, route.coded_width, route.coded_height))
            made->put_mb(*made, mb.x, mb.y, blocks_of(mb));
        EXPECT_TRUE(floating_point_works());
    }
};

// Of a tall picture only the lines beside its top and bottom are compared.
void expect_equal_to_model(const output& layout, const path& route, line_order order) {
    SCOPED_TRACE(testing::Message() << layout.name << ", type code " << route.type_code << ", "
                                    << route.width << "x" << route.height);
    const written_frame written(layout, route, order);
    written.writer->finish(*written.writer);
    ASSERT_TRUE(floating_point_works());
    EXPECT_TRUE(written.frame.padding_is_untouched());

    const int lines = route.picture_lines();
    for (int y = 0; y < route.height; ++y) {
        // Negative values and those from picture_lines() on are border, so lines above, below and
        // inside the picture go through the same comparison.
        const int line = y - route.top;
        if (line >= 16 && line < lines - 16)
            continue;
        const bool inside = line >= 0 && line < lines;
        ASSERT_EQ(written.frame.copy_of_line(y),
                  inside ? picture_line(layout, route, line) : border_line(layout, route))
            << "line " << y;
    }
}

TEST(frame_writer, layouts_and_paths_equal_the_model) {
    // The letterbox frames of 12 and 14 lines have no room for the spare line.
    const path paths[] = {{0, sampling::sd_420, false, false, 720, 480, 720, 486, 4},
                          {4, sampling::sd_422, false, false, 720, 24, 720, 24},
                          {-1, sampling::sd_411, false, false, 720, 32, 720, 37},
                          {0, sampling::sd_420, true, false, 720, 32, 360, 16},
                          {0, sampling::sd_420, true, true, 720, 32, 360, 12},
                          {5, sampling::sd_422, true, false, 720, 24, 360, 12},
                          {3, sampling::sd_411, true, false, 720, 480, 360, 288, 24},
                          {1, sampling::sd_411, true, true, 720, 32, 360, 14},
                          {20, sampling::hd, false, false, 960, 720, 1280, 720},
                          {21, sampling::hd, true, false, 960, 720, 640, 360},
                          {37, sampling::hd, true, false, 1280, 1080, 1920, 1080},
                          {36, sampling::hd, false, false, 1440, 1080, 1920, 1080},
                          {20, sampling::hd, true, false, 960, 720, 960, 720},
                          {20, sampling::hd, true, false, 960, 720, 480, 360},
                          {37, sampling::hd, false, false, 1280, 1080, 1280, 1080},
                          {36, sampling::hd, false, true, 1440, 1080, 1440, 1080}};
    // Adding row and column staggers which layouts meet which paths, and the line order shifts
    // with them.
    for (size_t row = 0; row < std::size(outputs); ++row)
        for (size_t column = 0; column < std::size(paths); ++column)
            if (takes_its_turn(row + column, paths[column].width))
                expect_equal_to_model(outputs[row], paths[column],
                                      static_cast<line_order>((row + row / 6 + column) % 3));
}

// Literal byte values that do not pass through the model. Two pixels are compared, so the 16-bit
// cases show both an undithered and a dithered one. Grey 86 appears at widths 960 and 480 to tell
// the two conversions apart.
TEST(frame_writer, known_colours) {
    const struct {
        frame_writer_new_fn construct;
        int type_code, half, width;
        std::array<uint8_t, 3> y_cb_cr;
        bytes pixel_pair;
    } cases[] = {
        {frame_writer_new_rgb555, 4, 0, 720, {21, 128, 128}, {0x00, 0x00, 0x21, 0x04}},
        {frame_writer_new_rgb565, 4, 0, 720, {21, 128, 128}, {0x20, 0x00, 0x21, 0x08}},
        {frame_writer_new_rgb555, 4, 0, 720, {255, 255, 128}, {0x9F, 0x7F, 0x9F, 0x7F}},
        {frame_writer_new_rgb565, 4, 0, 720, {255, 255, 128}, {0x3F, 0xFF, 0x3F, 0xFF}},
        {frame_writer_new_bgr24, 4, 0, 720, {255, 255, 128}, {255, 229, 255, 255, 229, 255}},
        {frame_writer_new_bgr24_studio, 4, 0, 720, {81, 90, 240}, {15, 16, 235, 15, 16, 235}},
        {frame_writer_new_bgr32, 20, 0, 960, {86, 128, 128}, {82, 82, 82, 255, 82, 82, 82, 255}},
        {frame_writer_new_bgr32, 20, 1, 480, {86, 128, 128}, {82, 81, 82, 0, 82, 81, 82, 0}}};
    for (const auto& [construct, type_code, half, width, y_cb_cr, pixel_pair] : cases) {
        const int pixel_bytes = static_cast<int>(pixel_pair.size()) / 2;
        host_frame frame(width * pixel_bytes, 16, line_order::tight);
        frame_writer* writer = construct(0, type_code, half, 0);
        const std::unique_ptr<frame_writer, void (*)(frame_writer*)> owned(writer, writer->destroy);
        writer->init(*writer, frame.line(0), frame.stride(), width, 16);
        bytes blocks(512, y_cb_cr[0]);
        // Type code 4 has one block for each chroma component, the other code used here two. Cr is
        // filled first, as it precedes Cb in the macroblock.
        const int chroma_bytes = type_code == 4 ? 64 : 128;
        std::fill_n(&blocks[256], chroma_bytes, y_cb_cr[2]);
        std::fill_n(&blocks[256 + chroma_bytes], chroma_bytes, y_cb_cr[1]);
        writer->put_mb(*writer, 0, 0, blocks.data());
        // No finish is called: these paths write their pixels during put_mb.
        EXPECT_EQ(bytes(frame.line(0), frame.line(0) + pixel_pair.size()), pixel_pair)
            << type_code << " at width " << width;
    }
}

// The last number is the border above the picture, half of what the picture leaves free in the
// squeezed cases: (288 - 216) / 2 = 36 and (240 - 210) / 2 = 15.
TEST(frame_writer, borders_fit_the_picture_and_nothing_leaves_the_frame) {
    const path paths[] = {{0, sampling::sd_420, true, true, 720, 576, 360, 288, 36},
                          {1, sampling::sd_411, true, true, 720, 480, 360, 240, 15},
                          {3, sampling::sd_411, true, true, 720, 480, 360, 288, 39},
                          {1, sampling::sd_411, true, true, 720, 576, 360, 288, 18},
                          // These do not squeeze, so the letterbox flag moves nothing.
                          {4, sampling::sd_422, true, true, 720, 576, 360, 288},
                          {0, sampling::sd_420, false, true, 720, 240, 720, 240},
                          {1, sampling::sd_411, false, true, 720, 240, 720, 240},
                          // The buffered writer turns out the picture lines and no border.
                          {3, sampling::sd_411, false, false, 720, 240, 720, 288, 24},
                          {1, sampling::sd_411, false, false, 720, 480, 720, 486, 4}};
    for (const path& route : paths)
        expect_equal_to_model(outputs[0], route, line_order::tight);
}

TEST(frame_writer, a_band_writes_its_own_lines_only) {
    const path route{20, sampling::hd, false, false, 960, 720, 1280, 720};
    const written_frame written(outputs[0], route, line_order::bottom_up);
    written.writer->convert_rows(*written.writer, 9, 0);
    written.writer->convert_rows(*written.writer, 16, 3);
    for (int y = 0; y < route.height; ++y)
        ASSERT_EQ(written.frame.copy_of_line(y), y >= 16 && y < 19
                                                     ? picture_line(outputs[0], route, y)
                                                     : bytes(2 * 1280, host_frame::untouched));
}

TEST(frame_writer, every_init_starts_from_a_zeroed_buffer_or_fails) {
    const path route{1, sampling::sd_411, false, false, 720, 16, 720, 16};
    const written_frame written(outputs[0], route, line_order::tight);
    frame_writer& writer = *written.writer;
    // The buffer holds noise from the first binding. Rebinding to the same destination must clear
    // it, so that finish turns out zeros.
    EXPECT_EQ(writer.init(writer, writer.dst, writer.stride, 720, 16), 0);
    writer.finish(writer);
    EXPECT_EQ(written.frame.copy_of_line(15), bytes(2 * 720, 0));

    // The height makes the buffer size too large. Init must report it and keep no allocation, and
    // release must still succeed after that.
    EXPECT_EQ(writer.init(writer, writer.dst, writer.stride, 720, 0xFFFFFFFF), 1);
    EXPECT_FALSE(writer.work_alloc.data());
    EXPECT_EQ(writer.release(writer), 0);
}

// Covers formats at their coded size, where a repeated chroma sample averages back to itself.
// Full-size 4:1:1 would not come back, as its chroma is interpolated on the way out. The raw
// readers are needed because clamping would alter the noise.
TEST(frame_writer, blocks_come_back_unchanged_through_a_reader) {
    const std::pair<const output&, frame_reader_new_fn> twins[] = {
        {outputs[0], frame_reader_new_uyvy_raw},
        {outputs[2], frame_reader_new_yuy2_raw},
        {outputs[4], frame_reader_new_ayuv}};
    const path paths[] = {{0, sampling::sd_420, false, false, 720, 576, 720, 576},
                          {4, sampling::sd_422, false, false, 720, 480, 720, 480},
                          {20, sampling::hd, false, false, 960, 720, 960, 720},
                          {37, sampling::hd, false, false, 1280, 1080, 1280, 1080},
                          {36, sampling::hd, false, false, 1440, 1080, 1440, 1080}};
    for (const auto& [layout, construct] : twins) {
        for (const path& route : paths) {
            const written_frame written(layout, route, line_order::bottom_up);
            frame_reader* made = construct(0, route.type_code);
            const std::unique_ptr<frame_reader, void (*)(frame_reader*)> reader(made,
                                                                                made->destroy);
            made->init(*made, written.frame.line(0), written.frame.stride(), route.width,
                       route.height);
            for (const area& mb : macroblocks_of(route.kind, route.width, route.height)) {
                bytes expected(blocks_of(mb), blocks_of(mb) + macroblock_bytes(route.kind));
                // In 4:2:2 blocks 1 and 3 carry no picture. The writer ignores their noise and the
                // reader fills them with 128.
                if (route.kind == sampling::sd_422)
                    for (const int unused_block : {1, 3})
                        std::fill_n(&expected[unused_block * 64], 64, 128);
                bytes blocks(expected.size());
                reader->get_mb(*reader, mb.x, mb.y, blocks.data());
                ASSERT_EQ(blocks, expected) << layout.name << " at " << mb.x << ", " << mb.y;
            }
        }
    }
}

} // namespace
} // namespace zentra::blockio
