// Reads bits, most significant first, from a buffstream whose `write` slot serves as a read: it
// fills the bytes that it is given and returns their number. The counterpart of bit_writer.
#pragma once

#include "runtime/buffstream.h"

#include <cstdint>
#include <memory>

namespace zentra {

class stream_reader {
public:
    // Takes the source over. Without memory for the chunk, the reader finds the source empty.
    stream_reader(stream_ptr source, uint32_t chunk_size);

    // Closes and destroys the source.
    void close();

    // Past the end these give zero bits.
    uint32_t read_bit();
    uint32_t read_bits(int count); // 0 to 32
    uint8_t read_byte() { return static_cast<uint8_t>(read_bits(8)); }

    // Aligns, then moves on byte by byte until it has read `count` bits that equal `value`; 16, 24
    // and 32 bits find start codes. Returns false if the source ends first.
    bool search(uint32_t value, int count);

    uint64_t bit_count() const { return bit_count_; }
    bool at_end() const { return at_end_; } // a read has found the source empty

private:
    bool refill();

    stream_ptr source_;
    std::unique_ptr<uint8_t[]> chunk_;
    uint32_t chunk_size_;
    uint32_t position_ = 0, valid_end_ = 0;
    int bits_left_ = 8; // in the byte at position_
    uint64_t bit_count_ = 0;
    bool at_end_ = false;
};

} // namespace zentra
