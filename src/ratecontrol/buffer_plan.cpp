/*
 * Bends the bit targets of the pictures in a window, in place, until a simulated decoder buffer
 * can carry them. fit_to_buffer runs the steps in order: cap each target, apply the host's two
 * counted requests, then simulate the buffer. A shortage found there is taken back from the
 * pictures up to the last underflow, while at a constant rate a surplus is spent instead. The
 * steps share the plan entries: target_bits is what they change, and vbv_fullness carries one
 * plan's forecast into the next call.
 */
#include "ratecontrol/buffer_plan.h"

#include "ratecontrol/bit_counts.h"

#include <algorithm>

namespace zentra {
namespace {

constexpr int max_overflow_rounds = 8;

int64_t total_target(plan_span window) {
    int64_t total = 0;
    for (const plan_entry* entry : window)
        total += entry->target_bits;
    return total;
}

// Moves what exceeds the cap to the pictures below it.
void cap_targets(plan_span window, int64_t cap) {
    // The excess is measured before any target changes, then split evenly over the pictures below
    // the cap. With a cap of 800, targets 1000, 300 and 500 give an excess of 200 and become 800,
    // 400 and 600. What a raised picture cannot hold under the cap is dropped.
    int64_t excess = 0;
    int below = 0;
    for (const plan_entry* entry : window) {
        excess += std::max<int64_t>(entry->target_bits - cap, 0);
        below += entry->target_bits < cap;
    }
    const int64_t gain = below ? excess / below : 0;
    for (plan_entry* entry : window)
        entry->target_bits = std::min(entry->target_bits + gain, cap);
}

// Counts a request down. Returns the pictures that it covers, once they are all in view.
plan_span take_turn(vbv_request& request, plan_span window, int lookahead_count) {
    if (request.count == 0)
        return {};
    // The count falls with each call even while the pictures are not yet in view, so a request for
    // 3 covers 3, then 2, then 1 pictures.
    const uint32_t pictures = request.count--;
    const bool in_view = pictures < static_cast<uint32_t>(lookahead_count);
    return in_view ? window.first(pictures) : plan_span{};
}

// Goes by the fullness that the previous plan foresaw for the last of the pictures.
void steer_to_fullness(plan_span pictures, int64_t wanted) {
    // ssize keeps the division signed, as the difference is negative when the forecast lies below
    // the wanted level. A forecast of 900 against 600 wanted, over 3 pictures, adds 100 to each.
    const int64_t gain = (pictures.back()->vbv_fullness - wanted) / std::ssize(pictures);
    for (plan_entry* entry : pictures)
        entry->target_bits = saturate_bits(entry->target_bits + gain);
}

// Saves the bits that keep the real buffer, which is larger than the model's, at `floor` after the
// last of the pictures. Underflows are left to cover_deficit.
void keep_floor(plan_span pictures, const planned_buffer& buffer, int64_t vbv_bits, int64_t floor) {
    int64_t level = vbv_bits - buffer.limit + buffer.fullness - pictures.front()->target_bits;
    for (const plan_entry* entry : pictures.subspan(1)) {
        level += buffer.inflow;
        // A buffer that fills up here would lose whatever the earlier pictures saved, so saving
        // cannot help.
        if (level >= vbv_bits)
            return;
        level -= entry->target_bits;
    }
    const auto total = static_cast<double>(total_target(pictures));
    if (level < 0 || level > floor || total == 0)
        return;
    const auto missing = static_cast<double>(floor - level);
    // Each picture gives in proportion to its target: with 40 bits missing, targets of 300 and 100
    // give 30 and 10.
    for (plan_entry* entry : pictures)
        entry->target_bits -= to_bits(static_cast<double>(entry->target_bits) * missing / total);
}

struct shortage {
    int64_t deficit = 0;
    size_t pictures = 0; // up to the last one that underflows
};

// Stores the fullness before each picture's bits leave. After an underflow it restarts from 0, so
// each shortage counts once: from a fullness of 100 with an inflow of 50, targets of 130 and 70
// fall short by 30 and 20, a deficit of 50 over 2 pictures.
shortage plan_fullness(plan_span window, const planned_buffer& buffer) {
    shortage found;
    int64_t fullness = buffer.fullness;
    for (size_t position = 0; position < window.size(); ++position) {
        window[position]->vbv_fullness = fullness;
        fullness -= window[position]->target_bits;
        if (fullness < 0) {
            found = {found.deficit - fullness, position + 1};
            fullness = 0;
        }
        fullness = std::min(fullness + buffer.inflow, buffer.limit);
    }
    return found;
}

// B pictures pay first, then P pictures too, and I pictures only for a large deficit.
per_picture_type<double> deficit_coefficients(double deficit, double p_bits, double b_bits) {
    if (deficit < 0.4 * b_bits)
        return {0, 0, 1};
    if (deficit < 0.5 * b_bits + 0.3 * p_bits)
        return {0, 1, 1.6};
    return {1, 1.2, 1.8};
}

// Splits the deficit between types by coefficient times bits, then evenly within a type. With 1600
// bits in 2 P pictures, 1000 in 4 B pictures and a deficit of 800, both types weigh 1600 and pay
// 400: 200 from each P picture and 100 from each B picture.
void cover_deficit(plan_span pictures, double deficit) {
    per_picture_type<double> bits{};
    per_picture_type<int> counts{};
    for (const plan_entry* entry : pictures) {
        bits[model_index(entry->picture_type)] += static_cast<double>(entry->target_bits);
        ++counts[model_index(entry->picture_type)];
    }
    const auto coefficients =
        deficit_coefficients(deficit, bits[model_index(p_picture)], bits[model_index(b_picture)]);
    double total = 0;
    for (size_t type = 0; type < bits.size(); ++type)
        total += coefficients[type] * bits[type];
    if (total == 0)
        return;
    for (plan_entry* entry : pictures) {
        const int type = model_index(entry->picture_type);
        const double share = coefficients[type] * bits[type] / total;
        entry->target_bits =
            to_bits(static_cast<double>(entry->target_bits) - share * deficit / counts[type]);
    }
}

// The bits that would have to be stuffed, with a little room to spare.
int64_t planned_overflow(plan_span window, const planned_buffer& buffer) {
    const int64_t ceiling = 31 * buffer.limit >> 5;
    int64_t fullness = buffer.fullness;
    int64_t overflow = 0;
    for (const plan_entry* entry : window) {
        fullness += buffer.inflow - entry->target_bits;
        overflow += std::max<int64_t>(fullness - ceiling, 0);
        fullness = std::min(fullness, ceiling);
    }
    return overflow;
}

// At a constant rate, bits that the buffer cannot keep are better spent than stuffed.
void spend_overflow(plan_span window, const planned_buffer& buffer) {
    plan_entry& current = *window.front();
    const auto pictures = static_cast<double>(window.size());
    // Bits spent early lower the fullness at every later picture, so the overflow is measured anew
    // each round.
    for (int round = 0; round < max_overflow_rounds; ++round) {
        const auto overflow = static_cast<double>(planned_overflow(window, buffer));
        const auto total = static_cast<double>(total_target(window));
        if (overflow == 0 || total == 0)
            return;
        const auto part_of_total = [&](const plan_entry& entry) {
            return static_cast<double>(entry.target_bits) / total;
        };
        const int64_t share = to_bits((1 - part_of_total(current)) * overflow / pictures);
        // The current picture cannot take more than the buffer holds before it.
        if (current.target_bits + share > buffer.fullness) {
            current.target_bits = buffer.fullness;
            return;
        }
        if (share <= 0)
            return;
        for (plan_entry* entry : window)
            entry->target_bits += to_bits(overflow / pictures - part_of_total(*entry));
    }
}

} // namespace

// With a limit of 1000, an inflow of 200 gives a cap of 800; an inflow of 700 gives 700 rather
// than 300.
int64_t target_cap(int64_t limit, int64_t inflow) {
    return std::max(limit - inflow, std::min(inflow, limit));
}

void fit_to_buffer(v_content& planner, plan_span window, const planned_buffer& buffer) {
    const int64_t vbv_bits = planner.seq.vbv_bits();
    cap_targets(window, target_cap(buffer.limit, buffer.inflow));
    // Must come before plan_fullness, which overwrites the forecast that this step reads. The
    // level of this request counts down from a full buffer, while that of vbv_floor is a fullness.
    if (auto due = take_turn(planner.vbv_target, window, planner.lookahead_count); !due.empty())
        steer_to_fullness(due, vbv_bits - planner.vbv_target.level);
    if (auto due = take_turn(planner.vbv_floor, window, planner.lookahead_count); !due.empty())
        keep_floor(due, buffer, vbv_bits, planner.vbv_floor.level);

    const auto [deficit, pictures] = plan_fullness(window, buffer);
    if (deficit == 0) {
        if (planner.seq.rate_control_mode == constant_rate)
            spend_overflow(window, buffer);
    } else if (total_target(window.first(pictures)) < deficit) {
        // Even targets of 0 up to the last underflow would not cover the deficit, so only the
        // current picture gives up its bits.
        window.front()->target_bits = 0;
        planner.rc.print.inf_printf("can't maintain vbv-integrity on frame: %d",
                                    window.front()->frame_number);
    } else {
        cover_deficit(window.first(pictures), static_cast<double>(deficit));
        // The targets have changed, so the stored forecast is renewed for the next call.
        plan_fullness(window, buffer);
    }
}

} // namespace zentra
