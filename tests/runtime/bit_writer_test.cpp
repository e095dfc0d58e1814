/*
 * Checks the bit writer against a model: one random sequence of calls drives both the writer and a
 * vector with one bit per element, and the bytes that a recording stream received are compared
 * with the packed vector. The random tests share the exercise class, whose step makes one call on
 * both sides and whose finish ends the picture and packs the model. The model must mirror an
 * operation bit for bit, padding included, or later bytes differ. The other tests pin down small
 * cases: the order of confirms and notices, the notice styles and a full memory buffer.
 */
#include "runtime/bit_writer.h"
#include "runtime/buffstream.h"
#include "support/host_streams.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace zentra::test {
namespace {

// Does the same random things to a writer and to a plain vector of bits.
class exercise {
public:
    exercise(output_stream& output, uint32_t seed) : random_(seed) {
        bits_attach_stream(writer, &output);
    }

    void step() {
        const uint32_t value = random_();
        // Half of the steps put 0 to 32 plain bits, a quarter use the fast writer, and start codes
        // and byte runs get an eighth each.
        switch (random_() % 8) {
        case 0:
            return put_start_code(0x101 + value % 100);
        case 1:
            return put_run(value % 70, value & 0x100);
        case 2:
        case 3:
            // One value in 16 asks for a long batch of 500 codes, the others for 0 to 11, so empty
            // batches occur too.
            return put_fast(value % 16 == 0 ? 500 : value % 12);
        default:
            const int count = random_() % 33;
            bits_put(writer, value, count);
            expect(value, count);
        }
    }

    // What the stream should hold now.
    byte_string finish() {
        const picture_info info{};
        writer.finish_picture(writer, &info);
        expect_alignment();
        // The bits are kept, so a later finish returns everything since the start again and not
        // just the new picture.
        byte_string bytes(bits.size() / 8);
        for (size_t i = 0; i < bits.size(); ++i)
            bytes[i / 8] |= bits[i] << (7 - i % 8);
        return bytes;
    }

    bit_writer writer;
    std::vector<uint8_t> bits;
    std::vector<size_t> start_codes; // their offsets

private:
    // Appends the low count bits, highest first: value 5 with count 3 gives 1, 0, 1. Higher bits
    // of value are ignored, and a count of 0 adds nothing.
    void expect(uint64_t value, int count) {
        while (count-- > 0)
            bits.push_back(value >> count & 1);
    }

    // The size is unsigned, so its negation wraps modulo a power of two, and the remainder is the
    // padding to the next byte: 13 bits give 3, 16 give 0.
    void expect_alignment() { expect(0, -bits.size() % 8); }

    void put_start_code(uint32_t code) {
        writer.put_start_code(writer, code, nullptr);
        expect_alignment();
        // Taken after the padding and before the code, so this is the offset of the code's first
        // byte.
        start_codes.push_back(bits.size() / 8);
        expect(code, 32);
    }

    void put_run(size_t count, bool constant) {
        byte_string run(count, random_());
        bits_align(writer);
        if (constant) {
            // An empty run has no first element to read, hence the test of count.
            bits_fill(writer, count, count ? run[0] : 0);
        } else {
            // Passed by reference because generate takes its generator by value: a copy would
            // leave random_ where it was, and later steps would draw the same numbers again.
            std::ranges::generate(run, std::ref(random_));
            bits_put_bytes(writer, count, run.data());
        }
        expect_alignment();
        for (const uint8_t byte : run)
            expect(byte, 8);
    }

    // Asks for exactly the room that the codes take.
    void put_fast(int codes) {
        std::vector<int> lengths(codes);
        int total = 0;
        for (int& length : lengths)
            total += length = random_() % (fast_writer::max_code_bits + 1);
        bits_ensure(writer, (total + 7) / 8);
        fast_writer fast(writer);
        for (const int length : lengths) {
            // Keeps the top length bits of the 64-bit product. A single shift would be by 64 for
            // length 0, which is undefined; shifting by 1 and then 63 gives 0. Length 5 shifts by
            // 59 in all and leaves 5 bits.
            const uint64_t code = random_() * uint64_t{0x9E3779B97F4A7C15} >> 1 >> (63 - length);
            fast.put(code, length);
            expect(code, length);
        }
        EXPECT_EQ(fast.bits_written(), total);
    }

    std::mt19937 random_;
};

TEST(bit_writer, equals_a_vector_of_bits_whatever_the_chunks) {
    for (const uint32_t chunk_size : {4, 5, 13, 64, 1000, 4096, 1 << 16}) {
        for (const bool changing : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << chunk_size << (changing ? " bytes, changing" : " bytes"));
            output_stream output({.chunk_size = chunk_size});
            exercise run(output, chunk_size + changing);
            for (uint32_t i = 0; i < 1000; ++i) {
                // The stream's chunk size now moves between 4 and 2 * chunk_size + 3, yet the
                // confirms are still held to the initial size below.
                if (changing)
                    output.options.chunk_size = 4 + i * 7919 % (2 * chunk_size);
                run.step();
            }
            const byte_string expected = run.finish();
            EXPECT_EQ(output.bytes, expected);
            EXPECT_FALSE(run.writer.error);
            EXPECT_EQ(run.writer.bit_count, run.bits.size());
            EXPECT_LE(std::ranges::max(output.confirms), chunk_size);

            // Notices must come in stream order: one for each start code, then one for the end of
            // the picture.
            std::vector<size_t> announced;
            for (const notice& each : output.notices)
                announced.push_back(each.offset);
            run.start_codes.push_back(output.bytes.size()); // the picture's end
            EXPECT_EQ(announced, run.start_codes);
        }
    }
}

TEST(bit_writer, a_refusal_is_final_and_leaves_a_correct_beginning) {
    const output_options cases[] = {{.chunk_size = 0},
                                    {.chunk_size = 3},
                                    {.chunk_size = 64, .refused_request = 0},
                                    {.chunk_size = 64, .refused_request = 30},
                                    {.chunk_size = 9000, .refused_request = 1},
                                    {.chunk_size = 64, .refuse_beyond = 3000}};
    for (const output_options& options : cases) {
        output_stream output(options);
        exercise run(output, 1);
        // Callers may go on writing after a refusal; the model keeps recording bits that the
        // stream will not get.
        for (int i = 0; i < 1000; ++i)
            run.step();
        const size_t requests = output.requests, delivered = output.bytes.size();
        // A failed writer must not turn to the stream again, which the unchanged request count
        // shows.
        EXPECT_TRUE(bits_ensure(run.writer, 0));
        EXPECT_EQ(output.requests, requests);

        // From here on the stream would accept everything, so bytes arriving now would mean that
        // the writer had forgotten its error.
        output.options = {};
        run.finish();
        for (int i = 0; i < 50; ++i)
            run.step();
        byte_string expected = run.finish();
        // The model also holds the bits put after the refusal, so it is cut to the length that had
        // arrived by then.
        expected.resize(delivered);
        EXPECT_TRUE(run.writer.error);
        EXPECT_EQ(output.bytes, expected);
    }
}

TEST(bit_writer, keeps_the_order_of_calls_that_hosts_rely_on) {
    output_stream output({.chunk_size = 1024, .refuse_beyond = 1024});
    bit_writer writer;
    bits_attach_stream(writer, &output);
    const picture_header_info header{};
    const picture_info info{};
    // 1020 bytes and a start code of 4 reach exactly the 1024 that the stream accepts.
    bits_fill(writer, 1020, 0);
    bits_put_start_code(writer, ZENTRA_AUX_PICTURE_HEADER, &header);
    bits_finish_picture(writer, &info);
    // A second finish without new bits must still send its own picture-end notice.
    bits_finish_picture(writer, &info);
    EXPECT_EQ(output.confirms, (std::vector<uint32_t>{0, 1020, 4, 0}));
    EXPECT_EQ(output.notices.at(0).arg, 1020u);
    EXPECT_EQ(output.notices.at(0).size, 24u);
    EXPECT_EQ(records_of<picture_info>(output.notices, ZENTRA_AUX_PICTURE_END).size(), 2u);

    // These 4 bytes go past 1024, but they are still pending here, so the error shows up at close.
    bits_put_start_code(writer, ZENTRA_AUX_SEQUENCE_END);
    EXPECT_FALSE(writer.error);
    writer.close(writer);
    EXPECT_TRUE(writer.error) << "the last bytes were refused";
}

TEST(bit_writer, other_notice_styles) {
    const std::pair<notice_style, std::vector<uint32_t>> cases[] = {
        {notice_style::quiet_pictures, {0x1B8}},
        {notice_style::alternative, {0xFFF00000, 0xF0002}},
        {notice_style::silent, {}}};
    for (const auto& [style, codes] : cases) {
        output_stream output;
        bit_writer writer;
        bits_attach_stream(writer, &output, style);
        writer.put_start_code(writer, 0x1B8, nullptr);
        // Just the lowest bit of the 3 is written; the padding then makes the last byte 0x80.
        bits_put_bit(writer, 3);
        writer.finish_picture(writer, nullptr);
        writer.close(writer);
        EXPECT_EQ(output.bytes, (byte_string{0, 0, 1, 0xB8, 0x80}));
        EXPECT_TRUE(std::ranges::equal(output.notices, codes, {}, &notice::code));
    }
}

TEST(bit_writer, memory_holds_one_chunk_and_no_more) {
    uint8_t buffer[8];
    const stream_ptr memory = membuf_stream_new(nullptr, sizeof buffer);
    bit_writer plain, streamed;
    bits_init_mem(plain, buffer);
    bits_attach_stream(streamed, memory.get());
    for (bit_writer* writer : {&plain, &streamed}) {
        bits_put(*writer, 0x7FF, 11);
        // Drops the 11 bits, so the next 3 start at the first byte again.
        bits_rewind(*writer);
        bits_put(*writer, 5, 3);
        writer->put_start_code(*writer, 0x101, nullptr);
        // Binary 101 padded to a byte is 0xA0, and the start code brings the total to 5 bytes.
        EXPECT_TRUE(std::ranges::equal(bits_pending(*writer), byte_string{0xA0, 0, 0, 1, 1}));
        EXPECT_FALSE(writer->error);
        // 4 more bytes would make 9 in a buffer of 8. The failure also discards what was pending.
        bits_put(*writer, 0, 32);
        EXPECT_TRUE(writer->error);
        EXPECT_TRUE(bits_pending(*writer).empty());
    }
}

} // namespace
} // namespace zentra::test
