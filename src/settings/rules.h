// The validator's families of rules and the terms in which they are written. Hosts see the codes,
// the texts and the order of the rules, so all three stay, also where a text is inexact.
#pragma once

#include "mpeg/sequence.h"
#include "runtime/numeric.h"
#include "settings/checker.h"
#include "settings/settings_values.h"
#include "zentra_video.h"

#include <algorithm>

namespace zentra {

// NaN lies outside every range.
constexpr bool outside(double value, double lowest, double highest) {
    return !(value >= lowest && value <= highest);
}

template <typename... Choices>
constexpr bool any_of(int value, Choices... choices) {
    return ((value == int{choices}) || ...);
}

template <typename... Choices>
constexpr bool none_of(int value, Choices... choices) {
    return !any_of(value, choices...);
}

constexpr double frame_rate(const mpeg_v_settings& s) {
    return frame_rate_of(s.frame_rate_code);
}

// Whether the generic rules let the record's pulldown through: 3:2 from film, by any of its modes
// in an interlaced sequence and by those made for it in a progressive one, and 2:2 from 25 Hz into
// a progressive sequence, always of progressive MPEG-2 frames.
constexpr bool is_coded_pulldown(const mpeg_v_settings& s) {
    const bool progressive = s.progressive_sequence != 0;
    if (is_mpeg1_type(s.mpeg_type) || s.progressive_frame == 0)
        return false;
    if (any_of(s.pulldown_flag, pulldown_32, pulldown_23))
        return !progressive && any_of(s.frame_rate_code, fps_23_976, fps_24);
    if (any_of(s.pulldown_flag, pulldown_32p, pulldown_23p))
        return any_of(s.frame_rate_code, fps_23_976, fps_24);
    if (any_of(s.pulldown_flag, pulldown_22, pulldown_22p))
        return progressive && s.frame_rate_code == fps_25;
    return false;
}

// The frame_rate_code by which the levels and the formats judge the rate: the one that the stream
// carries where the generic rules accept the pulldown, and the record's own where they refuse it,
// so that the refusal is theirs.
constexpr int judged_frame_rate_code(const mpeg_v_settings& s) {
    return is_coded_pulldown(s) ? frame_rate_code_with_pulldown(s.frame_rate_code, s.pulldown_flag,
                                                                s.progressive_sequence != 0)
                                : s.frame_rate_code;
}

constexpr double judged_frame_rate(const mpeg_v_settings& s) {
    return frame_rate_of(judged_frame_rate_code(s));
}

// A frame rate that a format's list lacks. The list holds for the rate at which the pictures come
// and for the one that the stream carries: a format takes pulldown into a rate that it demands only
// where its rule names the pulldown. The record's code, if it is missing, is the one to print.
struct rate_off_list {
    bool found;
    int frame_rate_code;

    constexpr double rate() const { return frame_rate_of(frame_rate_code); }
};

template <typename... Choices>
constexpr rate_off_list frame_rate_outside(const mpeg_v_settings& s, Choices... choices) {
    if (none_of(s.frame_rate_code, choices...))
        return {true, s.frame_rate_code};
    const int judged = judged_frame_rate_code(s);
    return {none_of(judged, choices...), judged};
}

// Whether the stream carries more than 30 frames a second. Pulldown only raises a rate.
constexpr bool carries_over_30_hz(const mpeg_v_settings& s) {
    return judged_frame_rate_code(s) > fps_30;
}

// Whether the stream says that its rate is constant: only constant_bitrate 1 gives each picture a
// vbv_delay of its own.
constexpr bool is_cbr(const mpeg_v_settings& s) {
    return s.constant_bitrate == 1;
}

// How a record is coded, for the rules that limit its rate. Any nonzero constant_bitrate codes at
// constant rate at bit_rate, and one other than 1 takes the larger of its two rates as the maximum.
struct coded_rate {
    bool constant;
    double rate; // bit/s, the highest that the stream reaches
};

constexpr coded_rate coded_rate_of(const mpeg_v_settings& s) {
    if (s.constant_bitrate == 0)
        return {false, s.max_bit_rate};
    if (is_cbr(s))
        return {true, s.bit_rate};
    return {true, std::max(double{s.bit_rate}, double{s.max_bit_rate})};
}

// The video system of broadcast, tape and cable formats: whatever is not PAL is NTSC. Pulldown
// keeps a rate in its system.
constexpr bool is_pal(const mpeg_v_settings& s) {
    return any_of(judged_frame_rate_code(s), fps_25, fps_50);
}

// Film rates, 24 pictures a second or just below, in an interlaced sequence.
constexpr bool is_interlaced_film(const mpeg_v_settings& s) {
    return s.frame_rate_code <= fps_24 && s.progressive_sequence == 0;
}

// For every stream type
void check_generic(checker& check, const mpeg_v_settings& s);
void check_mpeg1_constrained(checker& check, const mpeg_v_settings& s);

// Standard-definition discs
void check_vcd(checker& check, const mpeg_v_settings& s);
void check_svcd(checker& check, const mpeg_v_settings& s);
void check_dvd(checker& check, const mpeg_v_settings& s);
void check_mpeg1_dvd(checker& check, const mpeg_v_settings& s);

// High-definition discs
void check_hd_dvd(checker& check, const mpeg_v_settings& s);
void check_bd_hdmv(checker& check, const mpeg_v_settings& s);
// The value that BD-HDMV demands of colour_primaries, transfer_characteristics and
// matrix_coefficients alike at the record's picture size; 0 at a size that has no colour rule.
int bd_hdmv_colours(const mpeg_v_settings& s);

// Broadcast and cable
void check_dvb(checker& check, const mpeg_v_settings& s);
void check_atsc(checker& check, const mpeg_v_settings& s);
void check_cablelabs(checker& check, const mpeg_v_settings& s);

// Consumer tape
void check_dvhs(checker& check, const mpeg_v_settings& s);
void check_micromv(checker& check, const mpeg_v_settings& s);
void check_hdv_hd1(checker& check, const mpeg_v_settings& s);
void check_hdv_hd2(checker& check, const mpeg_v_settings& s);

// Professional recording
void check_d10(checker& check, const mpeg_v_settings& s);
void check_xdcam(checker& check, const mpeg_v_settings& s);

} // namespace zentra
