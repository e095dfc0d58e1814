// The two channels of the statistics stream, as files of vbrdata_record.
#pragma once

#include "ratecontrol/planner.h"

#include <cstdint>

namespace zentra {

// A view of a channel, open or not. The writing operations print a message when they fail.
class side_file {
public:
    side_file(const v_content& planner, uint32_t channel)
        : stream_(planner.stats_stream), print_(planner.rc.print), channel_(channel) {}

    bool open_for_reading() const { return send(ZENTRA_STATS_OPEN_READ); }
    bool read(vbrdata_record& record) const { return send(ZENTRA_STATS_READ, &record); }
    void close() const { send(ZENTRA_STATS_CLOSE); }

    [[nodiscard]] bool open_for_writing() const { return stored(send(ZENTRA_STATS_OPEN_WRITE)); }
    [[nodiscard]] bool write(vbrdata_record record) const {
        return stored(send(ZENTRA_STATS_WRITE, &record));
    }
    [[nodiscard]] bool finish_writing() const { return stored(send(ZENTRA_STATS_CLOSE)); }

private:
    bool send(uint32_t command, vbrdata_record* record = nullptr) const {
        return stream_ && stream_->aux &&
               stream_->aux(stream_, channel_, command, record, record ? sizeof *record : 0) == 0;
    }

    bool stored(bool succeeded) const {
        if (!succeeded)
            print_.err_printf("Unable to write the statistics of a two-pass encode (channel %u)",
                              channel_);
        return succeeded;
    }

    buffstream* stream_;
    const printers& print_;
    uint32_t channel_;
};

// As the first pass wrote them.
inline side_file coding_order_file(const v_content& planner) {
    return {planner, 0};
}

// With their allotments, for the second pass.
inline side_file display_order_file(const v_content& planner) {
    return {planner, 1};
}

constexpr int type_of(const vbrdata_record& record) {
    return static_cast<int>(record.picture_type);
}

} // namespace zentra
