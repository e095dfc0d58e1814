/*
 * Feeds pushed pictures to the planner and codes each one it releases, with filler bytes in place
 * of real picture data. A push or flush goes through schedule, which asks the planner for
 * decisions and hands the anchor, then its B pictures, to code. That method runs the rate control
 * calls for one picture in a fixed order and appends the outcome to the coded list. The planner,
 * the rate control state and the bit writer live through the whole run, so start comes before the
 * first push.
 */
#include "ratecontrol/dry_run.h"

#include "ratecontrol/bit_targets.h"

namespace zentra::test {

sequence_params plain_sequence() {
    return plain_sequence(15, 3);
}

sequence_params plain_sequence(int gop_length, int anchor_distance, uint32_t video_flags) {
    sequence_params seq;
    seq.mpeg_type = ZENTRA_TYPE_MPEG2;
    seq.video_flags = video_flags;
    seq.geometry = derive_geometry(720, 576, chroma_420, false);
    seq.frame_rate = 25;
    seq.frame_period = 1'080'000;
    seq.N = gop_length;
    seq.M = seq.min_gop_length = anchor_distance;
    // Rounds up, so a last, shorter group still counts its anchor: 15 and 3 give 17 / 3 = 5, and
    // 16 and 3 give 6.
    seq.anchors_per_gop = (gop_length + anchor_distance - 1) / anchor_distance;
    seq.bit_rate = seq.max_bit_rate = 4'000'000;
    seq.vbv_buffer_size = 112;
    return seq;
}

me_pass_stats motion_of(const sequence_params& seq, const picture_measures& per_mb) {
    const auto sum = [&](double mean) { return to_int<uint64_t>(mean * seq.geometry.mb_count); };
    me_pass_stats motion;
    motion.me_activity_sum = motion.band_activity[0] = sum(per_mb.activity);
    motion.me_intra_measure = sum(per_mb.intra);
    motion.me_single_measure = sum(per_mb.single);
    motion.me_bidir_measure = sum(per_mb.bidir);
    return motion;
}

dry_run::dry_run(const sequence_params& sequence) : seq(sequence) {
    const auto printer = [&](const char* name) {
        return reinterpret_cast<zentra_printf_fn>(its_host.get_callback()(name));
    };
    rc_init_seq(rc, seq, {printer("err_printf"), printer("wrn_printf"), printer("inf_printf")});
    planner = plan_create({}, rc);
    planner->stats_stream = &its_host.statistics;
    bits_attach_stream(output, &its_host.output);
    measure = [](const picture_params& picture) {
        return picture.picture_coding_type == i_picture ? picture_measures{40000, 40000}
                                                        : picture_measures{40000, 400, 4000};
    };
    spend = [](const picture_params&, int target) { return target; };
}

bool dry_run::start(int pass, const dry_run* earlier) {
    // Has to precede plan_init, so that the earlier run's statistics are in place when the planner
    // starts its pass.
    if (earlier)
        its_host.statistics.channels = earlier->its_host.statistics.channels;
    planner->pass = pass;
    return plan_init(*planner);
}

bool dry_run::push(pushed_picture picture) {
    picture.frame_number = pushed_++;
    return plan_push(*planner, picture) && schedule(false);
}

// Stops at the first failed push, which leaves count above 0; a count of 0 succeeds without
// pushing.
bool dry_run::push_many(int count) {
    while (count > 0 && push())
        --count;
    return count == 0;
}

bool dry_run::flush() {
    return schedule(true) && plan_close_side_files(*planner);
}

bool dry_run::schedule(bool flush) {
    plan_decision decision;
    do {
        decision = plan_decide(*planner, flush);
        if (decision.verdict != plan_verdict::anchor) {
            left_over = decision.b_count;
            return decision.verdict != plan_verdict::failed;
        }
        // The distance counts back from the newest picture: with frames 0 to 3 pushed, a distance
        // of 0 is frame 3, and a b_count of 2 then codes frames 1 and 2. A distance above 0 means
        // that later pictures still wait, so the loop asks again.
        const int anchor = pushed_ - 1 - decision.distance;
        if (!code(anchor, decision.picture_type, decision.b_count))
            return false;
        for (int frame = anchor - decision.b_count; frame < anchor; ++frame)
            if (!code(frame, b_picture, decision.b_count))
                return false;
        plan_release(*planner, decision.entry_index);
    } while (decision.distance > 0);
    left_over = 0;
    return true;
}

bool dry_run::code(int frame_number, int picture_type, int pending_b_count) {
    picture_params picture;
    picture.picture_coding_type = picture_type;
    picture.display_number = frame_number;
    picture.cadence_number = planner->frame_number_base + frame_number;
    picture.pending_b_count = pending_b_count;
    if (picture_type != b_picture && rc.skip_level > 0)
        rc.skip_level = 0;

    me_pass_stats motion = motion_of(seq, measure(picture));
    if (plan_check_picture(*planner, picture, motion, may_recode && picture_type == p_picture)) {
        picture.picture_coding_type = i_picture;
        // Measured again because the measures may depend on the picture type; the second check
        // passes false, so the picture is not recoded twice.
        motion = motion_of(seq, measure(picture));
        plan_check_picture(*planner, picture, motion, false);
    }
    if (picture.picture_coding_type == i_picture)
        plan_gop_start(*planner);

    const uint64_t start = output.bit_count;
    rc_check_vbv(rc, picture, start);
    rc_vbv_level_start(rc, picture, start);
    const int target = plan_target_bits(*planner, picture);
    // Set before spend is called, so a test can see there that the picture is skipped.
    if (plan_must_skip(*planner, picture))
        picture.skip_mode = repeat_forward;
    rc_init_pict(rc, picture, motion, start);
    // Whole bytes only: 1001 bits become 125 bytes.
    bits_fill(output, spend(picture, target) / 8, 0xFF);
    rc_update_pict(rc, picture, output);
    rc_update_stats(rc, picture, output.bit_count);
    rc_update_model(rc, picture, motion);
    // Drops the filler already written; sizes come from the writer's running bit_count, not from
    // these bytes.
    its_host.output.bytes.clear();

    const auto bytes = static_cast<int64_t>(output.bit_count - start) / 8;
    coded.push_back({picture, plan_closed_gop(*planner), target, bytes});
    return plan_picture_done(*planner, picture);
}

// A '?' marks a picture never coded, a '2' one coded more than once.
std::string dry_run::display_order() const {
    std::string order(pushed_, '?');
    for (const dry_picture& picture : coded) {
        const char* letters = picture.closed_gop ? "IPB" : "iPB";
        char& place = order.at(picture.params.display_number);
        place = place == '?' ? letters[picture.params.type_index()] : '2';
    }
    return order;
}

} // namespace zentra::test
