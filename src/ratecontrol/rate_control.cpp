#include "ratecontrol/rate_control.h"

#include "ratecontrol/bit_counts.h"
#include "ratecontrol/quantiser_model.h"

#include <algorithm>
#include <cmath>

namespace zentra {
namespace {

constexpr uint32_t max_rate_with_floors = 20'000'000;
// A second coding of a part aims below the first's target by twice the excess, as its bits may fall
// by only half as much as its target, and by the bits of some macroblocks more, which the control
// may miss by at the part's end; and at least by half of what the first took over its target: where
// the model is far from the video, the first runs well over, and a smaller cut moves no quantiser.
// Where the first ran near the coarsest quantiser, its bits follow the target little, and it aims a
// share of the target below.
constexpr double recode_excess_share = 2, recode_overrun_share = 0.5;
constexpr double recode_margin_macroblocks = 8, recode_cut_near_coarsest = 0.2;
constexpr double min_model_factor = 0.3, max_model_factor = 3;
constexpr double near_coarsest = 0.5; // of the coarsest quantiser_scale, for a mean
// What a picture keeps back of its room for the parts that overrun theirs: a part that reaches its
// room is coded at the coarsest quantiser from there on, and still overruns the room where its last
// macroblocks take more there than its share of the estimate, as those of grain do in every part.
// Each part beyond the first keeps back more only at a variable rate, where it may come to the
// coarsest quantiser half-way: held by the estimate alone, at a constant rate, a part comes to it
// near its end, and the margin would only cut pictures that have room to spare.
constexpr double kept_back = 1.0 / 64, kept_back_for_each_part = 1.0 / 128;

// What a picture whose mean quantiser_scale came within half of the coarsest would have taken
// there; 0 for a picture that could have been much smaller and shows little.
double bits_at_coarsest(const rc_picture& coded, const sequence_params& seq,
                        const picture_params& picture) {
    const double coarsest = picture.q_scale_type ? max_non_linear_scale : max_linear_scale;
    const double mean = static_cast<double>(coded.quantiser_sum) / seq.geometry.mb_count;
    if (mean < near_coarsest * coarsest)
        return 0;
    return coarsest_from(seq, picture.type_index(), static_cast<double>(coded.picture_complexity),
                         coded.intra_macroblocks, static_cast<double>(coded.picture_bits),
                         mean / coarsest);
}

// The virtual buffer's size in pictures. A factor far from 1 shows that the model is wrong; a
// smaller buffer then lets the quantiser react faster.
double reaction_factor(double base, double factor) {
    if (factor > 1.6)
        return base / (factor - 0.6);
    return factor < 0.5 ? base * (factor + 0.1) * 5 / 3 : base;
}

activity_modulation modulation_around(double quantiser, bool q_scale_type) {
    const double flat = rc_weight_knee(quantiser, q_scale_type ? 55 : 40);
    double busy = std::min(quantiser * quantiser / flat, 2 * quantiser);
    if (busy < 2)
        busy = busy / 2 + 1;
    const double below = quantiser - flat;
    const double above = busy - quantiser;
    return {below * busy, below * quantiser, flat * above, above * quantiser};
}

double constant_scale(const sequence_params& seq, const picture_params& picture) {
    const per_picture_type<int> codes = {seq.const_quant_i, seq.const_quant_p, seq.const_quant_b};
    const int code = codes[picture.type_index()];
    return picture.q_scale_type ? code_to_scale[std::clamp(code, 0, 31)] : 2.0 * code;
}

bool has_floors(const rc_state& rc) {
    return !rc.seq->constant_picture_size() &&
           std::max(rc.rc_bit_rate, rc.stats.max_window_rate.load()) <= max_rate_with_floors;
}

double mean_activity(uint64_t activity_sum, int macroblocks) {
    return static_cast<double>(activity_sum / activity_unit / macroblocks + 1);
}

void set_target(rc_part& part, double bits) {
    part.target_bits = bits;
    part.bits_per_mb = part.mb_in_part ? bits / part.mb_in_part : 0;
}

// Three quarters of a part's share follow its activity, and one quarter its size.
double part_share(uint64_t part_activity, int part_mbs, uint64_t picture_activity, int mb_count) {
    if (picture_activity == 0)
        return static_cast<double>(part_mbs) / mb_count;
    const auto total = static_cast<double>(picture_activity);
    const auto part_mean = static_cast<double>(part_activity / part_mbs);
    return 0.25 * (3 * part_mean + total / mb_count) * part_mbs / total;
}

// How the bits of `last` fell across its parts, or -1 for each where it had another number of parts
// than `count`.
std::array<double, max_bands> last_shares(const part_record& last, int count) {
    std::array<double, max_bands> shares;
    shares.fill(-1);
    double total = 0;
    for (int part = 0; part < last.count; ++part)
        total += last.bits[part];
    if (last.count == count && total > 0)
        for (int part = 0; part < count; ++part)
            shares[part] = last.bits[part] / total;
    return shares;
}

} // namespace

bool rc_has_room(const sequence_params& seq) {
    return seq.rate_control_mode != constant_quantiser && !seq.constant_picture_size();
}

double rc_picture_room(const rc_state& rc, double header_bits) {
    if (!rc_has_room(*rc.seq))
        return 0;
    const double room = rc.vbv.vbv_level_start - header_bits - rc.picture.reserved_bits;
    return std::max(room * (1 - kept_back), 1.0);
}

void rc_init_pict(rc_state& rc, const picture_params& picture, const me_pass_stats& motion,
                  uint64_t bit_count) {
    const sequence_params& seq = *rc.seq;
    rc_picture& current = rc.picture;
    current.picture_start_bits = bit_count;
    current.quantiser_sum = current.mb_header_bits = 0;
    current.parts = {};
    // The video may have changed since, and the bits of noise fall evenly where those of footage
    // do not: the rooms follow the last picture of the type only where it showed video of one kind.
    const part_record& last = rc.models[picture.type_index()].last_parts;
    const bool is_alike =
        of_one_kind(last.model_value, std::max<double>(current.picture_complexity, 1));
    current.last_of_type = is_alike ? last : part_record{};
    current.q_update_divisor = picture.picture_coding_type == i_picture ? 1.3 : 2.5;

    rc_part& whole = current.whole = {};
    whole.is_b_picture = picture.picture_coding_type == b_picture;
    whole.q_scale_type = picture.q_scale_type;
    whole.has_floors = has_floors(rc);
    whole.is_constant = seq.rate_control_mode == constant_quantiser;
    whole.is_variable_rate = seq.rate_control_mode == variable_rate;
    whole.constant_scale = constant_scale(seq, picture);
    whole.mb_in_part = seq.geometry.mb_count;
    whole.avg_act = mean_activity(motion.me_activity_sum, whole.mb_in_part);
    whole.start_bits = bit_count;
    whole.room_bits = current.room_bits;
    whole.coarsest_share = current.coarsest_estimate;
    set_target(whole, current.target_bits);

    const double factor = rc.models[picture.type_index()].factor;
    const double modelled =
        model_quantiser(whole.bits_per_mb, current.picture_complexity, whole.mb_in_part);
    const double quantiser = std::max(factor * std::min(modelled, 65536.0), 1.0);
    const double cap = 2 * (picture.q_scale_type ? max_non_linear_scale : max_linear_scale);
    whole.buffer_scale = reaction_factor(seq.rc_param_a, factor) * current.target_bits;
    whole.q_per_bit = std::min(quantiser, cap) / whole.buffer_scale;
    whole.act_coef = modulation_around(quantiser, picture.q_scale_type);
}

void rc_part_budgets(const rc_state& rc, const me_pass_stats& motion, std::span<rc_part> parts) {
    const picture_geometry& geometry = rc.seq->geometry;
    const rc_part& whole = rc.picture.whole;
    const int count = static_cast<int>(parts.size());
    int64_t bits_left = to_bits(whole.target_bits);
    const double room_kept = whole.is_variable_rate ? 1 - (count - 1) * kept_back_for_each_part : 1;
    // A constant rate holds a part to the buffer only by its room, and the activity says little of
    // where a picture's bits fall: so that no part is cut while another leaves its room unused,
    // there half of a room follows where the bits of the last picture of the type fell.
    // That is known before any part starts, so the bytes do not depend on the threads' timing. The
    // shares add up to 1 either way, and so the rooms to the picture's.
    const std::array<double, max_bands> by_last =
        last_shares(whole.is_variable_rate ? part_record{} : rc.picture.last_of_type, count);
    for (int band = 0; band < count; ++band) {
        rc_part& part = parts[band] = whole;
        part.start_bits = band == 0 ? whole.start_bits : 0;
        part.mb_in_part = band_rows(geometry.mb_height2, count, band).rows() * geometry.mb_width;
        if (part.mb_in_part == 0) {
            set_target(part, 0);
            continue;
        }
        const uint64_t activity = motion.band_activity[band];
        const double share =
            part_share(activity, part.mb_in_part, motion.me_activity_sum, geometry.mb_count);
        const int64_t bits =
            whole_bytes(band == count - 1 ? bits_left : to_bits(whole.target_bits * share));
        bits_left -= bits;
        set_target(part, static_cast<double>(bits));
        part.avg_act = mean_activity(activity, part.mb_in_part);
        part.buffer_scale *= share;
        const double room_share = by_last[band] >= 0 ? (share + by_last[band]) / 2 : share;
        part.room_bits *= room_share * room_kept;
        part.coarsest_share *= share;
        part.q_per_bit /= share;
    }
}

rc_part rc_part_recode(const rc_part& first, const rc_part& coded, int64_t coded_bits,
                       int64_t excess) {
    const double coarsest = first.q_scale_type ? max_non_linear_scale : max_linear_scale;
    const double mean =
        static_cast<double>(coded.quantiser_sum) / std::max(coded.quantiser_count, 1);
    const double overrun = static_cast<double>(coded_bits) - first.target_bits;
    const double cut = mean < near_coarsest * coarsest
                           ? std::max(recode_excess_share * static_cast<double>(excess) +
                                          recode_margin_macroblocks * first.bits_per_mb,
                                      recode_overrun_share * overrun)
                           : recode_cut_near_coarsest * first.target_bits;
    rc_part part = first;
    set_target(part,
               static_cast<double>(whole_bytes(to_bits(std::max(first.target_bits - cut, 0.0)))));
    part.target_cut = first.target_bits - part.target_bits;
    return part;
}

void rc_part_statistics(rc_state& rc, const rc_part& part, int64_t bits) {
    part_record& parts = rc.picture.parts;
    rc.picture.target_bits -= part.target_cut;
    if (parts.count < max_bands)
        parts.bits[parts.count++] = static_cast<double>(bits);
    rc.picture.quantiser_sum += part.quantiser_sum;
    rc.picture.mb_header_bits += part.mb_header_bits;
    rc.stats.quantiser_count += part.quantiser_count;
    rc.stats.quantiser_total += part.quantiser_sum;
    rc.stats.quantisers.include(part.quantisers.min_quantiser, part.quantisers.max_quantiser);
}

void rc_update_model(rc_state& rc, const picture_params& picture, const me_pass_stats& motion) {
    const rc_picture& coded = rc.picture;
    type_model& model = rc.models[picture.type_index()];
    if (picture.skip_mode == not_skipped) {
        model.last_sums = measures_per(motion, 1);
        model.last_parts = coded.parts;
        model.last_parts.model_value = coded.picture_complexity;
        const double coarsest = bits_at_coarsest(coded, *rc.seq, picture);
        if (coarsest > 0)
            keep_coarsest_record(
                model.at_coarsest, *rc.seq, picture.type_index(),
                {coarsest, static_cast<double>(coded.picture_complexity), coded.intra_macroblocks});
        const double bits = coded.picture_bits;
        const double target = coded.target_bits;
        model.factor *=
            1 + 2.3 * (bits - target) / ((2 * target + 0.3 * bits) * coded.q_update_divisor);
    }
    if (picture.skip_mode != not_skipped)
        model.skipped_bits = coded.picture_bits_total;
    model.factor = std::clamp(model.factor, min_model_factor, max_model_factor);

    for (type_stats* stats : rc.stats.records_of(picture)) {
        stats->x_sum += coded.picture_complexity;
        stats->d_sum += model.factor;
        ++stats->x_count;
        stats->mquant_sum += static_cast<double>(coded.quantiser_sum) / rc.seq->geometry.mb_count;
        ++stats->mquant_count;
    }
}

} // namespace zentra
