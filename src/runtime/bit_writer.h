// Turns codes into bytes, most significant bit first, inside chunks that a buffstream lends. A
// writer belongs to one thread at a time.
#pragma once

#include "runtime/numeric.h"
#include "zentra_video.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <span>

namespace zentra {

// The most that one fast_writer may write. The largest macroblock takes about 2,750 bytes.
inline constexpr uint32_t max_fast_bytes = 4088;
// How far a fast_writer's word stores reach beyond the bytes that it has completed.
inline constexpr uint32_t fast_store_slack = sizeof(uint64_t);

struct bit_writer {
    uint8_t* buffer = nullptr; // the current chunk; null before the first flush and after an error
    uint32_t size = 0;         // where that chunk ends; 0 without one
    uint32_t position = 0;     // of the next byte in the chunk
    uint32_t accumulator = 0;  // its low 8 - free_bits bits begin the next byte
    int free_bits = 8;         // 8 down to 1
    uint64_t bit_count = 0;    // every bit since the writer was attached, stored or not
    bool error = false;        // sticky; from then on nothing is stored

    buffstream* stream = nullptr;
    uint32_t attached_size = 0; // the stream's chunk_size at attach: no chunk is filled further
    void (*put_start_code)(bit_writer& writer, uint32_t code, const void* info) = nullptr;
    void (*finish_picture)(bit_writer& writer, const void* record) = nullptr;
    void (*close)(bit_writer& writer) = nullptr;
    void (*flush)(bit_writer& writer) = nullptr;

    uint32_t ensured = 0; // the room last asked of bits_ensure
    std::array<uint8_t, max_fast_bytes + fast_store_slack> scratch;
};

// What a stream hears from its writer.
enum class notice_style {
    announcing,     // start codes, and each picture's end with its picture_info
    quiet_pictures, // start codes only; the end of a picture does not flush either
    alternative,    // both, under the codes below
    silent          // nothing: the bytes are to be copied into a writer that announces them
};
inline constexpr uint32_t aux_alternative_start_code = 0xFFF00000;
inline constexpr uint32_t aux_alternative_picture_end = 0xF0002;
inline constexpr uint32_t alternative_start_record_size = 48;
inline constexpr uint32_t alternative_end_record_size = 16;

// Requests no chunk yet: the first byte that needs room does.
void bits_attach_stream(bit_writer& writer, buffstream* stream,
                        notice_style style = notice_style::announcing);
// A writer without a stream, for which filling `buffer` is an error.
void bits_init_mem(bit_writer& writer, std::span<uint8_t> buffer = {});

// Appends the low `count` bits of `value`; count is 0 to 32.
void bits_put(bit_writer& writer, uint32_t value, int count);
void bits_put_bit(bit_writer& writer, uint32_t bit);
// Pads with zero bits to a byte boundary.
void bits_align(bit_writer& writer);

// These three need a byte-aligned writer, and in the error state do not even count.
void bits_put_bytes(bit_writer& writer, size_t count, const uint8_t* bytes);
void bits_fill(bit_writer& writer, size_t count, uint8_t byte);
void bits_put_word(bit_writer& writer, uint32_t word);
void bits_put_aligned_word(bit_writer& writer, uint32_t word);

// Aligns, announces the code to the stream with the record `info`, and writes it.
void bits_put_start_code(bit_writer& writer, uint32_t code, const void* info = nullptr);
// Aligns, hands the chunk over and announces the picture; `record` is a picture_info.
void bits_finish_picture(bit_writer& writer, const void* record);
// Confirms the current chunk and requests the next.
void bits_flush_stream(bit_writer& writer);
// Confirms the pending whole bytes, where a refusal sets `error`, and lets go of the stream.
void bits_close_stream(bit_writer& writer);

// The whole bytes in the current chunk: of a memory stream without destination, all that was
// written.
inline std::span<const uint8_t> bits_pending(const bit_writer& writer) {
    return {writer.buffer, writer.position};
}
// Drops what is pending and counts from 0 again, at the start of the same chunk.
void bits_rewind(bit_writer& writer);

// Moves on to a new chunk unless this one has more than `count` bytes left. Returns the error flag.
// Without an error `count` bytes can be written, however small the stream's chunks are.
inline bool bits_ensure(bit_writer& writer, uint32_t count) {
    writer.ensured = count;
    if (count < writer.size - writer.position) [[likely]]
        return false;
    if (!writer.error)
        writer.flush(writer);
    return writer.error;
}

// Moves the first `count` bytes of the scratch buffer into the stream.
void bits_drain_scratch(bit_writer& writer, size_t count);

// Writes codes without checking for room: at most as many bytes as the last bits_ensure asked for,
// and at most max_fast_bytes. Where the chunk is too short they pass through the scratch buffer.
//
// The bit_writer must be left alone while a fast_writer on it lives. The state stays in registers
// as long as the object is a local that only inlined functions see.
class fast_writer {
public:
    static constexpr int max_code_bits = 56;

    explicit fast_writer(bit_writer& writer)
        : writer_(writer), bits_(writer.accumulator), held_(8 - writer.free_bits) {
        assert(writer.ensured <= max_fast_bytes);
        const bool fits = writer.ensured + fast_store_slack <= writer.size - writer.position;
        first_ = next_ = fits ? writer.buffer + writer.position : writer.scratch.data();
    }

    ~fast_writer() {
        assert(held_ < 8 && static_cast<size_t>(next_ - first_) <= writer_.ensured);
        const auto bytes = static_cast<uint32_t>(next_ - first_);
        writer_.bit_count += bits_written();
        writer_.accumulator = static_cast<uint32_t>(bits_);
        writer_.free_bits = 8 - held_;
        if (first_ != writer_.scratch.data()) [[likely]]
            writer_.position += bytes;
        else
            bits_drain_scratch(writer_, bytes);
    }

    fast_writer(const fast_writer&) = delete;
    fast_writer& operator=(const fast_writer&) = delete;

    // Writes a code of 0 to max_code_bits bits. Unlike bits_put, it needs the higher bits clear.
    void put(uint64_t code, int length) {
        append(code, length);
        store();
    }

    // The two halves of put: codes of max_code_bits in all may share one store.
    void append(uint64_t code, int length) {
        assert(held_ + length < 64 && code >> length == 0);
        bits_ = bits_ << length | code;
        held_ += length;
    }

    void store() {
        store_unaligned(next_, __builtin_bswap64(bits_ << (-held_ & 63)));
        next_ += static_cast<unsigned>(held_) / 8;
        held_ &= 7;
    }

    // Since this object was made.
    int bits_written() const {
        return static_cast<int>(next_ - first_) * 8 + held_ - (8 - writer_.free_bits);
    }

private:
    bit_writer& writer_;
    uint8_t* first_;
    uint8_t* next_;
    uint64_t bits_; // the low held_ bits do not yet belong to a completed byte
    int held_;
};

} // namespace zentra
