/*
 * Builds the records that a fuzzed host hands to the library and frees each one once its return is
 * seen. They live in lists because they are handed out as raw pointers: adding or removing one
 * record leaves the addresses of the others valid.
 */
#include "interface/loans.h"

namespace zentra::fuzz {
namespace {

bool is_done(uint32_t& flags) {
    return (std::atomic_ref(flags).load() & ZENTRA_RECORD_DONE) != 0;
}

} // namespace

user_data::user_data(choices& input) : user_data_record{} {
    bytes.resize(input.among({4, 1, 2, 3, 14, 300, 70000}), 'u');
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 4); ++i)
        bytes[i] = input.among<uint8_t>({'u', 0, 1, 0x10, 0x0E, 0xB3});
    data = input.one_in(16) ? nullptr : bytes.data();
    // Sometimes the length is 0 or -1 though the bytes are there.
    length = input.one_in(16) ? -input.below(2) : static_cast<int32_t>(bytes.size());
    if (input.one_in(2))
        release = [](user_data_record* record) { ++static_cast<user_data*>(record)->releases; };
}

host_picture_buffer* loans::lend_picture(const mpeg_v_settings& settings, choices& input) {
    host_picture_buffer& record =
        pictures_.emplace_back(settings, host_pixels::use::output, input).record;
    // The host has nothing past the plane's first row: a record of more rows must come back
    // unfilled.
    if (input.one_in(32))
        record.stride[input.below(3)] = input.among({INT32_MAX, INT32_MIN});
    return &record;
}

user_data_record* loans::lend_user_data(choices& input) {
    return &user_data_.emplace_back(input);
}

void loans::take_back() {
    pictures_.remove_if([](host_pixels& lent) { return is_done(lent.record.flags); });
    user_data_.remove_if([](user_data& lent) {
        // A return shows in the callback's count or in the done flag. Both are added, so a record
        // that is released and also flagged gives 2 and fails.
        const int returns = lent.releases + is_done(lent.flags);
        require(returns <= 1, "a record comes back once");
        return returns == 1;
    });
}

} // namespace zentra::fuzz
