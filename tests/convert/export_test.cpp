/*
 * Compares the export of decoded pictures to host buffers with a plain reference model. Each case
 * fills a host plane and a copy of it, lets the export write to the one and the model to the
 * other, and expects both to be equal. Packed layouts run through many sizes, strides and field
 * modes, planar ones are described by the source rows that each output row is made of. A last test
 * covers the records that the export must refuse.
 */
#include "convert/export.h"
#include "convert/model.h"

#include <gtest/gtest.h>

#include <vector>

namespace zentra {
namespace {

using enum export_field_mode;
using model::fourcc;

struct picture {
    int width, height;
    chroma_format_code format;
    // Built from the members above, which must stay declared ahead of it. An odd height rounds up
    // in 4:2:0, so 17 rows have 9 rows of chroma.
    model::planes planes{width, height, width / 2, format == chroma_420 ? (height + 1) / 2 : height,
                         width + 6};

    export_source source() const {
        return {read_only(planes.origins()), planes.luma.stride, width, height, format};
    }
};

// The record only points into the planes, so they must outlive it. Planes that are not given stay
// null, and a negative stride marks a picture stored bottom up.
host_picture_buffer record_of(const char* code, int width, int height,
                              std::initializer_list<const model::plane*> planes) {
    host_picture_buffer record{};
    record.width = width;
    record.height = height;
    record.fourcc = fourcc(code);
    for (int index = 0; const model::plane* plane : planes) {
        record.plane[index] = plane->row(0);
        record.stride[index++] = static_cast<int32_t>(plane->stride);
    }
    return record;
}

// The kernels of 4:2:0 leave the rows that fill no whole group: those come to the record too. A
// source as tall as the record has no chroma row for a lone row of its bottom field.
TEST(export_host_picture, packed_layouts_reach_their_kernels_and_get_every_row) {
    const std::pair<const char*, const char*> layouts[] = {
        {"BGR4", "bgr4"}, {"BGRA", "bgr4"},    {"R32C", "r32c"}, {"BGR3", "bgr3"},
        {"R565", "r565"}, {"R555", "r555"},    {"YUY2", "yuy2"}, {"YUYV", "yuy2"},
        {"UYVY", "uyvy"}, {"YuYv", "yuyv_raw"}};
    const std::tuple<const char*, chroma_format_code, export_field_mode> walks[] = {
        {"420_frame", chroma_420, frame},
        {"420_field", chroma_420, field},
        {"420_interp", chroma_420, interpolated},
        {"422", chroma_422, field},
        {"422", chroma_422, interpolated}};
    // The first source is larger than the record and gets cropped. The odd and very small sizes
    // leave rows over that fill no group.
    const struct {
        int source_width, source_height, width, height;
        bool bottom_up;
    } sizes[] = {{32, 12, 26, 10, true},  {100, 50, 100, 50, false}, {30, 18, 30, 18, false},
                 {31, 17, 31, 17, false}, {8, 3, 8, 3, false},       {16, 1, 16, 1, false}};
    for (const auto& size : sizes)
        for (const auto& [walk, format, mode] : walks) {
            const picture source{size.source_width, size.source_height, format};
            for (const auto& [code, layout] : layouts) {
                const model::conversion how{layout, walk};
                const int row_bytes = size.width * how.pixel_bytes();
                // The strides leave 14 or 3 spare bytes after each row, and the first size runs
                // bottom up.
                const model::plane host(row_bytes, size.height,
                                        size.bottom_up ? -(row_bytes + 14) : row_bytes + 3);
                // Copied before the export, so both start from the same contents and bytes that
                // should stay untouched can be compared too.
                const model::plane expected = host;
                model::export_picture(how, source.planes, size.source_height, expected.row(0),
                                      expected.stride, size.width, size.height);
                // Interpolated 4:2:0 with fewer than four rows, here 3 and 1, is reported as a
                // failure. The host must match the model even then.
                EXPECT_EQ(export_host_picture(record_of(code, size.width, size.height, {&host}),
                                              source.source(), mode),
                          mode != interpolated || format != chroma_420 || size.height >= 4);
                EXPECT_TRUE(host == expected)
                    << code << " " << walk << " " << size.width << " x " << size.height;
            }
        }
}

// Each output row is the mean of two source rows.
using row_means = std::vector<std::pair<int, int>>;

// The mean of a row with itself is that row, so plain copies can share the description of
// interpolated rows.
row_means copies(std::initializer_list<int> rows) {
    row_means result;
    for (const int row : rows)
        result.emplace_back(row, row);
    return result;
}

TEST(export_host_picture, planar_layouts_take_the_right_rows) {
    const row_means ten = copies({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Interpolation reads only the even rows, which are the top field. Output row 1 is the mean of
    // rows 0 and 2; row 3 would need a row 4 that does not exist, so row 2 is repeated.
    const row_means four_from_two{{0, 0}, {0, 2}, {2, 2}, {2, 2}};
    const row_means ten_from_five{{0, 0}, {0, 2}, {2, 2}, {2, 4}, {4, 4},
                                  {4, 6}, {6, 6}, {6, 8}, {8, 8}, {8, 8}};
    // From 4:2:2 to 4:2:0 a frame takes every second chroma row. Fields take rows in pairs, one of
    // each field: 0 and 1, then 4 and 5, and the fifth chroma row of the host is not written. With
    // 4:4:4 only luma is exported, and the chroma planes keep their contents.
    const struct {
        const char* code;
        chroma_format_code format;
        export_field_mode mode;
        row_means luma, chroma;
    } cases[] = {
        {"I420", chroma_420, frame, ten, copies({0, 1, 2, 3, 4})},
        {"YV12", chroma_420, field, ten, copies({0, 1, 2, 3, 4})},
        {"YV12", chroma_422, frame, ten, copies({0, 2, 4, 6, 8})},
        {"I420", chroma_422, field, ten, copies({0, 1, 4, 5})},
        {"I420", chroma_444, frame, ten, {}},
        {"I420", chroma_420, interpolated, ten_from_five, four_from_two},
        {"I420", chroma_422, interpolated, four_from_two, copies({0, 2})},
        {"I420", chroma_420, interpolated, four_from_two, copies({0, 0})},
        {"I420", chroma_420, interpolated, copies({0, 0}), copies({0})},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        const int height = static_cast<int>(test.luma.size());
        const picture source{21, height, test.format};
        const model::planes host(21, height, 10, height / 2, -24);
        const model::planes expected = host;
        const auto expect = [](const model::plane& to, const model::plane& from, int width,
                               const row_means& rows) {
            // Only the listed rows and the given width are filled; all else must keep its first
            // value. The mean rounds up: 3 and 4 give 4.
            model::fill(to, width, static_cast<int>(rows.size()), [&](int x, int y) {
                return (from.at(x, rows[y].first) + from.at(x, rows[y].second) + 1) / 2;
            });
        };
        expect(expected.luma, source.planes.luma, 21, test.luma);
        expect(expected.cb, source.planes.cb, 10, test.chroma);
        expect(expected.cr, source.planes.cr, 10, test.chroma);

        // YV12 stores Cr ahead of Cb, I420 the other way round.
        const bool cr_first = test.code[0] == 'Y';
        const host_picture_buffer record =
            record_of(test.code, 21, height,
                      {&host.luma, cr_first ? &host.cr : &host.cb, cr_first ? &host.cb : &host.cr});
        EXPECT_TRUE(export_host_picture(record, source.source(), test.mode));
        EXPECT_TRUE(host == expected);
    }
}

TEST(export_host_picture, says_so_when_it_writes_nothing) {
    const model::plane wild(0, 0, 64); // any access faults
    // Refused are layouts without an export, 4:4:4 to a packed layout, sizes above the source's 16
    // x 16, empty or negative sizes and missing planes. Codes are case-sensitive: UYVY is known,
    // UyVy is not. A bottom-up picture needs a negative stride, not a negative height.
    const struct {
        host_picture_buffer record;
        chroma_format_code format = chroma_420;
    } cases[] = {
        {record_of("ARGB", 16, 16, {&wild})},
        {record_of("R24C", 16, 16, {&wild})},
        {record_of("VUYA", 16, 16, {&wild})},
        {record_of("UyVy", 16, 16, {&wild})},
        {record_of("BGR4", 16, 16, {&wild}), chroma_444},
        {record_of("BGR4", 17, 16, {&wild})},
        {record_of("BGR4", 16, 17, {&wild})},
        {record_of("BGR4", 0, 16, {&wild})},
        {record_of("BGR4", 16, 16, {})},
        {record_of("I420", -16, 16, {&wild, &wild, &wild})},
        {record_of("I420", 16, -16, {&wild, &wild, &wild})},
        {record_of("I420", 16, 16, {&wild, &wild})},
    };
    // The temporary picture lives until the end of the full expression, so the plane pointers from
    // source() are valid throughout the call.
    for (const auto& test : cases)
        EXPECT_FALSE(export_host_picture(test.record, picture{16, 16, test.format}.source(), frame))
            << &test - cases;
}

} // namespace
} // namespace zentra
