/*
 * Passes pictures that are already coded through put_raw_hdr and compares the output byte by byte.
 * The picture header is rewritten from the given picture_params, the field order and the SVCD scan
 * offsets change only in some cases, and the rest is copied. Other tests cut the input at each
 * length and let the stream refuse.
 */
#include "coding/rig.h"
#include "support/guarded_buffer.h"

#include <gtest/gtest.h>

namespace zentra::test {
namespace {

byte_string join(std::initializer_list<byte_string> pieces) {
    byte_string all;
    for (const byte_string& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// An I picture with temporal_reference 1023 and vbv_delay 0, and the same with 2 and 0x1234.
const byte_string given_header = {0, 0, 1, 0, 0xFF, 0xC8, 0x00, 0x00};
// The 10 bits of temporal_reference, 3 of the type and 16 of vbv_delay are not aligned to bytes:
// 2, 1 and 0x1234 run together as 0x00 0x88 0x91 0xA0, with three zero bits at the end.
const byte_string rewritten_header = {0, 0, 1, 0, 0x00, 0x88, 0x91, 0xA0};
const byte_string bottom_first = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80};
// Differs from bottom_first only in the top bit of the byte 0xC1, top_field_first.
const byte_string top_first = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0xC1, 0x80};
const byte_string slice = join({{0, 0, 1, 1}, byte_string(3000, 0x55)});
const byte_string remark = {0, 0, 1, 0xB2, 'h', 'i'};
// Begins with 0x10 0x0E like blank_offsets, and so keeps the blank block from being inserted.
const byte_string own_offsets = {0, 0, 1, 0xB2, 0x10, 0x0E, 9, 9, 9};
const byte_string blank_offsets = {0,    0,    1,    0xB2, 0x10, 0x0E, 0x00, 0x80, 0x80,
                                   0x00, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00, 0x80, 0x80};

constexpr picture_params kept{
    .temporal_reference = 2, .vbv_delay = 0x1234, .top_field_first = true};

TEST(raw_picture, keeps_its_bytes_under_a_new_header) {
    const struct {
        int mpeg_type, pulldown;
        byte_string given, expected;
    } cases[] = {
        {ZENTRA_TYPE_DVD, 0, join({bottom_first, slice}), join({bottom_first, slice})},
        {ZENTRA_TYPE_DVD, 2, join({bottom_first, slice}), join({top_first, slice})},
        {ZENTRA_TYPE_DVD, 6, join({bottom_first, slice}), join({bottom_first, slice})},
        {ZENTRA_TYPE_SVCD, 0, join({top_first, slice}), join({top_first, blank_offsets, slice})},
        {ZENTRA_TYPE_SVCD, 0, join({top_first, remark, slice}),
         join({top_first, blank_offsets, remark, slice})},
        {ZENTRA_TYPE_SVCD, 0, join({top_first, own_offsets, slice}),
         join({top_first, own_offsets, slice})}};
    for (const auto& each : cases) {
        output_rig rig;
        const sequence_params sequence{
            .mpeg_type = each.mpeg_type, .is_mpeg2 = true, .pulldown = each.pulldown};
        byte_string bytes = join({given_header, each.given});
        EXPECT_TRUE(put_raw_hdr(rig.output(), sequence, kept, bytes));
        EXPECT_EQ(rig.bytes(), join({rewritten_header, each.expected}));

        const bool is_svcd = each.mpeg_type == ZENTRA_TYPE_SVCD;
        EXPECT_EQ(rig.unit.header_flags, is_svcd ? ZENTRA_HEADER_SCAN_INFO : 0);
        // The 8 bytes of the picture header and 9 of its extension come first, whether the offsets
        // are the picture's own or blank.
        EXPECT_EQ(rig.unit.user_data_start, is_svcd ? 17u : 0u);
        EXPECT_TRUE(error_log::lines.empty());
    }
}

TEST(raw_picture, cut_short_anywhere_is_not_read_past_its_end) {
    const sequence_params sequence{.mpeg_type = ZENTRA_TYPE_SVCD, .is_mpeg2 = true, .pulldown = 2};
    const byte_string whole = join({given_header, bottom_first, own_offsets});
    // Runs from an empty input to all 26 bytes. A cut header is no error: the call has to succeed
    // at each length.
    for (uint8_t size = 0; size <= whole.size(); ++size) {
        output_rig rig;
        const guarded_buffer cut(size);
        std::copy_n(whole.begin(), size, cut.begin());
        EXPECT_TRUE(put_raw_hdr(rig.output(), sequence, kept, cut.bytes()));
    }
}

TEST(raw_picture, reports_another_type_and_a_refusing_stream) {
    output_rig rig({.chunk_size = 512, .refuse_beyond = 2000});
    byte_string bytes = join({given_header, slice});
    // A wrong type is reported but does not stop the copying, so the 3012 bytes still go on to
    // meet the refusal beyond 2000, and the log holds both messages in this order.
    EXPECT_FALSE(put_raw_hdr(rig.output(), {}, {.picture_coding_type = p_picture}, bytes));
    EXPECT_EQ(error_log::lines, (std::vector<std::string>{
                                    "put_raw_hdr: frame types do not match, actual 2, raw 1",
                                    "V007:Unable to write raw picture data to the output file"}));
}

} // namespace
} // namespace zentra::test
