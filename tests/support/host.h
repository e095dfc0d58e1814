// The host of all tests: callbacks that keep the messages and count the memory, and the two
// streams. Several hosts may live at once, on any threads.
#pragma once

#include "support/host_streams.h"

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentra::test {

// Formatted texts, in the order of their arrival.
struct message_list : std::vector<std::string> {
    // How many hold `text`.
    int count(std::string_view text) const;
    bool mentions(std::string_view text) const { return count(text) > 0; }
};

struct messages {
    message_list errors, warnings, infos;
    message_list debug; // stays empty unless the host offers "dbg_printf"
};

struct host_options {
    output_options output = {};
    size_t failed_allocation = never; // counted from 0: this one alone returns null
    bool offers_dbg_printf = false;
};

// Read its members only while no call of the library and no encoding thread is running.
class host {
public:
    explicit host(const host_options& its_options = {});
    ~host();

    zentra_get_callback_fn get_callback() const;

    size_t live_allocations() const { return live_.size(); }

    const host_options options;
    output_stream output;
    statistics_stream statistics;
    messages printed;
    size_t allocations = 0; // asked for, with a failed one

private:
    template <size_t Seat>
    friend struct callbacks;

    void* allocate(size_t size);
    // Aborts the program if the memory is not this host's.
    void release(void* memory);
    void keep(message_list messages::*list, std::string text);

    size_t seat_;
    std::mutex mutex_;
    std::set<void*> live_;
};

} // namespace zentra::test
