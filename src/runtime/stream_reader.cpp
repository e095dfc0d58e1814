/*
 * Hands out a source's bytes bit by bit through one chunk. Every read ends in read_bit, which
 * calls refill when the chunk is used up. A refill that gets nothing sets at_end_, and from then
 * on read_bit returns 0 without asking the source again.
 */
#include "runtime/stream_reader.h"

#include <new>
#include <utility>

namespace zentra {

stream_reader::stream_reader(stream_ptr source, uint32_t chunk_size)
    : source_(std::move(source)), chunk_(new (std::nothrow) uint8_t[chunk_size]),
      chunk_size_(chunk_size) {}

void stream_reader::close() {
    source_.reset();
    chunk_.reset();
    position_ = valid_end_ = 0;
}

bool stream_reader::refill() {
    position_ = 0;
    valid_end_ = source_ && chunk_ ? source_->write(source_.get(), chunk_.get(), chunk_size_) : 0;
    at_end_ = valid_end_ == 0;
    return !at_end_;
}

uint32_t stream_reader::read_bit() {
    if (at_end_ || (position_ == valid_end_ && !refill()))
        return 0;
    const uint32_t bit = chunk_[position_] >> --bits_left_ & 1;
    if (bits_left_ == 0) {
        bits_left_ = 8;
        ++position_;
    }
    ++bit_count_;
    return bit;
}

uint32_t stream_reader::read_bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 1 | read_bit();
    return value;
}

bool stream_reader::search(uint32_t value, int count) {
    const auto mask = static_cast<uint32_t>((uint64_t{1} << count) - 1);
    // An aligned reader has 8 bits left and skips 8 % 8 = 0; with 3 left it skips 3.
    read_bits(bits_left_ % 8);
    uint32_t window = read_bits(count);
    while (!at_end_ && (window & mask) != (value & mask))
        window = window << 8 | read_byte();
    return !at_end_;
}

} // namespace zentra
