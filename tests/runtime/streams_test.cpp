/*
 * Exercises the streams through their function pointers, as a host would: a memory stream, a
 * pass-through layer, a bit reader and a stream that keeps numbered side files. Small sizes make
 * the limits easy to reach, so most checks concern what happens when data no longer fits, ends
 * early or cannot be stored. The side-file tests share a fixture with a scratch folder, and look
 * for the files there after the stream is gone.
 */
#include "runtime/sidefile_stream.h"
#include "runtime/stream_reader.h"
#include "support/scratch_folder.h"

#include <algorithm>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace zentra::test {
namespace {

// Takes the text by value because write wants a pointer to mutable bytes. The terminator is not
// sent.
uint32_t write_text(buffstream& stream, std::string text) {
    return stream.write(&stream, reinterpret_cast<uint8_t*>(text.data()), text.size());
}

// -1 if the stream does not tell.
int32_t bytes_delivered(buffstream& stream) {
    // Stays -1 when the stream leaves the record untouched.
    int32_t total = -1;
    stream.aux(&stream, 0, ZENTRA_AUX_BYTES_DELIVERED, &total, sizeof total);
    return total;
}

TEST(memory_stream, delivers_what_fits) {
    // One byte more than the stream may use, so the text stays terminated.
    char destination[9] = {};
    stream_ptr stream = membuf_stream_new(reinterpret_cast<uint8_t*>(destination), 8);
    EXPECT_EQ(write_text(*stream, "too long a text"), 0u);
    EXPECT_EQ(write_text(*stream, "abcde"), 5u);
    // The text has been accepted but is still held back by the stream.
    EXPECT_STREQ(destination, "");
    EXPECT_EQ(write_text(*stream, "fghi"), 4u);
    EXPECT_EQ(bytes_delivered(*stream), -1);
    // The 5 bytes of "abcde" leave room for 3 in the destination, so the 4 of "fghi" cannot
    // follow, but "xyz" can.
    EXPECT_EQ(write_text(*stream, "jklmn"), 0u); // which drops "fghi" too
    EXPECT_EQ(bytes_delivered(*stream), 5);
    EXPECT_EQ(write_text(*stream, "xyz"), 3u);
    // Destroying the stream delivers what it still holds.
    stream.reset();
    EXPECT_STREQ(destination, "abcdexyz");

    stream = membuf_stream_new(nullptr, 8);
    EXPECT_EQ(write_text(*stream, "abc"), 3u);
    EXPECT_EQ(bytes_delivered(*stream), -1);
    // 3 of the 8 bytes are taken, so 8 more cannot be had.
    EXPECT_FALSE(stream->request(stream.get(), 8));
}

TEST(pass_through_stream, forwards_down_and_notifies_up) {
    const stream_ptr inner = membuf_stream_new(nullptr, 8);
    // One pointer of private storage for each layer; it has to last as long as the layers are
    // used.
    void* room[2];
    buffstream first{}, second{};
    first.priv = &room[0];
    second.priv = &room[1];
    passthru_stream_attach(first, *inner);
    EXPECT_EQ(inner->chain_notify(inner.get()), 0u);
    passthru_stream_attach(second, first);

    EXPECT_EQ(write_text(second, "abc"), 3u);
    EXPECT_EQ(second.request(&second, 2), inner->request(inner.get(), 2));
    EXPECT_EQ(second.confirm(&second, 2), 2u);
    // Both the 3 bytes written and the 2 confirmed through the upper layer count in the inner
    // stream: 8 - 3 - 2 = 3.
    EXPECT_EQ(second.free(&second), 3u);
    EXPECT_EQ(second.chunk_size(&second), 8u);
    second.chain_notify = [](buffstream* stream) { return stream->chain_word + 6; };
    // The call climbs from the inner stream through first to second, whose chain_word of 1 makes
    // the result 7.
    EXPECT_EQ(inner->chain_notify(inner.get()), 7u);
}

TEST(stream_reader, reads_and_searches_across_chunks) {
    byte_string bytes = {0xA5, 0x3C, 0, 0, 0, 1, 0xB3, 0x12, 0x34, 0, 1};
    buffstream source{};
    source.priv = &bytes;
    // For a reader, write works the other way round: it fills the given memory and returns fewer
    // bytes than asked, finally 0, when the source runs out.
    source.write = [](buffstream* stream, uint8_t* to, uint32_t size) {
        auto& left = *static_cast<byte_string*>(stream->priv);
        size = std::min<size_t>(size, left.size());
        std::copy_n(left.begin(), size, to);
        left.erase(left.begin(), left.begin() + size);
        return size;
    };
    source.close = [](buffstream* stream, int32_t) { stream->chain_word = 1; };
    // Doubling shows the order: close and then destroy gives 2, the reverse would give 1. The
    // source lives on the stack, so destroy must not free it.
    source.destroy = [](buffstream* stream) { stream->chain_word *= 2; };

    stream_reader reader(stream_ptr(&source), 3);
    EXPECT_EQ(reader.read_bit(), 1u);
    // The bits after the first 1 are 010 0101 0011, which is 0x253; the reader now stands in the
    // middle of a byte.
    EXPECT_EQ(reader.read_bits(11), 0x253u);
    // Finds bytes 0, 0, 1 although one more zero precedes them, and stops behind them, at 0xB3.
    EXPECT_TRUE(reader.search(1, 24));
    EXPECT_EQ(reader.read_byte(), 0xB3);
    EXPECT_EQ(reader.bit_count(), 56u);
    // The data ends in byte 1, which would match 0x100 if it were followed by zero bits.
    EXPECT_FALSE(reader.search(0x100, 16)) << "the zero bits past the end match nothing";
    EXPECT_TRUE(reader.at_end());
    reader.close();
    EXPECT_EQ(source.chain_word, 2u);
}

class sidefile_stream : public testing::Test {
protected:
    int32_t send(uint32_t channel, uint32_t code, void* record = nullptr, uint32_t size = 0) {
        return stream->aux(stream.get(), channel, code, record, size);
    }

    // Declared before the stream, which needs its path and is destroyed first, while the folder
    // still exists.
    scratch_folder folder;
    stream_ptr stream = sidefile_stream_new(folder.path("vbrdata").c_str());
    char text[5] = "a\n\x1Az"; // what a file in text mode would spoil
};

TEST_F(sidefile_stream, a_channel_behaves_like_a_file) {
    // Refused requests: a file that does not exist, a channel not open, a channel beyond 7 and an
    // unknown code.
    EXPECT_EQ(send(1, ZENTRA_STATS_OPEN_READ), -1);
    EXPECT_EQ(send(1, ZENTRA_STATS_WRITE, text, 4), -1);
    EXPECT_EQ(send(8, ZENTRA_STATS_CLOSE), -1);
    EXPECT_EQ(send(1, 0x10000A), -1);
    ASSERT_EQ(send(1, ZENTRA_STATS_OPEN_WRITE), 0);
    EXPECT_EQ(send(1, ZENTRA_STATS_OPEN_WRITE), -1);
    EXPECT_EQ(send(1, ZENTRA_STATS_WRITE, text, 4), 0);
    EXPECT_EQ(send(1, ZENTRA_STATS_CLOSE), 0);

    char back[5] = {};
    uint32_t size = 0;
    ASSERT_EQ(send(1, ZENTRA_STATS_OPEN_READ), 0);
    EXPECT_EQ(send(1, ZENTRA_STATS_READ, back, 5), -1);
    // Asking for 5 of 4 bytes fails and may have moved the position, so reading starts over.
    EXPECT_EQ(send(1, ZENTRA_STATS_REWIND), 0);
    EXPECT_EQ(send(1, ZENTRA_STATS_READ, back, 1), 0);
    // Asked between two reads to show that it leaves the position alone.
    EXPECT_EQ(send(1, ZENTRA_STATS_SIZE, &size), 0);
    EXPECT_EQ(send(1, ZENTRA_STATS_READ, back + 1, 3), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(back, text);

    stream.reset();
    EXPECT_TRUE(folder.holds("vbrdata.md1"));
    EXPECT_TRUE(sidefile_stream_new(std::string(2047, 'n').c_str()));
    EXPECT_FALSE(sidefile_stream_new(std::string(2048, 'n').c_str()));
}

TEST_F(sidefile_stream, deleting_one_file_dooms_the_others) {
    folder.write("vbrdata.md3", "old");
    folder.write("vbrdata.md7", "old");
    ASSERT_EQ(send(0, ZENTRA_STATS_OPEN_WRITE), 0);
    // An open file cannot be deleted at once; it goes when the stream does, as does file 7, which
    // has no request of its own.
    EXPECT_EQ(send(0, ZENTRA_STATS_DELETE), -1);
    EXPECT_EQ(send(3, ZENTRA_STATS_DELETE), 0);
    EXPECT_FALSE(folder.holds("vbrdata.md3"));
    stream.reset();
    EXPECT_FALSE(folder.holds("vbrdata.md0") || folder.holds("vbrdata.md7"));
}

#ifndef _WIN32
TEST_F(sidefile_stream, close_reports_records_that_a_full_disk_lost) {
    ASSERT_EQ(symlink("/dev/full", folder.path("vbrdata.md0").c_str()), 0);
    ASSERT_EQ(send(0, ZENTRA_STATS_OPEN_WRITE), 0);
    // The record fits into a buffer, so writing succeeds; the device refuses it when close flushes
    // that buffer.
    EXPECT_EQ(send(0, ZENTRA_STATS_WRITE, text, 4), 0);
    EXPECT_EQ(send(0, ZENTRA_STATS_CLOSE), -1);
}
#endif

} // namespace
} // namespace zentra::test
