// Rate control within one part of a picture: a virtual buffer that turns the bits spent so far into
// a quantiser, modulated by each macroblock's activity. A part belongs to the thread that codes it.
#pragma once

#include "mpeg/macroblock.h"
#include "mpeg/tables.h"
#include "runtime/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zentra {

// Activity per step of avg_act, which is 1 for a macroblock without any.
inline constexpr int activity_unit = 256;

// Scales the quantiser by (c1 a + c3) / (c2 a + c4) for a normalised activity a: by 1 at the mean
// activity, by less in flat macroblocks and by up to 2 in busy ones.
struct activity_modulation {
    double c1 = 0, c2 = 0, c3 = 1, c4 = 1;
};

struct quantiser_range {
    int min_quantiser = 200, max_quantiser = 0;

    void include(int lowest, int highest) {
        min_quantiser = std::min(min_quantiser, lowest);
        max_quantiser = std::max(max_quantiser, highest);
    }
};

struct rc_part {
    // The same in every part of a picture
    bool is_b_picture = false;
    bool q_scale_type = false;
    bool has_floors = false;
    bool is_constant = false; // constant quantisation: no buffer, only the modulation
    // A variable rate holds a part to its room by its pace too (outruns_room), keeps back more of
    // the picture's room for each part beyond the first, and shares the room by activity alone,
    // where a constant rate shares half of it as the last picture of the type spent its bits
    // (rc_part_budgets).
    bool is_variable_rate = false;
    double constant_scale = 0; // its quantiser_scale at the mean activity
    activity_modulation act_coef;

    // The part's budget
    int mb_in_part = 0;
    double target_bits = 0;
    double bits_per_mb = 0;
    double avg_act = 1;      // 1 + the mean activity / activity_unit
    double buffer_scale = 0; // the virtual buffer's fullness at the start, in bits
    double q_per_bit = 0;
    uint64_t start_bits = 0; // the bit count of the part's writer before its first macroblock
    // The part's share of the picture's room (rc_picture_room); 0 for no bound. A part on its way
    // past it is coded at the coarsest quantiser until it is no longer.
    double room_bits = 0;
    double coarsest_share = 0; // the part's share of what the picture would take there
    double target_cut = 0;     // what a second coding took off target_bits, and so the picture's

    // Kept by the slice coder
    int last_quantiser = 0;
    int64_t mb_header_bits = 0;

    // Kept by rc_mb_quant
    int64_t quantiser_sum = 0;
    int quantiser_count = 0;
    quantiser_range quantisers;
};

// Gives a part, before it is coded, the macroblocks and the budget of the part that follows it.
inline void rc_part_merge(rc_part& part, const rc_part& next) {
    const int macroblocks = part.mb_in_part + next.mb_in_part;
    const double start_quantiser = part.buffer_scale * part.q_per_bit; // the same in every part
    part.avg_act = (part.avg_act * part.mb_in_part + next.avg_act * next.mb_in_part) / macroblocks;
    part.mb_in_part = macroblocks;
    part.target_bits += next.target_bits;
    part.bits_per_mb = part.target_bits / macroblocks;
    part.buffer_scale += next.buffer_scale;
    part.room_bits += next.room_bits;
    part.coarsest_share += next.coarsest_share;
    part.q_per_bit = start_quantiser / part.buffer_scale;
}

// A macroblock's activity on the scale of avg_act.
constexpr double scaled_activity(uint32_t activity) {
    return activity / static_cast<double>(activity_unit) + 1;
}

// Leans towards the flattest block, where coarse quantisation shows first.
constexpr uint32_t intra_activity(const mb_record& mb, bool is_b_picture) {
    const uint32_t bounded = is_b_picture ? mb.activity : std::min(8 * mb.act_min, mb.activity);
    return ((bounded + mb.act_min) >> 1) + (mb.activity >> 5);
}

constexpr uint32_t coding_activity(const mb_record& mb, bool is_b_picture) {
    if (mb.mb_type & mb_intra)
        return intra_activity(mb, is_b_picture);
    const bool bidirectional = (mb.mb_type & mb_directions) == mb_directions;
    return (bidirectional ? 3 * mb.activity + mb.cost : mb.activity + 3 * mb.cost) >> 2;
}

inline int constant_mb_quantiser(const rc_part& part, const mb_record& mb) {
    const double activity = scaled_activity(intra_activity(mb, false));
    const double scale =
        part.constant_scale * (2 * activity + part.avg_act) / (activity + 2 * part.avg_act);
    return snap_quantiser(to_int(scale), part.q_scale_type);
}

inline int buffered_mb_quantiser(const rc_part& part, const mb_record& mb, int index,
                                 uint64_t bit_count) {
    const auto spent = static_cast<int32_t>(bit_count - part.start_bits);
    const double level = (spent + part.buffer_scale - index * part.bits_per_mb) * part.q_per_bit;
    const double activity =
        std::sqrt(scaled_activity(coding_activity(mb, part.is_b_picture)) / part.avg_act);
    const auto& [c1, c2, c3, c4] = part.act_coef;
    const double modulated = level * (c1 * activity + c3) / (c2 * activity + c4);
    const int scale = snap_quantiser(to_int(modulated + 0.5), part.q_scale_type);

    // A change of less than a quarter is not worth the bits that announce it. A branch on this
    // would be taken at random, and known late.
    const int last = part.last_quantiser;
    const bool is_close = (last < scale + ((scale + 3) >> 2)) & (scale - ((scale + 1) >> 2) < last);
    return scale + is_close * (last - scale);
}

// Whether the part would take more than its room: even with the rest at the coarsest quantiser
// once this macroblock has taken as much as the mean so far, or at a variable rate, at the rate of
// its macroblocks so far, which is trusted once half of them are coded. A constant rate makes no
// such forecast, which would trim pictures that have room to spare: a part's pace says little of
// the picture's, whose other parts may take less than their shares.
inline bool outruns_room(const rc_part& part, int index, uint64_t bit_count) {
    const auto spent = static_cast<double>(static_cast<int32_t>(bit_count - part.start_bits));
    const double rest = part.coarsest_share * (part.mb_in_part - index) / part.mb_in_part;
    const double next = index > 0 ? spent / index : 0;
    const bool outpaces = part.is_variable_rate && 2 * index >= part.mb_in_part &&
                          spent * part.mb_in_part > part.room_bits * index;
    return part.room_bits > 0 && (outpaces || spent + next + rest > part.room_bits);
}

// The finest quantiser_scale for a macroblock, by its busiest block.
constexpr int quantiser_floor(uint32_t act_max, bool q_scale_type) {
    if (!q_scale_type)
        return act_max < 8192 ? 2 : 4;
    return 1 + (act_max >= 1821) + (act_max >= 8192) + (act_max >= 16384);
}

// The quantiser_scale of the part's macroblock number `index`, counted from 0, when the part's
// writer stands at `bit_count`.
inline int rc_mb_quant(rc_part& part, const mb_record& mb, int index, uint64_t bit_count) {
    int scale = part.is_constant ? constant_mb_quantiser(part, mb)
                                 : buffered_mb_quantiser(part, mb, index, bit_count);
    if (outruns_room(part, index, bit_count)) [[unlikely]]
        scale = part.q_scale_type ? max_non_linear_scale : max_linear_scale;
    if (part.has_floors)
        scale = std::max(scale, quantiser_floor(mb.act_max, part.q_scale_type));
    part.quantiser_sum += scale;
    ++part.quantiser_count;
    part.quantisers.include(scale, scale);
    return scale;
}

} // namespace zentra
