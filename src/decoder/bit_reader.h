// Reads coded data, most significant bit first, from one range of bytes at a time. It touches
// nothing outside the range and yields zeros past its end. The window survives a change of range,
// so that a code may straddle two.
#pragma once

#include "mpeg/start_codes.h"
#include "runtime/numeric.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zentra {

inline constexpr int window_bits = 32;
inline constexpr int max_show_bits = 25; // what a filled window holds at the least

struct decoder_bit_reader {
    const uint8_t* start = nullptr;
    const uint8_t* next = nullptr; // the first byte that `bits` does not count
    const uint8_t* end = nullptr;
    uint32_t window = 0; // `bits` unread bits, then zeros or the beginning of *next
    int bits = 0;
    bool exhausted = false; // this range has run out
    bool end_seen = false;  // this one or an earlier one has, or a scalable extension was met
    int64_t bit_count = 0, byte_count = 0; // kept by bits_skip_indexed and bits_count_bytes only

    ptrdiff_t bytes_left() const { return end - next; }
};

// Starts on a range with an empty window.
void bits_init(decoder_bit_reader& reader, std::span<const uint8_t> range = {});

// Goes on in a range that begins with the bytes which the last one had left.
void bits_continue(decoder_bit_reader& reader, std::span<const uint8_t> range);

inline void bits_fill_bytewise(decoder_bit_reader& reader) {
    for (; reader.bits < max_show_bits; reader.bits += 8) {
        if (reader.next == reader.end) {
            reader.exhausted = reader.end_seen = true;
            reader.bits = reader.bits < 0 ? 0 : reader.bits;
            return;
        }
        reader.window |=
            static_cast<uint32_t>(uint64_t{*reader.next++} << (window_bits - 8 - reader.bits));
    }
}

// `count` is 1 to max_show_bits, here and below.
inline uint32_t bits_show(const decoder_bit_reader& reader, int count) {
    return reader.window >> (window_bits - count);
}

inline void bits_skip(decoder_bit_reader& reader, int count) {
    reader.window <<= count;
    reader.bits -= count;
    if (reader.bytes_left() < window_bits / 8 || reader.bits < 0) [[unlikely]]
        return bits_fill_bytewise(reader);
    const int room = (window_bits - reader.bits) & ~7;
    reader.window |= __builtin_bswap32(load_unaligned<uint32_t>(reader.next)) >> reader.bits;
    reader.next += room >> 3;
    reader.bits += room;
}

inline int bits_get(decoder_bit_reader& reader, int count) {
    const uint32_t value = bits_show(reader, count);
    bits_skip(reader, count);
    return static_cast<int>(value);
}

inline bool bits_get1(decoder_bit_reader& reader) {
    return bits_get(reader, 1) != 0;
}

// Drops the bits up to the next byte boundary and fills the window.
void bits_align(decoder_bit_reader& reader);

// Drop the whole window, which after a search is the start code. The second returns it.
void bits_consume_word(decoder_bit_reader& reader);
uint32_t bits_take_word(decoder_bit_reader& reader);

inline constexpr uint32_t start_code_mask = 0xFFFFFF00;

// Moves to the next aligned word that equals `value` under `mask` and returns it, unconsumed.
// Returns 0 if the range runs out first.
uint32_t bits_next_start_code(decoder_bit_reader& reader, uint32_t mask = start_code_mask,
                              uint32_t value = picture_start_code);
// Searches even if the range is marked as exhausted, but reports no match then.
uint32_t bits_next_start_code_strict(decoder_bit_reader& reader, uint32_t mask, uint32_t value);

// Whether nothing but zero bits lies between the position and the next start code, or the end of
// the data, as the stuffing after a slice must. Moves nothing.
bool bits_zero_up_to_start_code(decoder_bit_reader reader);

// Moves a full window on by one byte.
void bits_load_byte(decoder_bit_reader& reader);

// Skips any number of bits, and counts them.
void bits_skip_indexed(decoder_bit_reader& reader, int count);
// Adds the bytes of this range that have passed through a full window to byte_count.
void bits_count_bytes(decoder_bit_reader& reader);

} // namespace zentra
