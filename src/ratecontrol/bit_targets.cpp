#include "ratecontrol/bit_targets.h"

#include "ratecontrol/bit_counts.h"
#include "ratecontrol/buffer_plan.h"
#include "ratecontrol/plan_history.h"
#include "ratecontrol/plan_operations.h"
#include "ratecontrol/quantiser_model.h"

#include <algorithm>
#include <cmath>

namespace zentra {
namespace {

constexpr double skipped_share = 0.7; // of a skipped picture's target, given to its anchor
constexpr int constant_size_target_percent = 98; // of what a constant-size picture may fill

// ---- The look-ahead's complexities

// A picture that is yet to be measured keeps its own estimate for the type that it is planned as.
void refresh_model(plan_entry& entry, const picture_model& average) {
    if (entry.is(entry_fixed))
        return;
    picture_model& model = entry.model;
    model.as_p.header = average.as_p.header;
    model.as_b.header = average.as_b.header;
    if (!entry.is(entry_measured)) {
        model.activity = average.activity;
        if (entry.picture_type != p_picture)
            model.as_p = average.as_p;
        if (entry.picture_type != b_picture)
            model.as_b = average.as_b;
    }
}

void set_complexity(plan_entry& entry, const rc_state& rc) {
    const coding_model model = entry.model.as_type(entry.picture_type);
    std::ranges::copy(model.distortion, entry.complexity.begin());
    entry.header_bits_per_mb = model.header;
    entry.model_value =
        model_value_of(rc.models[model_index(entry.picture_type)], entry.complexity);
}

// Lists the look-ahead of a picture and brings its model values up to date.
plan_span prepare_window(v_content& planner, plan_list& list, int frame_number, int64_t fullness) {
    const int index = plan_find_entry(planner, frame_number);
    plan_entry& current = planner.entries[index];
    window_average average = plan_window_average(planner, index, current.is(entry_measured));
    if (average.counts[intra_index])
        average.model.activity =
            to_int<uint32_t>((average.complexity[intra_index][0] + average.model.activity + 1) / 2);

    plan_model_weights(planner.rc);
    const plan_span window = plan_coding_order(planner, list, index);
    for (plan_entry* entry : window) {
        refresh_model(*entry, average.model);
        set_complexity(*entry, planner.rc);
    }
    current.vbv_fullness = fullness;
    planner.rc.picture.picture_complexity = to_int<uint32_t>(current.model_value);
    return window;
}

// ---- Sharing the bits

double needed_quantiser(const rc_state& rc, const plan_entry& entry) {
    const int mb_count = rc.seq->geometry.mb_count;
    const auto bits_per_mb = static_cast<double>(entry.target_bits / mb_count);
    return estimate_quantiser(bits_per_mb, entry.model_value, mb_count) *
           rc.models[model_index(entry.picture_type)].factor;
}

void share_by_weight(plan_span window, double bits, const per_picture_type<double>& weights) {
    double total = 0;
    for (const plan_entry* entry : window)
        total = to_int(total + weights[model_index(entry->picture_type)] * entry->model_value);
    for (plan_entry* entry : window) {
        const double weight = weights[model_index(entry->picture_type)];
        entry->target_bits = total > 0 ? to_bits(bits * weight * entry->model_value / total) : 0;
    }
}

// 0 for a type without pictures.
per_picture_type<double> mean_quantisers(const rc_state& rc, plan_span window) {
    // Most pictures of a type share one estimate, and so one quantiser.
    struct tally {
        int count = 0;
        double sum = 0, last_model_value = 0, last_quantiser = 0;
    };
    per_picture_type<tally> tallies;
    for (const plan_entry* entry : window) {
        tally& type = tallies[model_index(entry->picture_type)];
        if (type.count++ == 0 || entry->model_value != type.last_model_value) {
            type.last_model_value = entry->model_value;
            type.last_quantiser = needed_quantiser(rc, *entry);
        }
        type.sum += type.last_quantiser;
    }
    per_picture_type<double> means{};
    std::ranges::transform(tallies, means.begin(), [](const tally& type) {
        return type.count ? type.sum / type.count : 0;
    });
    return means;
}

// Nudges one weight so that I pictures come out somewhat finer than P pictures, and those than B
// pictures. False if they already do.
bool rebalance(per_picture_type<double>& weights, const per_picture_type<double>& quantisers) {
    const auto [quant_i, quant_p, quant_b] = quantisers;
    double& weight_i = weights[model_index(i_picture)];
    double& weight_b = weights[model_index(b_picture)];
    const bool has_i_and_p = quant_i > 0 && quant_p > 0;
    const bool has_p_and_b = quant_p > 0 && quant_b > 0;
    if (has_i_and_p && quant_i > 0.85 * quant_p && quant_i > 4)
        weight_i *= std::min(quant_i / (0.85 * quant_p), 1.2);
    else if (has_i_and_p && quant_p > 1.5 * quant_i && quant_i < 18)
        weight_i /= std::min(quant_p / (1.5 * quant_i), 1.15);
    else if (has_p_and_b && quant_p > 0.85 * quant_b && quant_p > 10)
        weight_b /= std::min(quant_p / (0.85 * quant_b), 1.2);
    else if (has_p_and_b && quant_b > 1.6 * quant_p && quant_p < 22)
        weight_b *= std::min(quant_b / (1.6 * quant_p), 1.15);
    else
        return false;
    return true;
}

// The rate for the look-ahead. Unless it is constant, rate control follows it.
double choose_rate(v_content& planner, plan_span window) {
    if (planner.seq.rate_control_mode == constant_rate)
        return planner.seq.bit_rate;
    double sum = 0;
    for (const plan_entry* entry : window)
        sum += entry->model_value;
    const double rate = plan_vbr_rate(planner, sum / static_cast<double>(window.size()));
    planner.rc.rc_bit_rate = std::max(to_int<uint32_t>(rate), 1u);
    return rate;
}

// ---- The current picture's target

struct bounded_target {
    int64_t bits = 0;
    bool may_skip = true; // false if a large demand, and no shortage of bits, made it smaller
};

// A demand above so many sixteenths of the fullness is granted so many. Where `ample_at` times the
// fullness exceeds the limit, that is no reason to skip pictures.
struct ladder_rung {
    int demand, granted, ample_at = 0;
};

constexpr std::array<ladder_rung, 5> intra_ladder = {
    {{35, 15}, {20, 14}, {16, 13}, {14, 12, 4}, {12, 11, 4}}};
constexpr std::array<ladder_rung, 8> predicted_ladder = {
    {{35, 15}, {29, 14}, {20, 13}, {17, 12}, {15, 11}, {13, 10}, {11, 10, 3}, {9, 9, 3}}};

// Keeps a picture from taking nearly all that the buffer holds.
bounded_target bound_by_fullness(const plan_entry& entry, const vbv_model& vbv) {
    const int64_t fullness = vbv.vbv_fullness;
    const int64_t limit = vbv.picture_size_limit;
    if (fullness < 0 || limit <= 0)
        return {};
    const int64_t cap = target_cap(limit, vbv.nominal.bits);
    const int64_t demand =
        to_bits(static_cast<double>(std::min(entry.target_bits, cap)) *
                static_cast<double>(fullness + 4 * limit) / static_cast<double>(5 * limit));
    if (demand <= sixteenths(9, fullness))
        return {demand, entry.target_bits <= cap};

    using ladder = std::span<const ladder_rung>;
    for (const ladder_rung& rung :
         entry.picture_type == i_picture ? ladder(intra_ladder) : ladder(predicted_ladder))
        if (demand > sixteenths(rung.demand, fullness))
            return {sixteenths(rung.granted, fullness),
                    rung.ample_at == 0 || rung.ample_at * fullness <= limit};
    return {demand};
}

// How many of the B pictures before an anchor, and then of the anchor itself, a level skips.
int skipped_pictures(int skip_level, int pending_b_count) {
    if (skip_level >= skip_all_b)
        return pending_b_count + (skip_level == skip_all_but_i);
    return std::clamp(skip_level, 0, pending_b_count);
}

// Raises the skip level if even the flat macroblocks of an anchor would be too coarse.
void choose_skip_level(rc_state& rc, const picture_params& picture, double quantiser) {
    using thresholds = std::array<double, skip_all_but_i>;
    constexpr thresholds linear = {45, 50, 55, 60}, non_linear = {50, 60, 70, 80};
    const double flat = rc_weight(quantiser);
    const auto exceeded = static_cast<int>(std::ranges::count_if(
        picture.q_scale_type ? non_linear : linear, [&](double bound) { return flat > bound; }));
    const int needed = exceeded ? exceeded : rc.skip_level;

    // The statistics count one picture less for the two levels that spare some of a run.
    const int pending = picture.pending_b_count;
    rc.stats.rc_requested +=
        skipped_pictures(needed, needed < skip_all_b ? std::max(pending - 1, 0) : pending);

    if (needed <= rc.skip_level)
        return;
    if (rc.skip_level == skip_aborts) {
        rc.print.err_printf("Attention: Encoder needs to skip frame %d. Abort.",
                            picture.display_number);
        rc.abort_requested = true;
    }
    rc.skip_level = needed;
}

// Decides what an anchor's group skips, and gives the anchor most of the bits that this saves.
void plan_skips(rc_state& rc, const picture_params& picture, plan_span window, bool may_skip) {
    const sequence_params& seq = *rc.seq;
    plan_entry& anchor = *window.front();
    const int64_t fullness = rc.vbv.vbv_fullness;
    const double quantiser = fullness < 0 ? 255 : needed_quantiser(rc, anchor);
    if (may_skip && rc.skip_level != skip_never && seq.N > 1 &&
        seq.rate_control_mode != constant_quantiser)
        choose_skip_level(rc, picture, quantiser);

    const int skipped = skipped_pictures(rc.skip_level, picture.pending_b_count);
    if (skipped == 0)
        return;
    rc.print.inf_printf("%c:local_skipped = %d, base_min=%d, enc_comp=%d, T= %d",
                        "?IPB"[anchor.picture_type], skipped, to_int(quantiser),
                        to_int(anchor.model_value), saturate_bits(anchor.target_bits));
    for (const plan_entry* entry : window.subspan(1, std::min<size_t>(skipped, window.size() - 1)))
        anchor.target_bits += to_bits(skipped_share * static_cast<double>(entry->target_bits));
    anchor.target_bits = std::min(anchor.target_bits, sixteenths(14, fullness));
}

// The margin above what the records say. Pictures of noise take about the same at the coarsest
// quantiser whatever their model value, so that one of a lower value than a record's takes more
// than the record alone says.
constexpr double coarsest_margin = 1.125;

// The intra measure of an I picture that shows what a P or B picture of this activity shows. The
// motion search's activity and the intra measure differ by a factor that depends on the format
// (about 2.4 at the MPEG-1 sizes, 1 at the MPEG-2 ones), which the last I picture gives.
double intra_measure_like(const rc_state& rc, double activity) {
    const picture_measures& intra = rc.models[model_index(i_picture)].last_sums;
    return intra.activity > 0 ? activity * intra.intra / intra.activity : activity;
}

// What an I picture of the video that a P or B picture of this activity shows would take at the
// coarsest quantiser.
double intra_like(const rc_state& rc, double activity) {
    const double model_value =
        model_value_of(rc.models[intra_index], {intra_measure_like(rc, activity)});
    return plan_coarsest_bits(rc, intra_index, model_value, rc.seq->geometry.mb_count);
}

// The pictures that the decoder takes after this one and before the I picture of the GOP that
// begins at `gop_start`: those shown up to the GOP, but for a B picture its later reference, which
// came before it, and for an anchor also the B pictures shown before it.
int pictures_before_intra(const picture_params& picture, int gop_start) {
    const int shown_between = frame_distance(picture.display_number, gop_start) - 1;
    const int taken = is_anchor(picture.picture_coding_type)
                          ? shown_between + picture.pending_b_count
                          : shown_between - 1;
    return std::max(taken, 0);
}

} // namespace

plan_span plan_coding_order(v_content& planner, plan_list& list, int entry_index) {
    plan_ring& entries = planner.entries;
    plan_entry& current = entries[entry_index];
    const int length = planner.lookahead_count;
    std::fill_n(list.begin(), length, nullptr);

    // An anchor goes before the B pictures that it follows, into the slot of the anchor before it.
    plan_entry** anchor_slot = nullptr;
    int position = 0;
    int index = entry_index;
    if (is_anchor(current.picture_type)) {
        anchor_slot = &list[position++];
        if (current.frame_number != planner.gop_start_frame)
            while (entry_index - index < planner.history_count &&
                   entries[index - 1].picture_type == b_picture)
                --index;
    }
    for (const int end = length + anchor_distance(planner.seq); position < end; ++position) {
        plan_entry& entry = entries[index++];
        const bool in_view = position < length;
        if (is_anchor(entry.picture_type)) {
            if (anchor_slot)
                *anchor_slot = &entry;
            if (!in_view)
                break;
            anchor_slot = &list[position];
        } else if (in_view) {
            list[position] = &entry;
        }
    }
    list.front() = &current; // also after more B pictures than the walk is long
    return {list.begin(), std::remove(list.begin(), list.begin() + length, nullptr)};
}

double planning_rate(const sequence_params& seq) {
    return std::max(seq.bit_rate ? seq.bit_rate : seq.max_bit_rate, 1u);
}

void plan_model_weights(rc_state& rc) {
    const double mbs_per_second = rc.seq->geometry.mb_count * rc.seq->frame_rate;
    const double nominal = planning_rate(*rc.seq) / mbs_per_second;
    const double in_use = rc.rc_bit_rate / mbs_per_second;

    // With few bits for a macroblock, less of a prediction's error is coded at all.
    const auto faded = [&](double weight, double ample_bits) {
        return in_use >= ample_bits ? weight : weight * in_use / (2 * ample_bits - in_use);
    };
    auto& [model_i, model_p, model_b] = rc.models;
    model_i.type_weight = 1;
    model_p.type_weight = 20.0 / 21;
    model_b.type_weight = 1 / (nominal >= 90 ? 1.3 : 1.3 * (181 - nominal) / 91);
    model_p.inter_weight = faded(0.9, 90);
    model_b.inter_weight = faded(0.8, 100);
    model_b.bidir_weight = faded(0.4, 110);
}

double model_value_of(const type_model& model, const std::array<double, 3>& complexity) {
    return std::sqrt(model.intra_weight * complexity[0] + model.inter_weight * complexity[1] +
                     model.bidir_weight * complexity[2] + 1);
}

double plan_vbr_rate(v_content& planner, double model_value) {
    const sequence_params& seq = planner.seq;
    const double period = planner.rc.reaction_period;
    if (planner.running_weight == 0) {
        planner.running_average = model_value;
        planner.running_weight = 1;
    } else {
        planner.running_average = planner.running_average * (1 - 1 / period) + model_value / period;
        planner.running_weight = planner.running_weight * (1 - 1 / period) + 1 / period;
    }
    const double usual = planner.running_average / planner.running_weight;
    const double average_rate = planning_rate(seq);
    const auto balance = static_cast<double>(planner.rc.vbv.rate_balance);

    // The balance only ever works against the demand.
    const double demand = (8 * model_value + usual + 1) / (8 * usual + model_value + 1);
    const double credit = balance * seq.frame_rate / (period * average_rate) + 1;
    const bool agree = (demand < 1 && credit < 1) || (demand > 1 && credit > 1);
    const double rate = agree ? average_rate * demand : average_rate * demand * credit;
    return std::max<double>(std::min<double>(rate, seq.max_bit_rate), seq.min_bit_rate);
}

int64_t plan_allocate(const rc_state& rc, plan_span window, double bits,
                      per_picture_type<double> weights) {
    constexpr int max_passes = 5;
    const double mb_count = rc.seq->geometry.mb_count;
    double header_bits = 0;
    for (const plan_entry* entry : window)
        header_bits += mb_count * to_int(entry->header_bits_per_mb);
    const bool reserves_headers = bits > header_bits;

    int passes = 0;
    do
        share_by_weight(window, reserves_headers ? bits - header_bits : bits, weights);
    while (++passes < max_passes && rebalance(weights, mean_quantisers(rc, window)));

    if (reserves_headers)
        for (plan_entry* entry : window)
            entry->target_bits += to_bits(mb_count * entry->header_bits_per_mb);
    return window.front()->target_bits;
}

int64_t plan_target_bits_one_pass(v_content& planner, const picture_params& picture) {
    const sequence_params& seq = planner.seq;
    rc_state& rc = planner.rc;
    plan_list list;
    const plan_span window =
        prepare_window(planner, list, picture.display_number, rc.vbv.vbv_fullness);

    const double rate = choose_rate(planner, window);
    const double bits = static_cast<double>(window.size()) * rate / seq.frame_rate +
                        static_cast<double>(planner.bit_reserve >> 1);
    const auto& [model_i, model_p, model_b] = rc.models;
    plan_allocate(rc, window, bits,
                  {model_i.type_weight, model_p.type_weight, model_b.type_weight});
    fit_to_buffer(planner, window,
                  {rc.vbv.vbv_fullness, to_bits(rate / seq.frame_rate), rc.vbv.picture_size_limit});

    plan_entry& current = *window.front();
    const auto [target, may_skip] = bound_by_fullness(current, rc.vbv);
    const int64_t reduction = to_bits(static_cast<double>(target) * seq.target_reduction / 100);
    current.target_bits = std::max(target - reduction, one_pass_minimum(seq.geometry.mb_count));
    if (picture.picture_coding_type != b_picture)
        plan_skips(rc, picture, window, may_skip);
    return current.target_bits;
}

double plan_coarsest_bits(const rc_state& rc, int type_index, double model_value,
                          int intra_macroblocks) {
    const sequence_params& seq = *rc.seq;
    const coarsest_records& own = rc.models[type_index].at_coarsest;
    // Until a type has records of its own, those of the I pictures, which are never skipped, may
    // raise its estimate but not lower it: what an I picture of noise takes there against the
    // prior understates a B picture of the same noise.
    const double correction =
        !own.empty() ? coarsest_correction(own, seq, type_index, model_value, intra_macroblocks)
                     : std::max(coarsest_correction(rc.models[intra_index].at_coarsest, seq,
                                                    intra_index, model_value, intra_macroblocks),
                                1.0);
    return std::min(coarsest_margin * correction *
                        coarsest_prior(seq, type_index, model_value, intra_macroblocks),
                    coarsest_at_noise_rate(seq, type_index, model_value, intra_macroblocks));
}

bool skips_to_fit(const v_content& planner) {
    return rc_has_room(planner.seq) && !planner.seq.fieldpic && planner.rc.skip_level >= 0;
}

bool plan_must_skip(const v_content& planner, const picture_params& picture) {
    const rc_state& rc = planner.rc;
    if (picture.picture_coding_type == i_picture)
        return false;
    if (rc.skip_level == skip_all_but_i)
        return true;
    const rc_picture& current = rc.picture;
    const bool over_budget =
        current.budget_bits > 0 && current.coarsest_estimate > current.budget_bits;
    return skips_to_fit(planner) && (current.coarsest_estimate > current.room_bits || over_budget);
}

intra_reserve plan_intra_reserve(const v_content& planner, const picture_params& picture,
                                 double skipped_bits) {
    const sequence_params& seq = planner.seq;
    if (picture.picture_coding_type == i_picture || !rc_has_room(seq))
        return {};
    const std::optional<int> gop_start =
        planner.operations->next_gop_start(planner, picture.display_number);
    if (!gop_start)
        return {};
    const plan_entry& entry = planner.entries[plan_find_entry(planner, picture.display_number)];
    const double intra = intra_like(planner.rc, entry.model.activity);
    const bool is_constant = seq.rate_control_mode == constant_rate;
    const double inflow = (is_constant ? seq.bit_rate : seq.max_bit_rate) / seq.frame_rate;
    const auto buffer = static_cast<double>(seq.vbv_bits());
    const int between = skips_to_fit(planner) ? pictures_before_intra(picture, *gop_start) : 0;
    const double reserve =
        std::min(intra, buffer) - (between + 1) * inflow + between * skipped_bits;
    return {std::max(reserve, 0.0), intra > buffer};
}

bool plan_buffer_holds_intra(const v_content& planner, const picture_params& picture) {
    if (planner.seq.rate_control_mode != variable_rate)
        return true;
    const plan_entry& entry = planner.entries[plan_find_entry(planner, picture.display_number)];
    return intra_like(planner.rc, entry.model.activity) <= rc_level_when_due(planner.rc);
}

int64_t plan_target_bits_constant(v_content& planner, const picture_params& picture) {
    const int64_t size = whole_bytes(to_bits(planner.rc.rc_bit_rate / planner.seq.frame_rate));
    plan_list list;
    plan_entry& current = *prepare_window(planner, list, picture.display_number, size).front();
    return current.target_bits =
               constant_size_target_percent * (size - constant_size_spare_bits) / 100;
}

} // namespace zentra
