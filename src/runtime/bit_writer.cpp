/*
 * Packs bits into bytes and stores them in the current chunk, moving on to another when room runs
 * out. Attaching picks the functions behind put_start_code, finish_picture, close and flush, so
 * the storing code is the same for streams and plain memory. Bits wait in the accumulator until
 * they complete a byte; whole runs bypass it and therefore need an aligned writer. Any failure
 * ends in the sticky error flag with no chunk, and later bytes are dropped.
 */
#include "runtime/bit_writer.h"

#include <algorithm>
#include <cstring>

namespace zentra {
namespace {

constexpr uint32_t start_code_size = 4;

void clear(bit_writer& writer) {
    bits_rewind(writer);
    writer.buffer = nullptr;
    writer.size = writer.attached_size = writer.ensured = 0;
    writer.error = false;
    writer.stream = nullptr;
}

void drop_chunk(bit_writer& writer) {
    writer.buffer = nullptr;
    writer.size = writer.position = 0;
}

// Also serves as the flush of a memory writer and of a closed one. With size and position both 0
// no room is left, so each later store takes the slow path and finds the error there.
void fail(bit_writer& writer) {
    writer.error = true;
    drop_chunk(writer);
}

// Flushes unless more than `count` bytes are left. Returns whether the writer can store.
bool make_room(bit_writer& writer, size_t count) {
    if (!writer.error && count >= writer.size - writer.position)
        writer.flush(writer);
    return !writer.error;
}

// A chunk is handed over as soon as this fills it.
void store_byte(bit_writer& writer, uint8_t byte) {
    // This first check obtains a chunk when there is none yet, as just after attaching; the one
    // after the store hands over a chunk that has become full.
    if (!make_room(writer, 0))
        return;
    writer.buffer[writer.position++] = byte;
    make_room(writer, 0);
}

template <typename Store>
void store_piece(bit_writer& writer, Store store, size_t done, uint32_t piece) {
    store(writer.buffer + writer.position, done, piece);
    writer.position += piece;
    writer.bit_count += uint64_t{8} * piece;
}

// Calls store(to, bytes done, bytes now) for each piece of a run. A run that does not fit into the
// rest of the chunk starts a new one.
template <typename Store>
void store_run(bit_writer& writer, size_t count, Store store) {
    // An empty run, whose bytes may be null, stores nothing; one that fits, as most do, needs no
    // loop.
    if (count == 0)
        return;
    if (count < writer.size - writer.position) [[likely]]
        return store_piece(writer, store, 0, static_cast<uint32_t>(count));
    for (size_t done = 0; done < count && make_room(writer, count - done);) {
        // Limiting the piece to the chunk size is enough: make_room has either started a chunk at
        // position 0 or found room for all that remains. With chunks of 100 bytes, a run of 250
        // goes out as 100, 100 and 50.
        const auto piece = static_cast<uint32_t>(std::min<size_t>(writer.size, count - done));
        store_piece(writer, store, done, piece);
        done += piece;
    }
}

void announce(const bit_writer& writer, uint32_t code, const void* record, uint32_t size) {
    writer.stream->aux(writer.stream, writer.position, code, const_cast<void*>(record), size);
}

uint32_t notice_size(uint32_t start_code) {
    switch (start_code) {
    case ZENTRA_AUX_PICTURE_HEADER:
        return sizeof(picture_header_info);
    case ZENTRA_AUX_SEQUENCE_HEADER:
        return sizeof(sequence_header_info);
    case ZENTRA_AUX_USER_DATA:
        return 2;
    default:
        return 0;
    }
}

void put_announced_word(bit_writer& writer, uint32_t word, uint32_t notice, const void* record,
                        uint32_t size) {
    bits_align(writer);
    // The notice comes before the word is stored, so the position it carries is where the code
    // begins. That position counts whole bytes, hence the alignment first.
    announce(writer, notice, record, size);
    bits_put_word(writer, word);
}

template <uint32_t Notice, uint32_t Size>
void finish_announced(bit_writer& writer, const void* record) {
    bits_align(writer);
    // Flushing first means that the picture's last byte has been confirmed to the stream before it
    // hears that the picture has ended.
    writer.flush(writer);
    announce(writer, Notice, record, Size);
}

void finish_quietly(bit_writer& writer, const void*) {
    bits_align(writer);
}

void put_start_code_quietly(bit_writer& writer, uint32_t code, const void*) {
    bits_put_aligned_word(writer, code);
}

void put_start_code_alternative(bit_writer& writer, uint32_t code, const void* info) {
    put_announced_word(writer, code, aux_alternative_start_code, info,
                       alternative_start_record_size);
}

} // namespace

void bits_attach_stream(bit_writer& writer, buffstream* stream, notice_style style) {
    clear(writer);
    writer.stream = stream;
    writer.attached_size = stream->chunk_size(stream);
    writer.put_start_code = bits_put_start_code;
    writer.finish_picture = bits_finish_picture;
    writer.close = bits_close_stream;
    writer.flush = bits_flush_stream;

    if (style == notice_style::quiet_pictures)
        writer.finish_picture = finish_quietly;
    if (style == notice_style::alternative) {
        writer.put_start_code = put_start_code_alternative;
        writer.finish_picture =
            finish_announced<aux_alternative_picture_end, alternative_end_record_size>;
    }
    if (style == notice_style::silent) {
        writer.put_start_code = put_start_code_quietly;
        writer.finish_picture = finish_quietly;
    }
}

void bits_init_mem(bit_writer& writer, std::span<uint8_t> buffer) {
    clear(writer);
    writer.buffer = buffer.data();
    writer.size = static_cast<uint32_t>(buffer.size());
    writer.put_start_code = put_start_code_quietly;
    writer.finish_picture = finish_quietly;
    // Closing a memory writer thus sets the error and drops the buffer, so bits_pending has to be
    // read before. With the default empty buffer the first completed byte fails, yet bits_put goes
    // on counting bits.
    writer.close = writer.flush = fail;
}

void bits_put(bit_writer& writer, uint32_t value, int count) {
    // The mask is built in 64 bits because count may be 32, and shifting a 32-bit 1 that far is
    // undefined.
    const uint64_t code = value & ((uint64_t{1} << count) - 1);
    // Bits already stored may remain above the held ones; the cast to a byte cuts them off. With 3
    // bits held, adding 7 makes 10: one byte is bits >> 2, and 2 bits stay held, so free_bits
    // becomes 6.
    const uint64_t bits = uint64_t{writer.accumulator} << count | code;
    int held = 8 - writer.free_bits + count;
    for (; held >= 8; held -= 8)
        store_byte(writer, static_cast<uint8_t>(bits >> (held - 8)));
    writer.accumulator = static_cast<uint32_t>(bits);
    writer.free_bits = 8 - held;
    writer.bit_count += count;
}

void bits_put_bit(bit_writer& writer, uint32_t bit) {
    bits_put(writer, bit, 1);
}

void bits_align(bit_writer& writer) {
    // The remainder turns 8 free bits, an empty byte, into no padding; 5 free bits get 5 zeros.
    bits_put(writer, 0, writer.free_bits % 8);
}

void bits_put_bytes(bit_writer& writer, size_t count, const uint8_t* bytes) {
    store_run(writer, count, [=](uint8_t* to, size_t done, size_t piece) {
        std::memcpy(to, bytes + done, piece);
    });
}

void bits_fill(bit_writer& writer, size_t count, uint8_t byte) {
    store_run(writer, count,
              [=](uint8_t* to, size_t, size_t piece) { std::memset(to, byte, piece); });
}

void bits_put_word(bit_writer& writer, uint32_t word) {
    uint8_t bytes[sizeof word];
    // The swap puts the most significant byte first in memory: 0x000001B3 is stored as 00 00 01
    // B3.
    store_unaligned(bytes, __builtin_bswap32(word));
    bits_put_bytes(writer, sizeof bytes, bytes);
}

void bits_put_aligned_word(bit_writer& writer, uint32_t word) {
    bits_align(writer);
    bits_put_word(writer, word);
}

void bits_put_start_code(bit_writer& writer, uint32_t code, const void* info) {
    put_announced_word(writer, code, code, info, notice_size(code));
}

void bits_finish_picture(bit_writer& writer, const void* record) {
    finish_announced<ZENTRA_AUX_PICTURE_END, sizeof(picture_info)>(writer, record);
}

void bits_flush_stream(bit_writer& writer) {
    buffstream* stream = writer.stream;
    // The old chunk must be confirmed before the next is requested. The first flush has nothing
    // pending and confirms 0 bytes.
    const bool taken = stream->confirm(stream, writer.position) == writer.position;
    const uint32_t chunk_size = stream->chunk_size(stream);
    writer.buffer = stream->request(stream, chunk_size);
    writer.size = std::min(chunk_size, writer.attached_size);
    writer.position = 0;
    // An earlier error survives a flush, as finish_announced calls it without checking. A chunk
    // too small for one start code counts as a failure too.
    if (writer.error || !taken || !writer.buffer || writer.size < start_code_size)
        fail(writer);
}

void bits_close_stream(bit_writer& writer) {
    buffstream* stream = writer.stream;
    // A second close finds no stream and confirms nothing.
    if (stream && writer.position != 0 &&
        stream->confirm(stream, writer.position) != writer.position)
        writer.error = true;
    writer.stream = nullptr;
    writer.flush = fail;
    drop_chunk(writer);
}

// Leaves the error flag and the chunk alone, so rewinding does not revive a failed writer.
void bits_rewind(bit_writer& writer) {
    writer.accumulator = writer.position = 0;
    writer.free_bits = 8;
    writer.bit_count = 0;
}

void bits_drain_scratch(bit_writer& writer, size_t count) {
    // Going byte by byte lets the run cross chunks of any usable size. store_byte leaves bit_count
    // alone, which is right here because the fast_writer has already added these bits.
    for (const uint8_t byte : std::span(writer.scratch).first(count))
        store_byte(writer, byte);
}

} // namespace zentra
