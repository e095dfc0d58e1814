// Settings and host records for tests that need a stream but not a large one.
#pragma once

#include "support/encode.h"

#include <atomic>
#include <deque>

namespace zentra::test {

// Interlaced MPEG-2, N 12, M 3, with bits to spare.
inline mpeg_v_settings small_settings(int width = 64, int height = 64) {
    return preset(ZENTRA_TYPE_MPEG2, true, width, height);
}

inline mpeg_v_settings progressive(mpeg_v_settings settings) {
    settings.progressive_sequence = settings.progressive_frame = 1;
    settings.topfirst = 0;
    for (int type = 0; type < 3; ++type)
        settings.frame_pred_dct_tab[type] = 1;
    return settings;
}

inline mpeg_v_settings with_gop(mpeg_v_settings settings, int length, int anchor_distance) {
    settings.i_frame_distance = length;
    settings.p_frame_distance = anchor_distance;
    zentraVideoPerformance(&settings, ZENTRA_PERFORMANCE_FINE, 16);
    return settings;
}

inline mpeg_v_settings at_constant_rate(mpeg_v_settings settings, double bit_rate,
                                        int vbv_buffer_size = 0) {
    settings.constant_bitrate = 1;
    settings.fixed_vbv_delay = 0;
    settings.bit_rate = bit_rate;
    settings.vbv_buffer_size = vbv_buffer_size;
    return settings;
}

// An average of 0 stands for a constant quantiser.
inline mpeg_v_settings at_variable_rate(mpeg_v_settings settings, double average,
                                        int quantiser = 8) {
    settings.constant_bitrate = 0;
    settings.fixed_vbv_delay = 1;
    settings.min_bit_rate = 0;
    settings.avg_bit_rate = average;
    settings.max_bit_rate = 1.8e6;
    settings.const_quant = quantiser;
    return settings;
}

// User data that counts how often it is given back.
struct counted_user_data : user_data_record {
    counted_user_data() : user_data_record{0, count, 4, reinterpret_cast<const uint8_t*>("note")} {}

    static void count(user_data_record* record) {
        ++static_cast<counted_user_data*>(record)->releases;
    }

    std::atomic<int> releases = 0;
};

// All three records that a put can lend.
struct loan {
    explicit loan(const picture_format& format)
        : source(picture(format)), reconstruction(picture(format)) {}

    put_extras extras(uint32_t flags = 0) {
        return {flags,
                {{ZENTRA_PUT_SOURCE_OUT, &source.record},
                 {ZENTRA_PUT_RECON_OUT, &reconstruction.record},
                 {ZENTRA_PUT_USER_DATA, static_cast<user_data_record*>(&user_data)}}};
    }

    bool returned_once() const {
        return user_data.releases == 1 && (source.record.flags & ZENTRA_RECORD_DONE) &&
               (reconstruction.record.flags & ZENTRA_RECORD_DONE);
    }

    picture_buffer source, reconstruction;
    counted_user_data user_data;
};

// Encodes with the put flags given for each picture, and returns the sources as the encoder saw
// them.
inline clip sources_seen(const mpeg_v_settings& settings, const clip& source,
                         const std::function<uint32_t(int index)>& flags) {
    std::deque<picture_buffer> outputs;
    const encoded result =
        encode(settings, source, {.extras = [&](int index) {
                   auto& output = outputs.emplace_back(noise(format_of(settings), 1)[0]);
                   return put_extras{flags(index), {{ZENTRA_PUT_SOURCE_OUT, &output.record}}};
               }});
    if (!result.printed.errors.empty())
        throw std::runtime_error(result.printed.errors.front());
    clip seen;
    for (const picture_buffer& output : outputs)
        seen.push_back(output.to_picture());
    return seen;
}

} // namespace zentra::test
