/*
 * Checks the frame reader, which turns a host frame into macroblock samples, against a slow model
 * that works out one sample at a time. source_model turns stored pixels into luma and chroma, and
 * picture_model maps coded positions onto it, doubling or shrinking where the widths differ; its
 * blocks() must equal what fetch() gets from get_mb. A reader is constructed, bound to a frame by
 * init and, where it buffers converted rows, filled by prepare_frame or convert_rows before a
 * fetch. Further tests pin known colours, bands on two threads, buffer sizes and repeated release.
 */
#include "blockio/frame_reader.h"

#include "blockio/models.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace zentra::blockio {
namespace {

using namespace model;

enum class pixels { vuya, vuya_rounded, uyvy, yuy2, bgr };

// One host layout: the constructor under test and the facts the model needs to read the same
// bytes. A pixel_bytes of 2 is what marks a layout as packed 4:2:2.
struct source {
    const char* name;
    frame_reader_new_fn construct;
    pixels kind;
    int pixel_bytes;
    bool studio; // clamped if packed 4:2:2, with studio levels if B, G, R
    // When set, the fourth byte blends the pixel over black; otherwise a fourth byte is ignored.
    bool alpha;
};

const source sources[] = {
    {"ayuv", frame_reader_new_ayuv, pixels::vuya, 4, true, false},
    {"ayuv_c", frame_reader_new_ayuv_c, pixels::vuya_rounded, 4, true, false},
    {"ayuv_alpha", frame_reader_new_ayuv_alpha, pixels::vuya, 4, true, true},
    {"uyvy", frame_reader_new_uyvy, pixels::uyvy, 2, true, false},
    {"uyvy_raw", frame_reader_new_uyvy_raw, pixels::uyvy, 2, false, false},
    {"yuy2", frame_reader_new_yuy2, pixels::yuy2, 2, true, false},
    {"yuy2_raw", frame_reader_new_yuy2_raw, pixels::yuy2, 2, false, false},
    {"bgr24", frame_reader_new_bgr24, pixels::bgr, 3, false, false},
    {"bgr24_studio", frame_reader_new_bgr24_studio, pixels::bgr, 3, true, false},
    {"bgr32", frame_reader_new_bgr32, pixels::bgr, 4, false, false},
    {"bgr32_alpha", frame_reader_new_bgr32_alpha, pixels::bgr, 4, false, true},
    {"bgr32_studio", frame_reader_new_bgr32_studio, pixels::bgr, 4, true, false},
    {"bgr32_studio_alpha", frame_reader_new_bgr32_studio_alpha, pixels::bgr, 4, true, true}};

// The values index the gain table, the channel order and the chroma offsets below, so their order
// matters.
enum component { luma, cb, cr };

// The samples of a host frame, one at a time.
struct source_model {
    const source& layout;
    const host_frame& frame;

    bool is_bgr() const { return layout.kind == pixels::bgr; }
    bool is_packed() const { return layout.pixel_bytes == 2; }

    // The component as stored, or for B, G, R the channel that goes with it: G, B or R.
    int stored(int which, int x, int y) const {
        if (is_packed()) {
            const int first_luma = layout.kind == pixels::uyvy;
            // Two pixels share four bytes. For x = 3, UYVY has luma at byte 7 and Cr at 4 + 4 - 1
            // - 1 = 6, while YUY2 has them at 6 and 7.
            const int at =
                which == luma ? 2 * x + first_luma : x / 2 * 4 + 2 * which - 1 - first_luma;
            const int value = frame.line(y)[at];
            return layout.studio ? std::clamp(value, 16, which == luma ? 235 : 240) : value;
        }
        const uint8_t* pixel = frame.line(y) + x * layout.pixel_bytes;
        // B, G, R pixels are read in the order G, B, R to match luma, Cb, Cr. The other four-byte
        // layouts store V, U, Y, so the index is 2 - which.
        const int value = pixel[is_bgr() ? std::array{1, 0, 2}[which] : 2 - which];
        // Black is 128 for stored chroma; for luma and for B, G, R it is 16 at studio levels and 0
        // otherwise.
        const int black = !is_bgr() && which != luma ? 128 : layout.studio ? 16 : 0;
        // The bias is a full 256, not half of it, so a transparent pixel over black 0 reads as 1:
        // (0 + 0 + 256) >> 8. Opaque values above 0 come through unchanged, as in (255 * 235 +
        // 256) >> 8 = 235.
        return layout.alpha ? (pixel[3] * value + (255 - pixel[3]) * black + 256) >> 8 : value;
    }

    // Luma of the G, B, R pixel times 64, before any range change. Each product is cut to a whole
    // number on its own, so adding first and dividing once would give different low bits.
    int sum(int x, int y) const {
        return stored(luma, x, y) * 19237 / 512 + stored(cr, x, y) * 19597 / 1024 +
               stored(cb, x, y) * 7471 / 1024;
    }
    int scaled(int which, int difference) const {
        // Rows are full range and studio, columns are components; luma has no gain. Studio input
        // already has the narrow range, so its gains are larger. The shift rounds negative
        // differences down, where a division would round them towards zero.
        const int gains[2][3] = {{0, 16244, 20530}, {0, 18914, 23906}};
        return difference * gains[layout.studio][which] >> 16;
    }
    int both(int which, int x, int y) const {
        return stored(which, x, y) + stored(which, x + 1, y);
    }
    // Colour difference of two neighbouring pixels added together, at 128 times the scale of one
    // channel.
    int pair_difference(int which, int x, int y) const {
        return 64 * both(which, x, y) - sum(x, y) - sum(x + 1, y);
    }

    // Luma of the pixel, or chroma of the pair that holds it.
    int sample_422(int which, int x, int y) const {
        // At studio levels only the factor of 64 is removed. Full range is also squeezed, and 528
        // is 16 * 32 for the black level plus 16 to round. Pure red sums to 4880, which gives 2095
        // + 528 = 2623 and a luma of 81.
        if (which == luma && is_bgr())
            return layout.studio ? (sum(x, y) + 32) / 64 : ((sum(x, y) * 28142 >> 16) + 528) / 32;
        if (which == luma)
            return stored(luma, x, y);
        // 8224 is 128 * 64 + 32: the chroma centre and half a unit at the scale the shift removes.
        // Strong studio colours can fall outside a byte, so the result is clipped.
        if (is_bgr())
            return clip((scaled(which, pair_difference(which, x & ~1, y)) + 8224) >> 6);
        // Averages of odd sums are cut down except in the rounded layout: 100 and 101 give 100 or
        // 101. In packed layouts both pixels read the same chroma byte, so nothing is lost.
        return (both(which, x & ~1, y) + (layout.kind == pixels::vuya_rounded)) / 2;
    }

    // The two rows averaged are two apart, not adjacent, so they belong to the same field of an
    // interlaced frame. The caller passes the upper one.
    int chroma_420(int which, int x, int upper) const {
        const int lower = upper + 2;
        if (!is_bgr())
            return (both(which, x, upper) + both(which, x, lower) + (is_packed() ? 0 : 2)) / 4;
        // The halves are rounded apart: the upper row down by the shift, the lower row up because
        // its halved sum is subtracted. With channels of 0 and sums of 101 they are -51 and -50.
        const int difference = (pair_difference(which, x, upper) >> 1) +
                               32 * both(which, x, lower) - (sum(x, lower) + sum(x + 1, lower)) / 2;
        return clip((scaled(which, difference) + 8224) >> 6);
    }

    // Chroma for four pixels starting at x, filtered with neighbours on both sides. Positions left
    // of the picture repeat its first pixel or pair.
    int chroma_411(int which, int x, int y) const {
        if (is_packed() || layout.kind == pixels::vuya_rounded) {
            // These layouts filter finished pair values with weights 1, 6, 1. The bias is 2, not
            // the 4 that would round to nearest.
            const auto pair = [&](int step) { return sample_422(which, std::max(x + step, 0), y); };
            return (pair(-2) + 6 * pair(0) + pair(2) + 2) >> 3;
        }
        const auto own = [&](int step) {
            const int at = std::max(x + step, 0), value = stored(which, at, y);
            // One pixel has half the scale of a pair, so the shift is 5 and the bias 128 * 32 + 16
            // = 4112. Each pixel is clipped before it is filtered.
            return is_bgr() ? clip((scaled(which, 64 * value - sum(at, y)) + 4112) >> 5) : value;
        };
        // The weights add up to 64, and the bias of 30 sits just below half.
        return (7 * own(-2) + 16 * own(-1) + 18 * own(0) + 16 * own(1) + 7 * own(2) + 30) >> 6;
    }
};

// One coding format with a source size. The coded and source widths together decide whether the
// picture is copied, cropped, doubled or shrunk.
struct path {
    int type_code;
    sampling kind;
    int coded_width, coded_height;
    int width, height; // of the source
};

const path paths[] = {
    {0, sampling::sd_420, 720, 48, 720, 48},    {4, sampling::sd_422, 720, 24, 720, 24},
    {5, sampling::sd_422, 352, 24, 360, 24},    {-1, sampling::sd_411, 720, 48, 720, 53},
    {0, sampling::sd_420, 720, 48, 360, 24},    {1, sampling::sd_411, 720, 48, 360, 24},
    {20, sampling::sd_411, 720, 48, 360, 24},   {20, sampling::hd, 960, 720, 960, 720},
    {37, sampling::hd, 1280, 1080, 1280, 1080}, {36, sampling::hd, 1440, 1080, 1440, 1080},
    {21, sampling::hd, 960, 720, 1280, 720},    {37, sampling::hd, 1280, 1080, 1920, 1080},
    {36, sampling::hd, 1440, 1080, 1920, 1080}};

struct picture_model {
    source_model source;
    const path& route;
    std::map<std::pair<int, int>, bytes> shrunk_rows = {};

    // Rows are built on first use and kept, since neighbouring macroblocks ask for the same ones.
    // An empty entry means the row is not built yet.
    const bytes& shrunk_row(int which, int y) {
        bytes& row = shrunk_rows[{which, y}];
        if (row.empty()) {
            const int step = which == luma ? 1 : 2;
            // Starting one step early and clamping to 0 repeats the first sample and leaves out
            // the last, so the count stays at width / step.
            for (int x = -step; x < route.width - step; x += step)
                row.push_back(static_cast<uint8_t>(source.sample_422(which, std::max(x, 0), y)));
            row = resampled_between(row, route.width, route.coded_width);
        }
        return row;
    }

    int sample(int which, int x, int y) {
        // Doubling is tested first because it takes chroma straight from a source pair, without
        // the averaging of the full-size paths.
        if (route.width * 2 == route.coded_width) {
            const bool by_chroma_row = route.kind == sampling::sd_420 && which != luma;
            return source.sample_422(which, x / 2, by_chroma_row ? y / 4 * 2 + y % 2 : y / 2);
        }
        if (route.kind == sampling::hd && route.width != route.coded_width)
            return shrunk_row(which, y)[which == luma ? x : x / 2];
        if (which != luma && route.kind == sampling::sd_420)
            return source.chroma_420(which, x & ~1, y & ~2);
        if (which != luma && route.kind == sampling::sd_411)
            return source.chroma_411(which, x & ~3, y);
        return source.sample_422(which, x, y);
    }

    bytes blocks(const area& mb) {
        // Bytes that no sample maps to stay at 128. Pixels that share a chroma byte write it
        // repeatedly, with the same value each time.
        bytes result(macroblock_bytes(route.kind), 128);
        for (int y = mb.y; y < mb.y + mb.height; ++y)
            for (const int which : {luma, cb, cr})
                for (int x = mb.x; x < mb.x + mb.width; x += which == luma ? 1 : 2)
                    result[offsets_of(route.kind, x, y)[which]] =
                        static_cast<uint8_t>(sample(which, x, y));
        return result;
    }
};

using owned_reader = std::unique_ptr<frame_reader, void (*)(frame_reader*)>;

// Binds a new reader to the frame and hands over ownership. The frame must outlive the fetches,
// which read its pixels.
owned_reader reader_of(frame_reader_new_fn construct, int type_code, const host_frame& frame,
                       int width, int height) {
    frame_reader* reader = construct(0, type_code);
    EXPECT_EQ(reader->init(*reader, frame.line(0), frame.stride(), width, height), 0);
    return {reader, reader->destroy};
}

bytes fetch(const frame_reader& reader, sampling kind, const area& mb) {
    // The filler makes a byte that get_mb leaves unwritten likely to differ from the model.
    bytes blocks(macroblock_bytes(kind), 0xEE);
    reader.get_mb(reader, mb.x, mb.y, blocks.data());
    EXPECT_TRUE(floating_point_works());
    return blocks;
}

// The model is slow, so it is asked about the first row of macroblocks and the ends of the last
// two.
bool worth_modelling(const path& route, const area& mb) {
    const bool at_an_end = mb.x < 64 || mb.x >= route.coded_width - 64;
    return mb.y == 0 || (mb.y >= route.coded_height - 32 && at_an_end);
}

TEST(frame_reader, layouts_and_paths_equal_the_model) {
    for (const source& layout : sources) {
        for (const path& route : paths) {
            const auto row = &layout - sources, column = &route - paths;
            if (!takes_its_turn(row + column, route.width))
                continue;
            SCOPED_TRACE(testing::Message() << layout.name << ", type code " << route.type_code
                                            << ", width " << route.width);
            // Adding row / 6 keeps layouts six rows apart from meeting a path in the same line
            // order, as 6 is a multiple of 3.
            host_frame frame(route.width * layout.pixel_bytes, route.height,
                             static_cast<line_order>((row + row / 6 + column) % 3));
            frame.fill_with_noise();
            const auto reader =
                reader_of(layout.construct, route.type_code, frame, route.width, route.height);
            reader->prepare_frame(*reader);
            ASSERT_TRUE(floating_point_works());

            picture_model expected{{layout, frame}, route};
            for (const area& mb :
                 macroblocks_of(route.kind, route.coded_width, route.coded_height)) {
                if (!worth_modelling(route, mb))
                    continue;
                ASSERT_EQ(fetch(*reader, route.kind, mb), expected.blocks(mb))
                    << "at " << mb.x << ", " << mb.y;
            }
        }
    }
}

// Fixed results that do not pass through the model, so an error shared by model and reader would
// still show. Both arrays have four entries; the fourth of y_cb_cr is zero on both sides.
TEST(frame_reader, known_colours) {
    const struct {
        frame_reader_new_fn construct;
        std::array<uint8_t, 4> pixel, y_cb_cr;
    } cases[] = {{frame_reader_new_bgr32, {0, 0, 255, 9}, {81, 90, 240}},
                 {frame_reader_new_bgr32_studio, {0, 255, 255, 9}, {226, 0, 149}},
                 {frame_reader_new_bgr32_alpha, {0, 0, 255, 128}, {49, 109, 184}},
                 {frame_reader_new_bgr32_alpha, {90, 90, 90, 0}, {17, 128, 128}},
                 {frame_reader_new_bgr32_studio_alpha, {0, 0, 255, 128}, {46, 106, 193}},
                 {frame_reader_new_ayuv_alpha, {240, 16, 235, 128}, {126, 72, 184}}};
    for (const auto& [construct, pixel, y_cb_cr] : cases) {
        host_frame frame(64, 16, line_order::tight);
        // Indexing past the first line relies on tight lines following one another without gaps.
        for (int at = 0; at < 64 * 16; ++at)
            frame.line(0)[at] = pixel[at % 4];
        const bytes blocks = fetch(*reader_of(construct, 0, frame, 16, 16), sampling::sd_420, {});
        // In a 4:2:0 macroblock Cr starts at 256 and Cb at 320, hence the swapped order.
        EXPECT_EQ((std::array<uint8_t, 4>{blocks[0], blocks[320], blocks[256]}), y_cb_cr);
    }
}

// The row is shrunk one sample late, with its first sample twice: a first sample of 200 among 100s
// rings on into the first six coded samples.
TEST(frame_reader, shrinks_a_row_one_sample_late) {
    const struct {
        int type_code, width, lines;
        std::array<uint8_t, 6> coded;
    } cases[] = {{21, 1280, 720, {203, 141, 87, 106, 96, 101}},
                 {37, 1920, 1080, {203, 135, 93, 99, 101, 99}}};
    for (const auto& [type_code, width, lines, coded] : cases) {
        host_frame frame(2 * width, lines, line_order::tight);
        for (int x = 0; x < width; ++x) {
            frame.line(0)[2 * x] = 128;
            frame.line(0)[2 * x + 1] = x == 0 ? 200 : 100;
        }
        const auto reader = reader_of(frame_reader_new_uyvy_raw, type_code, frame, width, lines);
        // One row is enough, as the expected values are the top line of the first luma block. The
        // rest of the frame is left unset.
        reader->convert_rows(*reader, 0, 1);
        const bytes blocks = fetch(*reader, sampling::hd, {});
        EXPECT_TRUE(std::equal(coded.begin(), coded.end(), blocks.begin())) << type_code;
    }
}

TEST(frame_reader, bands_on_two_threads_equal_a_whole_frame_and_end_at_the_coded_height) {
    host_frame frame(1280 * 2, 720, line_order::tight);
    frame.fill_with_noise();
    const auto whole = reader_of(frame_reader_new_yuy2, 20, frame, 1280, 720);
    const auto banded = reader_of(frame_reader_new_yuy2, 20, frame, 1280, 720);
    whole->prepare_frame(*whole);

    // 5 + 0xFFFFFFFF is 4 in 32 bits, below the start. The zeros fetched next show that the buffer
    // starts cleared and is still unconverted.
    banded->convert_rows(*banded, 5, 0xFFFFFFFF); // wraps round, so it is empty
    EXPECT_EQ(fetch(*banded, sampling::hd, {}), bytes(512, 0));

    // The bands meet at row 355 without overlap, and the lower one asks for rows beyond 720. The
    // join must come before the fetches, which read what both threads wrote.
    std::thread lower([&] { banded->convert_rows(*banded, 355, 1000); });
    banded->convert_rows(*banded, 0, 355);
    lower.join();
    for (const area& mb : macroblocks_of(sampling::hd, 960, 720))
        ASSERT_EQ(fetch(*banded, sampling::hd, mb), fetch(*whole, sampling::hd, mb));
}

TEST(frame_reader, only_buffered_high_definition_converts_bands) {
    const host_frame frame(360 * 2, 8, line_order::tight);
    // The frame is smaller than these widths claim, which does no harm because the function
    // pointer is inspected and no pixel is read.
    for (const auto& [type_code, width] : {std::pair{0, 720}, {1, 720}, {20, 960}, {36, 1440}})
        EXPECT_FALSE(reader_of(frame_reader_new_uyvy, type_code, frame, width, 8)->convert_rows);

    const auto half = reader_of(frame_reader_new_uyvy, 37, frame, 360, 8);
    ASSERT_TRUE(half->convert_rows);
    half->convert_rows(*half, 0, 8); // 1920 pixels a line would reach the guard page
}

TEST(frame_reader, refuses_a_buffer_too_large_and_can_be_bound_again) {
    host_frame frame(720 * 2, 8, line_order::tight);
    frame.fill_with_noise();
    const auto reader = reader_of(frame_reader_new_uyvy_raw, 1, frame, 720, 8);
    // 486,297 bands of 8832 bytes are 7808 bytes in 32-bit arithmetic.
    EXPECT_EQ(reader->init(*reader, frame.line(0), frame.stride(), 720, 486297 * 8), 1);
    EXPECT_FALSE(reader->work_alloc.data());

    // A failed init leaves the reader usable: it can be bound again, prepared and fetched from.
    EXPECT_EQ(reader->init(*reader, frame.line(0), frame.stride(), 720, 8), 0);
    reader->prepare_frame(*reader);
    EXPECT_EQ(fetch(*reader, sampling::sd_411, {})[0], frame.line(0)[1]);
    EXPECT_EQ(reader->release(*reader), 0);
    EXPECT_FALSE(reader->work_alloc.data());
    // Releasing twice must succeed, and the owner still calls destroy afterwards.
    EXPECT_EQ(reader->release(*reader), 0);
}

} // namespace
} // namespace zentra::blockio
