#include "ratecontrol/planner.h"

#include "ratecontrol/bit_counts.h"
#include "ratecontrol/bit_targets.h"
#include "ratecontrol/coarsest_estimate.h"
#include "ratecontrol/pass2_analysis.h"
#include "ratecontrol/plan_history.h"
#include "ratecontrol/plan_operations.h"
#include "ratecontrol/side_file.h"

#include <algorithm>

namespace zentra {
namespace {

constexpr int starting_window = 16;

// What a skipped picture takes beyond its unit's headers for each row of macroblocks: a slice with
// its first and last macroblock, in bits, with a margin. A 4:2:2 one takes far more.
constexpr int64_t skipped_row_bits = 96;

// What each P or B picture takes at least, skipped: as much as a picture of its type took
// skipped, and no less than its unit's headers, `header_bits`, and a slice for each row.
double skipped_picture_bits(const v_content& planner, int64_t header_bits) {
    const auto& [model_i, model_p, model_b] = planner.rc.models;
    const auto least =
        static_cast<double>(header_bits + skipped_row_bits * planner.seq.geometry.mb_height2);
    return std::max({least, model_p.skipped_bits, model_b.skipped_bits});
}

constexpr plan_operations one_pass_with(decltype(plan_operations::target_bits) target_bits,
                                        decltype(plan_operations::picture_done) picture_done) {
    return {plan_push_one_pass, plan_decide_one_pass, plan_check_picture_one_pass, target_bits,
            one_pass_minimum,   picture_done,         plan_next_gop_start_one_pass};
}

constexpr auto one_pass = one_pass_with(plan_target_bits_one_pass, plan_picture_done_one_pass);
constexpr auto constant_size = one_pass_with(plan_target_bits_constant, plan_picture_done_one_pass);
constexpr auto pass1 = one_pass_with(plan_target_bits_one_pass, plan_picture_done_pass1);
constexpr plan_operations pass2 = {
    plan_push_pass2, plan_decide_pass2,          plan_check_picture_pass2, plan_target_bits_pass2,
    pass2_minimum,   plan_picture_done_one_pass, plan_next_gop_start_pass2};

// A made-up history gives the first averages something to find.
void reset_entries(v_content& planner) {
    for (int index = 0; index < plan_ring::size; ++index)
        planner.entries[index] = {};
    planner.head = plan_ring::size - 1;
    planner.history_count = planner.lookahead_count = starting_window;
    for (int back = 0; back < starting_window; ++back) {
        plan_entry& entry = planner.entries[planner.head - back];
        entry.model = default_model;
        entry.state = entry_created | entry_coded | entry_fixed;
    }
}

void reset_gop(v_content& planner, int gop_offset) {
    const sequence_params& seq = planner.seq;
    const bool closed_gops = seq.has_flag(ZENTRA_VIDEO_CLOSED_GOPS);
    planner.closed_gop = gop_offset == 0 || closed_gops;
    planner.no_leading_b = gop_offset == 0 ? !seq.has_flag(ZENTRA_VIDEO_LEADING_B) : closed_gops;
    planner.gop_start_frame = frame_distance(gop_offset, 0);
    planner.first_gop = true;
    const double frames_left = static_cast<double>(seq.N) - gop_offset;
    planner.gop_anchor_count = to_int(seq.anchors_per_gop - frames_left / anchor_distance(seq));
    vobu_init(planner.vobu, seq.frame_rate,
              seq.has_flag(ZENTRA_VIDEO_VOBU_CHECK) ? ZENTRA_TYPE_DVD : seq.mpeg_type);
}

// The side files that are present tell the pass. Null after a failure.
const plan_operations* choose_operations(v_content& planner) {
    const bool is_constant_size = planner.seq.constant_picture_size();
    if (planner.pass == single_pass)
        return is_constant_size ? &constant_size : &one_pass;

    const side_file coding_order = coding_order_file(planner);
    const side_file display_order = display_order_file(planner);
    if (planner.operations == &pass1) // started again; its empty file is no finished pass
        return &pass1;
    if (planner.operations == &pass2) // likewise; the allotments follow the new fullness
        display_order.close();
    if (coding_order.open_for_reading()) {
        coding_order.close();
        if (!plan_pass2_analyse(planner))
            return nullptr;
    }
    if (is_constant_size)
        return &constant_size;
    if (display_order.open_for_reading()) {
        planner.pass = second_pass;
        return &pass2;
    }
    if (planner.pass != first_pass)
        return &one_pass;
    return coding_order.open_for_writing() ? &pass1 : nullptr;
}

void create_entries_ahead(v_content& planner, int frame_number) {
    for (int ahead = 0; ahead < planner.lookahead_count + anchor_distance(planner.seq); ++ahead) {
        const int index = plan_ring::wrap(planner.head + ahead);
        const int expected = frame_after(frame_number, ahead);
        plan_entry& entry = planner.entries[index];
        if (!entry.in_use())
            entry.state = entry_created;
        else if (entry.frame_number != expected)
            planner.rc.print.inf_printf("SANITY: Planning queue err, idx=%d, frame =%d (%d)", index,
                                        entry.frame_number, expected);
        entry.frame_number = expected;
    }
}

// Frame 0 opens the stream anyway, and can only be renumbered. A pre-coded picture keeps its own
// type, so the host hears of one that is not the I picture asked for.
void apply_forced_type_list(v_content& planner, plan_entry& entry) {
    const forced_type_entry*& next = planner.forced_type_list;
    const auto frame_number = static_cast<uint32_t>(entry.frame_number);
    while (next->frame_number < frame_number)
        ++next;
    if (next->frame_number != frame_number || frame_number == ZENTRA_FORCED_TYPES_END)
        return;
    if (entry.precoded && entry.raw_type() != i_picture)
        planner.rc.print.wrn_printf("Pre-coded frame %d is not an I picture, and stays as it is",
                                    entry.frame_number);
    entry.user_flags = next->user_flags;
    if (frame_number == 0)
        renumber_from(planner, entry);
    else
        entry.forced_type = ZENTRA_FORCE_I;
}

} // namespace

host_ptr<v_content> plan_create(const allocator& heap, rc_state& rc) {
    return make_host<v_content>(heap, rc);
}

bool plan_init(v_content& planner, std::optional<int> gop_offset) {
    reset_entries(planner);
    reset_gop(planner, gop_offset.value_or(0));
    planner.has_anchor = gop_offset.has_value();
    planner.operations = choose_operations(planner);
    return planner.operations != nullptr;
}

bool plan_close_side_files(v_content& planner) {
    if (planner.pass == single_pass)
        return true;
    bool stored = true;
    if (planner.operations == &pass1)
        stored = coding_order_file(planner).finish_writing();
    else
        coding_order_file(planner).close();
    display_order_file(planner).close();
    return stored;
}

bool plan_push_one_pass(v_content& planner, const pushed_picture& picture) {
    planner.head = plan_ring::wrap(planner.head + 1);
    ++planner.undecided;
    create_entries_ahead(planner, picture.frame_number);
    plan_entry& entry = planner.entries[planner.head];
    static_cast<pushed_picture&>(entry) = picture;
    if (planner.forced_type_list)
        apply_forced_type_list(planner, entry);
    plan_estimate_params(planner);
    return true;
}

bool plan_push(v_content& planner, const pushed_picture& picture) {
    return planner.operations->push(planner, picture);
}

plan_decision plan_decide(v_content& planner, bool flush) {
    return planner.operations->decide(planner, flush);
}

bool plan_check_picture(v_content& planner, const picture_params& picture,
                        const me_pass_stats& motion, bool may_recode) {
    planner.entries[plan_find_entry(planner, picture.display_number)].intra_macroblocks =
        motion.me_intra_count;
    return planner.operations->check_picture(planner, picture, motion, may_recode);
}

void plan_gop_start(v_content& planner) {
    const bool is_constant = planner.seq.rate_control_mode == constant_rate;
    planner.bit_reserve = is_constant ? saturate_bits(planner.rc.vbv.rate_balance) : 0;
}

// Says once, as the reserve of P and B pictures for the I pictures first falls short, that they
// leave what they can: at the coarsest quantiser, or skipped where the host lets them be.
void warn_of_short_reserve(v_content& planner, const picture_params& picture, bool falls_short) {
    if (picture.picture_coding_type == i_picture)
        return;
    if (falls_short && !planner.reserve_falls_short)
        planner.rc.print.wrn_printf("Frame %d: even a full buffer would not hold an I picture of "
                                    "this video at the coarsest quantiser; the P and B pictures "
                                    "before it leave it what they can",
                                    picture.display_number);
    planner.reserve_falls_short = falls_short;
}

int plan_target_bits(v_content& planner, const picture_params& picture, int64_t user_data_bits,
                     int64_t header_bits) {
    const plan_operations& operations = *planner.operations;
    rc_picture& current = planner.rc.picture;
    const intra_reserve reserve =
        plan_intra_reserve(planner, picture, skipped_picture_bits(planner, header_bits));
    warn_of_short_reserve(planner, picture, reserve.falls_short);
    current.reserved_bits = reserve.bits;
    current.room_bits = rc_picture_room(planner.rc, static_cast<double>(header_bits));
    current.budget_bits = 0;

    // A picture that is coded aims at no more than it may take.
    int64_t planned = operations.target_bits(planner, picture) - user_data_bits;
    if (current.room_bits > 0)
        planned = std::min(planned, to_bits(current.room_bits));
    const int target =
        saturate_bits(std::max(planned, operations.minimum_bits(planner.seq.geometry.mb_count)));
    current.target_bits = target;
    const int type = picture.type_index();
    current.intra_macroblocks =
        picture.picture_coding_type == i_picture
            ? planner.seq.geometry.mb_count
            : planner.entries[plan_find_entry(planner, picture.display_number)].intra_macroblocks;
    current.coarsest_estimate =
        plan_coarsest_bits(planner.rc, type, current.picture_complexity, current.intra_macroblocks);
    // A budget holds a picture back only where a record of its kind bears its estimate out: the
    // prior alone can put video that the coarsest quantiser has not yet come near, such as rain, at
    // several times what it takes there, and would skip the first picture of it although it fits.
    if (!holds_coarsest_kind(planner.rc.models[type].at_coarsest, planner.seq, type,
                             current.picture_complexity, current.intra_macroblocks))
        current.budget_bits = 0;
    return target;
}

bool plan_picture_done(v_content& planner, const picture_params& picture) {
    return planner.operations->picture_done(planner, picture);
}

void plan_release(v_content& planner, int entry_index) {
    for (int index = entry_index - planner.history_count - 1; planner.entries[index].state; --index)
        planner.entries[index] = {};
}

int plan_find_entry(const v_content& planner, int frame_number) {
    const int distance = frame_distance(frame_number, planner.entries[planner.head].frame_number);
    if (distance < 0 || distance >= plan_ring::size)
        return planner.head;
    const int index = plan_ring::wrap(planner.head - distance);
    const plan_entry& entry = planner.entries[index];
    return entry.in_use() && entry.frame_number == frame_number ? index : planner.head;
}

int plan_entry_type(const v_content& planner, int frame_number) {
    return planner.entries[plan_find_entry(planner, frame_number)].forced_type;
}

uint32_t plan_entry_flags(const v_content& planner, int frame_number) {
    return planner.entries[plan_find_entry(planner, frame_number)].scene_flags;
}

} // namespace zentra
