/*
 * Plays the library's two streams in memory, with failures that a test can order. slot turns
 * methods into the plain functions that buffstream holds. For output, lend hands out a chunk, take
 * copies the confirmed part into `bytes`, and hear keeps the notices; a loan must come before its
 * confirmation. For statistics, command treats each channel as a small file that is opened,
 * written or read in sequence, and closed.
 */
#include "support/host_streams.h"

#include "support/guarded_buffer.h"

#include <cstdio>
#include <cstdlib>

namespace zentra::test {
namespace {

// Turns a member function into a slot of buffstream.
template <auto Member>
struct slot;

template <typename Stream, typename Result, typename... Arguments,
          Result (Stream::*Member)(Arguments...)>
struct slot<Member> {
    static Result call(buffstream* stream, Arguments... arguments) {
        return (static_cast<Stream*>(stream)->*Member)(arguments...);
    }
};

} // namespace

output_stream::output_stream(const output_options& initial) : buffstream{}, options(initial) {
    request = slot<&output_stream::lend>::call;
    confirm = slot<&output_stream::take>::call;
    aux = slot<&output_stream::hear>::call;
    chunk_size = [](buffstream* self) {
        return static_cast<output_stream*>(self)->options.chunk_size;
    };
}

output_stream::~output_stream() = default;

uint8_t* output_stream::lend(uint32_t size) {
    // Cleared first, so that a refused request leaves nothing to confirm.
    lent_ = 0;
    // With refused_request 2, two requests are granted and all later ones refused.
    if (requests++ >= options.refused_request)
        return nullptr;
    if (!chunk_ || chunk_->size() < size)
        chunk_ = std::make_unique<guarded_buffer>(size, guarded_end::back, 0xA5);
    lent_ = size;
    // The loan ends at the guard page: 1000 bytes of a 4096-byte chunk start at 3096, so writing
    // one byte more faults.
    return chunk_->end() - size;
}

uint32_t output_stream::take(uint32_t size) {
    if (size > lent_) {
        std::fprintf(stderr, "%u bytes confirmed of %u lent\n", size, lent_);
        std::abort();
    }
    confirms.push_back(size);
    if (size == 0 || bytes.size() + size > options.refuse_beyond)
        return 0;
    // Counts back by the size lent, not the size confirmed: 60 of 100 bytes start at end - 100.
    const uint8_t* first = chunk_->end() - lent_;
    bytes.insert(bytes.end(), first, first + size);
    lent_ = 0;
    return size;
}

int32_t output_stream::hear(uint32_t arg, uint32_t code, void* record, uint32_t size) {
    const auto* first = static_cast<const uint8_t*>(record);
    // The third value counts arg from the bytes confirmed so far: 520 for arg 20 after 500 bytes.
    // A null record gives empty contents but keeps its size.
    notices.push_back({code, arg, bytes.size() + arg, size, {first, first + (first ? size : 0)}});
    return 0;
}

statistics_stream::statistics_stream() : buffstream{} {
    aux = slot<&statistics_stream::command>::call;
}

std::vector<vbrdata_record> statistics_stream::records(int channel_number) const {
    const byte_string& bytes = channels.at(channel_number).bytes;
    // An incomplete record at the end is dropped.
    std::vector<vbrdata_record> result(bytes.size() / sizeof(vbrdata_record));
    for (size_t i = 0; i < result.size(); ++i)
        std::memcpy(&result[i], &bytes[i * sizeof result[i]], sizeof result[i]);
    return result;
}

void statistics_stream::set_records(int channel_number,
                                    const std::vector<vbrdata_record>& replacement) {
    const auto* first = reinterpret_cast<const uint8_t*>(replacement.data());
    channels.at(channel_number) = {
        .exists = true, .bytes = {first, first + replacement.size() * sizeof(vbrdata_record)}};
}

int32_t statistics_stream::command(uint32_t channel_number, uint32_t code, void* record,
                                   uint32_t size) {
    using enum channel::access;
    channel& file = channels.at(channel_number);
    auto* bytes = static_cast<uint8_t*>(record);
    // A command that does not fit the channel's state returns -1 and leaves the channel as it was.
    // Opening for writing drops the old bytes. `writes` counts only writes to a channel open for
    // writing. A read is all or nothing: 12 bytes with 10 left fail and the position stays.
    if (code == ZENTRA_STATS_OPEN_WRITE && file.open == closed) {
        file = {.exists = true, .open = writing, .bytes = {}};
    } else if (code == ZENTRA_STATS_OPEN_READ && file.open == closed && file.exists) {
        file.open = reading;
        file.position = 0;
    } else if (code == ZENTRA_STATS_CLOSE) {
        file.open = closed;
    } else if (code == ZENTRA_STATS_WRITE && file.open == writing && writes++ < refused_write) {
        file.bytes.insert(file.bytes.end(), bytes, bytes + size);
    } else if (code == ZENTRA_STATS_READ && file.open == reading &&
               size <= file.bytes.size() - file.position) {
        std::memcpy(bytes, file.bytes.data() + file.position, size);
        file.position += size;
    } else {
        return -1;
    }
    return 0;
}

} // namespace zentra::test
