/*
 * Slides a 32-bit window over a range of bytes and looks for start codes in it. Two loaders feed
 * the window: bits_fill_bytewise tops up one that is partly empty, and bits_load_byte moves a full
 * one on by a byte. Both set the end flags when the range runs out, and the searches stop on that.
 */
#include "decoder/bit_reader.h"

#include <algorithm>

namespace zentra {
namespace {

// Needs a full window.
uint32_t search(decoder_bit_reader& reader, uint32_t mask, uint32_t value) {
    decoder_bit_reader local = reader; // stays in registers
    // At the end of the range bits_load_byte lowers the count to 24, which ends the loop.
    while ((local.window & mask) != value && local.bits == window_bits)
        bits_load_byte(local);
    reader = local;
    return reader.bits == window_bits ? reader.window : 0;
}

} // namespace

void bits_init(decoder_bit_reader& reader, std::span<const uint8_t> range) {
    // Loads nothing yet, so the window must be filled, for instance by bits_align, before bits are
    // shown.
    reader = {.start = range.data(), .next = range.data(), .end = range.data() + range.size()};
}

void bits_continue(decoder_bit_reader& reader, std::span<const uint8_t> range) {
    reader.start = reader.next = range.data();
    reader.end = range.data() + range.size();
    // The window, its bit count and end_seen carry over.
    reader.exhausted = false;
    bits_fill_bytewise(reader);
}

void bits_align(decoder_bit_reader& reader) {
    // Bytes enter whole, so the remainder is the distance to the boundary: of 29 bits, 5 go and 24
    // stay. The refill then ends at exactly 32.
    reader.window <<= reader.bits % 8;
    reader.bits -= reader.bits % 8;
    bits_fill_bytewise(reader);
}

void bits_consume_word(decoder_bit_reader& reader) {
    reader.window = 0;
    reader.bits = 0;
    bits_fill_bytewise(reader);
}

uint32_t bits_take_word(decoder_bit_reader& reader) {
    const uint32_t word = reader.window;
    bits_consume_word(reader);
    return word;
}

uint32_t bits_next_start_code(decoder_bit_reader& reader, uint32_t mask, uint32_t value) {
    bits_align(reader);
    return reader.exhausted ? 0 : search(reader, mask, value);
}

uint32_t bits_next_start_code_strict(decoder_bit_reader& reader, uint32_t mask, uint32_t value) {
    bits_align(reader);
    const uint32_t code = search(reader, mask, value);
    return reader.exhausted ? 0 : code;
}

bool bits_zero_up_to_start_code(decoder_bit_reader reader) {
    // The test for zero comes first because bits_show cannot take a count of 0.
    if (const int unaligned = reader.bits % 8; unaligned != 0 && bits_show(reader, unaligned) != 0)
        return false;
    bits_align(reader);
    while ((reader.window & start_code_mask) != picture_start_code) { // or any other start code
        if (reader.window >> (window_bits - 8) != 0)
            return false;
        if (reader.bits == 0)
            return true;
        bits_load_byte(reader);
    }
    return true;
}

void bits_load_byte(decoder_bit_reader& reader) {
    reader.window <<= 8;
    if (reader.next != reader.end) {
        reader.window |= *reader.next++;
    } else {
        // One byte left the window and none came in.
        reader.bits = std::max(reader.bits - 8, 0);
        reader.exhausted = reader.end_seen = true;
    }
}

void bits_skip_indexed(decoder_bit_reader& reader, int count) {
    reader.bit_count += count;
    reader.byte_count = (reader.bit_count + 7) / 8;
    // bits_skip takes at most 25 bits, so 60 go as 25, 25 and 10.
    for (; count > 0; count -= max_show_bits)
        bits_skip(reader, std::min(count, max_show_bits));
}

void bits_count_bytes(decoder_bit_reader& reader) {
    // The four bytes still in the window have not passed yet.
    reader.byte_count += reader.next - reader.start - window_bits / 8;
}

} // namespace zentra
