// The records that a host has lent to the library. Each is freed as soon as it is seen to be back,
// so that the address sanitizer reports a second return, and any other use after the first.
#pragma once

#include "interface/pixels.h"

#include <atomic>
#include <list>

namespace zentra::fuzz {

// A record with its bytes. Some hold start codes, and some have a length or bytes that mean none.
struct user_data : user_data_record {
    explicit user_data(choices& input);
    user_data(const user_data&) = delete;

    std::vector<uint8_t> bytes;
    std::atomic<int> releases = 0;
};

class loans {
public:
    host_picture_buffer* lend_picture(const mpeg_v_settings& settings, choices& input);
    user_data_record* lend_user_data(choices& input);

    // May run beside the encoding thread.
    void take_back();
    bool all_back() const { return pictures_.empty() && user_data_.empty(); }

private:
    std::list<host_pixels> pictures_;
    std::list<user_data> user_data_;
};

} // namespace zentra::fuzz
