/*
 * Keeps running averages of what pictures cost and judges each new picture against them. Two paths
 * share the summing structs and the ring walks. One averages the known entries of the current
 * scene and writes the result into the entries from the newest on. The other classifies a picture
 * after motion search by its predicted activity, then stores its statistics, which later averages
 * read. A scene cut flag set there is what ends the averaging for the pictures that follow.
 */
#include "ratecontrol/plan_history.h"

#include <algorithm>

namespace zentra {
namespace {

// Rounds to nearest by adding half the divisor first: a sum of 7 over 2 gives (7 + 1) / 2 = 4. The
// count must not be zero, so callers test it beforehand.
constexpr uint32_t rounded_mean(uint64_t sum, int count) {
    return static_cast<uint32_t>((sum + count / 2) / count);
}

// Totals for one picture type. They are 64 bits wide because a few large 32-bit distortions would
// overflow a 32-bit sum.
struct coding_sums {
    int count = 0;
    std::array<uint64_t, 3> distortion{};
    uint64_t header = 0;

    void add(const coding_model& model) {
        ++count;
        for (size_t kind = 0; kind < distortion.size(); ++kind)
            distortion[kind] += model.distortion[kind];
        header += model.header;
    }

    coding_model mean_or(const coding_model& fallback) const {
        if (count == 0)
            return fallback;
        coding_model mean;
        for (size_t kind = 0; kind < distortion.size(); ++kind)
            mean.distortion[kind] = rounded_mean(distortion[kind], count);
        mean.header = rounded_mean(header, count);
        return mean;
    }
};

struct model_sums {
    int count = 0;
    uint64_t activity = 0;
    coding_sums as_p, as_b;

    void add(const plan_entry& entry) {
        ++count;
        activity += entry.model.activity;
        if (entry.picture_type == p_picture)
            as_p.add(entry.model.as_p);
        else if (entry.picture_type == b_picture)
            as_b.add(entry.model.as_b);
    }

    uint32_t mean_activity() const {
        return count ? rounded_mean(activity, count) : default_model.activity;
    }

    picture_model mean_or(const picture_model& fallback) const {
        return {mean_activity(), as_p.mean_or(fallback.as_p), as_b.mean_or(fallback.as_b)};
    }
};

// Guesses the distortions from the activity alone.
void guess_distortions(picture_model& model, uint32_t activity) {
    // An activity of 90000 gives P 9000 and 36000, and B 4500, 9000 and 18000. The header bits
    // stay as they were.
    model.as_p.distortion = {activity / 10, to_int<uint32_t>(activity * 0.4), 0};
    model.as_b.distortion = {activity / 20, activity / 10, activity / 5};
}

// The first entry of the look-ahead from `start`, past `skipped` ones, that has one of the states.
const plan_entry* find_ahead(const v_content& planner, int start, int skipped, uint32_t states) {
    for (int ahead = skipped; ahead < planner.lookahead_count; ++ahead)
        if (const plan_entry& entry = planner.entries[start + ahead]; entry.is(states))
            return &entry;
    return nullptr;
}

// Walks back from `start` and calls take(entry) for `wanted` entries that have one of the states. A
// ring that holds too few yields them again. The walk ends after an entry with one of the scene
// flags, or a whole lap without a find.
template <typename Take>
void walk_back(const plan_ring& entries, int start, int wanted, uint32_t states,
               uint32_t last_scene_flags, Take take) {
    // The index may run below zero, as the ring wraps it. Each find resets the misses, so a lone
    // matching entry is taken again each lap until `wanted` is used up.
    for (int index = start, misses = 0; wanted > 0 && misses < plan_ring::size; --index) {
        const plan_entry& entry = entries[index];
        ++misses;
        if (entry.is(states)) {
            take(entry);
            --wanted;
            misses = 0;
        }
        // Tested after the take, so the flagged entry itself still counts. An entry without a
        // wanted state ends the walk too if it is flagged.
        if (entry.scene_flags & last_scene_flags)
            return;
    }
}

void store_measurement(plan_entry& entry, const picture_measures& per_mb) {
    entry.complexity = complexity_of(entry.picture_type, per_mb);
    const bool is_intra = entry.picture_type == i_picture;
    entry.model.activity = to_int<uint32_t>(is_intra ? per_mb.intra : per_mb.activity);
    if (!is_intra) {
        coding_model& model = entry.picture_type == p_picture ? entry.model.as_p : entry.model.as_b;
        std::ranges::transform(entry.complexity, model.distortion.begin(), to_int<uint32_t>);
    }
}

} // namespace

void plan_estimate_params(v_content& planner) {
    constexpr uint32_t known = entry_coded | entry_measured;
    model_sums sums;
    int wanted = planner.history_count;
    if (const plan_entry* entry = find_ahead(planner, planner.head, 0, known)) {
        sums.add(*entry);
        // A cut ahead makes everything behind it another scene, so no older entry is then wanted.
        wanted = entry->is_scene_cut() ? 0 : wanted - 1;
    }
    walk_back(planner.entries, planner.head, wanted, known, ZENTRA_SCENE_CUT,
              [&](const plan_entry& entry) { sums.add(entry); });

    const picture_model mean = sums.mean_or(default_model);
    for (int ahead = 0; ahead < 2 * planner.lookahead_count; ++ahead) {
        plan_entry& entry = planner.entries[planner.head + ahead];
        if (entry.in_use() && !entry.is(entry_fixed))
            entry.model = mean;
    }
}

// The span views `list`, which must outlive it, and history_count must not exceed the size of
// `list`. With a history_count of 16, `start` and one entry ahead leave 14 to find behind.
std::span<const plan_entry*> plan_collect_window(const v_content& planner, plan_history& list,
                                                 int start, bool include_start) {
    int count = 0;
    const auto take = [&](const plan_entry& entry) { list[count++] = &entry; };
    if (include_start)
        take(planner.entries[start]);
    // Skips `start` when it was already taken, so that it does not count twice.
    const plan_entry* ahead = find_ahead(planner, start, include_start ? 1 : 0, entry_coded);
    if (ahead && count < planner.history_count)
        take(*ahead);
    // No scene flag stops this walk; plan_window_average does that itself as it reads the list.
    walk_back(planner.entries, start - 1, planner.history_count - count, entry_coded, 0, take);
    return std::span(list).first(count);
}

window_average plan_window_average(const v_content& planner, int start, bool include_start) {
    window_average average;
    model_sums sums;
    per_picture_type<std::array<uint64_t, 3>> complexity_sums{};
    plan_history list;
    for (const plan_entry* entry : plan_collect_window(planner, list, start, include_start)) {
        // Coded entries without statistics of their own, such as the made-up ones from
        // reset_entries, would pull the mean towards the defaults.
        if (!entry->is(entry_measured))
            continue;
        sums.add(*entry);
        const int type = model_index(entry->picture_type);
        ++average.counts[type];
        // The type index is also the last kind that applies: one for I, two for P, three for B.
        for (int kind = 0; kind <= type; ++kind)
            complexity_sums[type][kind] += to_int<uint32_t>(entry->complexity[kind]);
        if (entry->is_scene_cut())
            break;
    }

    // Guesses first, so that a type absent from the window falls back on distortions scaled to
    // this scene's activity. With nothing measured, the default model stands.
    if (sums.count)
        guess_distortions(average.model, sums.mean_activity());
    average.model = sums.mean_or(average.model);
    for (int type = 0; type < std::ssize(average.counts); ++type) {
        const int count = average.counts[type];
        const coding_model modelled = average.model.as_type(i_picture + type);
        for (int kind = 0; kind <= type; ++kind)
            average.complexity[type][kind] = count
                                                 ? rounded_mean(complexity_sums[type][kind], count)
                                                 : modelled.distortion[kind];
    }
    return average;
}

int classify_picture(int picture_type, uint32_t predicted, const picture_measures& per_mb) {
    if (!is_anchor(picture_type))
        return 0;
    // Widened to 64 bits so that the products below cannot wrap.
    const auto whole = [](double measure) -> uint64_t { return to_int<uint32_t>(measure); };
    const uint64_t activity = whole(per_mb.activity);
    // With 90000 predicted, an activity above 270000 is busier and one below 30000 flatter; the
    // bounds themselves are neither.
    int result = uint64_t{3} * predicted < activity ? class_busier
                 : 3 * activity < predicted         ? class_flatter
                                                    : 0;
    if (picture_type == p_picture) {
        const uint64_t single = whole(per_mb.single);
        // True when intra exceeds about 2.5 times single: for intra 1000, a single of 399 gives
        // 500 > 498, but 400 gives 500 > 500 and fails.
        if (whole(per_mb.intra) >> 1 > single + (single >> 2))
            result |= class_mostly_intra;
        if (6 * per_mb.activity < 5 * per_mb.intra + 4 * per_mb.single + 3 * per_mb.bidir)
            result |= class_unpredictable;
    }
    return result;
}

int classify_picture_sums(int picture_type, uint32_t predicted, const me_pass_stats& motion,
                          int mb_count) {
    const uint64_t intra = motion.me_intra_measure;
    const uint64_t single = motion.me_single_measure;
    const uint64_t bidir = motion.me_bidir_measure;
    int result = 0;
    if (is_anchor(picture_type)) {
        // The mean is per macroblock, so mb_count must not be zero.
        const uint64_t activity = motion.me_activity_sum / mb_count;
        result = activity / 4 > predicted   ? class_busier
                 : 4 * activity < predicted ? class_flatter
                                            : 0;
    }
    // Both forms scale to about a 32nd: single and bidir of 3200 give 100 either way. Intra is
    // scaled to a 64th below, which keeps the ratio of 2.5 used in classify_picture.
    const uint64_t inter =
        picture_type == p_picture ? (single + 15) >> 5 : (5 * single + 3 * bidir + 120) >> 8;
    if ((intra + 15) >> 6 > inter + (inter >> 2))
        result |= class_mostly_intra;
    if (4 * motion.me_activity_sum < 5 * intra + 4 * single + 3 * bidir)
        result |= class_unpredictable;
    return result;
}

int plan_measure_picture(v_content& planner, const picture_params& picture,
                         const me_pass_stats& motion) {
    const int index = plan_find_entry(planner, picture.display_number);
    // Predicted before the entry is changed, so this picture's new statistics cannot sway its own
    // verdict.
    const uint32_t predicted = plan_window_average(planner, index, false).model.activity;
    const picture_measures per_mb = measures_per(motion, planner.seq.geometry.mb_count);
    const int picture_class = classify_picture(picture.picture_coding_type, predicted, per_mb);

    plan_entry& entry = planner.entries[index];
    // Must precede store_measurement, which picks the model to fill by this type.
    entry.picture_type = picture.picture_coding_type;
    if (picture_class) {
        entry.scene_flags |= ZENTRA_SCENE_CUT;
        // Old distortions describe the previous scene, so all are guessed anew. store_measurement
        // must follow, as it replaces the guess for a P or B picture's own type with real values.
        guess_distortions(entry.model, to_int<uint32_t>(per_mb.activity));
    }
    if (picture_class & class_strong_change)
        entry.scene_flags |= ZENTRA_SCENE_STRONG_CHANGE;
    store_measurement(entry, per_mb);
    entry.state |= entry_measured;
    return picture_class;
}

// The order matches coding_model::distortion, into which store_measurement copies these kind by
// kind.
std::array<double, 3> complexity_of(int picture_type, const picture_measures& per_mb) {
    return {per_mb.intra, picture_type == i_picture ? 0 : per_mb.single,
            is_anchor(picture_type) ? 0 : per_mb.bidir};
}

} // namespace zentra
