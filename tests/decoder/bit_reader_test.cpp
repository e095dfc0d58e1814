/*
 * Checks the bit reader on small byte ranges against values worked out in the tests. bits_init
 * binds a reader to its bytes, and reading, aligning and searching then move its position on. When
 * a range runs out, the first test expects zeros and the second goes on with bits_continue.
 */
#include "decoder/bit_reader.h"

#include "support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zentra {
namespace {

TEST(decoder_bit_reader, gives_every_bit_of_its_range_and_then_zeros) {
    std::mt19937 random(1);
    for (size_t size = 0; size < 24; ++size) {
        const guarded_buffer bytes(size);
        std::ranges::generate(bytes, [&] { return static_cast<uint8_t>(random()); });
        decoder_bit_reader reader;
        bits_init(reader, bytes.bytes());
        bits_align(reader);
        for (size_t position = 0; position < 8 * size + 100;) {
            const int count = 1 + random() % max_show_bits;
            int expected = 0;
            // Bits come most significant first, so position 10 is bit 5 of byte 1. Past the range
            // the expected bit is 0.
            for (int bit = 0; bit < count; ++bit, ++position)
                expected = expected << 1 |
                           (position < 8 * size && bytes[position / 8] >> (7 - position % 8) & 1);
            ASSERT_EQ(bits_get(reader, count), expected) << size << " bytes, at " << position;
        }
        EXPECT_TRUE(reader.exhausted);
    }
}

TEST(decoder_bit_reader, finds_a_start_code_wherever_the_range_is_cut) {
    const uint8_t bytes[] = {0xFF, 0, 1, 0xB3, 0, 0, 0, 1, 0xB5};
    // A cut of 7 parts the zeros from the 1 behind them, so the reader must carry half a start
    // code over.
    for (size_t cut = 0; cut < sizeof bytes; ++cut) {
        decoder_bit_reader reader;
        bits_init(reader, {bytes, cut});
        EXPECT_EQ(bits_next_start_code(reader), 0u);
        bits_continue(reader, std::span(bytes).subspan(cut));
        EXPECT_EQ(bits_next_start_code_strict(reader, start_code_mask, 0x100), 0x1B5u) << cut;
        EXPECT_EQ(bits_take_word(reader), 0x1B5u);
        EXPECT_EQ(bits_next_start_code(reader), 0u);
    }
}

TEST(decoder_bit_reader, counts_what_it_skips) {
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    decoder_bit_reader reader;
    bits_init(reader, bytes);
    // 36 bits end inside byte 4, which already counts: byte_count is 5. The next 12 bits are the
    // low half of 5 and all of 6.
    bits_skip_indexed(reader, 36);
    EXPECT_EQ(bits_show(reader, 12), 0x506u);
    EXPECT_EQ(reader.byte_count, 5);
    bits_align(reader);
    bits_count_bytes(reader);
    EXPECT_EQ(reader.byte_count, 10);
}

} // namespace
} // namespace zentra
