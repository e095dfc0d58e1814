// The two streams that a host gives the library, kept in memory. Each is a buffstream, so that its
// address is what the library takes.
#pragma once

#include "zentra_video.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zentra {
class guarded_buffer;
}

namespace zentra::test {

using byte_string = std::vector<uint8_t>;

inline constexpr size_t never = std::numeric_limits<size_t>::max();

struct notice {
    uint32_t code, arg;
    size_t offset;      // in the stream: the bytes confirmed until then, plus arg
    uint32_t size;      // as announced
    byte_string record; // empty if the pointer was null

    template <typename Record>
    Record as() const {
        if (record.size() != sizeof(Record))
            throw std::invalid_argument("the notice carries another record");
        Record copy;
        std::memcpy(&copy, record.data(), sizeof copy);
        return copy;
    }
};

// The records of all notices that have this code and this record's size.
template <typename Record>
std::vector<Record> records_of(const std::vector<notice>& notices, uint32_t code) {
    std::vector<Record> records;
    for (const notice& each : notices)
        if (each.code == code && each.record.size() == sizeof(Record))
            records.push_back(each.as<Record>());
    return records;
}

struct output_options {
    uint32_t chunk_size = 1 << 16;
    size_t refuse_beyond = never;   // a confirm that would pass this many bytes takes none
    size_t refused_request = never; // counted from 0: this request and all later ones return null
};

// A chunk ends at a guard page. Confirming more than was lent aborts the program.
class output_stream : public buffstream {
public:
    explicit output_stream(const output_options& initial = {});
    ~output_stream();

    output_options options; // may change between calls
    byte_string bytes;
    std::vector<notice> notices;
    std::vector<uint32_t> confirms; // the count of each
    size_t requests = 0;

private:
    uint8_t* lend(uint32_t size);
    uint32_t take(uint32_t size);
    int32_t hear(uint32_t arg, uint32_t code, void* record, uint32_t size);

    std::unique_ptr<guarded_buffer> chunk_;
    uint32_t lent_ = 0;
};

// Answers the commands that the library sends, from ZENTRA_STATS_OPEN_WRITE to ZENTRA_STATS_READ.
class statistics_stream : public buffstream {
public:
    struct channel {
        enum class access { closed, writing, reading };

        bool exists = false;
        access open = access::closed;
        byte_string bytes;
        size_t position = 0;
    };

    statistics_stream();

    std::vector<vbrdata_record> records(int channel_number) const;
    void set_records(int channel_number, const std::vector<vbrdata_record>& replacement);

    std::array<channel, 8> channels;
    size_t writes = 0;
    size_t refused_write = never; // counted from 0: this write and all later ones fail

private:
    int32_t command(uint32_t channel_number, uint32_t code, void* record, uint32_t size);
};

} // namespace zentra::test
